// Checking a collection: SQLite's integrity check, then what the catalogue
// cannot reach (aphorisms whose node is missing, subsections whose parent is
// missing), which the program never shows. On request these are filed under
// one node so that they can be seen and sorted again.
#pragma once

#include <QString>

#include <functional>

namespace dbtool {

enum class CheckResult { Clean, Found };

// The node that re-filed aphorisms and subsections go to.
extern const char* const kLostAndFound[3];

// Reports through `say`, one line at a time. With `refile`, everything
// unreachable is moved under kLostAndFound (created when missing) in one
// transaction; a damaged file is never written. Throws Failure when the check
// cannot be run (no such file, not a catalogue database).
CheckResult checkCollection(const QString& path, bool refile,
                            const std::function<void(const QString&)>& say);

} // namespace dbtool
