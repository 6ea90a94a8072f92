// Statements typed by the user run read-only: whatever would change the
// file, the connection's settings or its transaction state is refused before
// it runs, and everything that only reads still runs.
#include "data/dataset/Dataset.h"
#include "data/dataset/StatementGuard.h"
#include "data/dataset/StatementLimits.h"

#include "tests/support/Fixture.h"

#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>

#include <memory>
#include <utility>

using namespace data;

namespace {

// Hashes the whole file with SHA-256, so a test can tell whether a statement changed any byte of
// it. A file that cannot be opened gives a fixed marker instead, so two reads of a missing file
// still compare equal.
QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A fresh collection for each test: one row in each of TB0, TB1 and TB2, three rows in TB4, one
// connection, and two lists on it. FDQuery5 gets its statement later through OpenReadOnly.
// FDQuery4 has a fixed statement over TB4 in key order and checks that ordinary edits still work
// around the guard.
struct World
{
    testsupport::TempCollection files;
    Connection conn{QStringLiteral("FCONNECT")};
    std::unique_ptr<QueryDataset> hits;
    std::unique_ptr<QueryDataset> aforizms;
    // Taken before the constructor changes the folder, so the destructor can put it back. The
    // current folder belongs to the whole process and would otherwise carry over into later tests.
    QString oldCwd = QDir::currentPath();

    World()
    {
        using testsupport::insert;
        // Each insert's returned value is bound into the next insert's link column. So TB1's row
        // points at TB0's row, TB2's row at TB1's row, and all three TB4 rows at TB2's row.
        const qint64 s = insert(path(), "INSERT INTO TB0 (GROUP1) VALUES ('s')");
        const qint64 s1 = insert(path(), "INSERT INTO TB1 (NMB1, GROUP2) VALUES (?, 'a')", {s});
        const qint64 s2 = insert(path(), "INSERT INTO TB2 (NMB2, GROUP3) VALUES (?, 'b')", {s1});
        // Authors a0, a1 and a2: the three rows that letsReadingThrough expects from TB4.
        for (int i = 0; i < 3; ++i)
            insert(path(), "INSERT INTO TB4 (NMB3, AUTHOR, AFORIZM) VALUES (?, ?, 'text')",
                   {s2, QStringLiteral("a%1").arg(i)});
        // Relative file names in a statement land in the current folder.
        QDir::setCurrent(files.dir());
        conn.SetDatabase(files.path());
        conn.Open();
        // Both lists share conn, so the guard set up for one of them runs on the same handle the
        // other one reads and writes through.
        hits = std::make_unique<QueryDataset>(QStringLiteral("FDQuery5"), &conn);
        aforizms = std::make_unique<QueryDataset>(QStringLiteral("FDQuery4"), &conn);
        aforizms->SetSQL(QStringLiteral("SELECT * FROM TB4 ORDER BY NMB4"));
    }
    // Because World lives on the stack, the folder is restored even when a failed QCOMPARE returns
    // early from the test.
    ~World() { QDir::setCurrent(oldCwd); }
    QString path() const { return files.path(); }
};

} // namespace

class TestStatementGuard : public QObject
{
    Q_OBJECT
private slots:
    void refusesEveryChange_data();
    void refusesEveryChange();
    void letsReadingThrough_data();
    void letsReadingThrough();
    void refusesDangerousFunctions_data();
    void refusesDangerousFunctions();
    void tokenizerIsOffOnTheConnection();
    void boundsWhatAStatementAllocates_data();
    void boundsWhatAStatementAllocates();
    void printfKeepsSqlitesRules_data();
    void printfKeepsSqlitesRules();
    void guardEndsWithItsScope();
    void halfReadListsReadOn();
};

void TestStatementGuard::refusesEveryChange_data()
{
    QTest::addColumn<QString>("sql");
    const char* statements[] = {
        "DELETE FROM TB4",
        "begin",
        "BEGIN IMMEDIATE",
        "COMMIT",
        "SAVEPOINT a",
        "ATTACH 'x.db' AS x",
        "PRAGMA user_version=1",
        "PRAGMA locking_mode=EXCLUSIVE",
        "PRAGMA journal_mode=WAL",
        "pragma main.Journal_Mode = off",
        "PRAGMA query_only(1)",
        "PRAGMA wal_checkpoint",
        "PRAGMA optimize",
        "/* c */ UPDATE TB4 SET AUTHOR=1",
        "VACUUM INTO 'y.db'",
        "VACUUM",
        "  \n\t insert into TB4 (AUTHOR) values ('x')",
        "REPLACE INTO TB0 VALUES (1, 'x')",
        "DROP TABLE TB0",
        "CREATE TABLE z(a)",
        "CREATE TEMP TABLE z(a)",
        "CREATE TEMP VIEW v AS SELECT 1",
        "ALTER TABLE TB0 ADD COLUMN q",
        "REINDEX",
        "ANALYZE",
        "DETACH x",
        "WITH a AS (SELECT 1) DELETE FROM TB4",
        "INSERT INTO TB0 (GROUP1) VALUES ('x') RETURNING *",
        "SELECT * FROM TB4; DELETE FROM TB4",
        "SELECT load_extension('x.so')",
        "UPDATE sqlite_master SET sql = ''",
    };
    // The statement text is also the row's name, so a failing row names its statement.
    for (const char* sql : statements)
        QTest::newRow(sql) << QString::fromUtf8(sql);
}

