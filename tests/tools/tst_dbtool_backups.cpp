// The database tool's "backups" and "restore", run as a process the way
// people use them, next to the real program where it matters.
#include "tests/tools/ToolRun.h"

#include "data/backup/BackupFiles.h"
#include "tests/support/Fixture.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using testsupport::fileHash;

namespace {

QStringList texts(const QString& db)
{
    QStringList list;
    for (const QVariantList& row :
         testsupport::rows(db, QStringLiteral("SELECT AFORIZM FROM TB4 ORDER BY NMB4")))
        list.append(row[0].toString());
    return list;
}

void addAphorisms(const QString& db, const QStringList& list)
{
    for (const QString& text : list)
        testsupport::addAforizm(db, 1, QVariant(), text);
}

// Every entry beside the collection and in its backup folder, hidden ones
// too, so that a test sees anything a failed run left behind.
QStringList everyFile(const QString& dir)
{
    QStringList names;
    for (const QString& folder : {dir, dir + QStringLiteral("/backup")})
        for (const QString& name : QDir(folder).entryList(
                 QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
            names.append(QDir(dir).relativeFilePath(folder + QLatin1Char('/') + name));
    return names;
}

// A collection with two dated backups: day 1 holds "один", day 2 "один" and
// "два"; the collection itself holds "один", "два", "три".
struct Collection
{
    testsupport::TempCollection c;
    QString dir() const { return c.dir(); }
    QString db() const { return c.path(); }
    QString backupPath(const char* name) const
    {
        return dir() + QStringLiteral("/backup/") + QLatin1String(name);
    }

    Collection()
    {
        QDir().mkpath(dir() + QStringLiteral("/backup"));
        addAphorisms(db(), {QStringLiteral("один")});
        QFile::copy(db(), backupPath("MAIN-2026-03-01.DB"));
        addAphorisms(db(), {QStringLiteral("два")});
        QFile::copy(db(), backupPath("MAIN-2026-03-02.DB"));
        addAphorisms(db(), {QStringLiteral("три")});
    }
};

// Overwrites the pages of one index: the tables still read, but the file
// no longer passes PRAGMA integrity_check.
void damageAnIndex(const QString& db)
{
    const qint64 root = testsupport::scalar(db, QStringLiteral("SELECT rootpage FROM sqlite_master "
                                                               "WHERE name = 'TB4_NMB3_AUTHOR'"))
                            .toLongLong();
    const qint64 pageSize =
        testsupport::scalar(db, QStringLiteral("PRAGMA page_size")).toLongLong();
    QFile file(db);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek((root - 1) * pageSize));
    file.write(QByteArray(int(pageSize), '\x0d'));
}

// Runs the tool with AFORIZM_DB_FAULT set; a tool that killed itself
// reports code -9.
Run runToolWithFault(const QStringList& args, const QString& fault)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("AFORIZM_DB_FAULT"), fault);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(AFORIZM_DB_TOOL), args);
    if (!tool.waitForFinished(120000))
        return {-1, {}, QStringLiteral("the tool did not finish")};
    return {tool.exitStatus() == QProcess::CrashExit ? -9 : tool.exitCode(),
            QString::fromUtf8(tool.readAllStandardOutput()),
            QString::fromUtf8(tool.readAllStandardError())};
}

// A file a test can open: the text of PRAGMA integrity_check, or SQLite's
// message when the file cannot be read at all.
QString integrity(const QString& db)
{
    sqlite3* handle = nullptr;
    QString verdict;
    if (sqlite3_open_v2(QFile::encodeName(db).constData(), &handle, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
        verdict = QString::fromUtf8(sqlite3_errmsg(handle));
    } else {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &check, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW)
            verdict =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
        else
            verdict = QString::fromUtf8(sqlite3_errmsg(handle));
        sqlite3_finalize(check);
    }
    sqlite3_close_v2(handle);
    return verdict;
}

} // namespace

