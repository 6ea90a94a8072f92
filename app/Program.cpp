#include "app/Program.h"

#include "app/Application.h"
#include "data/backup/StartupBackup.h"
#include "data/fData/fData.h"
#include "desktop/DesktopIntegration.h"
#include "ui/common/fMess.h"
#include "ui/editdb/editdb.h"
#include "ui/fEdit/fEdit.h"
#include "ui/help/Help.h"
#include "ui/Seek/Seek.h"
#include "ui/velmarisk/velmarisk.h"

#include <QApplication>
#include <QWidget>

Program::Program()
{
    InstallApplicationServices();
    // Names, icon and Qt's Russian texts, before the first window exists.
    desktop::InstallDesktopIntegration();
    help::InstallHelpKey(qApp);
    try {
        // The data module first: every window binds to its data sources,
        // and the main window's creation connects to the database.
        DataModule1 = new data::TDataModule1;
        fmMain = new TfmMain;
        fmMessage = new TfmMessage;
        fmSeek = new TfmSeek;
        fmEditdb = new TfmEditdb;
        fmEditAforizm = new TfmEditAforizm;
    } catch (...) {
        destroy();
        throw;
    }

    // The program ends when the main window closes, even while an editor is
    // still open beside it; closing any other window only hides it.
    for (QWidget* window : {static_cast<QWidget*>(fmMessage), static_cast<QWidget*>(fmSeek),
                            static_cast<QWidget*>(fmEditdb), static_cast<QWidget*>(fmEditAforizm)})
        window->setAttribute(Qt::WA_QuitOnClose, false);
}

Program::~Program()
{
    backup_.reset();
    destroy();
}

backup::StartupBackup* Program::startBackup()
{
    if (!backup_ && DataModule1)
        backup_ = backup::StartBackupOfCollection(DataModule1->FDConnection1->Database());
    return backup_.get();
}

TfmMain* Program::mainWindow() const
{
    return fmMain;
}

void Program::destroy()
{
    delete fmEditAforizm;
    fmEditAforizm = nullptr;
    delete fmEditdb;
    fmEditdb = nullptr;
    delete fmSeek;
    fmSeek = nullptr;
    delete fmMessage;
    fmMessage = nullptr;
    delete fmMain;
    fmMain = nullptr;
    delete DataModule1;
    DataModule1 = nullptr;
}