// Refused before anything runs: the file is the same byte for byte, no file
// appears beside it, and a later post is committed at once and leaves no
// lock behind (no transaction left open, no exclusive locking mode).
void TestStatementGuard::refusesEveryChange()
{
    QFETCH(QString, sql);
    World w;
    // The list is opened in the ordinary way first. The check after the refusal therefore shows
    // that a refused statement leaves even an already active list inactive.
    w.hits->Open(QStringLiteral("SELECT * FROM TB4"));
    const QByteArray before = digest(w.path());
    // Lists the folder's files, so a journal, a WAL file, or the x.db or y.db that a statement
    // names would show up as a new entry.
    const QStringList filesBefore = QDir(w.files.dir()).entryList(QDir::Files);

    // x.db and y.db are relative names, and World made the collection's folder current. If either
    // statement ran, its file would appear in the listing compared below.
    QVERIFY_THROWS_EXCEPTION(DataError, OpenReadOnly(w.hits.get(), sql));
    QVERIFY(!w.hits->Active());
    QCOMPARE(digest(w.path()), before);
    QCOMPARE(QDir(w.files.dir()).entryList(QDir::Files), filesBefore);

    // An edit posted after the refusal must be in the file at once. That only holds if the
    // statement left no transaction open.
    w.aforizms->Open();
    w.aforizms->Edit();
    w.aforizms->FieldByName(QStringLiteral("AUTHOR")).SetAsString(QStringLiteral("posted"));
    w.aforizms->Post();
    QCOMPARE(testsupport::scalar(w.path(), "SELECT AUTHOR FROM TB4 ORDER BY NMB4 LIMIT 1"),
             QVariant(QStringLiteral("posted")));
    // Another connection's write succeeds only if no lock was left behind, for example by an
    // exclusive locking mode. The listing compared again shows that no file a changed journal mode
    // would create has appeared.
    testsupport::exec(w.path(), "UPDATE TB0 SET GROUP1 = 'other program'");
    QCOMPARE(QDir(w.files.dir()).entryList(QDir::Files), filesBefore);
}

// TB0 holds one row and TB4 holds three. table_info gives one row per column, which puts TB4 at
// five columns. For "SELECT * FROM TB4; SELECT 1" only the first statement's three rows are
// listed.
void TestStatementGuard::letsReadingThrough_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("rows");
    QTest::newRow("plain") << "SELECT * FROM TB4" << 3;
    QTest::newRow("blanks, case, ordering") << "  \n select * from tb4 order by author desc " << 3;
    QTest::newRow("comment first") << "/* c */ SELECT * FROM TB4 -- all" << 3;
    QTest::newRow("another table") << "SELECT * FROM TB0" << 1;
    QTest::newRow("recursive")
        << "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 5) "
           "SELECT i FROM c"
        << 5;
    QTest::newRow("reporting pragma") << "PRAGMA user_version" << 1;
    QTest::newRow("pragma about a table") << "PRAGMA table_info(TB4)" << 5;
    QTest::newRow("pragma as a table") << "SELECT name FROM pragma_table_info('TB4')" << 5;
    QTest::newRow("integrity check") << "PRAGMA integrity_check" << 1;
    QTest::newRow("trailing semicolon") << "SELECT * FROM TB4;  -- done" << 3;
    QTest::newRow("a second reading statement") << "SELECT * FROM TB4; SELECT 1" << 3;
    QTest::newRow("aggregates") << "SELECT count(*), max(AUTHOR), group_concat(AUTHOR) FROM TB4"
                                << 1;
    QTest::newRow("scalar, date and JSON functions")
        << "SELECT lower(AUTHOR), upper(AUTHOR), date('now'), json_object('a', AUTHOR) ->> 'a', "
           "printf('%5s', AUTHOR), substr(AFORIZM, 2), coalesce(SOURCE, '') FROM TB4"
        << 3;
    QTest::newRow("window functions") << "SELECT row_number() OVER (ORDER BY AUTHOR) FROM TB4" << 3;
    QTest::newRow("math functions") << "SELECT sqrt(4), pi()" << 1;
    QTest::newRow("LIKE and GLOB")
        << "SELECT * FROM TB4 WHERE AUTHOR LIKE 'A%' OR AUTHOR GLOB 'x'" << 3;
}