class TstDbToolBackups : public QObject
{
    Q_OBJECT

private slots:
    void backupsListsDatesAndCounts();
    void restorePutsTheBackupInPlaceAndKeepsTheReplaced();
    void restoreWhenTheCollectionIsGone();
    void damagedOrWrongBackupIsRefused_data();
    void damagedOrWrongBackupIsRefused();
    void runningProgramIsDetected_data();
    void runningProgramIsDetected();
    void anotherProcessInsideATransactionIsDetected();
    void aCollectionExistsWhereverTheRestoreIsKilled();
    void restoreThroughALinkWritesWhereItPoints();
    void fullDiskSaysWhatFailed_data();
    void fullDiskSaysWhatFailed();
};

void TstDbToolBackups::backupsListsDatesAndCounts()
{
    Collection c;
    QFile damaged(c.backupPath("MAIN-2026-03-03.DB"));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();
    QFile other(c.backupPath("notes.txt"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    // Its tables read, its count too, but a restore would refuse it.
    QVERIFY(QFile::copy(c.backupPath("MAIN-2026-03-02.DB"), c.backupPath("MAIN-2026-03-04.DB")));
    damageAnIndex(c.backupPath("MAIN-2026-03-04.DB"));

    const Run run = runTool({QStringLiteral("backups"), c.db()});
    QCOMPARE(run.code, 0);
    QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QVERIFY2(lines[0].contains(c.dir() + QStringLiteral("/backup")), qPrintable(lines[0]));
    QVERIFY(lines[1].contains(QStringLiteral("2026-03-01  MAIN-2026-03-01.DB")));
    QVERIFY(lines[1].endsWith(QStringLiteral(" 1 aphorisms")));
    QVERIFY(lines[2].contains(QStringLiteral("2026-03-02  MAIN-2026-03-02.DB")));
    QVERIFY(lines[2].endsWith(QStringLiteral(" 2 aphorisms")));
    QVERIFY(lines[3].contains(QStringLiteral("2026-03-03  MAIN-2026-03-03.DB")));
    QVERIFY2(lines[3].contains(QStringLiteral("not usable")), qPrintable(lines[3]));
    QVERIFY2(lines[4].contains(QStringLiteral("MAIN-2026-03-04.DB")) &&
                 lines[4].contains(QStringLiteral("not usable: the backup is damaged")),
             qPrintable(lines[4]));
    const Run restore =
        runTool({QStringLiteral("restore"), c.db(), c.backupPath("MAIN-2026-03-04.DB")});
    QCOMPARE(restore.code, 1);
    QVERIFY2(restore.err.contains(QStringLiteral("the backup is damaged")),
             qPrintable(restore.err));

    testsupport::TempCollection none;
    const Run empty = runTool({QStringLiteral("backups"), none.path()});
    QCOMPARE(empty.code, 0);
    QVERIFY2(empty.out.startsWith(QStringLiteral("no backups")), qPrintable(empty.out));
}

void TstDbToolBackups::restorePutsTheBackupInPlaceAndKeepsTheReplaced()
{
    Collection c;
    const QStringList current = texts(c.db());
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // A backup of today exists already: the replaced collection goes beside it.
    QVERIFY(QFile::copy(c.backupPath("MAIN-2026-03-02.DB"),
                        c.backupPath("") + QStringLiteral("MAIN-%1.DB").arg(today)));

    const Run run =
        runTool({QStringLiteral("restore"), c.db(), QStringLiteral("MAIN-2026-03-01.DB")});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(texts(c.db()), QStringList{QStringLiteral("один")});
    const QString aside = c.backupPath("") + QStringLiteral("MAIN-%1-2.DB").arg(today);
    QVERIFY2(run.out.contains(aside), qPrintable(run.out));
    QCOMPARE(texts(aside), current);
    // The kept copy is an ordinary file, readable like the collection.
    QVERIFY(QFileInfo(aside).permissions() & QFileDevice::ReadOther);
    // The chosen backup stays, to be chosen again.
    QCOMPARE(texts(c.backupPath("MAIN-2026-03-01.DB")), QStringList{QStringLiteral("один")});
    QCOMPARE(testsupport::scalar(c.db(), QStringLiteral("PRAGMA integrity_check")).toString(),
             QStringLiteral("ok"));
    QVERIFY(QFileInfo(c.db()).permissions() & QFileDevice::ReadOther);

    // Going back to what it was, by path this time: the restore is undone.
    const Run back = runTool({QStringLiteral("restore"), c.db(), aside});
    QVERIFY2(back.code == 0, qPrintable(back.err));
    QCOMPARE(texts(c.db()), current);
    QCOMPARE(everyFile(c.dir()), (QStringList{
                                     QStringLiteral("MAIN.DB"),
                                     QStringLiteral("MAIN.DB.lock"),
                                     QStringLiteral("backup/MAIN-2026-03-01.DB"),
                                     QStringLiteral("backup/MAIN-2026-03-02.DB"),
                                     QStringLiteral("backup/MAIN-%1-2.DB").arg(today),
                                     QStringLiteral("backup/MAIN-%1-3.DB").arg(today),
                                     QStringLiteral("backup/MAIN-%1.DB").arg(today),
                                 }));
}

// MAIN.DB deleted by mistake: the backup comes back, nothing is moved aside.
void TstDbToolBackups::restoreWhenTheCollectionIsGone()
{
    Collection c;
    QVERIFY(QFile::remove(c.db()));
    const QStringList before = everyFile(c.dir());
    const Run run =
        runTool({QStringLiteral("restore"), c.db(), QStringLiteral("MAIN-2026-03-02.DB")});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(texts(c.db()), (QStringList{QStringLiteral("один"), QStringLiteral("два")}));
    const QStringList expected =
        QStringList{QStringLiteral("MAIN.DB"), QStringLiteral("MAIN.DB.lock")} + before;
    QCOMPARE(everyFile(c.dir()), expected);
}

void TstDbToolBackups::damagedOrWrongBackupIsRefused_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a database") << "garbage"
                                    << "cannot be read as a database";
    QTest::newRow("cut short") << "truncated"
                               << "MAIN-2026-03-02.DB";
    QTest::newRow("an index page overwritten") << "index"
                                               << "damaged";
    QTest::newRow("a table missing") << "table"
                                     << "table TB4 is missing";
    QTest::newRow("no such backup") << "missing"
                                    << "no such backup";
    QTest::newRow("the collection itself") << "itself"
                                           << "the collection itself";
}

void TstDbToolBackups::damagedOrWrongBackupIsRefused()
{
    QFETCH(QString, damage);
    QFETCH(QString, message);
    Collection c;
    const QString chosen = c.backupPath("MAIN-2026-03-02.DB");
    if (damage == QLatin1String("garbage") || damage == QLatin1String("truncated")) {
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == QLatin1String("garbage"))
            file.write(QByteArray(4096, '\x5a'));
        else
            QVERIFY(file.resize(file.size() / 2));
    } else if (damage == QLatin1String("index")) {
        damageAnIndex(chosen);
    } else if (damage == QLatin1String("table")) {
        testsupport::exec(chosen, QStringLiteral("DROP TABLE TB4"));
    } else if (damage == QLatin1String("missing")) {
        QVERIFY(QFile::remove(chosen));
    }
    const QString argument = damage == QLatin1String("itself") ? c.db() : chosen;
    const QByteArray before = fileHash(c.db());
    const QStringList files = everyFile(c.dir());

    const Run run = runTool({QStringLiteral("restore"), c.db(), argument});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    QCOMPARE(fileHash(c.db()), before);
    QCOMPARE(everyFile(c.dir()), files);
}

