// Lists that keep the contents of a few rows only: walks, moves back, sorts,
// look-ups and writes across the edges of a window shrunk to 8 rows, each
// checked against the file as a second connection reads it; lists without a
// key column, which read a row again by its place in the result.
#include "data/dataset/Dataset.h"

#include "tests/support/ErrorOf.h"
#include "tests/support/Fixture.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>

#include <memory>

using namespace data;
using testsupport::errorOf;
using testsupport::exec;
using testsupport::rows;

namespace {

constexpr int kWindow = 8;
// The window holds between four and five quarters of its bound.
constexpr int kMostInMemory = kWindow * 5 / 4 + 1;

struct Db
{
    testsupport::TempCollection files;
    Connection conn{QStringLiteral("FCONNECT")};
    std::vector<std::unique_ptr<QueryDataset>> owned;

    Db(int aphorisms)
    {
        conn.SetDatabase(files.path());
        exec(path(), QStringLiteral("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                    "FROM c WHERE i < %1) INSERT INTO TB4 (NMB3, AUTHOR, "
                                    "AFORIZM) SELECT 1 + i % 2, 'a' || (1000 - i), 'text ' || i "
                                    "FROM c")
                         .arg(aphorisms));
    }
    QString path() const { return files.path(); }
    QueryDataset* query(const QString& sql, const QString& name = QStringLiteral("FDQuery5"))
    {
        owned.push_back(std::make_unique<QueryDataset>(name, &conn));
        owned.back()->SetSQL(sql);
        owned.back()->SetRowWindow(kWindow);
        return owned.back().get();
    }
};

// A row as the list shows it and as the file holds it: "key|author|text".
QString shown(QueryDataset* q, int row)
{
    return QStringLiteral("%1|%2|%3")
        .arg(q->Value(row, q->FieldIndex("NMB4")).toString(),
             q->Value(row, q->FieldIndex("AUTHOR")).toString(),
             q->Value(row, q->FieldIndex("AFORIZM")).toString());
}

QStringList inFile(const QString& path, const QString& where = {})
{
    QStringList out;
    const QString order = where.isEmpty() ? QStringLiteral("ORDER BY AUTHOR") : where;
    for (const QVariantList& r :
         rows(path, QStringLiteral("SELECT NMB4, AUTHOR, AFORIZM FROM TB4 ") + order))
        out << QStringLiteral("%1|%2|%3").arg(r[0].toString(), r[1].toString(), r[2].toString());
    return out;
}

QStringList allShown(QueryDataset* q)
{
    QStringList out;
    for (int r = 0; r < q->RecordCount(); ++r)
        out << shown(q, r);
    return out;
}

} // namespace

class TestRowWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void walksAndMovesBackAcrossTheWindow_data();
    void walksAndMovesBackAcrossTheWindow();
    void locateAndRefreshFindRowsOutsideTheWindow();
    void writesAcrossTheWindowReachTheFile();
    void pendingChangeKeepsTheRowItStandsOn();
    void resumeAfterAWriteSkipsRowsOutsideTheWindow();
    void rowDeletedElsewhereIsNotWrittenOver();
    void keylessRereadShowsWhatTheStatementReturnsNow();
    void keylessRereadLetsGoOfTheFile();
    void stoppedRereadFailsAndTheNextOneRunsAnew();
    void keylessRereadRefusesRowsOfAnotherShape();
};

void TestRowWindow::walksAndMovesBackAcrossTheWindow_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("clientOrder");
    QTest::addColumn<bool>("bounded");

    QTest::newRow("by key, statement order")
        << "SELECT NMB4, AUTHOR, AFORIZM FROM TB4 ORDER BY AUTHOR" << QStringList() << true;
    // Sorted on the client: every row is needed to sort, all are kept.
    QTest::newRow("client order") << "SELECT NMB4, AUTHOR, AFORIZM FROM TB4"
                                  << QStringList{"AUTHOR"} << false;
    // No key: a row is read again by its place in the result.
    QTest::newRow("without a key")
        << "SELECT NMB4 + 0 AS NMB4, AUTHOR, AFORIZM FROM TB4 ORDER BY AUTHOR" << QStringList()
        << true;
    QTest::newRow("without a key, two tables")
        << "SELECT T.NMB4, T.AUTHOR, T.AFORIZM, ONE FROM TB4 T JOIN (SELECT 1 AS ONE) ON ONE = 1 "
           "ORDER BY T.AUTHOR"
        << QStringList() << true;
    // Read again with the value bound when the list was opened (:low is
    // changed after the open, to one that would skip half of the rows).
    QTest::newRow("without a key, a parameter")
        << "SELECT NMB4 + 0 AS NMB4, AUTHOR, AFORIZM FROM TB4 WHERE NMB3 >= :low "
           "ORDER BY AUTHOR"
        << QStringList() << true;
}

