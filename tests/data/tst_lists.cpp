// Lists that are partly fetched while rows are written through any of the six
// datasets: after every write a list holds each row its statement returns
// exactly once, never a row gone from the file, and the values the file has.
#include "data/fData/fData.h"

#include "tests/data/ListCheck.h"
#include "tests/support/Fixture.h"

#include <sqlite3.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <climits>
#include <functional>
#include <memory>

using namespace data;
using listcheck::errorOf;
using testsupport::exec;
using testsupport::insert;
using testsupport::scalar;

namespace {

const QString kByDate =
    QStringLiteral("SELECT * FROM TB4 WHERE TB4.NMB3 = :NMB3 ORDER BY NMB4 ASC");
const QString kAll = QStringLiteral("SELECT * FROM TB4");

// Thousands of commits: without waiting for the disk each time, the run
// measures the dataset layer rather than fsync.
void fastWrites(TDataModule1& dm, const QString& path)
{
    dm.FDConnection1->SetDatabase(path);
    dm.FDConnection1->Open();
    sqlite3_exec(dm.FDConnection1->Handle(),
                 "PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY", nullptr, nullptr,
                 nullptr);
}

// One section, one subsection, two nodes: "Н1" with 300 aphorisms (keys 1 to
// 300, authors in another order than the keys) and "Н2" with none.
struct Node300
{
    testsupport::TempCollection files;
    qint64 n1 = 0, n2 = 0;
    TDataModule1 dm;

    Node300()
    {
        const QString p = files.path();
        const qint64 sub = testsupport::addSubsection(p, testsupport::addSection(p, u"Раздел"_qs),
                                                      u"Подраздел"_qs);
        n1 = testsupport::addNode(p, sub, u"Н1"_qs);
        n2 = testsupport::addNode(p, sub, u"Н2"_qs);
        exec(p, QStringLiteral("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                               "WHERE i < 300) INSERT INTO TB4 (NMB3, AUTHOR, AFORIZM) SELECT %1, "
                               "printf('a%03d', (i * 7) % 300), 'text ' || i FROM c")
                    .arg(n1));
        fastWrites(dm, p);
        listcheck::openBrowse(dm, p);
    }
    QString path() const { return files.path(); }
};

} // namespace

class TestLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesLeaveEveryListWhole_data();
    void writesLeaveEveryListWhole();
    void rowWrittenElsewhereIsFollowed();
    void rowDeletedElsewhereTakesItsPendingEdit();
    void rowWrittenElsewhereShowsOnceTheEditEnds_data();
    void rowWrittenElsewhereShowsOnceTheEditEnds();
    void integersOutsideTheRange_data();
    void integersOutsideTheRange();
    void moveFarBeyondTheRows();
    void deleteOnAListNeverOpened();
    void repeatedPostsOfALongTextKeepNoCopies();
    void randomWritesThroughAllSixDatasets();
};

// Each script runs on the 300-row node, of which the list has fetched its
// first batch; then `Last` on every open list, compared with the file.
//   date | author   the order of FDQuery4
//   del:R           FDQuery4 deletes its row R (L: the last row fetched)
//   move:R          FDQuery4 moves its row R to node Н2 (Edit NMB3, Post)
//   author:R:X      FDQuery4 sets AUTHOR of its row R to X
//   dup             FDQuery4 First, DuplicateAforizm
//   open5           FDQuery5 opens "SELECT * FROM TB4" (partly fetched)
//   ins5            FDQuery5 Insert into node Н1, Post
void TestLists::writesLeaveEveryListWhole_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("delete a row, then the last fetched") << "date del:10 del:L";
    QTest::newRow("delete the last fetched row twice") << "date del:L del:L";
    QTest::newRow("move a row away, then the last fetched") << "date move:10 move:L";
    QTest::newRow("delete in FDQuery4, FDQuery5 half read") << "date open5 del:10 del:63";
    QTest::newRow("duplicate at the top") << "date dup";
    QTest::newRow("insert in FDQuery5") << "date open5 ins5";
    QTest::newRow("sort column of the last fetched row") << "author author:L:Z";
    QTest::newRow("sort column of row 5 to the end") << "author author:5:z";
    QTest::newRow("sort column to the front") << "author author:L:0 author:30:0";
    QTest::newRow("everything at once") << "author open5 dup del:L author:3:Z move:L ins5 del:0";
}

