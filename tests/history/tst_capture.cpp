// ChangeCapture against SQLite's own session extension: the same writes on
// two copies of a file, one recorded by a session, the other by the
// capture, must give the same changeset (the same records; the order of
// rows within a table is the session's hash order), and the capture's,
// inverted and applied, must bring its file back as it was.
#ifndef SQLITE_ENABLE_SESSION
#define SQLITE_ENABLE_SESSION 1
#endif
#ifndef SQLITE_ENABLE_PREUPDATE_HOOK
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#endif
#include <sqlite3.h>

#include "data/dataset/ChangeCapture.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using data::ChangeCapture;

namespace {

// One throw-away file with a raw connection on it.
class File
{
public:
    File(const QString& path, const QByteArray& schema)
    {
        if (sqlite3_open(path.toUtf8().constData(), &db_) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(path));
        run(schema);
    }
    ~File() { sqlite3_close(db_); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    sqlite3* db() const { return db_; }

    // Runs each line as one statement; a line that fails (on purpose, as
    // a constraint may) does not stop the next.
    void run(const QByteArray& script) const
    {
        for (const QByteArray& line : script.split('\n')) {
            if (!line.trimmed().isEmpty())
                sqlite3_exec(db_, line.constData(), nullptr, nullptr, nullptr);
        }
    }

    // Every row of every table, in key order, as text.
    QStringList dump() const
    {
        QStringList rows;
        sqlite3_stmt* tables = nullptr;
        sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
                           -1, &tables, nullptr);
        while (sqlite3_step(tables) == SQLITE_ROW) {
            const QByteArray table(reinterpret_cast<const char*>(sqlite3_column_text(tables, 0)));
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db_, "SELECT * FROM \"" + table + "\" ORDER BY 1, 2", -1, &stmt,
                               nullptr);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                QString row = QString::fromUtf8(table);
                for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                    row += QLatin1Char('|') + describe(sqlite3_column_value(stmt, c));
                rows.append(row);
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_finalize(tables);
        return rows;
    }

    static QString describe(sqlite3_value* value)
    {
        if (!value)
            return QStringLiteral("undefined");
        const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
        return QStringLiteral("%1:%2")
            .arg(sqlite3_value_type(value))
            .arg(QString::fromLatin1(QByteArray(bytes, sqlite3_value_bytes(value)).toHex()));
    }

private:
    sqlite3* db_ = nullptr;
};

// The records of a changeset, each with its table's header, sorted.
QStringList records(const QByteArray& changeset)
{
    QStringList out;
    sqlite3_changeset_iter* it = nullptr;
    if (sqlite3changeset_start(&it, int(changeset.size()),
                               const_cast<char*>(changeset.constData())) != SQLITE_OK)
        return {QStringLiteral("not a changeset")};
    int rc = SQLITE_OK;
    while ((rc = sqlite3changeset_next(it)) == SQLITE_ROW) {
        const char* table = nullptr;
        int columns = 0, op = 0, indirect = 0;
        sqlite3changeset_op(it, &table, &columns, &op, &indirect);
        unsigned char* pk = nullptr;
        sqlite3changeset_pk(it, &pk, nullptr);
        QString record =
            QStringLiteral("%1 pk %2 op %3 indirect %4")
                .arg(QString::fromUtf8(table),
                     QString::fromLatin1(QByteArray(reinterpret_cast<char*>(pk), columns).toHex()))
                .arg(op)
                .arg(indirect);
        for (int c = 0; c < columns; ++c) {
            sqlite3_value* before = nullptr;
            sqlite3_value* after = nullptr;
            if (op != SQLITE_INSERT)
                sqlite3changeset_old(it, c, &before);
            if (op != SQLITE_DELETE)
                sqlite3changeset_new(it, c, &after);
            record +=
                QStringLiteral(" [%1 -> %2]").arg(File::describe(before), File::describe(after));
        }
        out.append(record);
    }
    if (sqlite3changeset_finalize(it) != SQLITE_OK || rc != SQLITE_DONE)
        out.append(QStringLiteral("corrupt"));
    out.sort();
    return out;
}

QByteArray sessionChangeset(sqlite3* db, const QByteArray& script, const File& file)
{
    sqlite3_session* session = nullptr;
    if (sqlite3session_create(db, "main", &session) != SQLITE_OK ||
        sqlite3session_attach(session, nullptr) != SQLITE_OK)
        qFatal("no session");
    file.run(script);
    int size = 0;
    void* data = nullptr;
    const int rc = sqlite3session_changeset(session, &size, &data);
    sqlite3session_delete(session);
    if (rc != SQLITE_OK)
        qFatal("no changeset");
    QByteArray changeset(static_cast<const char*>(data), size);
    sqlite3_free(data);
    return changeset;
}

int abortOnConflict(void*, int, sqlite3_changeset_iter*)
{
    return SQLITE_CHANGESET_ABORT;
}

const QByteArray kSchema = R"(PRAGMA synchronous = OFF
CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, n, extra)
INSERT INTO t VALUES (1, 'один', 10, NULL)
INSERT INTO t VALUES (2, 'два', 2.5, x'00ff')
INSERT INTO t VALUES (3, 'три', NULL, '')
CREATE TABLE pair (a TEXT, b INTEGER, v, PRIMARY KEY (b, a)) WITHOUT ROWID
INSERT INTO pair VALUES ('x', 1, 'first')
INSERT INTO pair VALUES ('y', 2, 'second')
CREATE TABLE plain (v)
INSERT INTO plain VALUES (1)
CREATE TABLE child (id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER REFERENCES t(id) ON DELETE CASCADE, v)
INSERT INTO child (parent, v) VALUES (1, 'a')
INSERT INTO child (parent, v) VALUES (1, 'b')
INSERT INTO child (parent, v) VALUES (2, 'c')
CREATE TABLE log (id INTEGER PRIMARY KEY, what)
CREATE TRIGGER t_logged AFTER UPDATE OF extra ON t WHEN new.extra = 'log' BEGIN INSERT INTO log (what) VALUES (new.name); END
PRAGMA foreign_keys = ON)";

} // namespace

