// The start-up backup of the collection, without windows: which starts make
// a backup, what it holds, how many are kept, how it fails and how it stays
// out of the way of the program's writes.
#include "data/backup/BackupCopy.h"
#include "data/backup/BackupFiles.h"
#include "data/backup/StartupBackup.h"
#include "tests/backup/CapturedStderr.h"
#include "tests/support/Fixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <future>

using backuptest::CapturedStderr;
using backuptest::outcomeName;
using testsupport::fileHash;
using testsupport::TempCollection;

namespace {

const QDate kDay1(2026, 3, 1);

// Every row of the four tables, in key order: what "equal in content" means.
QStringList content(const QString& db)
{
    QStringList lines;
    for (const char* sql :
         {"SELECT 'TB0', * FROM TB0 ORDER BY NMB1", "SELECT 'TB1', * FROM TB1 ORDER BY NMB2",
          "SELECT 'TB2', * FROM TB2 ORDER BY NMB3", "SELECT 'TB4', * FROM TB4 ORDER BY NMB4"})
        for (const QVariantList& row : testsupport::rows(db, QString::fromLatin1(sql))) {
            QStringList cells;
            for (const QVariant& cell : row)
                cells.append(cell.isNull() ? QStringLiteral("<null>") : cell.toString());
            lines.append(cells.join(QLatin1Char('|')));
        }
    return lines;
}

qint64 addAphorism(const QString& db, const QString& text)
{
    return testsupport::addAforizm(db, 1, u"Автор"_qs, text);
}

// A collection of a few megabytes: about a thousand pages to copy.
void fillLarge(const QString& db, int aphorisms)
{
    testsupport::addSection(db, u"Раздел"_qs);
    testsupport::addManyAforizms(db, 1, aphorisms, 600);
}

// Every file in the backup folder, hidden ones too, except the lock and the
// note that live there for good.
QStringList folderFiles(const QString& db)
{
    QStringList names = QDir(backup::BackupFolder(db))
                            .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    names.removeAll(QStringLiteral(".backup.lock"));
    names.removeAll(QStringLiteral(".MAIN.DB.state"));
    return names;
}

struct Run
{
    backup::Outcome outcome;
    QStringList reports;
};

Run runOn(const QString& db, const QDate& day, backup::Options options = {})
{
    options.database = db;
    options.today = day;
    QStringList reports;
    options.report = [&](const QString& line) { reports.append(line); };
    std::atomic<bool> stop{false};
    const backup::Outcome outcome = backup::RunBackup(options, stop);
    return {outcome, reports};
}

} // namespace

class TstBackup : public QObject
{
    Q_OBJECT

private slots:
    void startsOverDays_data();
    void startsOverDays();
    void postsBetweenStepsNeverWait();
    void endingMidwayRemovesTheHalfMadeCopy();
    void closingTheProgramStopsTheCopy();
    void startedDuringARestoreTheProgramLocksAfterIt();
    void failureIsOneLineAndTouchesNothing_data();
    void failureIsOneLineAndTouchesNothing();
    void leftoverOfAKilledRunIsCleared();
    void emptyFileIsNoCollectionToKeep();
    void namesAndOrder();
};

