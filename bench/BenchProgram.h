// What the benchmarks of the windows share: the program placed beside a
// collection, the desktop answered by fakes, the main window shown, and a
// key pressed as the user would.
#pragma once

#include "tests/support/FakeServices.h"
#include "ui/services/Services.h"

#include <QString>

class QTemporaryDir;
class QWidget;

namespace bench {

// Puts a copy of this program (it carries the version) and a link to the
// collection `db` as MAIN.DB into `dir`, and points the program's executable
// path there: the program looks for MAIN.DB beside itself. Says on stderr
// when it cannot.
bool placeProgramBeside(const QTemporaryDir& dir, const QString& db);

// The desktop answered by fakes while it lives: message boxes and the
// save-file dialog scripted, the file opener recording.
struct FakeDesktop
{
    testsupport::ScriptedDialogs dialogs;
    testsupport::ScriptedSaveFileDialog saveDialog;
    testsupport::RecordingFileOpener opener;
    services::ScopedService<services::Dialogs> dialogsGuard{&dialogs};
    services::ScopedService<services::SaveFileDialog> saveGuard{&saveDialog};
    services::ScopedService<services::FileOpener> openerGuard{&opener};
};

// Shows the program's main window and lets it paint. False, said on stderr,
// when start-up showed a message box.
bool showMainWindow(const testsupport::ScriptedDialogs& dialogs);

// A key pressed and released on a widget, then the window repainted, as a
// key press from the user would.
void pressKey(QWidget* target, int key);

} // namespace bench