void TestRowWindow::walksAndMovesBackAcrossTheWindow()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, clientOrder);
    QFETCH(bool, bounded);
    Db db(60);
    const QStringList file = inFile(db.path());
    QueryDataset* q = db.query(sql);
    q->SetClientOrder(clientOrder);
    q->SetParamValue("low", 1);
    q->Open();
    q->SetParamValue("low", 2);

    // Forward with Next: each row as the file holds it, in its place.
    int walked = 0;
    for (q->First(); !q->Eof(); q->Next()) {
        QCOMPARE(q->RecNo(), walked);
        QCOMPARE(shown(q, q->RecNo()), file.at(walked));
        QCOMPARE(q->FieldByName("AUTHOR").AsString(), file.at(walked).section('|', 1, 1));
        ++walked;
    }
    QCOMPARE(walked, 60);
    QCOMPARE(q->RecordCount(), 60);
    if (bounded)
        QVERIFY2(q->RowsInMemory() <= kMostInMemory,
                 qPrintable(QString::number(q->RowsInMemory())));
    else
        QCOMPARE(q->RowsInMemory(), 60);

    // Back with Prior, then jumps in both directions: read again.
    for (int row = 59; row >= 0; --row) {
        QCOMPARE(q->RecNo(), row);
        QCOMPARE(shown(q, row), file.at(row));
        q->Prior();
    }
    QVERIFY(q->Bof());
    for (const int row : {57, 3, 31, 0, 59, 12}) {
        q->MoveTo(row);
        QCOMPARE(q->RecNo(), row);
        QCOMPARE(q->FieldByName("AFORIZM").AsUtf8(), file.at(row).section('|', 2).toUtf8());
    }
    QCOMPARE(allShown(q), file);
    if (bounded)
        QVERIFY(q->RowsInMemory() <= kMostInMemory);

    // Last from a fresh open gets there with as few rows in memory.
    q->SetParamValue("low", 1);
    q->Close();
    q->Open();
    q->Last();
    QCOMPARE(q->RecNo(), 59);
    QCOMPARE(shown(q, 59), file.at(59));
    if (bounded)
        QVERIFY(q->RowsInMemory() <= kMostInMemory);
    q->First();
    QCOMPARE(q->RecNo(), 0);
    QCOMPARE(shown(q, 0), file.at(0));
    QCOMPARE(allShown(q), file);
}

void TestRowWindow::locateAndRefreshFindRowsOutsideTheWindow()
{
    Db db(50);
    const QStringList file = inFile(db.path());
    QueryDataset* q = db.query("SELECT * FROM TB4 ORDER BY AUTHOR");
    q->Open();
    q->Last();
    const qint64 early = file.at(2).section('|', 0, 0).toLongLong();
    QVERIFY(q->Locate("NMB4", early));
    QCOMPARE(q->RecNo(), 2);
    QCOMPARE(shown(q, 2), file.at(2));
    // Another column than the key: each row is read again to compare.
    q->MoveTo(49);
    QVERIFY(q->Locate("NMB3", 1));
    QCOMPARE(q->RecNo(), file.indexOf(QRegularExpression("^\\d*[02468]\\|.*")));
    QVERIFY(!q->Locate("NMB4", 100000));

    // Refresh finds the current row again among rows it no longer holds.
    q->MoveTo(40);
    const QString current = shown(q, 40);
    exec(db.path(), "INSERT INTO TB4 (NMB3, AUTHOR) VALUES (1, 'a')"); // sorts first
    q->Refresh();
    QCOMPARE(shown(q, q->RecNo()), current);
    QCOMPARE(q->RecNo(), 41);
    QCOMPARE(allShown(q), inFile(db.path()));
}