void TestLists::writesLeaveEveryListWhole()
{
    QFETCH(QString, script);
    Node300 f;
    QueryDataset* q4 = f.dm.FDQuery4;
    QueryDataset* q5 = f.dm.FDQuery5;
    QSet<qint64> own4, own5; // rows a list wrote itself and may keep
    const auto rowOf = [&](const QString& r) {
        return r == QLatin1String("L") ? q4->RecordCount() - 1 : r.toInt();
    };
    for (const QString& step : script.split(QLatin1Char(' '))) {
        const QStringList a = step.split(QLatin1Char(':'));
        if (a[0] == QLatin1String("date")) {
            q4->Close();
            q4->SetSQL(kByDate);
            q4->Open();
        } else if (a[0] == QLatin1String("author")) {
            if (a.size() == 1)
                continue; // the start-up order
            q4->MoveTo(rowOf(a[1]));
            q4->Edit();
            q4->FieldByName("AUTHOR").SetAsString(a[2]);
            q4->Post();
            own4 << q4->FieldByName("NMB4").AsInteger();
        } else if (a[0] == QLatin1String("del")) {
            q4->MoveTo(rowOf(a[1]));
            q4->Delete();
        } else if (a[0] == QLatin1String("move")) {
            q4->MoveTo(rowOf(a[1]));
            q4->Edit();
            q4->FieldByName("NMB3").SetAsInteger(qint32(f.n2));
            q4->Post();
            own4 << q4->FieldByName("NMB4").AsInteger();
        } else if (a[0] == QLatin1String("dup")) {
            q4->First();
            DuplicateAforizm();
        } else if (a[0] == QLatin1String("open5")) {
            q5->Open(kAll);
            QVERIFY(q5->CanFetchMore());
        } else if (a[0] == QLatin1String("ins5")) {
            q5->Insert();
            q5->FieldByName("NMB3").SetAsInteger(qint32(f.n1));
            q5->FieldByName("AUTHOR").SetAsString("new");
            q5->Post();
            own5 << q5->FieldByName("NMB4").AsInteger();
        }
    }
    q4->Last();
    QCOMPARE(
        listcheck::problems(q4, f.path(), "TB4", listcheck::paramsOf(q4, "NMB3", "NMB3"), own4),
        QString());
    if (q5->Active()) {
        q5->Last();
        QCOMPARE(listcheck::problems(q5, f.path(), "TB4", {}, own5), QString());
    }
}

// A list holds a row that another dataset changes or deletes: it shows the
// file's values, drops the row that is gone or no longer its, and a list
// read to its end gains a row that its statement now returns.
void TestLists::rowWrittenElsewhereIsFollowed()
{
    Node300 f;
    QueryDataset* q4 = f.dm.FDQuery4;
    QueryDataset* q6 = f.dm.FDQuery6;
    q4->Last();
    const qint32 key = q4->FieldByName("NMB4").AsInteger();
    q6->SetParamValue("k", key);
    q6->Open("SELECT * FROM TB4 WHERE NMB4 = :k");
    q6->Edit();
    q6->FieldByName("SOURCE").SetAsString("changed");
    q6->Post();
    QCOMPARE(q4->FieldByName("SOURCE").AsString(), QStringLiteral("changed"));

    q6->Edit();
    q6->FieldByName("NMB3").SetAsInteger(qint32(f.n2));
    q6->Post();
    QCOMPARE(q4->RecordCount(), 299);
    q6->Edit();
    q6->FieldByName("NMB3").SetAsInteger(qint32(f.n1));
    q6->Post();
    QCOMPARE(q4->RecordCount(), 300);
    q6->Delete();
    QCOMPARE(q4->RecordCount(), 299);
    QCOMPARE(listcheck::problems(q4, f.path(), "TB4", listcheck::paramsOf(q4, "NMB3", "NMB3")),
             QString());
}

