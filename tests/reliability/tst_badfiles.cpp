// MAIN.DB that is not what it should be: empty, not a database, cut short,
// damaged, with a table or column missing or added, holding text where a key
// belongs, write-protected, or in WAL mode with its log beside it. Each gives
// a clear message (or simply works) and nothing crashes, first through the
// data module, then through the program's own start-up.
#include "data/fData/fData.h"

#include "data/dataset/ChangeHistory.h"
#include "tests/support/Fixture.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/ProgramWorld.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <functional>
#include <memory>

using namespace data;
using testsupport::exec;
using testsupport::insert;
using testsupport::scalar;

namespace {

enum Case {
    ZeroBytes,
    RandomBytes,
    Truncated,
    DamagedPages,
    NoTB4,
    NoSource,
    MoreColumns,
    Nmb3Text,
    ReadOnlyFile,
    ReadOnlyFolder,
    Wal,
};

QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const DataError& e) {
        return e.message();
    }
    return QString();
}

// Two sections of two nodes, 60 aphorisms of about 600 characters in each
// node: enough pages that cutting or damaging some leaves others intact.
void fillCollection(const QString& db)
{
    for (int s = 0; s < 2; ++s) {
        const qint64 n1 =
            insert(db, "INSERT INTO TB0 (GROUP1) VALUES (?)", {QStringLiteral("Раздел %1").arg(s)});
        const qint64 n2 =
            insert(db, "INSERT INTO TB1 (NMB1, GROUP2) VALUES (?, 'Подраздел')", {n1});
        for (int g = 0; g < 2; ++g) {
            const qint64 n3 = insert(db, "INSERT INTO TB2 (NMB2, GROUP3) VALUES (?, ?)",
                                     {n2, QStringLiteral("Узел %1").arg(g)});
            exec(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM "
                                    "n WHERE i < 60) INSERT INTO TB4 (NMB3, AUTHOR, AFORIZM, "
                                    "SOURCE) SELECT %1, 'Автор ' || i, printf('%%.600c', 'ж'), "
                                    "'Источник' FROM n")
                         .arg(n3));
        }
    }
}

void putBytes(const QString& path, const QByteArray& bytes, qint64 at = 0)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(at));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The immutable attribute: even root can neither write the file nor create
// one in the folder. Undone when the object goes, so the folder can be
// removed.
class Immutable
{
public:
    bool set(const QString& path)
    {
        path_ = path;
        return QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path_}) == 0;
    }
    void clear()
    {
        if (!path_.isEmpty())
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
        path_.clear();
    }
    ~Immutable() { clear(); }

private:
    QString path_;
};

// Builds MAIN.DB at `db` as the case wants it. False if the case cannot be
// made on this machine (no immutable attribute on this file system).
bool prepare(Case c, const QString& db, Immutable& lock)
{
    if (c == ZeroBytes) {
        putBytes(db, QByteArray());
        return true;
    }
    if (c == RandomBytes) {
        QByteArray noise(64 * 1024, Qt::Uninitialized);
        quint32 x = 2463534242u;
        for (char& b : noise) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            b = char(x);
        }
        putBytes(db, noise);
        return true;
    }
    testsupport::createDatabase(db);
    fillCollection(db);
    const qint64 size = QFileInfo(db).size();
    switch (c) {
    case Truncated:
        QFile::resize(db, size / 2);
        break;
    case DamagedPages:
        // The header and the schema page stay; every later page is noise.
        putBytes(db, QByteArray(int(size - 4096), '\x5a'), 4096);
        break;
    case NoTB4:
        exec(db, "DROP TABLE TB4");
        break;
    case NoSource:
        exec(db, "ALTER TABLE TB4 DROP COLUMN SOURCE");
        break;
    case MoreColumns:
        exec(db, "ALTER TABLE TB4 ADD COLUMN RATING INTEGER; ALTER TABLE TB4 ADD COLUMN NOTE "
                 "TEXT; UPDATE TB4 SET RATING = NMB4 * 10, NOTE = 'заметка ' || NMB4");
        break;
    case Nmb3Text:
        // Written by another program: half the aphorisms have a node key
        // that is no number.
        exec(db, "UPDATE TB4 SET NMB3 = 'узел ' || NMB3 WHERE NMB4 % 2 = 0");
        break;
    case ReadOnlyFile:
        return lock.set(db);
    case ReadOnlyFolder:
        return lock.set(QFileInfo(db).path());
    case Wal: {
        // Rows committed into the log and never copied into the file.
        sqlite3* h = nullptr;
        sqlite3_open_v2(db.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_exec(h,
                     "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; UPDATE TB4 SET "
                     "AUTHOR = 'из журнала' WHERE NMB4 = 1",
                     nullptr, nullptr, nullptr);
        sqlite3_close(h);
        if (!QFile::exists(db + QStringLiteral("-wal")))
            QTest::qFail("no -wal file was left", __FILE__, __LINE__);
        break;
    }
    default:
        break;
    }
    return true;
}

} // namespace

class TestBadFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dataModule_data();
    void dataModule();
    void startup_data() { dataModule_data(); }
    void startup();
    void fileMovedAway();
    void replacedInWalMode_data();
    void replacedInWalMode();
    void madeReadOnlyWhileOpen();
    void hotJournalInAReadOnlyFolder();
};

// openMessage: the first error of connecting and opening the four lists.
// walkMessage: the first error of reading every aphorism.
// writeMessage: the error of posting a new aphorism ("" when it is stored).
// startupMessage: a dialog shown at start-up ("" when there is none).
void TestBadFiles::dataModule_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("openMessage");
    QTest::addColumn<QString>("walkMessage");
    QTest::addColumn<QString>("writeMessage");
    QTest::addColumn<QString>("startupMessage");
    const QString malformed = QStringLiteral("файл коллекции повреждён");
    QTest::newRow("zero bytes") << int(ZeroBytes) << u"FDQuery1: в коллекции нет таблицы TB0"_qs
                                << u"FDQuery5: в коллекции нет таблицы TB4"_qs << QString()
                                << u"FDQuery1: в коллекции нет таблицы TB0"_qs;
    QTest::newRow("random bytes")
        << int(RandomBytes)
        << u"FCONNECT: файл не является коллекцией афоризмов (базой данных SQLite)"_qs
        << u"FCONNECT: файл не является коллекцией афоризмов (базой данных SQLite)"_qs << QString()
        << u"файл не является коллекцией афоризмов (базой данных SQLite)"_qs;
    QTest::newRow("truncated") << int(Truncated) << malformed << malformed << QString()
                               << malformed;
    QTest::newRow("damaged pages")
        << int(DamagedPages) << malformed << malformed << QString() << malformed;
    QTest::newRow("no TB4") << int(NoTB4) << u"FDQuery4: в коллекции нет таблицы TB4"_qs
                            << u"FDQuery5: в коллекции нет таблицы TB4"_qs << QString()
                            << u"FDQuery4: в коллекции нет таблицы TB4"_qs;
    QTest::newRow("TB4 without SOURCE")
        << int(NoSource) << QString() << QString() << QString() << QString();
    QTest::newRow("TB4 with further columns")
        << int(MoreColumns) << QString() << QString() << QString() << QString();
    QTest::newRow("NMB3 holding text")
        << int(Nmb3Text) << QString() << QString() << QString() << QString();
    QTest::newRow("read-only file")
        << int(ReadOnlyFile) << QString() << QString()
        << QStringLiteral("FDQuery4: ") + QString::fromUtf8(kDatabaseReadOnly) << QString();
    QTest::newRow("read-only folder")
        << int(ReadOnlyFolder) << QString() << QString()
        << QStringLiteral("FDQuery4: ") + QString::fromUtf8(kFolderReadOnly) << QString();
    QTest::newRow("WAL with its log")
        << int(Wal) << QString() << QString() << QString() << QString();
}