void TstDbToolBackups::runningProgramIsDetected_data()
{
    QTest::addColumn<QString>("programIn"); // "collection" or "links"
    QTest::addColumn<QString>("restoreVia");
    QTest::newRow("the same path") << "collection"
                                   << "MAIN.DB";
    QTest::newRow("restore through a link to the file") << "collection"
                                                        << "links/MAIN.DB";
    QTest::newRow("restore through a link to the folder") << "collection"
                                                          << "links/папка/MAIN.DB";
    QTest::newRow("the program on a link, restore on the file") << "links"
                                                                << "MAIN.DB";
}

// The real program started beside the collection holds it open, whichever
// path reaches the file: through a link to it, or to its folder, either way
// round. Killed (as by a crash), it leaves nothing that keeps the tool out.
void TstDbToolBackups::runningProgramIsDetected()
{
    QFETCH(QString, programIn);
    QFETCH(QString, restoreVia);
    Collection c;
    QTemporaryDir linksDir;
    QVERIFY(linksDir.isValid());
    const QString links = linksDir.path();
    QVERIFY(QFile::link(c.db(), links + QStringLiteral("/MAIN.DB")));
    QVERIFY(QFile::link(c.dir(), links + QStringLiteral("/папка")));
    const QString via = restoreVia.startsWith(QStringLiteral("links/"))
                            ? links + restoreVia.mid(5)
                            : c.dir() + QLatin1Char('/') + restoreVia;
    const QString program =
        (programIn == QLatin1String("links") ? links : c.dir()) + QStringLiteral("/aforizm");
    QVERIFY(QFile::copy(QStringLiteral(AFORIZM_PROGRAM), program));
    QProcess running;
    running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    running.start(program, {});
    QVERIFY(running.waitForStarted());
    // Until the program has taken its lock; a probe that gets it lets go at once.
    auto programHoldsLock = [&] {
        backup::CollectionLock probe;
        return probe.tryLock(c.db(), backup::CollectionLock::Mode::Exclusive) ==
               backup::CollectionLock::Result::HeldElsewhere;
    };
    QTRY_VERIFY_WITH_TIMEOUT(programHoldsLock() || running.state() == QProcess::NotRunning, 60000);
    QCOMPARE(running.state(), QProcess::Running);
    const QByteArray before = fileHash(c.db());
    const QString chosen = c.backupPath("MAIN-2026-03-01.DB");

    const Run refused = runTool({QStringLiteral("restore"), via, chosen});
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.contains(QStringLiteral("is open in the program")),
             qPrintable(refused.err));
    QCOMPARE(fileHash(c.db()), before);
    QVERIFY(!QFileInfo(c.db()).isSymLink());

    running.kill();
    QVERIFY(running.waitForFinished());
    const Run restored = runTool({QStringLiteral("restore"), via, chosen});
    QVERIFY2(restored.code == 0, qPrintable(restored.err));
    QCOMPARE(texts(c.db()), QStringList{QStringLiteral("один")});
}