// The aphorism editor holds an edit of an aphorism that the user then
// deletes in the search window: the edit goes with the row, as with a delete
// in the list itself, instead of failing at every later move and close.
void TestLists::rowDeletedElsewhereTakesItsPendingEdit()
{
    Node300 f;
    QueryDataset* q4 = f.dm.FDQuery4;
    QueryDataset* q5 = f.dm.FDQuery5;
    q4->MoveTo(5);
    const int fetched = q4->RecordCount();
    const qint32 key = q4->FieldByName("NMB4").AsInteger();
    const QString next = q4->Value(6, q4->FieldIndex("NMB4")).toString();
    q4->Edit();
    q4->FieldByName("SOURCE").SetAsString("typed");
    q5->SetParamValue("k", key);
    q5->Open("SELECT * FROM TB4 WHERE NMB4 = :k");
    q5->Delete();

    QCOMPARE(q4->State(), DatasetState::Browse);
    QCOMPARE(q4->RecordCount(), fetched - 1);
    QCOMPARE(q4->RecNo(), 5);
    QCOMPARE(q4->FieldByName("NMB4").AsString(), next);
    QCOMPARE(errorOf([&] { q4->Next(); }), QStringLiteral("<no error>"));
    QCOMPARE(scalar(f.path(), QStringLiteral("SELECT count(*) FROM TB4 WHERE NMB4 = %1").arg(key))
                 .toInt(),
             0);
    QCOMPARE(listcheck::problems(q4, f.path(), "TB4", listcheck::paramsOf(q4, "NMB3", "NMB3")),
             QString());
}

// The aphorism editor holds an edit of an aphorism (nothing typed, or only
// the source) while the search window stores a new text for it: however the
// edit ends, the list shows the text stored, as the file holds it, and no
// old value of the edit's row is written back.
void TestLists::rowWrittenElsewhereShowsOnceTheEditEnds_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("typed");
    QTest::newRow("cancelled") << "cancel" << false;
    QTest::newRow("ended by a move, nothing typed") << "move" << false;
    QTest::newRow("ended unchanged") << "end" << false;
    QTest::newRow("posted, another column typed") << "post" << true;
    QTest::newRow("ended by a move, another column typed") << "move" << true;
}

void TestLists::rowWrittenElsewhereShowsOnceTheEditEnds()
{
    QFETCH(QString, ending);
    QFETCH(bool, typed);
    Node300 f;
    QueryDataset* q4 = f.dm.FDQuery4;
    QueryDataset* q5 = f.dm.FDQuery5;
    q4->MoveTo(5);
    const qint32 key = q4->FieldByName("NMB4").AsInteger();
    q4->Edit();
    if (typed)
        q4->FieldByName("SOURCE").SetAsString("typed");
    q5->SetParamValue("k", key);
    q5->Open("SELECT * FROM TB4 WHERE NMB4 = :k");
    q5->Edit();
    q5->FieldByName("AFORIZM").SetAsString("stored elsewhere");
    q5->Post();

    if (ending == "cancel")
        q4->Cancel();
    else if (ending == "move")
        q4->Next();
    else if (ending == "end")
        q4->EndPendingChange();
    else
        q4->Post();
    QCOMPARE(q4->State(), DatasetState::Browse);
    QCOMPARE(q4->Value(5, q4->FieldIndex("NMB4")).toInt(), key);
    QCOMPARE(q4->Value(5, q4->FieldIndex("AFORIZM")).toString(), u"stored elsewhere"_qs);
    const QString source =
        scalar(f.path(), QStringLiteral("SELECT SOURCE FROM TB4 WHERE NMB4 = %1").arg(key))
            .toString();
    QCOMPARE(source, typed && ending != "cancel" ? u"typed"_qs : QString());
    QCOMPARE(listcheck::problems(q4, f.path(), "TB4", listcheck::paramsOf(q4, "NMB3", "NMB3")),
             QString());
}

void TestLists::integersOutsideTheRange_data()
{
    QTest::addColumn<QString>("stored"); // SQL literal
    QTest::addColumn<bool>("fits");
    QTest::addColumn<int>("value");
    QTest::newRow("real 1e20") << "1e20" << false << 0;
    QTest::newRow("real -1e20") << "-1e20" << false << 0;
    QTest::newRow("integer 2^31") << "2147483648" << false << 0;
    QTest::newRow("text 2^40") << "'1099511627776'" << false << 0;
    QTest::newRow("largest") << "2147483647" << true << INT_MAX;
    QTest::newRow("smallest") << "-2147483648" << true << INT_MIN;
    QTest::newRow("real 12.75") << "12.75" << true << 12;
    QTest::newRow("real -12.75") << "-12.75" << true << -12;
}