class tst_capture : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameChangesetAsASession_data();
    void sameChangesetAsASession();
    void schemaChangesFailOneStep();
};

void tst_capture::sameChangesetAsASession_data()
{
    // Steps, separated by "--", each of one or more statements (one a line),
    // recorded one after the other by the same capture; a step's changes to
    // the schema are made just before it.
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<bool>("changesNothing");
    // Triggers and foreign key actions run again when a changeset is
    // applied, and then find their rows already changed: no undo there.
    QTest::addColumn<bool>("undoes");
    QTest::newRow("update one column")
        << QByteArray("UPDATE t SET name = 'двa' WHERE id = 2") << false << true;
    QTest::newRow("update to the same value")
        << QByteArray("UPDATE t SET name = 'два', extra = x'00ff' WHERE id = 2") << true << true;
    QTest::newRow("every kind of value, long text and blob")
        << QByteArray("UPDATE t SET n = -9223372036854775808, extra = 'é' || printf('%.300c', "
                      "'ж') WHERE id = 1\n"
                      "INSERT INTO t VALUES (7, CAST(printf('%.20000c', 'q') AS BLOB), -0.0, x'')\n"
                      "UPDATE t SET n = 1e308, extra = NULL WHERE id = 3")
        << false << true;
    QTest::newRow("insert, then update") << QByteArray("INSERT INTO t VALUES (4, 'a', 1, 2)\n"
                                                       "UPDATE t SET n = 5 WHERE id = 4")
                                         << false << true;
    QTest::newRow("insert, then delete") << QByteArray("INSERT INTO t VALUES (4, 'a', 1, 2)\n"
                                                       "DELETE FROM t WHERE id = 4")
                                         << true << true;
    // A row changed directly stays direct when a trigger or cascade
    // changes it again, and the other way round.
    QTest::newRow("changes by a trigger and a cascade are indirect")
        << QByteArray("UPDATE t SET extra = 'log' WHERE id = 1\n"
                      "UPDATE t SET extra = 'log' WHERE id = 2\n"
                      "UPDATE log SET what = 'direct' WHERE what = 'два'\n"
                      "UPDATE child SET v = 'z' WHERE id = 1\n"
                      "DELETE FROM t WHERE id = 1")
        << false << false;
    QTest::newRow("delete, then insert again with other values")
        << QByteArray("DELETE FROM t WHERE id = 3\nINSERT INTO t VALUES (3, 'три', 3, 'x')")
        << false << true;
    QTest::newRow("update of the key")
        << QByteArray("UPDATE t SET id = 9 WHERE id = 3") << false << true;
    QTest::newRow("insert or replace over a row")
        << QByteArray("INSERT OR REPLACE INTO t VALUES (5, 'три', 1, 1)") << false << true;
    QTest::newRow("composite key, no rowid, and a table without a key")
        << QByteArray("UPDATE pair SET v = 'changed' WHERE a = 'y'\n"
                      "INSERT INTO pair VALUES ('z', 1, 3)\n"
                      "DELETE FROM pair WHERE a = 'x'\n"
                      "INSERT INTO plain VALUES (2)")
        << false << true;
    QTest::newRow("a statement that fails changes nothing")
        << QByteArray("UPDATE t SET name = 'два' WHERE id >= 1") << true << true;
    QTest::newRow("a transaction rolled back changes nothing")
        << QByteArray("BEGIN\nUPDATE t SET n = 0\nDELETE FROM child\nROLLBACK") << true << true;
    QTest::newRow("a savepoint rolled back inside a step")
        << QByteArray("BEGIN\nUPDATE t SET n = 0 WHERE id = 1\nSAVEPOINT s\nDELETE FROM child\n"
                      "ROLLBACK TO s\nCOMMIT")
        << false << true;
    QTest::newRow("several steps, the columns change between them")
        << QByteArray("UPDATE t SET n = 1 WHERE id = 2\n--\n"
                      "ALTER TABLE t ADD COLUMN added\n"
                      "UPDATE t SET added = 'new' WHERE id = 2\n--\n"
                      "ALTER TABLE t DROP COLUMN added\n"
                      "INSERT INTO t VALUES (8, 'eight', 8, 8)\n--\n"
                      "DROP TABLE pair\nCREATE TABLE pair (a PRIMARY KEY, b, v)\n"
                      "INSERT INTO pair VALUES (1, 2, 3)")
        << false << true;
}

