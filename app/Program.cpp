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
#include "ui/services/Services.h"
#include "ui/velmarisk/velmarisk.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

namespace {

// The windows the program does not show at start-up are built the first time
// something reaches them; closing any of them only hides it, and the program
// ends when the main window closes, even while one of them is open beside it.
template <class T> T* buildWindow(QWidget* owner)
{
    auto* window = new T(owner);
    window->setAttribute(Qt::WA_QuitOnClose, false);
    return window;
}

template <class T> T* makeWindow()
{
    return buildWindow<T>(fmMain);
}

// The two editors work on the main window's lists and belong to it: a window
// manager or a Wayland compositor keeps them above it, and they open beside
// it (ui/common/Placement).
template <class T> T* makeEditor()
{
    return buildWindow<T>(fmMain);
}

void installWindowMakers(bool install)
{
    fmMessage.setMaker(install ? &makeWindow<TfmMessage> : nullptr);
    fmSeek.setMaker(install ? &makeWindow<TfmSeek> : nullptr);
    fmEditdb.setMaker(install ? &makeEditor<TfmEditdb> : nullptr);
    fmEditAforizm.setMaker(install ? &makeEditor<TfmEditAforizm> : nullptr);
}

} // namespace

Program::Program()
{
    InstallApplicationServices();
    // Names and Qt's Russian texts before the first window exists; the icon
    // once the first window has been drawn.
    desktop::InstallDesktopIntegration(desktop::IconTiming::AfterFirstPaint);
    help::InstallHelpKey(qApp);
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

namespace {

// Told once, in a box over the shown main window: the backup runs on its own
// thread, so the box is posted to the user-interface thread.
void TellBackupFailed(const QString& database, const QString& reason)
{
    const QString folder = QDir::toNativeSeparators(backup::BackupFolder(database));
    QString text = QStringLiteral("Не удалось сделать резервную копию коллекции\n%1\nв папке\n%2.")
                       .arg(QDir::toNativeSeparators(database), folder);
    if (!reason.isEmpty())
        text += QStringLiteral("\n\nПричина: %1").arg(reason);
    text += QStringLiteral("\n\nПрограмма попробует снова при следующем запуске.");
    QMetaObject::invokeMethod(
        qApp,
        [text] {
            services::dialogs().MessageDlg(text, services::MsgKind::Warning, services::Button::Ok,
                                           services::Button::Ok);
        },
        Qt::QueuedConnection);
}

} // namespace

backup::StartupBackup* Program::startBackup()
{
    if (!backup_ && DataModule1) {
        const QString database = DataModule1->FDConnection1->Database();
        backup_ = backup::StartBackupOfCollection(
            database, [database](const QString& reason) { TellBackupFailed(database, reason); });
    }
    return backup_.get();
}

TfmMain* Program::mainWindow() const
{
    return fmMain;
}

int Program::refusalStatus() const
{
    return fmMain && fmMain->CollectionRefused() ? 1 : 0;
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
