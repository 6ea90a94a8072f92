// Another program holds an exclusive lock on MAIN.DB while the user moves,
// posts, deletes or opens: the layer waits its few seconds once per
// operation, then reports the database as busy, loses nothing typed, and the
// chain is right again at the next move.
#include "data/fData/fData.h"

#include "tests/data/ListCheck.h"
#include "tests/support/Fixture.h"
#include "tests/support/OtherProgram.h"

#include <QTest>

#include <sqlite3.h>

#include <functional>
#include <memory>

using namespace data;
using listcheck::errorOf;
using testsupport::scalar;

namespace {

// The other program (lockholder.c): told what to do on stdin, answers when
// it has done it.
testsupport::OtherProgram lockHolder(const QString& path)
{
    return testsupport::OtherProgram(QStringLiteral(LOCKHOLDER), {path});
}

// Sections "А" and "Б", each with one subsection and one node of three
// aphorisms.
struct Catalogue
{
    testsupport::TempCollection files;
    TDataModule1 dm;

    Catalogue()
    {
        const QString p = files.path();
        testsupport::addTwoSections(p);
        listcheck::openBrowse(dm, p);
    }
    QString path() const { return files.path(); }
    // Every list of the chain shows what its master's current row says.
    QString chainProblems()
    {
        QString out;
        out += listcheck::problems(dm.FDQuery2, path(), "TB1",
                                   listcheck::paramsOf(dm.FDQuery2, "NMB1", "NMB1"));
        out += listcheck::problems(dm.FDQuery3, path(), "TB2",
                                   listcheck::paramsOf(dm.FDQuery3, "NMB2", "NMB2"));
        out += listcheck::problems(dm.FDQuery4, path(), "TB4",
                                   listcheck::paramsOf(dm.FDQuery4, "NMB3", "NMB3"));
        return out;
    }
};

enum Operation { Move, Post, Delete, Open };

} // namespace

class TestLocks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lockDuringAnOperation_data();
    void lockDuringAnOperation();
    void busyWaitIsOncePerOperation();
};

void TestLocks::lockDuringAnOperation_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("outlasts"); // the lock outlasts the busy wait
    for (const auto& [name, op] : {std::pair{"move", Move}, std::pair{"post", Post},
                                   std::pair{"delete", Delete}, std::pair{"open", Open}}) {
        QTest::addRow("%s, lock shorter than the wait", name) << int(op) << false;
        QTest::addRow("%s, lock longer than the wait", name) << int(op) << true;
    }
}