// A script of starts on successive days. Each word is one start: the day
// (1 = kDay1) and what happened to the collection just before it:
//   + an aphorism added       ~ an aphorism changed
//   r a write rolled back     x the newest backup deleted by hand
void TstBackup::startsOverDays_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("outcomes");
    QTest::addColumn<QList<int>>("daysKept");

    QTest::newRow("a change, then a start, makes one") << "1+"
                                                       << "Made" << QList<int>{1};
    QTest::newRow("the first start makes one even without a change") << "1"
                                                                     << "Made" << QList<int>{1};
    QTest::newRow("a second start the same day makes none, even after a change")
        << "1+ 1+"
        << "Made AlreadyToday" << QList<int>{1};
    QTest::newRow("no change, no backup") << "1+ 2 5"
                                          << "Made Unchanged Unchanged" << QList<int>{1};
    QTest::newRow("a change on a later day makes one") << "1+ 2 3+"
                                                       << "Made Unchanged Made" << QList<int>{1, 3};
    QTest::newRow("a changed aphorism is a change") << "1+ 2~"
                                                    << "Made Made" << QList<int>{1, 2};
    QTest::newRow("a write rolled back is no change") << "1+ 2r"
                                                      << "Made Unchanged" << QList<int>{1};
    QTest::newRow("the newest backup deleted by hand") << "1+ 2+ 3x"
                                                       << "Made Made Made" << QList<int>{1, 3};
    QTest::newRow("the eighth day's backup removes the oldest")
        << "1+ 2+ 3+ 4+ 5+ 6+ 7+ 8+"
        << "Made Made Made Made Made Made Made Made" << QList<int>{2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("days without a backup do not count") << "1+ 3+ 4 6+ 9+ 10+ 12+ 13+ 20+"
                                                        << "Made Made Unchanged Made Made Made "
                                                           "Made Made Made"
                                                        << QList<int>{3, 6, 9, 10, 12, 13, 20};
}

void TstBackup::startsOverDays()
{
    QFETCH(QString, script);
    QFETCH(QString, outcomes);
    QFETCH(QList<int>, daysKept);

    TempCollection c;
    const qint64 first = addAphorism(c.path(), QStringLiteral("Первое"));
    QStringList seen;
    for (const QString& start : script.split(QLatin1Char(' '))) {
        const QDate day =
            kDay1.addDays(start.left(start.size() - (start.back().isDigit() ? 0 : 1)).toInt() - 1);
        switch (start.back().toLatin1()) {
        case '+':
            addAphorism(c.path(), QStringLiteral("Новое ") + start);
            break;
        case '~':
            testsupport::exec(
                c.path(),
                QStringLiteral("UPDATE TB4 SET AUTHOR = 'Другой' WHERE NMB4 = %1").arg(first));
            break;
        case 'r':
            testsupport::exec(c.path(), QStringLiteral("BEGIN; DELETE FROM TB4; ROLLBACK"));
            break;
        case 'x':
            QVERIFY(QFile::remove(backup::ListBackups(c.path()).last().path));
            break;
        }
        const Run run = runOn(c.path(), day);
        QVERIFY2(run.reports.isEmpty(), qPrintable(run.reports.join(QLatin1Char('\n'))));
        seen.append(QString::fromLatin1(outcomeName(run.outcome)));
        if (run.outcome == backup::Outcome::Made) {
            const QList<backup::BackupFile> backups = backup::ListBackups(c.path());
            QCOMPARE(backups.last().date, day);
            QCOMPARE(content(backups.last().path), content(c.path()));
        }
    }
    QCOMPARE(seen.join(QLatin1Char(' ')), outcomes);

    QList<int> kept;
    for (const backup::BackupFile& file : backup::ListBackups(c.path()))
        kept.append(int(kDay1.daysTo(file.date)) + 1);
    QCOMPARE(kept, daysKept);
    // Nothing else is left in the folder: no half-made copies.
    QCOMPARE(folderFiles(c.path()).size(), daysKept.size());
}