void TestBadFiles::dataModule()
{
    QFETCH(int, kind);
    QFETCH(QString, openMessage);
    QFETCH(QString, walkMessage);
    QFETCH(QString, writeMessage);
    testsupport::TempCollection files; // its MAIN.DB is replaced
    const QString db = files.dir() + QStringLiteral("/case/MAIN.DB");
    QVERIFY(QDir().mkpath(QFileInfo(db).path()));
    Immutable lock;
    if (!prepare(Case(kind), db, lock))
        QSKIP("chattr +i does not work here: root writes any file whatever its permission bits, "
              "so there is no read-only file to try");
    if (QTest::currentTestFailed())
        return;

    TDataModule1 dm;
    dm.FDConnection1->SetDatabase(db);
    QString error = errorOf([&] { dm.FDConnection1->Open(); });
    for (QueryDataset* ds : {dm.FDQuery1, dm.FDQuery2, dm.FDQuery3, dm.FDQuery4}) {
        const QString e = errorOf([&] { ds->Open(); });
        if (error.isEmpty())
            error = e;
    }
    if (openMessage.isEmpty())
        QCOMPARE(error, QString());
    else
        QVERIFY2(error.contains(openMessage), qPrintable(error));

    // Every node of every section, then every aphorism through a search.
    QString walk;
    const auto step = [&](const std::function<void()>& f) {
        const QString e = errorOf(f);
        if (walk.isEmpty())
            walk = e;
    };
    if (dm.FDQuery1->Active()) {
        step([&] { dm.FDQuery1->First(); });
        while (walk.isEmpty() && !dm.FDQuery1->Eof()) {
            step([&] {
                for (dm.FDQuery3->First(); !dm.FDQuery3->Eof(); dm.FDQuery3->Next()) {
                    if (dm.FDQuery4->Active())
                        dm.FDQuery4->Last();
                }
            });
            step([&] { dm.FDQuery1->Next(); });
        }
    }
    step([&] {
        dm.FDQuery5->Open("SELECT * FROM TB4");
        dm.FDQuery5->Last();
        for (dm.FDQuery5->First(); !dm.FDQuery5->Eof(); dm.FDQuery5->Next())
            dm.FDQuery5->FieldByName("NMB3").AsInteger();
    });
    if (walkMessage.isEmpty())
        QCOMPARE(walk, QString());
    else
        QVERIFY2(walk.contains(walkMessage), qPrintable(walk));

    // What each readable case shows.
    QueryDataset* q4 = dm.FDQuery4;
    if (kind == NoSource) {
        QCOMPARE(errorOf([&] { q4->FieldByName("SOURCE"); }),
                 u"FDQuery4: в коллекции нет поля SOURCE"_qs);
    } else if (kind == Nmb3Text) {
        // A node's list shows the rows with its key; those with a text key
        // belong to no node and are found by a search.
        dm.FDQuery1->First();
        QCOMPARE(q4->RecordCount(), 30);
        QCOMPARE(dm.FDQuery5->RecordCount(), 240);
    } else if (kind == Wal) {
        dm.FDQuery1->First();
        QVERIFY(dm.FDQuery4->Locate("NMB4", 1));
        QCOMPARE(q4->FieldByName("AUTHOR").AsString(), u"из журнала"_qs);
    }

    // A new aphorism: stored, or refused with the change kept.
    if (!q4->Active() || dm.FDQuery3->RecordCount() == 0)
        return;
    const qint64 rowsBefore = dm.FDQuery5->RecordCount();
    q4->Append();
    q4->FieldByName("AUTHOR").SetAsString(u"набранный автор"_qs);
    const QString writeError = errorOf([&] { q4->Post(); });
    if (writeMessage.isEmpty()) {
        QCOMPARE(writeError, QString());
    } else {
        // Refused; what was typed stays, and so do the browsing and search.
        QCOMPARE(writeError, writeMessage);
        QCOMPARE(q4->State(), DatasetState::Insert);
        QCOMPARE(q4->FieldByName("AUTHOR").AsString(), u"набранный автор"_qs);
        QCOMPARE(errorOf([&] { q4->Edit(); }), QString());
        QCOMPARE(errorOf([&] { q4->FieldByName("SOURCE").SetAsString(u"ещё"_qs); }), QString());
        QCOMPARE(errorOf([&] { dm.FDQuery5->Open("SELECT * FROM TB4 WHERE AUTHOR LIKE '%1%'"); }),
                 QString());
        QCOMPARE(dm.FDQuery5->FieldByName("AUTHOR").AsString(), u"Автор 1"_qs);
        QCOMPARE(errorOf([&] { q4->Post(); }), writeMessage);
        QCOMPARE(scalar(db, "SELECT count(*) FROM TB4").toLongLong(), rowsBefore);
        if (kind == ReadOnlyFile)
            return; // SQLite opened the file read-only: it stays so until reopened
        // Once the folder can be written, the same post stores the change.
        lock.clear();
        QCOMPARE(errorOf([&] { q4->Post(); }), QString());
    }
    QCOMPARE(scalar(db, "SELECT count(*) FROM TB4").toLongLong(), rowsBefore + 1);
    QCOMPARE(scalar(db, "SELECT count(*) FROM TB4 WHERE AUTHOR = 'набранный автор'").toLongLong(),
             1);

    // Duplication of a stored aphorism copies every column after the key,
    // whatever the table has.
    q4->First();
    const qint32 source = q4->FieldByName("NMB4").AsInteger();
    DuplicateAforizm();
    const qint32 copy = q4->FieldByName("NMB4").AsInteger();
    QVERIFY(copy != source);
    QStringList columns{u"NMB3"_qs, u"AUTHOR"_qs, u"AFORIZM"_qs};
    if (kind != NoSource)
        columns << u"SOURCE"_qs;
    if (kind == MoreColumns)
        columns << u"RATING"_qs << u"NOTE"_qs;
    const QString same = QStringLiteral("SELECT count(*) FROM TB4 a, TB4 b WHERE a.NMB4 = %1 AND "
                                        "b.NMB4 = %2 AND (a.%3) IS (b.%4)")
                             .arg(source)
                             .arg(copy)
                             .arg(columns.join(u", a."_qs), columns.join(u", b."_qs));
    QCOMPARE(scalar(db, same).toLongLong(), 1);
    if (kind == MoreColumns)
        QCOMPARE(
            scalar(db, QStringLiteral("SELECT NOTE FROM TB4 WHERE NMB4 = %1").arg(copy)).toString(),
            QStringLiteral("заметка %1").arg(source));
    QCOMPARE(scalar(db, "PRAGMA integrity_check").toString(), u"ok"_qs);
}

