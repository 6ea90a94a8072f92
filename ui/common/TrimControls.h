// The trim the windows apply to what is typed into a field: the search
// window's fields and typed statement, and the aphorism editor's joining of
// lines. Qt Core only, so that the search window's statement builder, which
// the fuzz targets build without widgets, uses the same routine.
#pragma once

#include <QString>

// Removes every leading and trailing character whose code is 32 or less
// (blanks, tabs, line breaks, other control characters); characters inside
// the text stay.
QString TrimControls(const QString& text);
