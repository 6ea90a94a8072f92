// A collection whose keys lie beyond 32 bits (imported or merged from
// elsewhere; SQLite's keys are 64-bit): every way the windows read a key
// works on them, the mark, the move, the go-to-mark, adding at every level
// and the search's jump, and what they store carries the full key.
#include "data/fData/fData.h"
#include "tests/support/ProgramWorld.h"
#include "ui/controls/DbGrid.h"
#include "ui/editdb/editdb.h"
#include "ui/fEdit/fEdit.h"
#include "ui/Seek/Seek.h"
#include "ui/velmarisk/velmarisk.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <array>
#include <memory>

namespace {

// The first key of each table: past 2^31 for the sections, past 2^32, 2^40
// and 2^53 (where a double no longer holds every whole number) below.
constexpr qint64 kSections = (qint64(1) << 31) + 7;
constexpr qint64 kSubsections = (qint64(1) << 32) + 11;
constexpr qint64 kNodes = (qint64(1) << 40) + 13;
constexpr qint64 kAphorisms = (qint64(1) << 53) + 17;

// Первый / Жизнь / Общее: Иванов; Смерть: Бэкон, Вольтер
// Второй / Любовь / Ревность: Шекспир
struct Catalogue
{
    qint64 first = 0, second = 0, life = 0, love = 0, general = 0, death = 0, jealousy = 0;
    qint64 ivanov = 0, bacon = 0, voltaire = 0, shakespeare = 0;
};

Catalogue fillCatalogue(const QString& db)
{
    using namespace testsupport;
    exec(db, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('TB0', %1), "
                            "('TB1', %2), ('TB2', %3), ('TB4', %4)")
                 .arg(kSections - 1)
                 .arg(kSubsections - 1)
                 .arg(kNodes - 1)
                 .arg(kAphorisms - 1));
    Catalogue c;
    c.first = addSection(db, u"Первый"_qs);
    c.second = addSection(db, u"Второй"_qs);
    c.life = addSubsection(db, c.first, u"Жизнь"_qs);
    c.love = addSubsection(db, c.second, u"Любовь"_qs);
    c.general = addNode(db, c.life, u"Общее"_qs);
    c.death = addNode(db, c.life, u"Смерть"_qs);
    c.jealousy = addNode(db, c.love, u"Ревность"_qs);
    c.ivanov = addAforizm(db, c.general, u"Иванов"_qs, u"Мысль."_qs);
    c.bacon = addAforizm(db, c.death, u"Бэкон"_qs, u"Знание - сила."_qs);
    c.voltaire = addAforizm(db, c.death, u"Вольтер"_qs, u"Лучшее - враг хорошего."_qs);
    c.shakespeare = addAforizm(db, c.jealousy, u"Шекспир"_qs, u"Ревность ревнива."_qs);
    return c;
}

qint64 key(data::QueryDataset* dataset, const char* column)
{
    return dataset->FieldByName(QString::fromLatin1(column)).AsLargeInt();
}

} // namespace

class TestLargeKeys : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void markMoveAndGoToMark();
    void addAtEveryLevel_data();
    void addAtEveryLevel();
    void jumpFromTheSearch();

private:
    QString db() const { return world->db(); }
    qint64 scalar(const QString& sql) const { return testsupport::scalar(db(), sql).toLongLong(); }
    // Makes a place current in the four lists by its keys.
    void goTo(qint64 section, qint64 subsection, qint64 node, qint64 aphorism);
    // What the four lists stand on.
    std::array<qint64, 4> place() const;

    testsupport::TempCollection catalogue;
    Catalogue cat;
    std::unique_ptr<ProgramWorld> world;
    const data::TDataModule1* dm = nullptr;
};

void TestLargeKeys::initTestCase()
{
    cat = fillCatalogue(catalogue.path());
    QVERIFY(cat.first > std::numeric_limits<qint32>::max());
    QCOMPARE(cat.shakespeare, kAphorisms + 3);
}

void TestLargeKeys::init()
{
    world = std::make_unique<ProgramWorld>(catalogue);
    world->createProgram();
    dm = DataModule1;
    QVERIFY(world->dialogs.asked().isEmpty());
    fmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(fmMain));
}

void TestLargeKeys::cleanup()
{
    world.reset();
    dm = nullptr;
}

void TestLargeKeys::goTo(qint64 section, qint64 subsection, qint64 node, qint64 aphorism)
{
    QVERIFY(dm->FDQuery1->Locate(u"NMB1"_qs, section));
    QVERIFY(dm->FDQuery2->Locate(u"NMB2"_qs, subsection));
    QVERIFY(dm->FDQuery3->Locate(u"NMB3"_qs, node));
    QVERIFY(dm->FDQuery4->Locate(u"NMB4"_qs, aphorism));
}

std::array<qint64, 4> TestLargeKeys::place() const
{
    return {key(dm->FDQuery1, "NMB1"), key(dm->FDQuery2, "NMB2"), key(dm->FDQuery3, "NMB3"),
            key(dm->FDQuery4, "NMB4")};
}