// A process that does not know the lock file (another SQLite program) but
// is reading or writing the collection right now.
void TstDbToolBackups::anotherProcessInsideATransactionIsDetected()
{
    Collection c;
    // Read before the connection locks the file: closing any other handle
    // on it would drop this process's locks (POSIX record locks).
    const QByteArray before = fileHash(c.db());
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(c.db()).constData(), &other, SQLITE_OPEN_READWRITE,
                             nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN; SELECT count(*) FROM TB4", nullptr, nullptr, nullptr),
             SQLITE_OK);
    const Run refused =
        runTool({QStringLiteral("restore"), c.db(), QStringLiteral("MAIN-2026-03-01.DB")});
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.contains(QStringLiteral("in use by another program")),
             qPrintable(refused.err));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(fileHash(c.db()), before);
}

// The tool kills itself at each step of a restore in turn, 200 times over,
// swapping between two backups; after every kill MAIN.DB is a complete
// database holding either what it held before or the backup, and no journal
// beside it can change that at the next open.
void TstDbToolBackups::aCollectionExistsWhereverTheRestoreIsKilled()
{
    Collection c;
    QTemporaryDir sources;
    QVERIFY(sources.isValid());
    const QString first = sources.filePath(QStringLiteral("first.DB"));
    const QString second = sources.filePath(QStringLiteral("second.DB"));
    QVERIFY(QFile::copy(c.backupPath("MAIN-2026-03-01.DB"), first));
    QVERIFY(QFile::copy(c.backupPath("MAIN-2026-03-02.DB"), second));
    QVERIFY(QFile::copy(first, c.db() + QStringLiteral(".new")));
    QVERIFY(QFile::remove(c.db()));
    QVERIFY(QFile::rename(c.db() + QStringLiteral(".new"), c.db()));
    const QHash<QString, QStringList> content{{first, texts(first)}, {second, texts(second)}};

    // In the order the restore reaches them; the last one is after the rename.
    const QStringList steps{QStringLiteral("copied"), QStringLiteral("kept"),
                            QStringLiteral("cleared"), QStringLiteral("replaced")};
    QString current = first;
    for (int round = 0; round < 200; ++round) {
        for (const QString& step : steps) {
            const QString other = current == first ? second : first;
            const Run run = runToolWithFault({QStringLiteral("restore"), c.db(), other},
                                             QStringLiteral("kill:") + step);
            const QString where = QStringLiteral("round %1, step %2").arg(round).arg(step);
            QVERIFY2(run.code == -9, qPrintable(where + QStringLiteral(": ") + run.err));
            QVERIFY2(integrity(c.db()) == QLatin1String("ok"), qPrintable(where));
            for (const char* suffix : {"-journal", "-wal"})
                QVERIFY2(!QFileInfo::exists(c.db() + QLatin1String(suffix)), qPrintable(where));
            if (step == steps.last())
                current = other;
            QVERIFY2(texts(c.db()) == content[current], qPrintable(where));

            // What a killed run leaves besides: the backup it made and its
            // hidden copy, cleared so that the folder does not grow.
            QDir(c.dir() + QStringLiteral("/backup")).removeRecursively();
            for (const QString& name : QDir(c.dir()).entryList(
                     {QStringLiteral(".MAIN.DB.restore-*")}, QDir::Files | QDir::Hidden))
                QVERIFY(QFile::remove(c.dir() + QLatin1Char('/') + name));
        }
    }
}

