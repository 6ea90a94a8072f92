// The search window's statement builder, apart from the window so that it
// can be checked (and fuzzed) with Qt Core alone.
#pragma once

#include <QString>

namespace seek {

// The statement that lists the whole collection.
extern const QString kAllAforizms;

// The statement for a words field and an author field: the words, lowered,
// as one LIKE condition on AFORIZM ('+' between words makes each a separate
// condition), the author as a LIKE condition on AUTHOR; the whole collection
// when both are blank. Apostrophes in either field are doubled, so that
// each stays part of its pattern. Both fields are trimmed first (TrimControls).
QString QueryText(const QString& words, const QString& author);

} // namespace seek
