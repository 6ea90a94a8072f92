// The backup as the program makes it: started once the main window is shown,
// on the file the main window opened, silent towards the user, and never in
// the way of the program's own posts.
#include "app/Program.h"
#include "data/backup/BackupFiles.h"
#include "data/backup/StartupBackup.h"
#include "data/dataset/Dataset.h"
#include "data/fData/fData.h"
#include "tests/backup/CapturedStderr.h"
#include "tests/support/ProgramWorld.h"

#include <QFile>
#include <QTest>

#include <sqlite3.h>

#include <memory>

using backuptest::CapturedStderr;
using backuptest::outcomeName;
using testsupport::fileHash;

namespace {

QList<QVariantList> aphorisms(const QString& db)
{
    return testsupport::rows(db, QStringLiteral("SELECT * FROM TB4 ORDER BY NMB4"));
}

// One node with `count` aphorisms of some length: a few pages per hundred.
void fillCatalogue(const QString& db, int count)
{
    using namespace testsupport;
    const qint64 section = addSection(db, u"Раздел"_qs);
    const qint64 node = addNode(db, addSubsection(db, section, u"Подраздел"_qs), u"Узел"_qs);
    addManyAforizms(db, node, count, 400);
}

} // namespace

class TstStartupBackup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startMakesACopyOfTheOpenedCollection();
    void failureIsOneLineOnStderrAndOneBox();
    void noCollectionNoBackup();
    void programsOwnPostsNeverWaitBetweenSteps();

private:
    std::unique_ptr<ProgramWorld> world;
};

void TstStartupBackup::init()
{
    world = std::make_unique<ProgramWorld>();
    fillCatalogue(world->db(), 50);
}

void TstStartupBackup::cleanup()
{
    world.reset();
}

void TstStartupBackup::startMakesACopyOfTheOpenedCollection()
{
    world->createProgram()->show();
    backup::StartupBackup* running = world->program().startBackup();
    QVERIFY(running);
    QCOMPARE(outcomeName(running->wait()), "Made");
    const QList<backup::BackupFile> made = backup::ListBackups(world->db());
    QCOMPARE(made.size(), 1);
    QCOMPARE(made[0].date, QDate::currentDate());
    QCOMPARE(aphorisms(made[0].path), aphorisms(world->db()));
    QVERIFY(world->dialogs.asked().isEmpty());

    // While the program runs, the database tool finds the collection taken.
    backup::CollectionLock tool;
    QCOMPARE(int(tool.tryLock(world->db(), backup::CollectionLock::Mode::Exclusive)),
             int(backup::CollectionLock::Result::HeldElsewhere));
    world->destroyProgram();
    QCOMPARE(int(tool.tryLock(world->db(), backup::CollectionLock::Mode::Exclusive)),
             int(backup::CollectionLock::Result::Locked));
}

// A backup that cannot be written is told once, in a box after the main
// window is shown, naming the collection, the folder and the reason.
void TstStartupBackup::failureIsOneLineOnStderrAndOneBox()
{
    {
        QFile blocker(backup::BackupFolder(world->db())); // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    const QByteArray before = fileHash(world->db());
    world->createProgram()->show();
    QStringList lines;
    {
        CapturedStderr captured;
        backup::StartupBackup* running = world->program().startBackup();
        QVERIFY(running);
        QCOMPARE(outcomeName(running->wait()), "Failed");
        lines = captured.lines();
    }
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(u"cannot make the folder"_qs), qPrintable(lines.first()));
    // The box is posted from the backup's thread before it ended.
    QVERIFY(world->dialogs.asked().isEmpty());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(world->dialogs.asked().size(), 1);
    const auto& box = world->dialogs.asked().first();
    QCOMPARE(int(box.kind), int(services::MsgKind::Warning));
    for (const QString& part : {QStringLiteral("Не удалось сделать резервную копию коллекции"),
                                world->db(), backup::BackupFolder(world->db())})
        QVERIFY2(box.text.contains(part), qPrintable(box.text));
    // The reason too is said in Russian.
    QVERIFY2(box.text.contains(u"Причина: не удаётся создать папку "_qs +
                               backup::BackupFolder(world->db()) +
                               u": на её месте лежит файл\n"_qs),
             qPrintable(box.text));
    QVERIFY(fmMain->isVisible());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(world->dialogs.asked().size(), 1);
    world->destroyProgram();
    QCOMPARE(fileHash(world->db()), before);

    // Tried again at the next start, and made once the folder can be.
    QVERIFY(QFile::remove(backup::BackupFolder(world->db())));
    world->createProgram()->show();
    QCOMPARE(outcomeName(world->program().startBackup()->wait()), "Made");
    QCoreApplication::sendPostedEvents();
    QCOMPARE(world->dialogs.asked().size(), 1); // only the one of the failed start
}

void TstStartupBackup::noCollectionNoBackup()
{
    QVERIFY(QFile::remove(world->db()));
    world->createProgram()->show();
    world->dialogs.clear(); // the warning about the missing MAIN.DB
    QCOMPARE(world->program().startBackup(), nullptr);
    QVERIFY(!QFileInfo::exists(backup::BackupFolder(world->db())));
}

// The program's connection is told not to wait at all: a post that met the
// backup's lock would fail with "database is locked" instead of waiting. The
// program posts between every two steps of a copy of a larger collection;
// every post goes through, and the finished copy holds all of them.
void TstStartupBackup::programsOwnPostsNeverWaitBetweenSteps()
{
    world.reset();
    world = std::make_unique<ProgramWorld>();
    fillCatalogue(world->db(), 3000);
    world->createProgram()->show();
    sqlite3_busy_timeout(DataModule1->FDConnection1->Handle(), 0);
    data::QueryDataset* list = DataModule1->FDQuery4;
    QVERIFY(list->Active());

    backup::Options options;
    options.database = world->db();
    options.pagesPerStep = 16;
    options.pauseMs = 0;
    int posts = 0, steps = 0;
    QString failure;
    options.afterStep = [&](int remaining, int) {
        ++steps;
        if (posts >= 8 || remaining == 0 || steps % 3 != 0)
            return;
        try {
            list->Append();
            list->FieldByName(QStringLiteral("AFORIZM"))
                .SetAsString(QStringLiteral("Пост %1 во время копии").arg(posts));
            list->Post();
            ++posts;
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
    };
    std::atomic<bool> stop{false};
    QCOMPARE(outcomeName(backup::RunBackup(options, stop)), "Made");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(posts, 8);
    const QList<QVariantList> stored = aphorisms(world->db());
    QCOMPARE(stored.size(), 3000 + 8);
    QCOMPARE(aphorisms(backup::ListBackups(world->db()).last().path), stored);
    QVERIFY(world->dialogs.asked().isEmpty());
}

QTEST_MAIN(TstStartupBackup)
#include "tst_startupbackup.moc"