void TestRowWindow::writesAcrossTheWindowReachTheFile()
{
    Db db(40);
    QueryDataset* q = db.query("SELECT * FROM TB4 ORDER BY AUTHOR");
    q->Open();
    q->Last();

    // Edit a row far behind the window.
    q->MoveTo(5);
    q->Edit();
    q->FieldByName("AFORIZM").SetAsString("правка");
    q->MoveTo(35); // leaving the row posts it
    QCOMPARE(inFile(db.path()).at(5).section('|', 2), QStringLiteral("правка"));
    QCOMPARE(q->Value(5, q->FieldIndex("AFORIZM")).toString(), QStringLiteral("правка"));

    // Delete one far behind: the rows after it move up, none is lost.
    q->MoveTo(1);
    q->Delete();
    QCOMPARE(q->RecordCount(), 39);
    QCOMPARE(q->RecNo(), 1);

    // Insert in the middle and append at the end; each is stored and listed.
    q->MoveTo(20);
    q->Insert();
    q->FieldByName("AUTHOR").SetAsString("вставка");
    q->FieldByName("NMB3").SetAsInteger(1);
    for (int r = 0; r < q->RecordCount(); ++r)
        q->Value(r, 0); // every row looked at while the new one is pending
    q->Post();
    q->Append();
    q->FieldByName("AUTHOR").SetAsString("в конце");
    q->FieldByName("NMB3").SetAsInteger(1);
    q->Post();
    QCOMPARE(q->RecordCount(), 41);
    QCOMPARE(q->FieldByName("AUTHOR").AsString(), QStringLiteral("в конце"));
    QCOMPARE(q->Value(20, q->FieldIndex("AUTHOR")).toString(), QStringLiteral("вставка"));

    // The list is the file, row for row, in the places the writes left.
    QStringList file = inFile(db.path(), "ORDER BY AUTHOR");
    QStringList listed = allShown(q);
    std::sort(file.begin(), file.end());
    std::sort(listed.begin(), listed.end());
    QCOMPARE(listed, file);
    QCOMPARE(q->RowsInMemory() <= kMostInMemory + 1, true);
}

// A change pending on a row stands on the row as read: another program's
// change of that row meanwhile is refused, not written over, however many
// rows the list has read since.
void TestRowWindow::pendingChangeKeepsTheRowItStandsOn()
{
    Db db(40);
    QueryDataset* q = db.query("SELECT * FROM TB4 ORDER BY AUTHOR");
    q->Open();
    q->MoveTo(3);
    const qint64 key = q->FieldByName("NMB4").AsInteger();
    q->Edit();
    q->FieldByName("SOURCE").SetAsString("мой источник");
    exec(db.path(), QStringLiteral("UPDATE TB4 SET SOURCE = 'чужой' WHERE NMB4 = %1").arg(key));
    for (int r = 0; r < 40; ++r)
        q->Value(r, 0); // rows through the window and back
    QVERIFY(errorOf([&] { q->Post(); }).contains("уже изменили"));
    QCOMPARE(testsupport::scalar(db.path(),
                                 QStringLiteral("SELECT SOURCE FROM TB4 WHERE NMB4 = %1").arg(key))
                 .toString(),
             QStringLiteral("чужой"));
}

// A half-read list lets go of its cursor before a write and resumes by key:
// rows it held (most of them no longer in memory) are not listed twice, and
// the rows the write changed are followed.
void TestRowWindow::resumeAfterAWriteSkipsRowsOutsideTheWindow()
{
    Db db(300);
    QueryDataset* q = db.query("SELECT * FROM TB4");
    q->Open();
    q->MoveTo(99);
    QVERIFY(q->HoldsCursor());
    QueryDataset* other = db.query("SELECT * FROM TB4 WHERE NMB4 IN (5, 250)", "FDQuery6");
    other->Open();
    other->Delete(); // row 5, held but no longer in memory
    other->Append();
    other->FieldByName("NMB3").SetAsInteger(1);
    other->Post();
    QVERIFY(!q->HoldsCursor());
    q->Last();

    QStringList listed = allShown(q);
    QCOMPARE(QSet<QString>(listed.begin(), listed.end()).size(), listed.size());
    QStringList file = inFile(db.path(), "ORDER BY NMB4");
    QCOMPARE(listed, file);
    QVERIFY(q->RowsInMemory() <= kMostInMemory);
}

// Another program deletes a row the list no longer holds in memory: read
// again it shows its key and nothing else, and a write to it is refused.
void TestRowWindow::rowDeletedElsewhereIsNotWrittenOver()
{
    Db db(30);
    QueryDataset* q = db.query("SELECT * FROM TB4 ORDER BY NMB4");
    q->Open();
    q->Last();
    exec(db.path(), "DELETE FROM TB4 WHERE NMB4 = 10");
    q->MoveTo(9);
    QCOMPARE(q->FieldByName("NMB4").AsInteger(), 10);
    QVERIFY(q->FieldByName("AUTHOR").IsNull());
    q->Edit();
    q->FieldByName("AUTHOR").SetAsString("снова");
    QVERIFY(errorOf([&] { q->Post(); }).contains("уже изменили"));
    QCOMPARE(testsupport::scalar(db.path(), "SELECT count(*) FROM TB4").toLongLong(), 29);
    q->Cancel(); // shows the file: the row is gone from the list
    QCOMPARE(q->RecordCount(), 29);
    QCOMPARE(allShown(q), inFile(db.path(), "ORDER BY NMB4"));
}