void TestLocks::lockDuringAnOperation()
{
    QFETCH(int, operation);
    QFETCH(bool, outlasts);
    Catalogue c;
    QueryDataset* q4 = c.dm.FDQuery4;
    if (operation == Post || operation == Delete) {
        q4->Edit();
        q4->FieldByName("SOURCE").SetAsString("typed");
    }
    const qint64 rowsBefore = scalar(c.path(), "SELECT count(*) FROM TB4").toLongLong();
    const qint32 key = q4->FieldByName("NMB4").AsInteger();

    // Short: the default wait of a few seconds outlives a lock of 100 ms.
    // Long: held until we say so, with a wait short enough for a test.
    if (outlasts)
        c.dm.FDConnection1->SetBusyTimeout(300);
    testsupport::OtherProgram other = lockHolder(c.path());
    QCOMPARE(other.tell(outlasts ? "lock" : "lockfor 100"), QStringLiteral("locked"));
    // The operation; tried again after a failed move, the list moves back
    // and forth, as a user would.
    const auto operate = [&](bool again) {
        switch (operation) {
        case Move:
            if (again)
                c.dm.FDQuery1->First();
            c.dm.FDQuery1->Next();
            break;
        case Post:
            q4->Post();
            break;
        case Delete:
            q4->Delete();
            break;
        default:
            c.dm.FDQuery5->Open("SELECT * FROM TB4");
            break;
        }
    };
    const QString error = errorOf([&] { operate(false); });
    if (!outlasts) {
        QCOMPARE(error, QStringLiteral("<no error>"));
        QCOMPARE(other.answer(), QStringLiteral("unlocked"));
    } else {
        QVERIFY2(error.contains(QString::fromUtf8(kDatabaseBusy)), qPrintable(error));
        switch (operation) {
        case Move:
            // The lists below show nothing rather than the previous node, and
            // a new aphorism cannot be filed there meanwhile.
            QCOMPARE(c.dm.FDQuery1->FieldByName("GROUP1").AsString(), QStringLiteral("Б"));
            QCOMPARE(q4->RecordCount(), 0);
            QVERIFY(errorOf([&] { q4->Append(); }) != QLatin1String("<no error>"));
            QCOMPARE(q4->State(), DatasetState::Browse);
            break;
        case Post:
        case Delete:
            QCOMPARE(q4->State(), DatasetState::Edit);
            QCOMPARE(q4->FieldByName("SOURCE").AsString(), QStringLiteral("typed"));
            break;
        default:
            QVERIFY(!c.dm.FDQuery5->Active());
            break;
        }
        QCOMPARE(other.tell("unlock"), QStringLiteral("unlocked"));
        operate(true); // tried again, it works
    }
    switch (operation) {
    case Move:
        QCOMPARE(q4->FieldByName("AUTHOR").AsString(), QStringLiteral("Б0"));
        break;
    case Post:
        QCOMPARE(scalar(c.path(), QStringLiteral("SELECT SOURCE FROM TB4 WHERE NMB4 = %1").arg(key))
                     .toString(),
                 QStringLiteral("typed"));
        break;
    case Delete:
        QCOMPARE(scalar(c.path(), "SELECT count(*) FROM TB4").toLongLong(), rowsBefore - 1);
        break;
    default:
        QCOMPARE(c.dm.FDQuery5->RecordCount(), int(rowsBefore));
        break;
    }
    QCOMPARE(c.chainProblems(), QString());
    // The aphorism list is writable: a lock never reads as "no key".
    QCOMPARE(q4->FieldByName("NMB4").DataType(), FieldType::AutoInc);
    q4->Append();
    q4->FieldByName("AUTHOR").SetAsString("after");
    q4->Post();
    QCOMPARE(scalar(c.path(), "SELECT NMB3 FROM TB4 WHERE AUTHOR = 'after'").toLongLong(),
             q4->FieldByName("NMB3").AsInteger());
}

// A move re-reads three lists, each of several SQLite calls: all of them
// together wait for the lock once, not once each.
void TestLocks::busyWaitIsOncePerOperation()
{
    // The busy wait runs on a clock of our own that only naps move on, so
    // the wait is counted, not timed: a move re-queries three lists below
    // the one that moved, and all of them together wait one timeout.
    Catalogue c;
    qint64 now = 0;
    qint64 napped = 0;
    c.dm.FDConnection1->SetBusyClockForTesting([&] { return now; },
                                               [&](int ms) {
                                                   now += ms;
                                                   napped += ms;
                                               });
    c.dm.FDConnection1->SetBusyTimeout(1000);
    testsupport::OtherProgram other = lockHolder(c.path());
    QCOMPARE(other.tell("lock"), QStringLiteral("locked"));
    const QString error = errorOf([&] { c.dm.FDQuery1->Next(); });
    QVERIFY2(error.contains(QString::fromUtf8(kDatabaseBusy)), qPrintable(error));
    QCOMPARE(napped, qint64(1000));
    // The next operation gets a wait of its own (tried again as a user
    // would: back to the first section, then down).
    const QString again = errorOf([&] {
        c.dm.FDQuery1->First();
        c.dm.FDQuery1->Next();
    });
    QVERIFY2(again.contains(QString::fromUtf8(kDatabaseBusy)), qPrintable(again));
    QCOMPARE(napped, qint64(2000));
    // Two statements of one operation, both refused: still one wait.
    {
        Connection::Operation operation(c.dm.FDConnection1);
        sqlite3* db = c.dm.FDConnection1->Handle();
        QCOMPARE(sqlite3_exec(db, "SELECT count(*) FROM TB0", nullptr, nullptr, nullptr),
                 SQLITE_BUSY);
        QCOMPARE(sqlite3_exec(db, "SELECT count(*) FROM TB4", nullptr, nullptr, nullptr),
                 SQLITE_BUSY);
    }
    QCOMPARE(napped, qint64(3000));
    QCOMPARE(other.tell("unlock"), QStringLiteral("unlocked"));
}

QTEST_GUILESS_MAIN(TestLocks)
#include "tst_locks.moc"