void TestLists::integersOutsideTheRange()
{
    QFETCH(QString, stored);
    QFETCH(bool, fits);
    QFETCH(int, value);
    Node300 f;
    QueryDataset* q = f.dm.FDQuery6;
    q->Open("SELECT " + stored + " AS V");
    const QString error = errorOf([&] { QCOMPARE(q->FieldByName("V").AsInteger(), value); });
    if (fits)
        QCOMPARE(error, QStringLiteral("<no error>"));
    else
        QVERIFY2(error.startsWith("FDQuery6: ") && error.contains("range"), qPrintable(error));
}

void TestLists::moveFarBeyondTheRows()
{
    Node300 f;
    QueryDataset* q = f.dm.FDQuery5;
    q->Open(kAll);
    q->MoveTo(INT_MAX);
    QCOMPARE(q->RecordCount(), 300);
    QCOMPARE(q->RecNo(), 299);
}

void TestLists::deleteOnAListNeverOpened()
{
    TDataModule1 dm; // MAIN.DB was never opened
    QCOMPARE(errorOf([&] { dm.FDQuery4->Delete(); }),
             QStringLiteral("FDQuery4: список пуст: действие не к чему применить"));
}

namespace {
long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}
} // namespace

void TestLists::repeatedPostsOfALongTextKeepNoCopies()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer keeps freed memory in quarantine");
#endif
    Node300 f;
    QueryDataset* q4 = f.dm.FDQuery4;
    const QString text(512 * 1024, QLatin1Char('x'));
    const auto post = [&](int i) {
        q4->Edit();
        q4->FieldByName("AFORIZM").SetAsString(text + QString::number(i));
        q4->Post();
    };
    post(0);
    const long before = residentKb();
    for (int i = 1; i <= 200; ++i)
        post(i);
    // The undo history keeps each post's before and after, within its bound;
    // beyond that, 200 kept copies would be 100 MB and one row's worth of
    // churn is a few MB.
    const long history = long(f.dm.FDConnection1->History()->Bytes() / 1024);
    QVERIFY(history <= long(data::ChangeHistory::kMaxBytes / 1024));
    const long grown = residentKb() - before - history;
    QVERIFY2(grown < 30 * 1024,
             qPrintable(QStringLiteral("grew by %1 kB besides the history").arg(grown)));
    QCOMPARE(q4->FieldByName("AFORIZM").AsString(), text + QStringLiteral("200"));
}