void TestBadFiles::startup()
{
    QFETCH(int, kind);
    QFETCH(QString, startupMessage);
    ProgramWorld world(false);
    Immutable lock;
    if (!prepare(Case(kind), world.db(), lock))
        QSKIP("chattr +i does not work here");
    if (QTest::currentTestFailed())
        return;
    // The connection error box asks whether to go on.
    world.dialogs.queue(services::Button::Ok);

    TfmMain* w = world.createProgram();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), u"Афоризмы 2.5.4.292"_qs);
    const QStringList shown = world.dialogs.texts();
    if (startupMessage.isEmpty())
        QCOMPARE(shown, QStringList());
    else
        QVERIFY2(!shown.isEmpty() && shown.first().contains(startupMessage),
                 qPrintable(shown.join(u'\n')));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    world.destroyProgram();
}

// MAIN.DB renamed while the program runs: browsing what is held goes on, a
// write is refused with a message that says why, and the change stays.
void TestBadFiles::fileMovedAway()
{
    testsupport::TempCollection files;
    fillCollection(files.path());
    TDataModule1 dm;
    dm.FDConnection1->SetDatabase(files.path());
    for (QueryDataset* ds : {dm.FDQuery1, dm.FDQuery2, dm.FDQuery3, dm.FDQuery4})
        ds->Open();
    QueryDataset* q4 = dm.FDQuery4;
    q4->Edit();
    q4->FieldByName("SOURCE").SetAsString(u"набрано"_qs);
    QVERIFY(QFile::rename(files.path(), files.path() + u".moved"_qs));

    QCOMPARE(errorOf([&] { q4->Post(); }),
             QStringLiteral("FDQuery4: ") + QString::fromUtf8(kDatabaseMoved));
    QCOMPARE(q4->State(), DatasetState::Edit);
    QCOMPARE(q4->FieldByName("SOURCE").AsString(), u"набрано"_qs);
    // Reading goes on from the file as it was opened.
    QCOMPARE(errorOf([&] { dm.FDQuery5->Open("SELECT * FROM TB4"); }), QString());
    QCOMPARE(errorOf([&] { dm.FDQuery5->Last(); }), QString());
    QCOMPARE(dm.FDQuery5->RecordCount(), 240);
    QVERIFY(!QFile::exists(files.path()));
}

namespace {

// What the sqlite3 program, a process of its own, prints for `sql` on `db`.
QString sqliteProgram(const QString& db, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {db, sql});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QByteArray hashIfThere(const QString& path)
{
    return QFileInfo::exists(path) ? testsupport::fileHash(path) : QByteArray();
}

} // namespace

void TestBadFiles::replacedInWalMode_data()
{
    QTest::addColumn<bool>("logRemoved");
    QTest::addColumn<bool>("otherProgram");
    // Moved aside by hand and a copy put in its place: the old log stays
    // beside the new file.
    QTest::newRow("moved aside, its log left beside the new file") << false << false;
    // As a restore does it, and another program opens the new file at once.
    QTest::newRow("its log removed, the new file in use") << true << true;
}

