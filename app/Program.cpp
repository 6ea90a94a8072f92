#include "app/Program.h"

#include "app/Application.h"
#include "data/backup/StartupBackup.h"
#include "data/fData/fData.h"
#include "desktop/DesktopIntegration.h"
#include "ui/common/fMess.h"
#include "ui/editdb/editdb.h"
#include "ui/fEdit/fEdit.h"
#include "ui/Seek/Seek.h"
#include "ui/velmarisk/velmarisk.h"

#include <QWidget>

namespace {

// The windows the program does not show at start-up are built the first time
// something reaches them; closing any of them only hides it, and the program
// ends when the main window closes, even while one of them is open beside it.
template <class T> T* makeWindow()
{
    auto* window = new T;
    window->setAttribute(Qt::WA_QuitOnClose, false);
    return window;
}

void installWindowMakers(bool install)
{
    fmMessage.setMaker(install ? &makeWindow<TfmMessage> : nullptr);
    fmSeek.setMaker(install ? &makeWindow<TfmSeek> : nullptr);
    fmEditdb.setMaker(install ? &makeWindow<TfmEditdb> : nullptr);
    fmEditAforizm.setMaker(install ? &makeWindow<TfmEditAforizm> : nullptr);
}

} // namespace

Program::Program()
{
    InstallApplicationServices();
    // Names, icon and Qt's Russian texts, before the first window exists.
    desktop::InstallDesktopIntegration();
    try {
        // The data module first: every window binds to its data sources,
        // and the main window's creation connects to the database.
        DataModule1 = new data::TDataModule1;
        fmMain = new TfmMain;
        installWindowMakers(true);
    } catch (...) {
        destroy();
        throw;
    }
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
    // Nothing is built any more while the program is taken down.
    installWindowMakers(false);
    delete fmEditAforizm.existing();
    fmEditAforizm = nullptr;
    delete fmEditdb.existing();
    fmEditdb = nullptr;
    delete fmSeek.existing();
    fmSeek = nullptr;
    delete fmMessage.existing();
    fmMessage = nullptr;
    delete fmMain;
    fmMain = nullptr;
    delete DataModule1;
    DataModule1 = nullptr;
}