void TestStatementGuard::letsReadingThrough()
{
    QFETCH(QString, sql);
    QFETCH(int, rows);
    World w;
    OpenReadOnly(w.hits.get(), sql);
    QVERIFY(w.hits->Active());
    // Last reads the list to its end. Without it RecordCount would count only the rows read so
    // far, as halfReadListsReadOn relies on.
    w.hits->Last();
    QCOMPARE(w.hits->RecordCount(), rows);
}

// Functions that a reading statement has no use for and that reach outside
// SQL: calling through a pointer typed by the user, loading code, telling a
// library address. Refused before anything runs; the file is untouched.
void TestStatementGuard::refusesDangerousFunctions_data()
{
    // Every one of these only reads, yet each must be refused: fts3_tokenizer with one or two
    // arguments, load_extension in either case and arity, sqlite_log, fts5, and the MATCH
    // operator.
    QTest::addColumn<QString>("sql");
    const char* statements[] = {
        "SELECT fts3_tokenizer('simple', x'4141414141414141') AS AUTHOR",
        "SELECT hex(fts3_tokenizer('simple'))",
        "SELECT load_extension('libc.so.6')",
        "SELECT LOAD_EXTENSION('x', 'y')",
        "SELECT sqlite_log(1, 'x')",
        "SELECT fts5(NULL)",
        "SELECT * FROM TB4 WHERE AUTHOR MATCH 'a'",
    };
    for (const char* sql : statements)
        QTest::newRow(sql) << QString::fromUtf8(sql);
}

void TestStatementGuard::refusesDangerousFunctions()
{
    QFETCH(QString, sql);
    World w;
    const QByteArray before = digest(w.path());
    QVERIFY_THROWS_EXCEPTION(DataError, OpenReadOnly(w.hits.get(), sql));
    QVERIFY(!w.hits->Active());
    // A refused function must not have written anything, the same as a refused write.
    QCOMPARE(digest(w.path()), before);
    // The connection goes on working.
    OpenReadOnly(w.hits.get(), QStringLiteral("SELECT * FROM TB4"));
    QCOMPARE(w.hits->RecordCount() > 0, true);
}

// Even a statement that does not pass through the guard cannot plant a
// tokenizer pointer: setting one is off on every connection of ours, so the
// statement that would call through it uses the real tokenizer.
void TestStatementGuard::tokenizerIsOffOnTheConnection()
{
    // Runs SQL straight on the raw handle, bypassing OpenReadOnly and its guard. It returns
    // prepare's error code or, when prepare succeeds, step's code.
    World w;
    sqlite3* db = w.conn.Handle();
    const auto run = [db](const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        return rc;
    };
    // With planting a tokenizer switched off on the connection, the two-argument call gives no
    // row.
    QVERIFY(run("SELECT fts3_tokenizer('simple', x'4141414141414141')") != SQLITE_ROW);
    // Two rows are expected for the input 'a b', one per word as the tokenizer splits it.
    OpenReadOnly(w.hits.get(),
                 QStringLiteral("SELECT input AS AUTHOR FROM fts3tokenize WHERE input='a b'"));
    w.hits->Last();
    QCOMPARE(w.hits->RecordCount(), 2);
    for (const auto& [option, expected] :
         {std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1}, std::pair{SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
          std::pair{SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0},
          std::pair{SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0}}) {
        int value = -1;
        // Passing -1 leaves the setting as it is and writes its current value into value. The -1
        // preset would fail the comparison if nothing were written.
        sqlite3_db_config(db, option, -1, &value);
        QCOMPARE(value, expected);
    }
}

