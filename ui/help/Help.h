// The program's help: a short Russian page (what the program does, the keys
// of every window, the query language, deleting and getting a saying back)
// shown in a help browser. F1 in any window of the program opens it at that
// window's section.
#pragma once

#include <QString>

class QApplication;
class QDialog;
class QWidget;

namespace help {

// The section of the help page for a window, by the window's object name.
QString SectionFor(const QWidget* window);

// Opens the help over `window` at its section; one help window per window,
// shown again and scrolled on the next call.
QDialog* ShowHelp(QWidget* window);

// Makes F1 open the help from every window of the application.
void InstallHelpKey(QApplication* app);

} // namespace help