// MAIN.DB in WAL mode, replaced by another collection while the program
// runs. Every write is refused as for a file moved away, and nothing reaches
// the new file or a log beside it, not even when the program ends. (In
// rollback-journal mode SQLite refuses these writes by itself.) Then the new
// collection, read by other programs, is whole and holds exactly its own
// rows; a change stored before the replacement is in the file it was stored
// in, wherever that was moved.
void TestBadFiles::replacedInWalMode()
{
    QFETCH(bool, logRemoved);
    QFETCH(bool, otherProgram);
    testsupport::TempCollection files;
    const QString db = files.path();
    const QString wal = db + QStringLiteral("-wal");
    fillCollection(db);
    exec(db, "PRAGMA journal_mode = WAL");
    const QString other = files.dir() + QStringLiteral("/other.DB");
    testsupport::createDatabase(other);
    fillCollection(other);
    exec(other, "UPDATE TB4 SET AUTHOR = 'другая'; PRAGMA journal_mode = WAL");

    auto dm = std::make_unique<TDataModule1>();
    dm->FDConnection1->SetDatabase(db);
    for (QueryDataset* ds : {dm->FDQuery1, dm->FDQuery2, dm->FDQuery3, dm->FDQuery4})
        ds->Open();
    QueryDataset* q4 = dm->FDQuery4;
    // A change stored before: it stays in the log until the program ends.
    q4->Edit();
    q4->FieldByName("SOURCE").SetAsString(u"до замены"_qs);
    q4->Post();
    QVERIFY(QFileInfo(wal).size() > 0);

    if (logRemoved) {
        QVERIFY(QFile::remove(wal));
        QFile::remove(db + QStringLiteral("-shm"));
    }
    const QString movedAside = db + QStringLiteral(".old");
    QVERIFY(logRemoved ? QFile::remove(db) : QFile::rename(db, movedAside));
    QVERIFY(QFile::rename(other, db));
    std::unique_ptr<testsupport::OtherProgram> shell;
    if (otherProgram) {
        // Its change stays in its own log while it runs.
        shell = std::make_unique<testsupport::OtherProgram>(QStringLiteral("sqlite3"),
                                                            QStringList{u"-bail"_qs, db});
        QCOMPARE(shell->tell("PRAGMA wal_autocheckpoint = 0;\nUPDATE TB4 SET SOURCE = "
                             "'другая программа' WHERE NMB4 = 1;\nSELECT 'done';"),
                 u"0"_qs);
        QCOMPARE(shell->answer(), u"done"_qs);
        QVERIFY(QFileInfo::exists(wal));
    }
    const QByteArray fileBefore = testsupport::fileHash(db);
    const QByteArray logBefore = hashIfThere(wal);

    const QString moved = QStringLiteral("FDQuery4: ") + QString::fromUtf8(kDatabaseMoved);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(errorOf([&] { q4->Delete(); }), moved);
        q4->Next();
    }
    q4->Edit();
    q4->FieldByName("SOURCE").SetAsString(u"после замены"_qs);
    QCOMPARE(errorOf([&] { q4->Post(); }), moved);
    QCOMPARE(q4->State(), DatasetState::Edit);
    q4->Cancel();
    const QString undo = errorOf([&] { dm->FDConnection1->History()->Undo(); });
    QVERIFY2(undo.contains(QString::fromUtf8(kDatabaseMoved)), qPrintable(undo));
    QCOMPARE(testsupport::fileHash(db), fileBefore);
    QCOMPARE(hashIfThere(wal), logBefore);

    dm.reset(); // the program ends
    if (shell) {
        // Its log and index are still where it keeps them.
        QVERIFY(QFileInfo::exists(wal));
        QVERIFY(QFileInfo::exists(db + QStringLiteral("-shm")));
        QCOMPARE(shell->tell("SELECT SOURCE FROM TB4 WHERE NMB4 = 1;"), u"другая программа"_qs);
        shell.reset();
    }
    QCOMPARE(sqliteProgram(db, QStringLiteral("PRAGMA integrity_check")), u"ok"_qs);
    QCOMPARE(sqliteProgram(db, QStringLiteral("SELECT count(*), count(DISTINCT AUTHOR), "
                                              "min(AUTHOR), sum(SOURCE = 'до замены') FROM TB4")),
             u"240|1|другая|0"_qs);
    QCOMPARE(sqliteProgram(db, QStringLiteral("SELECT SOURCE FROM TB4 WHERE NMB4 = 1")),
             otherProgram ? u"другая программа"_qs : u"Источник"_qs);
    if (!logRemoved)
        QCOMPARE(sqliteProgram(movedAside, QStringLiteral("SELECT count(*) FROM TB4 WHERE SOURCE = "
                                                          "'до замены'; PRAGMA integrity_check")),
                 u"1\nok"_qs);
}

