// The program entry: the application object, then the program's data module
// and long-lived windows (app/Program), then the event loop. The command line
// is not read.
#include "app/Application.h"
#include "app/Platform.h"
#include "app/Program.h"
#include "ui/velmarisk/velmarisk.h"

int main(int argc, char* argv[])
{
    if (!ApplyPlatformChoice())
        return 1;
    TApplication app(argc, argv);
    Program program;
    program.mainWindow()->show();
    program.startBackup();
    return app.exec();
}
