// The program's command line, read before the application object exists, so
// that --help and --version answer without a display.
#pragma once

// Returns -1 when the program should start; otherwise the exit status after
// printing the help (0), the version (0) or a message about an unknown option
// (2). Qt's own options (-platform, -style, -display ...) are let through for
// QApplication; other words on the line are ignored, as before.
int HandleCommandLine(int argc, char** argv);