// Random writes and moves through all six datasets, with partial fetches in
// between; after every step each open list is compared with the file. The
// seed is printed; AFORIZM_MODEL_SEED replays a run, AFORIZM_MODEL_STEPS
// makes it longer (default 600 steps, a few seconds).
void TestLists::randomWritesThroughAllSixDatasets()
{
    const quint32 seed = qEnvironmentVariableIsSet("AFORIZM_MODEL_SEED")
                             ? quint32(qEnvironmentVariableIntValue("AFORIZM_MODEL_SEED"))
                             : QRandomGenerator::global()->generate();
    const int steps = qEnvironmentVariableIsSet("AFORIZM_MODEL_STEPS")
                          ? qEnvironmentVariableIntValue("AFORIZM_MODEL_STEPS")
                          : 600;
    qInfo("model seed %u, %d steps (AFORIZM_MODEL_SEED=%u replays it)", seed, steps, seed);
    QRandomGenerator rng(seed);
    const auto pick = [&](int n) { return n <= 0 ? 0 : int(rng.bounded(quint32(n))); };

    // Two sections of two subsections of two nodes; four nodes large enough
    // that their lists are read in several batches.
    testsupport::TempCollection files;
    const QString p = files.path();
    QList<qint64> nodes;
    for (int s = 0; s < 2; ++s) {
        const qint64 sec =
            insert(p, "INSERT INTO TB0 (GROUP1) VALUES (?)", {QString("S%1").arg(s)});
        for (int u = 0; u < 2; ++u) {
            const qint64 sub = insert(p, "INSERT INTO TB1 (NMB1, GROUP2) VALUES (?, ?)",
                                      {sec, QString("U%1").arg(u)});
            for (int n = 0; n < 2; ++n)
                nodes << insert(p, "INSERT INTO TB2 (NMB2, GROUP3) VALUES (?, ?)",
                                {sub, QString("N%1").arg(n)});
        }
    }
    const QStringList authors = {"Анна", "Борис", "борис", "Ёж", "Ель", "Я", "b", "B", "a"};
    QStringList values;
    for (int i = 0; i < nodes.size(); ++i) {
        const int count = i % 2 == 0 ? 150 : 8;
        for (int r = 0; r < count; ++r)
            values << QStringLiteral("(%1, '%2', 't%3')")
                          .arg(nodes[i])
                          .arg(authors[pick(authors.size())])
                          .arg(r);
    }
    exec(p, "INSERT INTO TB4 (NMB3, AUTHOR, AFORIZM) VALUES " + values.join(", "));

    // Rows a list posted itself; declared first, as the lists clear it as
    // long as they live.
    QHash<QueryDataset*, QSet<qint64>> own;
    TDataModule1 dm;
    fastWrites(dm, p);
    listcheck::openBrowse(dm, p);
    QueryDataset* const lists[] = {dm.FDQuery1, dm.FDQuery2, dm.FDQuery3,
                                   dm.FDQuery4, dm.FDQuery5, dm.FDQuery6};
    const QString tables[] = {"TB0", "TB1", "TB2", "TB4", "TB4", "TB4"};
    for (QueryDataset* q : lists)
        connect(q, &QueryDataset::reset, this, [&own, q] { own[q].clear(); });
    const QStringList searches = {"SELECT * FROM TB4", "SELECT * FROM TB4 WHERE AUTHOR LIKE 'b%'",
                                  "SELECT * FROM TB4 ORDER BY AUTHOR",
                                  "SELECT * FROM TB4 ORDER BY NMB3 DESC, NMB4"};
    const QStringList orders4 = {"SELECT * FROM TB4 WHERE TB4.NMB3 = :NMB3  order by AUTHOR asc\n",
                                 kByDate,
                                 "SELECT * FROM TB4 WHERE TB4.NMB3 = :NMB3 ORDER BY AUTHOR DESC"};
    QVariant lookupKey;
    const auto postOwn = [&](QueryDataset* q) {
        q->Post();
        own[q] << q->Fields(q->FieldIndex(q == dm.FDQuery1   ? "NMB1"
                                          : q == dm.FDQuery2 ? "NMB2"
                                          : q == dm.FDQuery3 ? "NMB3"
                                                             : "NMB4"))
                      .AsInteger();
    };
    const auto moveIn = [&](QueryDataset* q) {
        switch (pick(5)) {
        case 0:
            q->First();
            break;
        case 1:
            q->Next();
            break;
        case 2:
            q->Prior();
            break;
        case 3:
            q->MoveTo(pick(q->RecordCount() + 80));
            break;
        default:
            q->FetchMore(1 + pick(100));
            break;
        }
    };

    QString what;
    for (int step = 0; step < steps; ++step) {
        QueryDataset* q4 = dm.FDQuery4;
        QueryDataset* q5 = dm.FDQuery5;
        QueryDataset* q6 = dm.FDQuery6;
        const int op = pick(17);
        what = QStringLiteral("step %1 op %2").arg(step).arg(op);
        const QString error = errorOf([&] {
            switch (op) {
            case 0:
            case 1:
                moveIn(lists[pick(3)]);
                break;
            case 2:
            case 3:
                moveIn(q4);
                break;
            case 4:
                if (q4->RecordCount() > 0)
                    q4->Delete();
                break;
            case 5:
                if (!dm.FDQuery3->FieldByName("NMB3").IsNull()) {
                    (pick(2) ? q4->Append() : q4->Insert());
                    q4->FieldByName("AUTHOR").SetAsString(authors[pick(authors.size())]);
                    postOwn(q4);
                }
                break;
            case 6:
                if (!dm.FDQuery3->FieldByName("NMB3").IsNull()) {
                    DuplicateAforizm();
                    own[q4] << q4->FieldByName("NMB4").AsInteger();
                }
                break;
            case 7:
            case 8:
                if (q4->RecordCount() > 0) {
                    q4->Edit();
                    if (op == 7)
                        q4->FieldByName("AUTHOR").SetAsString(authors[pick(authors.size())]);
                    else
                        q4->FieldByName("NMB3").SetAsInteger(qint32(nodes[pick(nodes.size())]));
                    postOwn(q4);
                }
                break;
            case 9:
                q5->Open(searches[pick(searches.size())]);
                break;
            case 10:
                if (q5->Active())
                    moveIn(q5);
                break;
            case 11:
                if (q5->Active() && q5->RecordCount() > 0) {
                    switch (pick(4)) {
                    case 0:
                        q5->Delete();
                        break;
                    case 1:
                        q5->Insert();
                        q5->FieldByName("NMB3").SetAsInteger(qint32(nodes[pick(nodes.size())]));
                        q5->FieldByName("AUTHOR").SetAsString(authors[pick(authors.size())]);
                        postOwn(q5);
                        break;
                    default: {
                        // An author may be a number; a node link only a node's key.
                        q5->Edit();
                        const bool author = pick(2);
                        q5->FieldByName(author ? "AUTHOR" : "NMB3")
                            .SetAsVariant(author && pick(2)
                                              ? QVariant(authors[pick(authors.size())])
                                              : QVariant(int(nodes[pick(nodes.size())])));
                        postOwn(q5);
                        break;
                    }
                    }
                }
                break;
            case 12: {
                const QVariant key = scalar(p, QStringLiteral("SELECT NMB4 FROM TB4 LIMIT 1 "
                                                              "OFFSET abs(random()) %% "
                                                              "(SELECT count(*) FROM TB4)")
                                                   .replace("%%", "%"));
                if (key.isNull())
                    break;
                lookupKey = key;
                q6->SetParamValue("k", key);
                q6->Open("SELECT * FROM TB4 WHERE NMB4 = :k");
                if (pick(2)) {
                    q6->Delete();
                } else {
                    q6->Edit();
                    q6->FieldByName("SOURCE").SetAsString(QString::number(step));
                    q6->FieldByName("AUTHOR").SetAsString(authors[pick(authors.size())]);
                    postOwn(q6);
                }
                break;
            }
            case 13: {
                QueryDataset* cat = pick(2) ? dm.FDQuery3 : dm.FDQuery2;
                const char* name = cat == dm.FDQuery3 ? "GROUP3" : "GROUP2";
                if (cat->Master()->FieldByName(cat == dm.FDQuery3 ? "NMB2" : "NMB1").IsNull())
                    break;
                if (pick(2) && cat->RecordCount() > 0)
                    cat->Edit();
                else
                    cat->Append();
                cat->FieldByName(name).SetAsString(QStringLiteral("N%1").arg(pick(9)));
                postOwn(cat);
                if (cat == dm.FDQuery3 && cat->State() == DatasetState::Browse)
                    nodes << cat->FieldByName("NMB3").AsInteger();
                break;
            }
            case 14:
                dm.FDConnection1->ReleaseCursors();
                break;
            case 15:
                q4->Close();
                q4->SetSQL(orders4[pick(orders4.size())]);
                q4->Open();
                break;
            default:
                if (q5->Active())
                    q5->Refresh();
                break;
            }
        });
        if (error != QLatin1String("<no error>"))
            QFAIL(qPrintable(QStringLiteral("seed %1, %2: %3").arg(seed).arg(what, error)));

        // Now and then a list reads to its end; every open list is compared.
        if (pick(10) == 0) {
            QueryDataset* q = lists[pick(6)];
            if (q->Active())
                q->Last();
        }
        for (int i = 0; i < 6; ++i) {
            QueryDataset* q = lists[i];
            if (!q->Active())
                continue;
            QVariantMap params;
            if (i == 1)
                params = listcheck::paramsOf(q, "NMB1", "NMB1");
            else if (i == 2)
                params = listcheck::paramsOf(q, "NMB2", "NMB2");
            else if (i == 3)
                params = listcheck::paramsOf(q, "NMB3", "NMB3");
            else if (i == 5)
                params = {{"k", lookupKey}};
            const QString wrong = listcheck::problems(q, p, tables[i], params, own[q]);
            if (!wrong.isEmpty())
                QFAIL(qPrintable(QStringLiteral("seed %1, %2: %3").arg(seed).arg(what, wrong)));
        }
    }
    for (int i = 0; i < 6; ++i) {
        if (!lists[i]->Active())
            continue;
        lists[i]->Last();
    }
}

QTEST_GUILESS_MAIN(TestLists)
#include "tst_lists.moc"
