// The aphorism export: a list's aphorisms, all of them or only the current
// one, appended to a Windows-1251 text file the user picks, which is then
// opened in its default application. Both the main window (the aphorisms of
// the current subsection) and the search window (its hits) export through
// it; it knows neither window, only the dataset it is given.
#pragma once

#include "ui/services/Services.h"

namespace data {
class QueryDataset;
}

// Asks whether to write every row of `dataset` or only the current one,
// shows the save dialog set up in `dialog` (set anew by every call), appends
// author, text and an empty line per aphorism, and opens the file. A
// cancelled dialog writes nothing. File errors throw EInOutError, and a
// failure of the dataset while its rows are read propagates; either way what
// was written before it is taken back (see AnsiTextFile). The collection
// itself is never a target: choosing it throws EInOutError(EACCES).
void ExportAforizms(data::QueryDataset& dataset, services::SaveDialogOptions& dialog);
void ExportAforizms(data::QueryDataset& dataset);