// The backup holds the collection's lock only inside a step. A writer that
// never waits (no busy timeout: a held lock makes it fail at once) writes
// between every two steps; each write makes SQLite start the copy over,
// and the finished copy is the collection with every one of those writes.
void TstBackup::postsBetweenStepsNeverWait()
{
    TempCollection c;
    fillLarge(c.path(), 4000);
    const int pagesPerStep = 32;

    backup::Options options;
    options.pagesPerStep = pagesPerStep;
    options.pauseMs = 0;
    int steps = 0, posts = 0, restarts = 0, lastRemaining = -1;
    QString failure;
    options.afterStep = [&](int remaining, int total) {
        ++steps;
        if (total - remaining > steps * pagesPerStep && failure.isEmpty())
            failure = QStringLiteral("a step copied more than %1 pages").arg(pagesPerStep);
        if (lastRemaining >= 0 && remaining > lastRemaining)
            ++restarts;
        lastRemaining = remaining;
        // Write in the middle of the copy for a while, then let it finish.
        if (posts < 10 && remaining > 0 && remaining < total - 2 * pagesPerStep) {
            try {
                addAphorism(c.path(), QStringLiteral("Записано между шагами %1").arg(posts));
                ++posts;
                steps = 0; // the copy starts over
            } catch (const std::exception& error) {
                failure = QString::fromUtf8(error.what());
            }
        }
    };
    const Run run = runOn(c.path(), kDay1, options);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(outcomeName(run.outcome), "Made");
    QCOMPARE(posts, 10);
    QCOMPARE(restarts, 10);
    const QStringList expected = content(c.path());
    QCOMPARE(expected.size(), 4000 + 1 + 10);
    QCOMPARE(content(backup::ListBackups(c.path()).last().path), expected);
}

void TstBackup::endingMidwayRemovesTheHalfMadeCopy()
{
    TempCollection c;
    fillLarge(c.path(), 2000);
    const QByteArray before = fileHash(c.path());

    backup::Options options;
    options.database = c.path();
    options.today = kDay1;
    options.pagesPerStep = 16;
    std::atomic<bool> stop{false};
    bool sawPartial = false;
    options.afterStep = [&](int, int) {
        sawPartial =
            folderFiles(c.path()) == QStringList{QStringLiteral(".MAIN-2026-03-01.DB.part")};
        stop = true;
    };
    QCOMPARE(outcomeName(backup::RunBackup(options, stop)), "Cancelled");
    QVERIFY(sawPartial);
    QCOMPARE(folderFiles(c.path()), QStringList());
    QCOMPARE(fileHash(c.path()), before);

    // The next start makes it.
    QCOMPARE(outcomeName(runOn(c.path(), kDay1).outcome), "Made");
}

// The program's end destroys the StartupBackup while its thread copies.
void TstBackup::closingTheProgramStopsTheCopy()
{
    TempCollection c;
    fillLarge(c.path(), 2000);

    backup::Options options;
    options.database = c.path();
    options.today = kDay1;
    options.pagesPerStep = 16;
    options.pauseMs = 3600 * 1000; // it rests after the first step until told to stop
    std::promise<void> firstStep;
    std::atomic<int> steps{0};
    options.afterStep = [&](int, int) {
        if (steps++ == 0)
            firstStep.set_value();
    };
    auto running = std::make_unique<backup::StartupBackup>(options);
    firstStep.get_future().wait();
    running.reset();
    QCOMPARE(steps.load(), 1);
    QCOMPARE(folderFiles(c.path()), QStringList());
    // The lock was given back: the database tool could take it now.
    backup::CollectionLock tool;
    QCOMPARE(int(tool.tryLock(c.path(), backup::CollectionLock::Mode::Exclusive)),
             int(backup::CollectionLock::Result::Locked));
}

// The database tool holds the collection while it restores a backup; a
// program that starts meanwhile takes its lock (and makes its backup) once
// the tool has let go, so that a second restore finds it.
void TstBackup::startedDuringARestoreTheProgramLocksAfterIt()
{
    TempCollection c;
    addAphorism(c.path(), QStringLiteral("Одно"));
    auto tool = std::make_unique<backup::CollectionLock>();
    QCOMPARE(int(tool->tryLock(c.path(), backup::CollectionLock::Mode::Exclusive)),
             int(backup::CollectionLock::Result::Locked));

    backup::Options options;
    options.database = c.path();
    options.today = kDay1;
    backup::StartupBackup program(options);
    tool.reset();
    QCOMPARE(outcomeName(program.wait()), "Made");
    backup::CollectionLock again;
    QCOMPARE(int(again.tryLock(c.path(), backup::CollectionLock::Mode::Exclusive)),
             int(backup::CollectionLock::Result::HeldElsewhere));
}

