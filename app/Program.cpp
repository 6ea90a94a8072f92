#include "app/Program.h"

#include "app/Application.h"
#include "data/backup/StartupBackup.h"
#include "data/fData/fData.h"
#include "desktop/DesktopIntegration.h"
#include "ui/common/fMess.h"
#include "ui/editdb/editdb.h"
#include "ui/fEdit/fEdit.h"
#include "ui/Seek/Seek.h"
#include "ui/services/Services.h"
#include "ui/velmarisk/velmarisk.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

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
