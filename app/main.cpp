// The program entry: the application object, then the program's data module
// and long-lived windows (app/Program), then the event loop. The command line
// is read first: --help and --version answer without a display. A start on
// a collection that a running program has open brings that program to the
// front and ends (or, when that program does not answer, says so and ends).
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/Platform.h"
#include "app/Program.h"
#include "app/SingleInstance.h"
#include "ui/velmarisk/velmarisk.h"

int main(int argc, char* argv[])
{
    if (const int status = HandleCommandLine(argc, argv); status >= 0)
        return status;
    if (!ApplyPlatformChoice())
        return 1;
    TApplication app(argc, argv);
    SingleInstance instance;
    switch (instance.claim(TfmMain::CollectionPath())) {
    case SingleInstance::Outcome::Forwarded:
        return 0;
    case SingleInstance::Outcome::Silent:
        return TellProgramNotAnswering(TfmMain::CollectionPath());
    case SingleInstance::Outcome::First:
    case SingleInstance::Outcome::Unguarded:
        break;
    }
    Program program;
    if (const int status = program.refusalStatus(); status != 0)
        return status;
    QObject::connect(&instance, &SingleInstance::activationRequested, &instance,
                     [&program] { BringProgramToFront(program.mainWindow()); });
    program.mainWindow()->show();
    program.startBackup();
    return app.exec();
}