void TstBackup::failureIsOneLineAndTouchesNothing_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::newRow("the backup folder cannot be made (a file has its name)") << "folder";
    QTest::newRow("the collection is not a database") << "collection";
    QTest::newRow("a copy of today is in the way under the hidden name") << "partial";
}

void TstBackup::failureIsOneLineAndTouchesNothing()
{
    QFETCH(QString, blocker);
    TempCollection c;
    addAphorism(c.path(), QStringLiteral("Одно"));
    const QString folder = backup::BackupFolder(c.path());
    if (blocker == QLatin1String("folder")) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (blocker == QLatin1String("partial")) {
        // A folder where the copy is to be written: neither a leftover file
        // to clear nor a place to write.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/.MAIN-2026-03-01.DB.part/inside")));
    }
    if (blocker == QLatin1String("collection")) {
        QFile file(c.path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(8192, 'x'));
    }
    const QByteArray before = fileHash(c.path());

    backup::Options options;
    options.database = c.path();
    options.today = kDay1;
    std::atomic<bool> stop{false};
    backup::Outcome outcome;
    QStringList lines;
    {
        CapturedStderr captured;
        outcome = backup::RunBackup(options, stop);
        lines = captured.lines();
    }
    QCOMPARE(outcomeName(outcome), "Failed");
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains(c.path()), qPrintable(lines[0]));
    QCOMPARE(fileHash(c.path()), before);
    QCOMPARE(backup::ListBackups(c.path()).size(), 0);
}

void TstBackup::leftoverOfAKilledRunIsCleared()
{
    TempCollection c;
    addAphorism(c.path(), QStringLiteral("Одно"));
    const QString folder = backup::BackupFolder(c.path());
    QVERIFY(QDir().mkpath(folder));
    for (const char* name : {".MAIN-2026-02-27.DB.part", ".MAIN-2026-03-01.DB.part"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("half");
    }
    QCOMPARE(outcomeName(runOn(c.path(), kDay1).outcome), "Made");
    QCOMPARE(folderFiles(c.path()), QStringList{QStringLiteral("MAIN-2026-03-01.DB")});
}

// A zero-byte MAIN.DB opens as an empty database: no backup and no line on
// standard error at every start.
void TstBackup::emptyFileIsNoCollectionToKeep()
{
    TempCollection c;
    QFile file(c.path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.close();
    const Run run = runOn(c.path(), kDay1);
    QCOMPARE(outcomeName(run.outcome), "Empty");
    QCOMPARE(run.reports, QStringList());
    QCOMPARE(backup::ListBackups(c.path()).size(), 0);
    QCOMPARE(QFileInfo(c.path()).size(), 0);
}

void TstBackup::namesAndOrder()
{
    TempCollection c;
    const QString folder = backup::BackupFolder(c.path());
    QVERIFY(QDir().mkpath(folder));
    for (const char* name :
         {"MAIN-2026-03-02.DB", "MAIN-2026-03-01-2.DB", "MAIN-2026-03-01.DB", "MAIN-2026-02-30.DB",
          "MAIN-2026-03-03.db", "OTHER-2026-03-01.DB", "MAIN-2026-03-01.DB.part", "notes.txt"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QStringList names;
    for (const backup::BackupFile& file : backup::ListBackups(c.path()))
        names.append(file.fileName);
    QCOMPARE(names,
             (QStringList{"MAIN-2026-03-01.DB", "MAIN-2026-03-01-2.DB", "MAIN-2026-03-02.DB"}));
    QCOMPARE(QFileInfo(backup::FreeBackupPath(c.path(), QDate(2026, 3, 1))).fileName(),
             QStringLiteral("MAIN-2026-03-01-3.DB"));
    QCOMPARE(QFileInfo(backup::FreeBackupPath(c.path(), QDate(2026, 3, 4))).fileName(),
             QStringLiteral("MAIN-2026-03-04.DB"));
}

QTEST_GUILESS_MAIN(TstBackup)
#include "tst_backup.moc"