// A MAIN.DB that is a link to the collection elsewhere: the restore writes
// the file the link points at, the link stays, and the backup it keeps is a
// copy of the collection, not a second link to it.
void TstDbToolBackups::restoreThroughALinkWritesWhereItPoints()
{
    Collection c;
    const QStringList current = texts(c.db());
    QVERIFY(QDir().mkpath(c.dir() + QStringLiteral("/real")));
    const QString real = c.dir() + QStringLiteral("/real/MAIN.DB");
    QVERIFY(QFile::rename(c.db(), real));
    QVERIFY(QFile::link(QStringLiteral("real/MAIN.DB"), c.db()));

    const Run run =
        runTool({QStringLiteral("restore"), c.db(), QStringLiteral("MAIN-2026-03-01.DB")});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QVERIFY(QFileInfo(c.db()).isSymLink());
    QCOMPARE(QFileInfo(c.db()).canonicalFilePath(), QFileInfo(real).canonicalFilePath());
    QCOMPARE(texts(real), QStringList{QStringLiteral("один")});
    const QString kept =
        c.backupPath("") +
        QStringLiteral("MAIN-%1.DB").arg(QDate::currentDate().toString(Qt::ISODate));
    QVERIFY2(run.out.contains(kept), qPrintable(run.out));
    QVERIFY(!QFileInfo(kept).isSymLink());
    QCOMPARE(texts(kept), current);
    // Nothing beside it but the lock file that every path to it shares.
    QCOMPARE(QDir(c.dir() + QStringLiteral("/real"))
                 .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("MAIN.DB"), QStringLiteral("MAIN.DB.lock")}));
}

// Either copy failing as on a full disk: the message names what failed and
// the full disk, and every file is as it was.
void TstDbToolBackups::fullDiskSaysWhatFailed_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("message");
    QTest::newRow("copying the backup") << "copy-backup"
                                        << "cannot copy the backup into ";
    QTest::newRow("keeping the replaced collection") << "copy-collection"
                                                     << "cannot keep a copy of the collection in ";
}

void TstDbToolBackups::fullDiskSaysWhatFailed()
{
    QFETCH(QString, step);
    QFETCH(QString, message);
    Collection c;
    const QByteArray before = fileHash(c.db());
    const QStringList files = everyFile(c.dir());

    const Run run =
        runToolWithFault({QStringLiteral("restore"), c.db(), QStringLiteral("MAIN-2026-03-01.DB")},
                         QStringLiteral("nospace:") + step);
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("the disk is full (No space left on device); "
                                             "nothing was changed")),
             qPrintable(run.err));
    QCOMPARE(fileHash(c.db()), before);
    QStringList after = everyFile(c.dir());
    after.removeAll(QStringLiteral("MAIN.DB.lock"));
    QCOMPARE(after, files);
}

QTEST_GUILESS_MAIN(TstDbToolBackups)
#include "tst_dbtool_backups.moc"