// A statement that would build a huge value fails with SQLite's "too big"
// at once (printf and format too, which in SQLite itself give up silently
// and return NULL), and SQLite's heap never grows anywhere near the value.
void TestStatementGuard::boundsWhatAStatementAllocates_data()
{
    // The passing row of 16777215 characters and the failing row of 16777216 pin the bound between
    // those two byte counts. 8388608 two-byte letters make 16777216 bytes, one past it. The
    // doubling row grows 1, 2, 4, ... bytes per row until one is too long, and must then fail
    // instead of running on.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("fails");
    QTest::newRow("printf of 10^9 characters")
        << "SELECT printf('%.*c', 1000000000, 'x') AS AUTHOR" << true;
    QTest::newRow("format of 10^9 characters")
        << "SELECT format('%.*c', 1000000000, 'x') AS AUTHOR" << true;
    QTest::newRow("printf with a width of 10^9") << "SELECT printf('%1000000000d', 7)" << true;
    QTest::newRow("printf with a precision of 10^9")
        << "SELECT printf('%.1000000000f', 1.5)" << true;
    QTest::newRow("printf of one character past the limit")
        << "SELECT printf('%.*c', 16777216, 'x')" << true;
    QTest::newRow("printf of two-byte letters past the limit")
        << "SELECT printf('%.*c', 8388608, 'ж')" << true;
    QTest::newRow("printf of the longest text there may be")
        << "SELECT printf('%.*c', 16777215, 'x')" << false;
    QTest::newRow("printf inside strftime")
        << "SELECT strftime(printf('%%Y%.*c', 20000000, 'x'))" << true;
    QTest::newRow("zeroblob") << "SELECT length(zeroblob(1000000000))" << true;
    QTest::newRow("randomblob") << "SELECT randomblob(1000000000)" << true;
    QTest::newRow("replace") << "SELECT replace(printf('%.*c', 10000000, 'x'), 'x', 'xxxxxxxxxx')"
                             << true;
    QTest::newRow("doubling rows, the last one too long")
        << "WITH RECURSIVE c(s) AS (SELECT 'x' UNION ALL SELECT s || s FROM c) SELECT s FROM c"
        << true;
}

void TestStatementGuard::boundsWhatAStatementAllocates()
{
    QFETCH(QString, sql);
    QFETCH(bool, fails);
    World w;
    const QByteArray before = digest(w.path());
    // Resets the high-water mark to what is in use now. Reading it again below gives the peak
    // growth during the statement, which must stay under 100 MiB, far below the 10^9 bytes some
    // rows ask for.
    sqlite3_memory_highwater(1);
    const sqlite3_int64 start = sqlite3_memory_used();
    try {
        OpenReadOnly(w.hits.get(), sql);
        w.hits->Last();
        QVERIFY(!fails);
        // After Last, Fields(0) is the first column of the last row, the longest text the
        // statement built.
        QVERIFY(w.hits->Fields(0).AsString().size() <= kMaxValueBytes);
    } catch (const DataError& e) {
        QVERIFY2(fails, qPrintable(e.message()));
        // Any failure other than SQLITE_TOOBIG with this exact message counts as a failure of the
        // test, so an unrelated error cannot pass for the bound.
        QCOMPARE(e.SqliteCode(), SQLITE_TOOBIG);
        QCOMPARE(e.message(), u"FDQuery5: текст или запрос слишком велик"_qs);
    }
    QVERIFY2(sqlite3_memory_highwater(0) - start < 100 * 1024 * 1024,
             qPrintable(QString::number(sqlite3_memory_highwater(0) - start)));
    QCOMPARE(digest(w.path()), before);
    // The connection goes on working.
    OpenReadOnly(w.hits.get(), QStringLiteral("SELECT * FROM TB4"));
    QCOMPARE(w.hits->RecordCount(), 3);
}

// Calls that cover flags, widths and precisions given by star arguments, missing and extra
// arguments, unknown conversions, a NULL, number or blob as the format, and multibyte letters cut
// by precision.
void TestStatementGuard::printfKeepsSqlitesRules_data()
{
    QTest::addColumn<QString>("call");
    const char* calls[] = {
        "printf('%d|%5.2f|%-4s|%x|%o|%e|%g', 42, 3.14159, 'ab', 255, 8, 12345.678, 0.0001)",
        "printf('%lld %i %u', -9223372036854775808, '12abc', -1)",
        "printf('%c%c', 'ёжик', 'z')",
        "printf('%s %z %q %Q %w', 'a''b', 'c', 'd''e', NULL, 'f\"g')",
        "printf('%.3s|%!.3s|%10.4s|', 'ёжики', 'ёжики', 'ёжики')",
        "printf('%*d|%-*d|%.*f|%*.*s', 6, 1, -6, 2, 2, 1.23456, 8, 3, 'abcdef')",
        "printf('%,d %+d % d %#x %#o %05d %!.15g', 1234567, 5, 5, 255, 8, 42, 0.1)",
        "printf('%n%d%%', 7)",
        "printf('%d %s', 1)",
        "printf('%d', 1, 2, 3)",
        "printf('%p', 255)",
        "printf('')",
        "printf('%s', '')",
        "printf('%s', NULL)",
        "printf(NULL, 1)",
        "printf()",
        "printf(12)",
        "printf(x'25642d25', 5)",
        "printf('%T%d', 1)",
        "printf('a%kb')",
        "printf('%.*c', 20, x'd0b6')",
        "format('%5s|%-5s|', 'ж', 'ж')",
    };
    for (const char* call : calls)
        QTest::newRow(call) << QString::fromUtf8(call);
}

