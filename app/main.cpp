// The program entry: the application object, then the program's data module
// and long-lived windows (app/Program), then the event loop. The command line
// is read first: --help and --version answer without a display.
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/Program.h"
#include "ui/velmarisk/velmarisk.h"

int main(int argc, char* argv[])
{
    if (const int status = HandleCommandLine(argc, argv); status >= 0)
        return status;
    TApplication app(argc, argv);
    Program program;
    program.mainWindow()->show();
    program.startBackup();
    return app.exec();
}