// Without a key a dropped row is read again by its place, by running the
// statement again: when that gives fewer rows (another program deleted some),
// the list shows what it gives and blank rows past its end, never rows read
// past the end of the result.
void TestRowWindow::keylessRereadShowsWhatTheStatementReturnsNow()
{
    Db db(40);
    QueryDataset* q = db.query("SELECT NMB4 + 0 AS NMB4, AUTHOR, AFORIZM FROM TB4 ORDER BY NMB4");
    q->Open();
    q->Last();
    QCOMPARE(q->RecordCount(), 40);
    QVERIFY(!q->HoldsCursor());
    exec(db.path(), "DELETE FROM TB4 WHERE NMB4 % 4 = 0");
    const QStringList now = inFile(db.path(), "ORDER BY NMB4");
    QCOMPARE(now.size(), 30);

    for (const int row : {0, 17, 29, 30, 35, 38, 2, 39}) {
        q->MoveTo(row);
        QCOMPARE(q->RecNo(), row);
        const QString expected = row < now.size() ? now.at(row) : QStringLiteral("||");
        QCOMPARE(shown(q, row), expected);
        QCOMPARE(q->FieldByName("AUTHOR").IsNull(), row >= now.size());
    }
    QCOMPARE(q->RecordCount(), 40);
    QVERIFY(q->RowsInMemory() <= kMostInMemory);
}

// A second run left half way after a read by place holds SQLite's shared
// lock like a half-read cursor, and lets go of it the same ways.
void TestRowWindow::keylessRereadLetsGoOfTheFile()
{
    Db db(40);
    const QStringList file = inFile(db.path(), "ORDER BY NMB4");
    QueryDataset* q = db.query("SELECT NMB4 + 0 AS NMB4, AUTHOR, AFORIZM FROM TB4 ORDER BY NMB4");
    q->Open();
    q->Last();
    QVERIFY(!q->HoldsCursor());
    QCOMPARE(shown(q, 4), file.at(4)); // the second run stops a few rows on
    QVERIFY(q->HoldsCursor());
    db.conn.ReleaseIdleCursors();
    QVERIFY(!q->HoldsCursor());
    exec(db.path(), "UPDATE TB4 SET AUTHOR = 'другой' WHERE NMB4 = 7");
    // Reading on starts a second run anew, over the file as it is now.
    QCOMPARE(shown(q, 6), QStringLiteral("7|другой|text 7"));

    QVERIFY(q->HoldsCursor());
    q->EndCursor();
    QVERIFY(!q->HoldsCursor());
    QCOMPARE(shown(q, 10), file.at(10));
    q->ReleaseCursor();
    QVERIFY(!q->HoldsCursor());
}

// Stopping a statement (as the search window does on Esc) stops a read by
// place too: the read fails, the list keeps its rows, and the next read runs
// the statement anew.
void TestRowWindow::stoppedRereadFailsAndTheNextOneRunsAnew()
{
    Db db(40);
    const QStringList file = inFile(db.path(), "ORDER BY NMB4");
    QueryDataset* q = db.query("SELECT NMB4 + 0 AS NMB4, AUTHOR, AFORIZM FROM TB4 ORDER BY NMB4");
    q->Open();
    q->Last();
    sqlite3_progress_handler(
        db.conn.Handle(), 1, [](void*) { return 1; }, nullptr);
    QVERIFY(errorOf([&] { q->MoveTo(3); }).contains(QStringLiteral("запрос остановлен")));
    QVERIFY(!q->Value(20, 1).isValid()); // shown blank meanwhile
    QCOMPARE(q->RecordCount(), 40);
    QVERIFY(!q->HoldsCursor());
    sqlite3_progress_handler(db.conn.Handle(), 0, nullptr, nullptr);
    q->MoveTo(3);
    QCOMPARE(q->RecNo(), 3);
    QCOMPARE(allShown(q), file);
}

// Another program added a column: the statement now returns rows of another
// shape, which are not read into the list; the failure says why.
void TestRowWindow::keylessRereadRefusesRowsOfAnotherShape()
{
    Db db(40);
    QueryDataset* q = db.query("SELECT *, 0 AS ZERO FROM TB4 ORDER BY NMB4");
    q->Open();
    q->Last();
    exec(db.path(), "ALTER TABLE TB4 ADD COLUMN EXTRA TEXT");
    QVERIFY(errorOf([&] { q->MoveTo(0); }).contains(QStringLiteral("устройство коллекции")));
    QVERIFY(!q->Value(1, 0).isValid());
    QCOMPARE(q->RecordCount(), 40);
    QCOMPARE(q->RecNo(), 39);
}

QTEST_GUILESS_MAIN(TestRowWindow)
#include "tst_rowwindow.moc"