// printf() and format() on our connections give what SQLite's own give
// (checked against SQLite on a connection of its own), NULL included.
void TestStatementGuard::printfKeepsSqlitesRules()
{
    QFETCH(QString, call);
    // Selecting typeof(v) beside v keeps NULL and empty text apart, since both read back as an
    // empty string.
    const QByteArray sql = "SELECT typeof(v), v FROM (SELECT " + call.toUtf8() + " AS v)";
    const auto result = [&sql](sqlite3* db) {
        sqlite3_stmt* stmt = nullptr;
        QStringList out;
        int rc = sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            // The value is read as bytes with its length, so it is compared byte for byte as
            // SQLite returned it.
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)))
                << QString::fromUtf8(
                       QByteArray(reinterpret_cast<const char*>(sqlite3_column_blob(stmt, 1)),
                                  sqlite3_column_bytes(stmt, 1)));
        } else {
            // When the call fails, the error message is compared instead, so both connections must
            // fail in the same way.
            out << QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_finalize(stmt);
        return out;
    };
    sqlite3* plain = nullptr;
    // The reference: a bare in-memory connection with none of this program's settings.
    QCOMPARE(sqlite3_open(":memory:", &plain), SQLITE_OK);
    const QStringList expected = result(plain);
    sqlite3_close(plain);

    World w;
    QCOMPARE(result(w.conn.Handle()), expected);
}

// The authorizer is gone once the statement is open: the hits it listed can
// be edited and posted like any others.
void TestStatementGuard::guardEndsWithItsScope()
{
    World w;
    OpenReadOnly(w.hits.get(), QStringLiteral("SELECT * FROM TB4"));
    // NMB4 is reported as an AutoInc key, which lets the search list write its rows back.
    QCOMPARE(w.hits->FieldByName(QStringLiteral("NMB4")).DataType(), FieldType::AutoInc);
    w.hits->Edit();
    w.hits->FieldByName(QStringLiteral("SOURCE")).SetAsString(QStringLiteral("edited"));
    w.hits->Post();
    QCOMPARE(testsupport::scalar(w.path(), "SELECT count(*) FROM TB4 WHERE SOURCE = 'edited'"),
             QVariant(qint64(1)));
    // And a refused statement does not leave it behind either.
    QVERIFY_THROWS_EXCEPTION(DataError, OpenReadOnly(w.hits.get(), QStringLiteral("begin")));
    w.aforizms->Open();
    w.aforizms->Delete();
    QCOMPARE(testsupport::scalar(w.path(), "SELECT count(*) FROM TB4"), QVariant(qint64(2)));
}

// Setting and removing the authorizer expires the connection's prepared
// statements: a list read only in part still reads on to its end, each row
// once.
void TestStatementGuard::halfReadListsReadOn()
{
    World w;
    // Adds 300 rows to the three World made, 303 in all: enough that Open reads only part of them.
    testsupport::exec(w.path(), "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                                "WHERE i < 300) INSERT INTO TB4 (NMB3, AUTHOR) SELECT 1, i FROM c");
    w.aforizms->Open();
    QVERIFY(w.aforizms->RecordCount() < 303);
    // The guard is set and removed twice, once for an allowed statement and once for a refused
    // one, while aforizms' statement is still half read.
    OpenReadOnly(w.hits.get(), QStringLiteral("SELECT * FROM TB4 WHERE NMB4 > 100"));
    QVERIFY_THROWS_EXCEPTION(DataError, OpenReadOnly(w.hits.get(), QStringLiteral("VACUUM")));
    w.aforizms->Last();
    QCOMPARE(w.aforizms->RecordCount(), 303);
    const int key = w.aforizms->FieldIndex(QStringLiteral("NMB4"));
    // The keys run from 1 to 303 without a gap, so a row listed twice or skipped would shift every
    // later key.
    for (int row = 0; row < 303; ++row)
        QCOMPARE(w.aforizms->Value(row, key).toInt(), row + 1);
}

QTEST_MAIN(TestStatementGuard)
#include "tst_statementguard.moc"