void tst_capture::sameChangesetAsASession()
{
    QFETCH(QByteArray, steps);
    QFETCH(bool, changesNothing);
    QFETCH(bool, undoes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const File bySession(dir.filePath(QStringLiteral("session.db")), kSchema);
    const File byCapture(dir.filePath(QStringLiteral("capture.db")), kSchema);
    ChangeCapture capture;

    // Each step's schema changes are made before it, on both files.
    struct Step
    {
        QByteArray schema, writes;
    };
    const QList<Step> scripts = [&] {
        QList<Step> out(1);
        for (const QByteArray& line : steps.split('\n')) {
            if (line == "--")
                out.append(Step());
            else if (line.startsWith("ALTER") || line.startsWith("CREATE") ||
                     line.startsWith("DROP"))
                out.back().schema += line + '\n';
            else
                out.back().writes += line + '\n';
        }
        return out;
    }();

    for (const auto& [schema, script] : scripts) {
        bySession.run(schema);
        byCapture.run(schema);
        const QStringList before = byCapture.dump();
        const QByteArray expected = sessionChangeset(bySession.db(), script, bySession);
        capture.Begin(byCapture.db());
        byCapture.run(script);
        QByteArray changeset;
        QVERIFY(capture.End(&changeset));
        const QStringList after = byCapture.dump();
        QCOMPARE(after, bySession.dump());

        QCOMPARE(records(changeset), records(expected));
        QCOMPARE(changeset.size(), expected.size());
        QCOMPARE(changeset.isEmpty(), changesNothing);
        QCOMPARE(after == before, changesNothing);
        if (changeset.isEmpty() || !undoes)
            continue;

        // Taken back and done again through the session extension's apply.
        int size = 0;
        void* inverted = nullptr;
        QCOMPARE(
            sqlite3changeset_invert(int(changeset.size()), changeset.constData(), &size, &inverted),
            SQLITE_OK);
        const int undone = sqlite3changeset_apply(byCapture.db(), size, inverted, nullptr,
                                                  &abortOnConflict, nullptr);
        sqlite3_free(inverted);
        QCOMPARE(undone, SQLITE_OK);
        QCOMPARE(byCapture.dump(), before);
        QCOMPARE(sqlite3changeset_apply(byCapture.db(), int(changeset.size()), changeset.data(),
                                        nullptr, &abortOnConflict, nullptr),
                 SQLITE_OK);
        QCOMPARE(byCapture.dump(), after);
    }
}

// A table whose columns change during a step: a session cannot build that
// changeset either (SQLITE_SCHEMA), its rows would have two shapes. A table
// made again with another key but as many columns is seen only when the
// step's rows are read back: that step fails too rather than record the
// old key. Either way the next step is recorded with the table as it is.
void tst_capture::schemaChangesFailOneStep()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const File file(dir.filePath(QStringLiteral("capture.db")), kSchema);
    ChangeCapture capture;
    QByteArray changeset;
    capture.Begin(file.db());
    file.run("UPDATE t SET n = 1 WHERE id = 2\n"
             "ALTER TABLE t ADD COLUMN added\n"
             "UPDATE t SET n = 1 WHERE id = 3");
    QVERIFY(!capture.End(&changeset));
    capture.Begin(file.db());
    file.run("UPDATE t SET n = 2 WHERE id = 3");
    QVERIFY(capture.End(&changeset));
    QCOMPARE(records(changeset).size(), 1);

    capture.Begin(file.db());
    file.run("UPDATE pair SET v = 'v' WHERE a = 'x'");
    QVERIFY(capture.End(&changeset));
    QVERIFY(records(changeset).value(0).startsWith(u"pair pk 020100 "));
    file.run("DROP TABLE pair\nCREATE TABLE pair (a PRIMARY KEY, b, v)\n"
             "INSERT INTO pair VALUES ('x', 1, 'first')");
    capture.Begin(file.db());
    file.run("UPDATE pair SET v = 'w' WHERE a = 'x'");
    QVERIFY(!capture.End(&changeset));
    capture.Begin(file.db());
    file.run("UPDATE pair SET v = 'z' WHERE a = 'x'");
    QVERIFY(capture.End(&changeset));
    QCOMPARE(records(changeset),
             QStringList(u"pair pk 010000 op 23 indirect 0 [3:78 -> undefined] [undefined -> "
                         u"undefined] [3:77 -> 3:7a]"_qs));
}

QTEST_GUILESS_MAIN(tst_capture)
#include "tst_capture.moc"
