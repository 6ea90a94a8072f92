// Another program holds a write transaction on MAIN.DB (the sqlite3 shell
// with BEGIN IMMEDIATE, an insert of its own still uncommitted): the program
// still reads, so browsing and searching go on, while a post waits its few
// seconds and reports the collection as busy, keeping what was typed. Once
// the other program commits, the same post stores it.
#include "data/fData/fData.h"

#include "tests/support/ErrorOf.h"
#include "tests/support/Fixture.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/ProgramWorld.h"

#include <QTest>

using namespace data;
using testsupport::errorOf;
using testsupport::scalar;

namespace {

// The sqlite3 shell on the same file. It prints a marker after each batch,
// so we know when the batch has run; with -bail a failed statement ends it
// instead.
class Shell
{
public:
    explicit Shell(const QString& path) : program_(QStringLiteral("sqlite3"), {u"-bail"_qs, path})
    {
        // Its commit waits for our readers to let go instead of failing.
        program_.send(".timeout 20000");
    }
    // Runs statements, then reports `marker`; returns what came back.
    QString run(const QByteArray& statements, const QByteArray& marker)
    {
        return program_.tell(statements + "\nSELECT '" + marker + "';");
    }

private:
    testsupport::OtherProgram program_;
};

// Sections "А" and "Б", each with one subsection and one node of three
// aphorisms.
struct Catalogue
{
    testsupport::TempCollection files;
    TDataModule1 dm;

    Catalogue()
    {
        const QString p = files.path();
        testsupport::addTwoSections(p, u"мудрость"_qs);
        dm.FDConnection1->SetDatabase(p);
        dm.FDQuery1->Open();
        dm.FDQuery2->Open();
        dm.FDQuery3->Open();
        dm.FDQuery4->Open();
    }
    QString path() const { return files.path(); }
    QString author() { return dm.FDQuery4->FieldByName("AUTHOR").AsString(); }
};

} // namespace

class TestBusy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void postWhileAnotherProgramWrites_data();
    void postWhileAnotherProgramWrites();
    void startWhileAnotherProgramHoldsTheFile();
};

void TestBusy::postWhileAnotherProgramWrites_data()
{
    QTest::addColumn<bool>("newRow");
    QTest::newRow("changed aphorism") << false;
    QTest::newRow("new aphorism") << true;
}

void TestBusy::postWhileAnotherProgramWrites()
{
    QFETCH(bool, newRow);
    Catalogue c;
    QueryDataset* q1 = c.dm.FDQuery1;
    QueryDataset* q4 = c.dm.FDQuery4;
    Shell other(c.path());
    QCOMPARE(
        other.run("BEGIN IMMEDIATE; INSERT INTO TB4 (NMB3, AUTHOR) VALUES (1, 'чужой');", "held"),
        QStringLiteral("held"));

    // Browsing: every move re-reads the lists below it.
    q1->Next();
    QCOMPARE(c.author(), QStringLiteral("Б0"));
    q1->First();
    QCOMPARE(c.author(), QStringLiteral("А0"));
    q4->Last();
    QCOMPARE(c.author(), QStringLiteral("А2"));

    // Typing, then the post: it waits the full busy wait, then reports.
    // The wait runs on a clock that only its naps move, so it is counted,
    // not timed.
    if (newRow)
        q4->Append();
    else
        q4->Edit();
    q4->FieldByName("SOURCE").SetAsString("набрано");
    qint64 now = 0;
    c.dm.FDConnection1->SetBusyClockForTesting([&] { return now; }, [&](int ms) { now += ms; });
    QString error = errorOf([&] { q4->Post(); });
    QCOMPARE(now, qint64(Connection::kBusyTimeoutMs));
    c.dm.FDConnection1->SetBusyClockForTesting({}, {});
    QCOMPARE(error, QStringLiteral("FDQuery4: ") + QString::fromUtf8(kDatabaseBusy));
    QCOMPARE(q4->State(), newRow ? DatasetState::Insert : DatasetState::Edit);
    QCOMPARE(q4->FieldByName("SOURCE").AsString(), QStringLiteral("набрано"));

    // A search meanwhile: it runs, and shows only what is committed.
    c.dm.FDConnection1->SetBusyTimeout(300);
    c.dm.FDQuery5->Open("SELECT * FROM TB4 WHERE AFORIZM LIKE '%мудр%'");
    c.dm.FDQuery5->Last();
    QCOMPARE(c.dm.FDQuery5->RecordCount(), 6);
    QCOMPARE(scalar(c.path(), "SELECT count(*) FROM TB4 WHERE AUTHOR = 'чужой'").toLongLong(), 0);

    // Moving to another section would end the change: that post is busy
    // too, so the list stays where it was and the change stays.
    error = errorOf([&] { q1->Next(); });
    QCOMPARE(error, QStringLiteral("FDQuery4: ") + QString::fromUtf8(kDatabaseBusy));
    QCOMPARE(q1->FieldByName("GROUP1").AsString(), QStringLiteral("А"));
    QCOMPARE(q4->FieldByName("SOURCE").AsString(), QStringLiteral("набрано"));

    // The other program commits; the same post now stores the change.
    QCOMPARE(other.run("COMMIT;", "done"), QStringLiteral("done"));
    q4->Post();
    QCOMPARE(q4->State(), DatasetState::Browse);
    const qint32 key = q4->FieldByName("NMB4").AsInteger();
    QCOMPARE(scalar(c.path(), QStringLiteral("SELECT SOURCE FROM TB4 WHERE NMB4 = %1").arg(key))
                 .toString(),
             QStringLiteral("набрано"));
    QCOMPARE(scalar(c.path(), "SELECT count(*) FROM TB4").toLongLong(), newRow ? 8 : 7);
    QCOMPARE(scalar(c.path(), "PRAGMA integrity_check").toString(), QStringLiteral("ok"));
}

// The program starts while another program holds MAIN.DB exclusively: after
// the busy wait the main window is created and says the collection is busy
// (once when connecting, once more when the section list tries again).
void TestBusy::startWhileAnotherProgramHoldsTheFile()
{
    ProgramWorld world;
    Shell other(world.db());
    QCOMPARE(other.run("BEGIN EXCLUSIVE; INSERT INTO TB0 (GROUP1) VALUES ('чужой');", "held"),
             QStringLiteral("held"));
    world.dialogs.queue(services::Button::Ok);
    TfmMain* w = world.createProgram();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), u"Афоризмы 2.5.4.292"_qs);
    const QStringList shown = world.dialogs.texts();
    QCOMPARE(shown.size(), 2);
    for (const QString& text : shown)
        QVERIFY2(text.contains(QString::fromUtf8(kDatabaseBusy)), qPrintable(text));
    QVERIFY(!DataModule1->FDQuery1->Active());
}

QTEST_MAIN(TestBusy)
#include "tst_busy.moc"