// MAIN.DB made write-protected while the program has it open: a write is
// refused as for a file that was write-protected from the start (not as an
// unreachable disk), what was typed stays, reading goes on, and once the
// file can be written again the same post stores it.
void TestBadFiles::madeReadOnlyWhileOpen()
{
    testsupport::TempCollection files;
    fillCollection(files.path());
    TDataModule1 dm;
    dm.FDConnection1->SetDatabase(files.path());
    for (QueryDataset* ds : {dm.FDQuery1, dm.FDQuery2, dm.FDQuery3, dm.FDQuery4})
        ds->Open();
    QueryDataset* q4 = dm.FDQuery4;
    q4->Edit();
    q4->FieldByName("SOURCE").SetAsString(u"набрано"_qs);
    Immutable lock;
    if (!lock.set(files.path()))
        QSKIP("chattr +i does not work here");

    QCOMPARE(errorOf([&] { q4->Post(); }),
             QStringLiteral("FDQuery4: ") + QString::fromUtf8(kDatabaseReadOnly));
    QCOMPARE(q4->State(), DatasetState::Edit);
    QCOMPARE(q4->FieldByName("SOURCE").AsString(), u"набрано"_qs);
    QCOMPARE(errorOf([&] { dm.FDQuery5->Open("SELECT * FROM TB4"); }), QString());
    QCOMPARE(errorOf([&] { dm.FDQuery5->Last(); }), QString());
    QCOMPARE(dm.FDQuery5->RecordCount(), 240);

    lock.clear();
    QCOMPARE(errorOf([&] { q4->Post(); }), QString());
    QCOMPARE(sqliteProgram(files.path(), QStringLiteral("SELECT count(*) FROM TB4 WHERE SOURCE "
                                                        "= 'набрано'; PRAGMA integrity_check")),
             u"1\nok"_qs);
}

// A write cut short left its journal beside MAIN.DB, in a folder that cannot
// be written: the journal cannot be rolled back and removed, and the message
// says why rather than "disk I/O error". Once the folder can be written, the
// collection opens as it was before the cut-short write.
void TestBadFiles::hotJournalInAReadOnlyFolder()
{
    testsupport::TempCollection files;
    fillCollection(files.path());
    const QString db = files.dir() + QStringLiteral("/case/MAIN.DB");
    QVERIFY(QDir().mkpath(QFileInfo(db).path()));
    {
        // The file and its journal as a crash in the middle of a write leaves them.
        sqlite3* h = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(files.path()).constData(), &h,
                                 SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_exec(h,
                              "PRAGMA cache_size = 1; BEGIN; UPDATE TB4 SET AUTHOR = 'наполовину', "
                              "AFORIZM = printf('%.2000c', 'x')",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        QVERIFY(QFile::copy(files.path(), db));
        QVERIFY(QFile::copy(files.path() + QStringLiteral("-journal"),
                            db + QStringLiteral("-journal")));
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(h);
    }
    Immutable lock;
    if (!lock.set(QFileInfo(db).path()))
        QSKIP("chattr +i does not work here");

    {
        TDataModule1 dm;
        dm.FDConnection1->SetDatabase(db);
        const QString error = errorOf([&] { dm.FDConnection1->Open(); });
        QVERIFY2(error.contains(QString::fromUtf8(kHotJournalReadOnlyFolder)), qPrintable(error));
    }
    lock.clear();
    TDataModule1 dm;
    dm.FDConnection1->SetDatabase(db);
    QCOMPARE(errorOf([&] { dm.FDConnection1->Open(); }), QString());
    QCOMPARE(scalar(db, "SELECT count(*) FROM TB4 WHERE AUTHOR = 'наполовину'").toLongLong(), 0);
    QCOMPARE(scalar(db, "PRAGMA integrity_check").toString(), u"ok"_qs);
    QVERIFY(!QFile::exists(db + QStringLiteral("-journal")));
}

QTEST_MAIN(TestBadFiles)
#include "tst_badfiles.moc"