// The catalogue editor's mark holds the four keys whole; the move files the
// aphorism under the marked node and the go-to-mark comes back to it.
void TestLargeKeys::markMoveAndGoToMark()
{
    TfmEditdb* e = fmEditdb;
    e->show();
    QVERIFY(QTest::qWaitForWindowExposed(e));
    goTo(cat.second, cat.love, cat.jealousy, cat.shakespeare);
    e->tbtnMark->click();
    QVERIFY2(world->dialogs.asked().isEmpty(), qPrintable(world->dialogs.texts().join(u'\n')));
    QCOMPARE(e->Mark(),
             (std::array<qint64, 4>{cat.second, cat.love, cat.jealousy, cat.shakespeare}));

    goTo(cat.first, cat.life, cat.death, cat.bacon);
    e->tbtnSend->click();
    QVERIFY2(world->dialogs.asked().isEmpty(), qPrintable(world->dialogs.texts().join(u'\n')));
    QCOMPARE(scalar(QStringLiteral("SELECT NMB3 FROM TB4 WHERE NMB4 = %1").arg(cat.bacon)),
             cat.jealousy);
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM TB4 WHERE NMB3 = %1").arg(cat.death)), 1);

    goTo(cat.first, cat.life, cat.general, cat.ivanov);
    e->tbtnGoto->click();
    QVERIFY2(world->dialogs.asked().isEmpty(), qPrintable(world->dialogs.texts().join(u'\n')));
    QCOMPARE(place(), (std::array<qint64, 4>{cat.second, cat.love, cat.jealousy, cat.shakespeare}));
}

// A new row at each level of the catalogue editor, and a new aphorism from
// the aphorism editor: stored at once, filed under the full key above it,
// with the next key SQLite gives.
void TestLargeKeys::addAtEveryLevel_data()
{
    QTest::addColumn<QString>("grid"); // empty: the aphorism editor's add
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("keyColumn");
    QTest::addColumn<QString>("linkColumn");
    QTest::addColumn<qint64>("link");
    QTest::addColumn<qint64>("newKey");
    QTest::newRow("section") << "DBGridEh1"
                             << "TB0"
                             << "NMB1" << QString() << qint64(0) << kSections + 2;
    QTest::newRow("subsection 1") << "DBGridEh2"
                                  << "TB1"
                                  << "NMB2"
                                  << "NMB1" << kSections + 1 << kSubsections + 2;
    QTest::newRow("subsection 2") << "DBGridEh3"
                                  << "TB2"
                                  << "NMB3"
                                  << "NMB2" << kSubsections + 1 << kNodes + 3;
    QTest::newRow("aphorism") << "DBGridEh4"
                              << "TB4"
                              << "NMB4"
                              << "NMB3" << kNodes + 2 << kAphorisms + 4;
    QTest::newRow("aphorism, from the aphorism editor") << QString() << "TB4"
                                                        << "NMB4"
                                                        << "NMB3" << kNodes + 2 << kAphorisms + 4;
}

void TestLargeKeys::addAtEveryLevel()
{
    QFETCH(QString, grid);
    QFETCH(QString, table);
    QFETCH(QString, keyColumn);
    QFETCH(QString, linkColumn);
    QFETCH(qint64, link);
    QFETCH(qint64, newKey);
    goTo(cat.second, cat.love, cat.jealousy, cat.shakespeare);
    data::QueryDataset* dataset = nullptr;
    if (grid.isEmpty()) {
        fmMain->tbtnEditAf->click();
        QVERIFY(QTest::qWaitForWindowExposed(fmEditAforizm));
        fmEditAforizm->tbtnAdd->click();
        dataset = dm->FDQuery4;
    } else {
        TfmEditdb* e = fmEditdb;
        e->show();
        QVERIFY(QTest::qWaitForWindowExposed(e));
        auto* g = e->findChild<controls::DbGrid*>(grid);
        g->setFocus();
        e->tbtnAd1->click();
        dataset = g->dataset();
    }
    QVERIFY2(world->dialogs.asked().isEmpty(), qPrintable(world->dialogs.texts().join(u'\n')));
    QCOMPARE(dataset->State(), data::DatasetState::Browse);
    QCOMPARE(dataset->FieldByName(keyColumn).AsLargeInt(), newKey);
    if (!linkColumn.isEmpty()) {
        QCOMPARE(dataset->FieldByName(linkColumn).AsLargeInt(), link);
        QCOMPARE(scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = %4")
                            .arg(linkColumn, table, keyColumn)
                            .arg(newKey)),
                 link);
    } else {
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = %3")
                            .arg(table, keyColumn)
                            .arg(newKey)),
                 1);
    }
}

// The search window's jump reads the hit's keys and finds them in the main
// window's lists.
void TestLargeKeys::jumpFromTheSearch()
{
    goTo(cat.first, cat.life, cat.general, cat.ivanov);
    TfmSeek* s = fmSeek;
    s->show();
    QVERIFY(QTest::qWaitForWindowExposed(s));
    s->edSQL->setText(u"SELECT * FROM TB4 WHERE AUTHOR = 'Вольтер'"_qs);
    s->tbtnQueryOk->click();
    QCOMPARE(dm->FDQuery5->RecordCount(), 1);
    s->tbbtGoToAforizm->click();
    QVERIFY2(world->dialogs.asked().isEmpty(), qPrintable(world->dialogs.texts().join(u'\n')));
    QCOMPARE(place(), (std::array<qint64, 4>{cat.first, cat.life, cat.death, cat.voltaire}));
    QCOMPARE(fmMain->DBGridEh4->currentRow(), 1);
}

QTEST_MAIN(TestLargeKeys)
#include "tst_largekeys.moc"
