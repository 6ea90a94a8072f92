// The search window on a real MAIN.DB, with the main window beside it: its
// controls, the run of built and typed statements, the commands of its
// toolbar, the down-arrow guard, edits of hits, and the jump to a hit's place
// in the catalogue. The desktop is answered by scripted fakes.
#include "data/dataset/StatementLimits.h"
#include "data/fData/fData.h"
#include "tests/support/ProgramWorld.h"
#include "ui/controls/DatasetTableModel.h"
#include "ui/controls/DbEdit.h"
#include "ui/controls/DbGrid.h"
#include "ui/controls/ToolBar.h"
#include "ui/fEdit/fEdit.h"
#include "ui/Seek/Seek.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using services::Button;
using services::MsgKind;

namespace {

const QString kBadQuery = QStringLiteral("Неверный запрос");

// The catalogue of these tests:
//   Альфа / А-один / А-узел:         three aphorisms (the main window starts here)
//   Бета / Б-второй / Б-узел-2:      40 aphorisms by "Автор 00" .. "Автор 39",
//                                    entered in a shuffled order; "Автор 17" is the target
//   Бета / Б-первый / Б-узел-1:      one aphorism
//   Гамма / Г (no subsection 2)
//   a level-3 node whose parent is missing, with one aphorism ("обрыв")
//   an aphorism without a node ("сирота")
struct Catalogue
{
    qint64 alpha = 0, beta = 0, betaSecond = 0, betaNode2 = 0, alphaNode = 0;
    qint64 target = 0, broken = 0, orphan = 0;
};

Catalogue fillCatalogue(const QString& db)
{
    using namespace testsupport;
    Catalogue c;
    c.alpha = addSection(db, u"Альфа"_qs);
    c.beta = addSection(db, u"Бета"_qs);
    const qint64 gamma = addSection(db, u"Гамма"_qs);
    const qint64 alphaOne = addSubsection(db, c.alpha, u"А-один"_qs);
    const qint64 betaFirst = addSubsection(db, c.beta, u"Б-первый"_qs);
    c.betaSecond = addSubsection(db, c.beta, u"Б-второй"_qs);
    addSubsection(db, gamma, u"Г"_qs);
    c.alphaNode = addNode(db, alphaOne, u"А-узел"_qs);
    const qint64 betaNode1 = addNode(db, betaFirst, u"Б-узел-1"_qs);
    c.betaNode2 = addNode(db, c.betaSecond, u"Б-узел-2"_qs);
    const qint64 hanging = addNode(db, 9999, u"висячий"_qs);

    addAforizm(db, c.alphaNode, u"Пушкин"_qs, u"любовь и жизнь"_qs, u"Стихи"_qs);
    addAforizm(db, c.alphaNode, u"Гёте"_qs, u"время лечит"_qs);
    addAforizm(db, c.alphaNode, u"Бэкон"_qs, u"знание - сила"_qs);
    addAforizm(db, betaNode1, u"Сенека"_qs, u"жизнь коротка"_qs);
    for (int i = 0; i < 40; ++i) {
        const int n = (i * 17 + 5) % 40; // entry order differs from the author order
        const QString text = n == 17 ? u"искомый афоризм"_qs : QStringLiteral("текст %1").arg(n);
        const qint64 key = addAforizm(
            db, c.betaNode2, QStringLiteral("Автор %1").arg(n, 2, 10, QLatin1Char('0')), text);
        if (n == 17)
            c.target = key;
    }
    c.broken = addAforizm(db, hanging, u"Никто"_qs, u"обрыв"_qs);
    c.orphan = addAforizm(db, QVariant(), u"Некто"_qs, u"сирота"_qs);
    return c;
}

qint64 currentKey(data::QueryDataset* ds, const char* column)
{
    return ds->FieldByName(QString::fromLatin1(column)).AsInteger();
}

} // namespace

class TestSeek : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void toolbar();
    void showingResetsAndListsWithoutReadingAll();
    void gridIsSound();

    void build();
    void typingLimits();
    void run_data();
    void run();
    void writingStatementsAreRefused_data();
    void writingStatementsAreRefused();
    void enterBuildsAndRuns();
    void escStopsEndlessStatements_data();
    void escStopsEndlessStatements();
    void escStopsWalksToTheEnd_data();
    void escStopsWalksToTheEnd();
    void escStopsALongLike();
    void closingStopsARunningStatement();
    void valuesTooBigAreTold_data();
    void valuesTooBigAreTold();
    void valueTooBigMetLaterIsTold_data();
    void valueTooBigMetLaterIsTold();
    void walksOverHitsWithoutAKeyKeepFewRows();
    void closedSearchLetsTheCollectionGo();
    void clearFieldsKeepsHits();
    void copy();
    void saveHitsToFile();
    void downArrow_data();
    void downArrow();
    void downArrowOnClosedHits();

    void editsOfHitsAreStored_data();
    void editsOfHitsAreStored();
    void failedStoreAsksBeforeDropping();
    void storeRefusedWhenTheHitChangedElsewhere();
    void aStoredHitIsEditedOnInTheMainWindow();

    void jump_data();
    void jump();
    void jumpFailures_data();
    void jumpFailures();
    void jumpWithoutKeyColumnStops_data();
    void jumpWithoutKeyColumnStops();
    void jumpStoresChangesPendingInTheEditors();

private:
    QList<testsupport::ScriptedDialogs::Asked> warnings() const;
    void runTyped(const QString& sql);
    void showSeek();
    void typeAtTheEndOfTheText(const QString& typed);
    QString writeEarlierExport();
    void exportAllHitsTo(const QString& path);
    void ctrlEndInTheHits();
    void runAStatementThatWorks();

    testsupport::TempCollection catalogue; // filled once, copied for each test
    Catalogue templateCat;
    std::unique_ptr<ProgramWorld> world;
    Catalogue cat;
    TfmMain* w = nullptr;
    TfmSeek* s = nullptr;
};

QList<testsupport::ScriptedDialogs::Asked> TestSeek::warnings() const
{
    QList<testsupport::ScriptedDialogs::Asked> out;
    for (const auto& a : world->dialogs.asked()) {
        if (a.text == kBadQuery) {
            [&] {
                QCOMPARE(a.kind, MsgKind::Warning);
                QCOMPARE(a.buttons, services::Buttons(Button::Ok));
            }();
            out << a;
        }
    }
    return out;
}

void TestSeek::runTyped(const QString& sql)
{
    s->edSQL->setText(sql);
    s->tbtnQueryOk->click();
}

void TestSeek::showSeek()
{
    s->show();
    QVERIFY(QTest::qWaitForWindowExposed(s));
}

// Types into the hit's text after what it holds, as a user adding to it.
void TestSeek::typeAtTheEndOfTheText(const QString& typed)
{
    s->dbmSummary->setFocus();
    s->dbmSummary->moveCursor(QTextCursor::End);
    QTest::keyClicks(s->dbmSummary, typed);
}

// What an export file held before a walk that must leave it as it was.
constexpr QByteArrayView kEarlierExport = "earlier export\r\n\r\n";

// Writes kEarlierExport to the file an export will be asked to append to.
QString TestSeek::writeEarlierExport()
{
    const QString path = world->dir() + u"/hits.txt"_qs;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(kEarlierExport.data(), kEarlierExport.size()) != kEarlierExport.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The search window's export of all its hits, appended to `path`.
void TestSeek::exportAllHitsTo(const QString& path)
{
    world->dialogs.queue(Button::Yes); // all hits
    world->saveDialog.queue(path);
    s->tbtnSaveToFile->click();
}

void TestSeek::ctrlEndInTheHits()
{
    s->dbgrSeekAll->view()->setFocus();
    QTest::keyClick(s->dbgrSeekAll->view(), Qt::Key_End, Qt::ControlModifier);
}

// After a failure or a stop, the window runs the next statement as ever.
void TestSeek::runAStatementThatWorks()
{
    runTyped(u"SELECT * FROM TB4 WHERE AUTHOR = 'Бэкон'"_qs);
    QCOMPARE(testsupport::shownColumn(s->dbgrSeekAll), QStringList({u"Бэкон"_qs}));
}

void TestSeek::initTestCase()
{
    templateCat = fillCatalogue(catalogue.path());
}

void TestSeek::init()
{
    world = std::make_unique<ProgramWorld>(catalogue);
    cat = templateCat;
    w = world->createProgram();
    s = fmSeek;
    QVERIFY2(world->dialogs.asked().isEmpty(), qPrintable(world->dialogs.asked().value(0).text));
}

void TestSeek::cleanup()
{
    world.reset();
    w = nullptr;
    s = nullptr;
}

// --- the window -------------------------------------------------------------

void TestSeek::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry"); // relative to the parent; empty size: fits the text
    QTest::newRow("ToolBar1") << u"ToolBar1"_qs << QRect(0, 0, 754, 28);
    QTest::newRow("Label4") << u"Label4"_qs << QRect(12, 39, 0, 0);
    QTest::newRow("Panel1") << u"Panel1"_qs << QRect(8, 55, 742, 112);
    QTest::newRow("bbtnSQL") << u"bbtnSQL"_qs << QRect(28, 80, 24, 24);
    QTest::newRow("bbtnQuery") << u"bbtnQuery"_qs << QRect(28, 123, 24, 24);
    QTest::newRow("Label8") << u"Label8"_qs << QRect(14, 173, 0, 0);
    QTest::newRow("dbgrSeekAll") << u"dbgrSeekAll"_qs << QRect(8, 186, 742, 213);
    QTest::newRow("Label11") << u"Label11"_qs << QRect(14, 407, 0, 0);
    QTest::newRow("dbmSummary") << u"dbmSummary"_qs << QRect(8, 420, 742, 94);
    QTest::newRow("Label13") << u"Label13"_qs << QRect(14, 522, 0, 0);
    QTest::newRow("Label1") << u"Label1"_qs << QRect(189, 522, 0, 0);
    QTest::newRow("DBMemo1") << u"DBMemo1"_qs << QRect(8, 535, 168, 24);
    QTest::newRow("DBMemo2") << u"DBMemo2"_qs << QRect(182, 535, 568, 24);
    QTest::newRow("Label2") << u"Label2"_qs << QRect(55, 11, 0, 0);
    QTest::newRow("Label5") << u"Label5"_qs << QRect(539, 11, 0, 0);
    QTest::newRow("edFirstLetter1") << u"edFirstLetter1"_qs << QRect(50, 25, 476, 23);
    QTest::newRow("edAuthor1") << u"edAuthor1"_qs << QRect(532, 25, 188, 23);
    QTest::newRow("Label3") << u"Label3"_qs << QRect(55, 54, 0, 0);
    QTest::newRow("edSQL") << u"edSQL"_qs << QRect(50, 68, 670, 23);
}

void TestSeek::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QWidget* control = s->findChild<QWidget*>(name);
    QVERIFY(control);
    if (geometry.size().isEmpty()) {
        QCOMPARE(control->pos(), geometry.topLeft());
        QCOMPARE(control->size(), control->sizeHint());
    } else {
        QCOMPARE(control->geometry(), geometry);
    }
}

void TestSeek::toolbar()
{
    showSeek();
    QCOMPARE(s->windowTitle(), u"Поиск"_qs);
    QCOMPARE(s->size(), QSize(754, 572));
    QVERIFY(!(s->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(s->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(s->palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
    QCOMPARE(s->Label2->toolTip(), u"+(AND), -(OR), _(буква)"_qs);
    QCOMPARE(s->Label4->text(), u"Условия запроса"_qs);
    QCOMPARE(s->Label8->text(), u"Найденные записи"_qs);
    QCOMPARE(s->Label2->text(), u"Название (слово, строка, слово+слово)"_qs);
    QVERIFY(s->Label3->font().bold());

    // Left to right, with the separators between.
    const QList<QWidget*> expected = {
        s->tbtnQuery,      s->tbtnQueryOk, s->ToolButton2,     s->tbtnClearField, s->tbtnCopyTuBuf,
        s->tbtnSaveToFile, s->ToolButton1, s->tbbtGoToAforizm, s->ToolButton3,    s->tbtnExit};
    for (int i = 1; i < expected.size(); ++i)
        QVERIFY(expected[i - 1]->x() < expected[i]->x());
    const std::pair<QToolButton*, QString> hints[] = {
        {s->tbtnQuery, u"Создание запроса"_qs},
        {s->tbtnQueryOk, u"Поиск по запросу"_qs},
        {s->tbtnClearField, u"Очистка полей"_qs},
        {s->tbtnCopyTuBuf, u"Копировать афоризм в буффер"_qs},
        {s->tbtnSaveToFile, u"Сохранить афоризмы в файле"_qs},
        {s->tbbtGoToAforizm, u"Переход к афоризму"_qs},
        {s->tbtnExit, u"Выход "_qs},
    };
    for (const auto& [button, hint] : hints) {
        QCOMPARE(button->toolTip(), hint);
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QCOMPARE(button->size(), QSize(25, 24));
    }
    QCOMPARE(s->ToolButton2->width(), 8);

    QCOMPARE(s->dbgrSeekAll->columns().size(), 2);
    QCOMPARE(s->dbgrSeekAll->columns()[0].field, u"AUTHOR"_qs);
    QCOMPARE(s->dbgrSeekAll->columns()[0].title, u"Автор"_qs);
    QCOMPARE(s->dbgrSeekAll->columns()[0].width, 123);
    QCOMPARE(s->dbgrSeekAll->columns()[1].field, u"AFORIZM"_qs);
    QCOMPARE(s->dbgrSeekAll->columns()[1].width, 597);
    QVERIFY(!s->dbgrSeekAll->isReadOnly());
    QCOMPARE(s->dbmSummary->dataField(), u"AFORIZM"_qs);
    QCOMPARE(s->DBMemo1->dataField(), u"AUTHOR"_qs);
    QCOMPARE(s->DBMemo2->dataField(), u"SOURCE"_qs);
}

// Every showing: empty condition fields, the statement of the whole
// collection, the hits on their first row; the collection is not read whole.
void TestSeek::showingResetsAndListsWithoutReadingAll()
{
    testsupport::exec(world->db(),
                      "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < "
                      "2000) INSERT INTO TB4 (NMB3, AUTHOR, AFORIZM) SELECT 1, 'a', 'b' FROM c");
    showSeek();
    QCOMPARE(s->focusWidget(), s->edFirstLetter1);
    s->edFirstLetter1->setText(u"жизнь"_qs);
    s->edAuthor1->setText(u"Сенека"_qs);
    s->tbtnQuery->click();
    s->tbtnQueryOk->click();
    QCOMPARE(DataModule1->FDQuery5->RecordCount(), 1);
    s->tbtnExit->click();
    QVERIFY(!s->isVisible());

    showSeek();
    QCOMPARE(s->edFirstLetter1->text(), QString());
    QCOMPARE(s->edAuthor1->text(), QString());
    QCOMPARE(s->edSQL->text(), u"SELECT * FROM TB4"_qs);
    data::QueryDataset* hits = DataModule1->FDQuery5;
    QVERIFY(hits->Active());
    QCOMPARE(hits->RecNo(), 0);
    QVERIFY(hits->CanFetchMore());
    QVERIFY2(hits->RecordCount() < 500, qPrintable(QString::number(hits->RecordCount())));
    QCOMPARE(s->dbgrSeekAll->currentRow(), 0);
    QCOMPARE(s->dbmSummary->text(), hits->FieldByName(u"AFORIZM"_qs).AsString());
    QVERIFY(world->dialogs.asked().isEmpty());
}

void TestSeek::gridIsSound()
{
    showSeek();
    QAbstractItemModelTester tester(s->dbgrSeekAll->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    runTyped(TfmSeek::QueryText(u"текст"_qs, QString()));
    runTyped(u"no statement"_qs);
    runTyped(u"SELECT * FROM TB4"_qs);
    DataModule1->FDQuery5->Last();
}

// --- build and run ----------------------------------------------------------

// Both build buttons replace whatever the statement field held and run
// nothing.
void TestSeek::build()
{
    showSeek();
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(s->tbtnQuery), static_cast<QAbstractButton*>(s->bbtnSQL)}) {
        s->edSQL->setText(u"typed by the user"_qs);
        s->edFirstLetter1->setText(u"Любовь+Жизнь"_qs);
        s->edAuthor1->setText(u"Пушкин"_qs);
        button->click();
        QCOMPARE(s->edSQL->text(), u"SELECT * FROM TB4 WHERE  (AUTHOR like '%Пушкин%') and "
                                   "(AFORIZM like '%любовь %' AND AFORIZM like '% жизнь%')"_qs);
        QCOMPARE(DataModule1->FDQuery5->SQL(), u"SELECT * FROM TB4"_qs);
    }
    s->bbtnQuery->click();
    QCOMPARE(DataModule1->FDQuery5->RecordCount(), 1);
    QCOMPARE(s->dbmSummary->text(), u"любовь и жизнь"_qs);
}

// Typing and pasting stop at the limit; the builder's statement is stored
// and run whole, and may be shortened by typing.
void TestSeek::typingLimits()
{
    showSeek();
    const std::pair<controls::TypingLimitEdit*, int> fields[] = {{s->edSQL, 200},
                                                                 {s->edFirstLetter1, 240}};
    for (const auto& [field, limit] : fields) {
        field->clear();
        field->setFocus();
        QTest::keyClicks(field, QString(limit + 10, QLatin1Char('a')));
        QCOMPARE(field->text().size(), limit);
        field->setText(u"ab"_qs);
        field->setCursorPosition(1);
        QGuiApplication::clipboard()->setText(QString(limit, QLatin1Char('x')));
        field->paste();
        QCOMPARE(field->text(), u"a"_qs + QString(limit - 2, QLatin1Char('x')) + u"b"_qs);
    }

    // The selection of the two fields outlives the focus.
    s->edSQL->setText(u"SELECT * FROM TB4"_qs);
    s->edSQL->setFocus();
    s->edSQL->setSelection(9, 4);
    s->edAuthor1->setFocus();
    QVERIFY(!s->edSQL->hasFocus());
    QCOMPARE(s->edSQL->selectedText(), u"FROM"_qs);

    const QString longWord(230, QChar(0x0436)); // ж
    s->edFirstLetter1->setText(longWord);
    s->tbtnQuery->click();
    const QString statement = TfmSeek::QueryText(longWord, QString());
    QCOMPARE(s->edSQL->text(), statement);
    QVERIFY(statement.size() > 200);
    s->tbtnQueryOk->click();
    QCOMPARE(DataModule1->FDQuery5->SQL(), statement);
    QVERIFY(DataModule1->FDQuery5->Active());
    QVERIFY(warnings().isEmpty());

    s->edSQL->setFocus();
    s->edSQL->end(false);
    // Over the limit the user may shorten the statement but type nothing in.
    QTest::keyClick(s->edSQL, Qt::Key_Backspace);
    QCOMPARE(s->edSQL->text(), statement.chopped(1));
    QTest::keyClick(s->edSQL, Qt::Key_A);
    QCOMPARE(s->edSQL->text(), statement.chopped(1));
    s->edSQL->setSelection(0, int(statement.size()));
    QTest::keyClicks(s->edSQL, u"SELECT 1"_qs);
    QCOMPARE(s->edSQL->text(), u"SELECT 1"_qs);
    QTest::keyClicks(s->edSQL, QString(300, QLatin1Char(' ')));
    QCOMPARE(s->edSQL->text().size(), 200);
    s->edSQL->setText(statement);
    s->tbtnClearField->click();
    QTest::keyClicks(s->edSQL, QString(300, QLatin1Char(' ')));
    QCOMPARE(s->edSQL->text().size(), 200);
}

void TestSeek::run_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("hits"); // with all rows fetched; -1: left as they were
    QTest::addColumn<QString>("firstAuthor");

    QTest::newRow("empty") << "" << true << -1 << "";
    QTest::newRow("blanks, tabs, line breaks") << " \t\r\n " << true << -1 << "";
    QTest::newRow("syntax error") << "SELEC * FROM TB4" << true << 0 << "";
    QTest::newRow("no such table") << "SELECT * FROM TB9" << true << 0 << "";
    QTest::newRow("apostrophe in the words")
        << TfmSeek::QueryText(u"д'А"_qs, QString()) << false << 0 << "";
    QTest::newRow("words in capitals find lower-case text")
        << TfmSeek::QueryText(u"ЖИЗНЬ"_qs, QString()) << false << 2 << "Пушкин";
    QTest::newRow("author in lower case")
        << TfmSeek::QueryText(QString(), u"пушкин"_qs) << false << 1 << "Пушкин";
    QTest::newRow("ordered by author, as typed")
        << "SELECT * FROM TB4 ORDER BY AUTHOR" << false << 46 << "Автор 00";
    QTest::newRow("blanks around are kept") << "\t SELECT * FROM TB4 WHERE AUTHOR = 'Гёте' \n"
                                            << false << 1 << "Гёте";
    QTest::newRow("another table") << "SELECT * FROM TB0 ORDER BY GROUP1 DESC" << false << 3 << "";
}

// A blank statement leaves the hits as they were; a refused one leaves them
// closed and the controls empty; any other runs exactly as typed.
void TestSeek::run()
{
    QFETCH(QString, sql);
    QFETCH(bool, refused);
    QFETCH(int, hits);
    QFETCH(QString, firstAuthor);

    showSeek();
    data::QueryDataset* ds = DataModule1->FDQuery5;
    ds->Next();
    const int rowBefore = ds->RecNo();
    runTyped(sql);
    QCOMPARE(warnings().size(), refused ? 1 : 0);
    QCOMPARE(world->dialogs.asked().size(), refused ? 1 : 0);
    if (hits < 0) {
        QVERIFY(ds->Active());
        QCOMPARE(ds->RecNo(), rowBefore);
        QCOMPARE(ds->SQL(), u"SELECT * FROM TB4"_qs);
        return;
    }
    if (refused) {
        QVERIFY(!ds->Active());
        QCOMPARE(s->dbgrSeekAll->model()->rowCount(), 0);
        QCOMPARE(s->dbmSummary->text(), QString());
        QCOMPARE(s->DBMemo1->text(), QString());
        QCOMPARE(s->DBMemo2->text(), QString());
        return;
    }
    QCOMPARE(ds->SQL(), sql);
    QCOMPARE(ds->RecNo(), hits == 0 ? -1 : 0);
    QCOMPARE(s->DBMemo1->text(), firstAuthor);
    ds->Last();
    QCOMPARE(ds->RecordCount(), hits);
}

void TestSeek::writingStatementsAreRefused_data()
{
    QTest::addColumn<QString>("sql");
    for (const char* sql : {"DELETE FROM TB4", "begin", "ATTACH 'x.db' AS x",
                            "PRAGMA user_version=1", "/* c */ UPDATE TB4 SET AUTHOR=1",
                            "VACUUM INTO 'y.db'", "  pragma LOCKING_MODE = exclusive"})
        QTest::newRow(sql) << QString::fromUtf8(sql);
}

// Each is refused like a broken statement: one warning, the file byte for
// byte as it was, no file made, and a later post from the main window is in
// the file at once.
void TestSeek::writingStatementsAreRefused()
{
    QFETCH(QString, sql);
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(world->dir());
    const auto restore = qScopeGuard([&] { QDir::setCurrent(oldCwd); });

    showSeek();
    const QByteArray before = testsupport::fileHash(world->db());
    const QStringList files = QDir(world->dir()).entryList(QDir::Files);
    runTyped(sql);
    QCOMPARE(warnings().size(), 1);
    QVERIFY(!DataModule1->FDQuery5->Active());
    QCOMPARE(testsupport::fileHash(world->db()), before);
    QCOMPARE(QDir(world->dir()).entryList(QDir::Files), files);
    s->tbtnExit->click();

    data::QueryDataset* aforizms = DataModule1->FDQuery4;
    aforizms->Edit();
    aforizms->FieldByName(u"SOURCE"_qs).SetAsString(u"после запроса"_qs);
    aforizms->Post();
    QCOMPARE(testsupport::scalar(world->db(), "SELECT count(*) FROM TB4 WHERE SOURCE = "
                                              "'после запроса'"),
             QVariant(qint64(1)));
    // Nobody holds the file: another program can write it.
    testsupport::exec(world->db(), "UPDATE TB0 SET GROUP1 = GROUP1");
}

// Enter in the words or the author field builds the statement and runs it;
// Enter in the statement field runs what it holds.
void TestSeek::enterBuildsAndRuns()
{
    showSeek();
    data::QueryDataset* ds = DataModule1->FDQuery5;
    s->edFirstLetter1->setText(u"ЖИЗНЬ"_qs);
    QTest::keyClick(s->edFirstLetter1, Qt::Key_Return);
    QCOMPARE(s->edSQL->text(), TfmSeek::QueryText(u"ЖИЗНЬ"_qs, QString()));
    QCOMPARE(ds->SQL(), s->edSQL->text());
    QCOMPARE(testsupport::shownColumn(s->dbgrSeekAll), QStringList({u"Пушкин"_qs, u"Сенека"_qs}));

    s->edFirstLetter1->clear();
    s->edAuthor1->setText(u"гёте"_qs);
    QTest::keyClick(s->edAuthor1, Qt::Key_Enter);
    QCOMPARE(ds->SQL(), TfmSeek::QueryText(QString(), u"гёте"_qs));
    QCOMPARE(testsupport::shownColumn(s->dbgrSeekAll), QStringList({u"Гёте"_qs}));

    s->edSQL->setText(u"SELECT * FROM TB4 WHERE AUTHOR = 'Бэкон'"_qs);
    QTest::keyClick(s->edSQL, Qt::Key_Return);
    QCOMPARE(s->edSQL->text(), u"SELECT * FROM TB4 WHERE AUTHOR = 'Бэкон'"_qs);
    QCOMPARE(testsupport::shownColumn(s->dbgrSeekAll), QStringList({u"Бэкон"_qs}));
    QVERIFY(world->dialogs.asked().isEmpty());
}

namespace {

const QString kStopped = QStringLiteral("Выполнение запроса остановлено.");

// Presses Esc in the window `ms` milliseconds of event-loop time from now,
// as the user would while a statement runs, and starts `sinceEsc` then.
void escAfter(QWidget* target, int ms, QElapsedTimer& sinceEsc)
{
    QTimer::singleShot(ms, [target, &sinceEsc] {
        sinceEsc.start();
        QCoreApplication::postEvent(
            target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
}

// Only "it did not hang": how soon a statement stops is measured by
// bench_seek, not asserted here.
constexpr qint64 kHangMs = 30000;

// The window of rows the hits keep in the tests below, and the most it then
// holds in memory (between four and five quarters of it, and the current row).
constexpr int kHitsWindow = 64;
constexpr int kMostHitsInMemory = kHitsWindow * 5 / 4 + 1;

} // namespace

void TestSeek::escStopsEndlessStatements_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("aggregate over an endless table")
        << "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";
    QTest::newRow("cross join") << "SELECT count(*) FROM TB4 a, TB4 b, TB4 c, TB4 d, TB4 e, TB4 f";
    QTest::newRow("ordered endless rows")
        << "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) "
           "SELECT x AS AUTHOR FROM c ORDER BY -x";
}

// A statement that would run for ever stops within half a second of Esc,
// with its own message; the file is untouched, and the window and the main
// window go on working.
void TestSeek::escStopsEndlessStatements()
{
    QFETCH(QString, sql);
    showSeek();
    const QByteArray before = testsupport::fileHash(world->db());
    QElapsedTimer sinceEsc;
    escAfter(s->edSQL, 150, sinceEsc);
    runTyped(sql);
    // Stopped by Esc, not ended otherwise: the window says so.
    QVERIFY(sinceEsc.isValid());
    QVERIFY2(sinceEsc.elapsed() < kHangMs, qPrintable(QString::number(sinceEsc.elapsed())));
    QCOMPARE(world->dialogs.asked().size(), 1);
    QCOMPARE(world->dialogs.asked().at(0).text, kStopped);
    QCOMPARE(world->dialogs.asked().at(0).kind, MsgKind::Information);
    QCOMPARE(testsupport::fileHash(world->db()), before);
    QVERIFY(s->isVisible());

    // The next statement runs in full; then the main window posts.
    runTyped(u"SELECT * FROM TB4 WHERE AUTHOR = 'Гёте'"_qs);
    QCOMPARE(testsupport::shownColumn(s->dbgrSeekAll), QStringList({u"Гёте"_qs}));
    s->tbtnExit->click();
    QVERIFY(!s->isVisible());
    data::QueryDataset* aforizms = DataModule1->FDQuery4;
    aforizms->Next();
    aforizms->Edit();
    aforizms->FieldByName(u"SOURCE"_qs).SetAsString(u"после остановки"_qs);
    aforizms->Post();
    QCOMPARE(testsupport::scalar(world->db(), "SELECT count(*) FROM TB4 WHERE SOURCE = "
                                              "'после остановки'"),
             QVariant(qint64(1)));
    QCOMPARE(world->dialogs.asked().size(), 1);
}

// One call of the search's LIKE over a long text stops on Esc as well: the
// LIKE asks as it reads, since SQLite's own callback does not come while a
// function runs (nor at all in a statement of so few steps). The Esc waits
// before the run and every chance to ask is taken, so the first question,
// which only the LIKE asks, stops it.
void TestSeek::escStopsALongLike()
{
    showSeek();
    data::StatementWatch::SetPollIntervalForTesting(0);
    const auto interval = qScopeGuard([] {
        data::StatementWatch::SetPollIntervalForTesting(data::StatementWatch::kPollIntervalMs);
    });
    const QByteArray before = testsupport::fileHash(world->db());
    QCoreApplication::postEvent(s->edSQL,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    runTyped(u"SELECT (printf('%.*c', 2000000, 'a') LIKE '%' || printf('%.*c', 40000, 'a') || "
             "'b') AS AUTHOR"_qs);
    QCOMPARE(world->dialogs.texts(), QStringList{kStopped});
    QVERIFY(s->isVisible());
    QCOMPARE(testsupport::fileHash(world->db()), before);
    runAStatementThatWorks();
}

void TestSeek::escStopsWalksToTheEnd_data()
{
    QTest::addColumn<bool>("exportAll");
    QTest::newRow("Ctrl+End in the grid") << false;
    QTest::newRow("export of all hits") << true;
}

// A walk to the end of rows without end (the grid's Ctrl+End, the export of
// all hits) stops on Esc too, with the window's own message; the rows read
// until then stay listed, only a window of them in memory, and the export
// file keeps what it held before.
void TestSeek::escStopsWalksToTheEnd()
{
    QFETCH(bool, exportAll);
    showSeek();
    data::QueryDataset* ds = DataModule1->FDQuery5;
    ds->SetRowWindow(kHitsWindow);
    const QByteArray before = testsupport::fileHash(world->db());
    const QString exportPath = writeEarlierExport();
    runTyped(u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) "
             "SELECT x AS AUTHOR, 'текст ' || x AS AFORIZM FROM c"_qs);
    QVERIFY(world->dialogs.asked().isEmpty());
    QVERIFY(ds->Active());
    QElapsedTimer sinceEsc;
    escAfter(s->dbgrSeekAll->view(), 150, sinceEsc);
    if (exportAll) {
        exportAllHitsTo(exportPath);
    } else {
        ctrlEndInTheHits();
    }
    QVERIFY(sinceEsc.isValid());
    QVERIFY2(sinceEsc.elapsed() < kHangMs, qPrintable(QString::number(sinceEsc.elapsed())));
    const auto& asked = world->dialogs.asked();
    QCOMPARE(asked.size(), exportAll ? 2 : 1); // the export asks "all?" first
    QCOMPARE(asked.last().text, kStopped);
    QCOMPARE(asked.last().kind, MsgKind::Information);
    QVERIFY(s->isVisible());
    QCOMPARE(testsupport::fileHash(world->db()), before);

    // What was read before the stop is still listed, and the export wrote
    // nothing and opened nothing.
    QVERIFY(ds->Active());
    QVERIFY2(ds->RecordCount() > 100, qPrintable(QString::number(ds->RecordCount())));
    QVERIFY2(ds->RowsInMemory() <= kMostHitsInMemory,
             qPrintable(QString::number(ds->RowsInMemory())));
    QCOMPARE(s->dbgrSeekAll->model()->index(0, 0).data().toString(), u"1"_qs);
    const int last = ds->RecordCount() - 1;
    QCOMPARE(s->dbgrSeekAll->model()->index(last, 1).data().toString(),
             QStringLiteral("текст %1").arg(last + 1));
    QFile f(exportPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), kEarlierExport.toByteArray());
    QVERIFY(world->opener.opened().isEmpty());

    runAStatementThatWorks();
    QCOMPARE(world->dialogs.asked().size(), exportAll ? 2 : 1);
}

void TestSeek::valuesTooBigAreTold_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("printf of 10^9 characters")
        << "SELECT printf('%.*c', 1000000000, 'x') AS AFORIZM";
    QTest::newRow("format with a width of 10^9") << "SELECT format('%1000000000d', 1) AS AFORIZM";
    QTest::newRow("zeroblob") << "SELECT zeroblob(1000000000) AS AFORIZM";
}

// A statement whose value would outgrow what one text may hold is refused
// with a message that says so (not "Неверный запрос": its text is right),
// never run to a silently emptied result; the window goes on working.
void TestSeek::valuesTooBigAreTold()
{
    QFETCH(QString, sql);
    showSeek();
    const QByteArray before = testsupport::fileHash(world->db());
    runTyped(sql);
    QCOMPARE(world->dialogs.texts(),
             QStringList({u"Запрос не выполнен: текст или запрос слишком велик."_qs}));
    QCOMPARE(world->dialogs.asked().at(0).kind, MsgKind::Warning);
    QCOMPARE(testsupport::fileHash(world->db()), before);
    runAStatementThatWorks();
}

void TestSeek::valueTooBigMetLaterIsTold_data()
{
    QTest::addColumn<QString>("reach");
    QTest::newRow("grid scrolled to it") << "scroll";
    QTest::newRow("Ctrl+End") << "end";
    QTest::newRow("export of all hits") << "export";
}

// A value too big to hold that the statement meets only at a later row is
// told in the window's words whichever way the row is reached, never as a
// bare failure of the list; the hits before it stay listed, and the export
// takes back what it wrote.
void TestSeek::valueTooBigMetLaterIsTold()
{
    QFETCH(QString, reach);
    showSeek();
    const QString exportPath = writeEarlierExport();
    runTyped(u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 300) "
             "SELECT x AS AUTHOR, CASE WHEN x = 250 THEN printf('%.*c', 1000000000, 'x') "
             "ELSE 'текст ' || x END AS AFORIZM FROM c"_qs);
    QVERIFY(world->dialogs.asked().isEmpty());
    data::QueryDataset* hits = DataModule1->FDQuery5;
    QVERIFY(hits->RecordCount() < 250);
    if (reach == u"scroll"_qs) {
        QAbstractItemModel* model = s->dbgrSeekAll->model();
        for (int i = 0; i < 100 && model->canFetchMore({}); ++i)
            model->fetchMore({});
    } else if (reach == u"end"_qs) {
        ctrlEndInTheHits();
    } else {
        exportAllHitsTo(exportPath);
    }
    const QString told = u"Запрос не выполнен: текст или запрос слишком велик."_qs;
    QStringList expected = {told};
    if (reach == u"export"_qs)
        expected.prepend(world->dialogs.texts().value(0));
    QCOMPARE(world->dialogs.texts(), expected);
    QCOMPARE(world->dialogs.asked().last().kind, MsgKind::Warning);
    QCOMPARE(hits->RecordCount(), 249);
    QCOMPARE(hits->CanFetchMore(), false);
    QFile f(exportPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), kEarlierExport.toByteArray());
    QVERIFY(world->opener.opened().isEmpty());

    runAStatementThatWorks();
}

// Hits of a statement without a key column (no row can be read again by a
// key) keep the contents of a window of rows only, however far the user goes:
// to the end and back, and through an export of every hit, which writes
// every row in its order.
void TestSeek::walksOverHitsWithoutAKeyKeepFewRows()
{
    showSeek();
    data::QueryDataset* hits = DataModule1->FDQuery5;
    hits->SetRowWindow(kHitsWindow);
    constexpr int kRows = 3000;
    runTyped(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE "
                            "x < %1) SELECT x AS AUTHOR, 'текст ' || x AS AFORIZM FROM c")
                 .arg(kRows));
    QVERIFY(world->dialogs.asked().isEmpty());
    QAbstractItemModel* model = s->dbgrSeekAll->model();
    const auto inMemory = [hits] { return QString::number(hits->RowsInMemory()); };

    ctrlEndInTheHits();
    QCOMPARE(hits->RecordCount(), kRows);
    QCOMPARE(hits->RecNo(), kRows - 1);
    QCOMPARE(s->dbmSummary->text(), QStringLiteral("текст %1").arg(kRows));
    QVERIFY2(hits->RowsInMemory() <= kMostHitsInMemory, qPrintable(inMemory()));

    QTest::keyClick(s->dbgrSeekAll->view(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(hits->RecNo(), 0);
    QCOMPARE(s->dbmSummary->text(), u"текст 1"_qs);
    for (const int row : {1500, 17, kRows - 2, 640}) {
        QCOMPARE(model->index(row, 0).data().toString(), QString::number(row + 1));
        QCOMPARE(model->index(row, 1).data().toString(), QStringLiteral("текст %1").arg(row + 1));
    }
    QVERIFY2(hits->RowsInMemory() <= kMostHitsInMemory, qPrintable(inMemory()));

    const QString path = world->dir() + u"/hits.txt"_qs;
    exportAllHitsTo(path);
    QCOMPARE(world->dialogs.asked().size(), 1); // only the question
    QVERIFY2(hits->RowsInMemory() <= kMostHitsInMemory, qPrintable(inMemory()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QStringDecoder("windows-1251").decode(f.readAll());
    const QStringList records = text.split(u"\r\n\r\n"_qs);
    QCOMPARE(records.size(), kRows + 1); // the file ends with an empty line
    for (int row = 0; row < kRows; ++row) {
        if (records.at(row) != QStringLiteral("%1\r\nтекст %1").arg(row + 1))
            QFAIL(qPrintable(QStringLiteral("record %1: %2").arg(row).arg(records.at(row))));
    }
    QVERIFY(records.last().isEmpty());
}

// Closing the window while a statement runs stops it, and the window closes
// without a message.
void TestSeek::closingStopsARunningStatement()
{
    showSeek();
    QTimer::singleShot(150, s, [this] { QCoreApplication::postEvent(s, new QCloseEvent); });
    runTyped(u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) "
             "SELECT count(*) FROM c"_qs);
    QTRY_VERIFY(!s->isVisible());
    QVERIFY(world->dialogs.asked().isEmpty());
}

// A half-read result of the search (here one without end and without a key
// to resume by) holds the file while the window is shown; closed, it lets
// another program write at once, and keeps the hits it showed.
void TestSeek::closedSearchLetsTheCollectionGo()
{
    showSeek();
    runTyped(u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) "
             "SELECT x AS AUTHOR, GROUP1 FROM c CROSS JOIN TB0"_qs);
    data::QueryDataset* ds = DataModule1->FDQuery5;
    QVERIFY(ds->Active());
    const int held = ds->RecordCount();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             testsupport::exec(world->db(), "UPDATE TB0 SET GROUP1 = GROUP1"));
    s->tbtnExit->click();
    QVERIFY(!s->isVisible());
    QVERIFY(ds->Active());
    QCOMPARE(ds->RecordCount(), held);
    QVERIFY(!ds->CanFetchMore());
    testsupport::exec(world->db(), "UPDATE TB0 SET GROUP1 = 'другая программа' WHERE NMB1 = 1");
    QCOMPARE(testsupport::scalar(world->db(), "SELECT GROUP1 FROM TB0 WHERE NMB1 = 1"),
             QVariant(u"другая программа"_qs));
}

void TestSeek::clearFieldsKeepsHits()
{
    showSeek();
    s->edFirstLetter1->setText(u"жизнь"_qs);
    s->tbtnQuery->click();
    s->tbtnQueryOk->click();
    const int rows = s->dbgrSeekAll->model()->rowCount();
    s->edAuthor1->setText(u"x"_qs);
    s->tbtnClearField->click();
    QCOMPARE(s->edFirstLetter1->text(), QString());
    QCOMPARE(s->edAuthor1->text(), QString());
    QCOMPARE(s->edSQL->text(), QString());
    QCOMPARE(s->dbgrSeekAll->model()->rowCount(), rows);
    QVERIFY(DataModule1->FDQuery5->Active());
}

// The text alone, as the control shows it (typing not yet stored included);
// with no hit, an empty text.
void TestSeek::copy()
{
    showSeek();
    runTyped(u"SELECT * FROM TB4 WHERE AUTHOR = 'Пушкин'"_qs);
    world->clipboard.SetText(u"old"_qs);
    s->tbtnCopyTuBuf->click();
    QCOMPARE(world->clipboard.Text(), u"любовь и жизнь"_qs);

    typeAtTheEndOfTheText(u"!"_qs);
    s->tbtnCopyTuBuf->click();
    QCOMPARE(world->clipboard.Text(), u"любовь и жизнь!"_qs);
    DataModule1->FDQuery5->Cancel();

    runTyped(u"SELECT * FROM TB4 WHERE 0"_qs);
    s->tbtnCopyTuBuf->click();
    QCOMPARE(world->clipboard.Text(), QString());
}

// The hits, not the main window's node, go to the file.
void TestSeek::saveHitsToFile()
{
    showSeek();
    runTyped(TfmSeek::QueryText(u"жизнь"_qs, QString()));
    const QString path = world->dir() + u"/hits.txt"_qs;
    exportAllHitsTo(path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QStringDecoder("windows-1251").decode(f.readAll());
    QCOMPARE(text, u"Пушкин\r\nлюбовь и жизнь\r\n\r\nСенека\r\nжизнь коротка\r\n\r\n"_qs);
    QCOMPARE(world->dialogs.asked().size(), 1);
}

void TestSeek::downArrow_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("extraRows");
    const QString node = u"SELECT * FROM TB4 WHERE NMB3 = 1"_qs;
    QTest::newRow("last row: nothing happens") << node << 2 << 2 << 0;
    QTest::newRow("row before the last") << node << 1 << 2 << 0;
    QTest::newRow("first row") << node << 0 << 1 << 0;
    QTest::newRow("empty grid") << "SELECT * FROM TB4 WHERE 0" << -1 << -1 << 0;
    QTest::newRow("last fetched row of a long list") << "SELECT * FROM TB4" << 63 << 64 << 500;
}

// Down on the last row neither moves nor appends a row; elsewhere it moves
// one row down as usual.
void TestSeek::downArrow()
{
    QFETCH(QString, sql);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, extraRows);
    if (extraRows > 0)
        testsupport::exec(
            world->db(),
            QStringLiteral("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                           "FROM c WHERE i < %1) INSERT INTO TB4 (NMB3, AUTHOR) SELECT "
                           "NULL, 'x' FROM c")
                .arg(extraRows));
    showSeek();
    runTyped(sql);
    data::QueryDataset* ds = DataModule1->FDQuery5;
    if (from >= 0)
        ds->MoveTo(from);
    const int count = ds->RecordCount();
    QSignalSpy moves(ds, &data::QueryDataset::currentChanged);
    s->dbgrSeekAll->view()->setFocus();
    QTest::keyClick(s->dbgrSeekAll->view(), Qt::Key_Down);
    QCOMPARE(ds->RecNo(), to);
    QCOMPARE(ds->State(), data::DatasetState::Browse);
    QVERIFY(ds->RecordCount() >= count);
    QCOMPARE(s->dbgrSeekAll->currentRow(), to);
    QCOMPARE(moves.count(), from == to ? 0 : 1); // the probe is not seen
    QVERIFY(!ds->ControlsDisabled());
    QVERIFY(world->dialogs.asked().isEmpty());
}

void TestSeek::downArrowOnClosedHits()
{
    showSeek();
    runTyped(u"broken"_qs);
    world->dialogs.clear();
    QTest::keyClick(s->dbgrSeekAll->view(), Qt::Key_Down);
    QCOMPARE(world->dialogs.asked().size(), 1);
    QCOMPARE(world->dialogs.asked()[0].kind, MsgKind::Error);
    QVERIFY(world->dialogs.asked()[0].text.startsWith(u"FDQuery5: "_qs));
    QVERIFY(!DataModule1->FDQuery5->ControlsDisabled());
    runTyped(u"SELECT * FROM TB4 WHERE AUTHOR = 'Гёте'"_qs);
    QCOMPARE(s->DBMemo1->text(), u"Гёте"_qs);
}

// --- edits of hits ----------------------------------------------------------

void TestSeek::editsOfHitsAreStored_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("window closed") << "close";
    QTest::newRow("another run") << "run";
    QTest::newRow("jump") << "jump";
    QTest::newRow("grid cell, then a move") << "grid";
}

// Typed into the text control (or a cell) and not yet stored: whatever ends
// the visit stores it.
void TestSeek::editsOfHitsAreStored()
{
    QFETCH(QString, how);
    showSeek();
    runTyped(u"SELECT * FROM TB4 WHERE AUTHOR IN ('Гёте', 'Бэкон') ORDER BY AUTHOR"_qs);
    const qint64 key = currentKey(DataModule1->FDQuery5, "NMB4");
    if (how == u"grid"_qs) {
        QAbstractItemModel* model = s->dbgrSeekAll->model();
        QVERIFY(model->setData(model->index(0, 1), u"знание - сила!"_qs));
        DataModule1->FDQuery5->Next();
    } else {
        typeAtTheEndOfTheText(u"!"_qs);
        QCOMPARE(DataModule1->FDQuery5->State(), data::DatasetState::Edit);
        if (how == u"close"_qs)
            s->close();
        else if (how == u"run"_qs)
            runTyped(u"SELECT * FROM TB0"_qs);
        else
            s->tbbtGoToAforizm->click();
    }
    QVERIFY(world->dialogs.asked().isEmpty());
    QCOMPARE(testsupport::scalar(
                 world->db(), QStringLiteral("SELECT AFORIZM FROM TB4 WHERE NMB4 = %1").arg(key)),
             QVariant(u"знание - сила!"_qs));
    if (how == u"jump"_qs) {
        QVERIFY(!s->isVisible());
        QCOMPARE(currentKey(DataModule1->FDQuery4, "NMB4"), key);
        QCOMPARE(w->DBMemo1->text(), u"знание - сила!"_qs);
    }
}

// A store that fails (the row was deleted by another program) is reported:
// a run stops, and the window stays open with the edit unless the user drops
// it.
void TestSeek::failedStoreAsksBeforeDropping()
{
    showSeek();
    runTyped(u"SELECT * FROM TB4 WHERE AUTHOR = 'Гёте'"_qs);
    typeAtTheEndOfTheText(u"!"_qs);
    testsupport::exec(world->db(), "DELETE FROM TB4 WHERE AUTHOR = 'Гёте'");

    // A run stops with the data layer's error; the hits stay as they were.
    runTyped(u"SELECT * FROM TB0"_qs);
    QCOMPARE(world->dialogs.asked().size(), 1);
    QCOMPARE(world->dialogs.asked()[0].kind, MsgKind::Error);
    QVERIFY(DataModule1->FDQuery5->SQL().contains(u"Гёте"_qs));
    QCOMPARE(DataModule1->FDQuery5->State(), data::DatasetState::Edit);

    world->dialogs.clear();
    world->dialogs.queue(Button::Ok);
    world->dialogs.queue(Button::No);
    s->close();
    QVERIFY(s->isVisible());
    QCOMPARE(world->dialogs.asked().size(), 2);
    QCOMPARE(world->dialogs.asked()[0].kind, MsgKind::Error);
    QCOMPARE(world->dialogs.asked()[1].kind, MsgKind::Confirmation);
    QCOMPARE(DataModule1->FDQuery5->State(), data::DatasetState::Edit);
    QVERIFY(s->dbmSummary->text().endsWith(u"!"_qs));

    world->dialogs.clear();
    world->dialogs.queue(Button::Ok);
    world->dialogs.queue(Button::Yes);
    s->close();
    QVERIFY(!s->isVisible());
    QCOMPARE(DataModule1->FDQuery5->State(), data::DatasetState::Browse);
}

// A hit typed into is not stored over a version of the aphorism another
// program stored meanwhile: the store is refused with the reason, the typed
// text stays, and dropping it shows the aphorism as the file holds it.
void TestSeek::storeRefusedWhenTheHitChangedElsewhere()
{
    showSeek();
    runTyped(u"SELECT * FROM TB4 WHERE AUTHOR = 'Гёте'"_qs);
    const qint64 key = currentKey(DataModule1->FDQuery5, "NMB4");
    typeAtTheEndOfTheText(u"!"_qs);
    testsupport::exec(world->db(),
                      u"UPDATE TB4 SET AFORIZM = 'время не лечит' WHERE NMB4 = %1"_qs.arg(key));

    world->dialogs.queue(Button::Ok);
    world->dialogs.queue(Button::No); // do not drop the typed text
    s->close();
    QCOMPARE(world->dialogs.asked().size(), 2);
    QCOMPARE(world->dialogs.asked()[0].kind, MsgKind::Error);
    QVERIFY2(world->dialogs.asked()[0].text.startsWith(
                 u"FDQuery5: правка не сохранена: афоризм уже изменили или удалили"_qs),
             qPrintable(world->dialogs.asked()[0].text));
    QVERIFY(s->isVisible());
    QCOMPARE(s->dbmSummary->text(), u"время лечит!"_qs);
    QCOMPARE(
        testsupport::scalar(world->db(), u"SELECT AFORIZM FROM TB4 WHERE NMB4 = %1"_qs.arg(key)),
        QVariant(u"время не лечит"_qs));

    world->dialogs.clear();
    world->dialogs.queue(Button::Ok);
    world->dialogs.queue(Button::Yes); // drop it
    s->close();
    QVERIFY(!s->isVisible());
    QCOMPARE(DataModule1->FDQuery5->State(), data::DatasetState::Browse);
    QCOMPARE(DataModule1->FDQuery5->FieldByName(u"AFORIZM"_qs).AsString(), u"время не лечит"_qs);
}

// A hit stored here is what the main window's list holds from then on: the
// aphorism editor there stores the next change without tripping over the
// program's own older copy.
void TestSeek::aStoredHitIsEditedOnInTheMainWindow()
{
    showSeek();
    runTyped(u"SELECT * FROM TB4 WHERE AUTHOR = 'Гёте'"_qs);
    const qint64 key = currentKey(DataModule1->FDQuery5, "NMB4");
    typeAtTheEndOfTheText(u"!"_qs);
    s->close();
    QVERIFY(world->dialogs.asked().isEmpty());

    QVERIFY(DataModule1->FDQuery4->Locate(u"NMB4"_qs, qint32(key)));
    QCOMPARE(w->DBMemo1->text(), u"время лечит!"_qs);
    w->tbtnEditAf->click();
    fmEditAforizm->DBMemo1->setFocus();
    fmEditAforizm->DBMemo1->moveCursor(QTextCursor::End);
    QTest::keyClicks(fmEditAforizm->DBMemo1, u"?"_qs);
    fmEditAforizm->tbtnClose->click();
    QVERIFY2(world->dialogs.asked().isEmpty(), qPrintable(world->dialogs.asked().value(0).text));
    QCOMPARE(
        testsupport::scalar(world->db(), u"SELECT AFORIZM FROM TB4 WHERE NMB4 = %1"_qs.arg(key)),
        QVariant(u"время лечит!?"_qs));
}

// --- the jump ---------------------------------------------------------------

void TestSeek::jump_data()
{
    QTest::addColumn<QString>("order");
    QTest::newRow("start-up order") << "";
    QTest::newRow("author ascending") << "tbtnSortAuthorAsc";
    QTest::newRow("author descending") << "tbtnSortAuthorDesc";
    QTest::newRow("date ascending") << "tbtnSortDateAsc";
    QTest::newRow("date descending") << "tbtnSortDateDesc";
}

// From the first section to a hit in another one: the four lists of the
// main window stand on the hit's section, subsections and the hit itself,
// wherever it stands in the list's order; the search window is closed.
void TestSeek::jump()
{
    QFETCH(QString, order);
    if (!order.isEmpty())
        w->findChild<QToolButton*>(order)->click();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    showSeek();
    s->edFirstLetter1->setText(u"Искомый"_qs);
    s->tbtnQuery->click();
    s->tbtnQueryOk->click();
    QCOMPARE(DataModule1->FDQuery5->RecordCount(), 1);
    s->tbbtGoToAforizm->click();

    QVERIFY(world->dialogs.asked().isEmpty());
    QVERIFY(!s->isVisible());
    const data::TDataModule1* dm = DataModule1;
    QCOMPARE(currentKey(dm->FDQuery1, "NMB1"), cat.beta);
    QCOMPARE(currentKey(dm->FDQuery2, "NMB2"), cat.betaSecond);
    QCOMPARE(currentKey(dm->FDQuery3, "NMB3"), cat.betaNode2);
    QCOMPARE(currentKey(dm->FDQuery4, "NMB4"), cat.target);
    // What the user sees.
    const std::pair<controls::DbGrid*, QString> lists[] = {
        {w->DBGridEh1, u"Бета"_qs},
        {w->DBGridEh2, u"Б-второй"_qs},
        {w->DBGridEh3, u"Б-узел-2"_qs},
        {w->DBGridEh4, u"Автор 17"_qs},
    };
    for (const auto& [grid, text] : lists) {
        const int row = grid->currentRow();
        QCOMPARE(grid->model()->index(row, 0).data().toString(), text);
    }
    QCOMPARE(w->DBMemo1->text(), u"искомый афоризм"_qs);
    QCOMPARE(DataModule1->FDQuery5->RecordCount(), 1); // the hits are not moved
}

void TestSeek::jumpFailures_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("no hit") << "SELECT * FROM TB4 WHERE 0";
    QTest::newRow("hit without a node") << "SELECT * FROM TB4 WHERE AFORIZM = 'сирота'";
    QTest::newRow("node without a parent") << "SELECT * FROM TB4 WHERE AFORIZM = 'обрыв'";
}

// Without a complete chain above the hit the window still closes, without a
// message, and the main window is back on its first section with the first
// node of each level.
void TestSeek::jumpFailures()
{
    QFETCH(QString, sql);
    const data::TDataModule1* dm = DataModule1;
    QVERIFY(dm->FDQuery1->Locate(u"NMB1"_qs, qint32(cat.beta)));
    showSeek();
    runTyped(sql);
    s->tbbtGoToAforizm->click();
    QVERIFY(world->dialogs.asked().isEmpty());
    QVERIFY(!s->isVisible());
    QCOMPARE(currentKey(dm->FDQuery1, "NMB1"), cat.alpha);
    QCOMPARE(dm->FDQuery2->RecNo(), 0);
    QCOMPARE(dm->FDQuery3->RecNo(), 0);
    QCOMPARE(currentKey(dm->FDQuery3, "NMB3"), cat.alphaNode);
    QCOMPARE(dm->FDQuery4->RecNo(), 0);
}

void TestSeek::jumpWithoutKeyColumnStops_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("result without NMB4") << "SELECT AUTHOR, AFORIZM FROM TB4";
    QTest::newRow("refused statement") << "SELECT nonsense";
}

// Reading the hit's key fails: the data layer's message in the error box,
// nothing moved, the window still open.
void TestSeek::jumpWithoutKeyColumnStops()
{
    QFETCH(QString, sql);
    const data::TDataModule1* dm = DataModule1;
    QVERIFY(dm->FDQuery1->Locate(u"NMB1"_qs, qint32(cat.beta)));
    showSeek();
    runTyped(sql);
    world->dialogs.clear();
    s->tbbtGoToAforizm->click();
    QCOMPARE(world->dialogs.asked().size(), 1);
    QCOMPARE(world->dialogs.asked()[0].kind, MsgKind::Error);
    QCOMPARE(world->dialogs.asked()[0].text, u"FDQuery5: в коллекции нет поля NMB4"_qs);
    QVERIFY(s->isVisible());
    QCOMPARE(currentKey(dm->FDQuery1, "NMB1"), cat.beta);
}

// The editors may hold changes in the lists the jump reopens: they reach
// the file instead of being dropped with the sections.
void TestSeek::jumpStoresChangesPendingInTheEditors()
{
    const data::TDataModule1* dm = DataModule1;
    dm->FDQuery1->Edit();
    dm->FDQuery1->FieldByName(u"GROUP1"_qs).SetAsString(u"Альфа новая"_qs);
    dm->FDQuery4->Edit();
    dm->FDQuery4->FieldByName(u"SOURCE"_qs).SetAsString(u"из редактора"_qs);
    const qint64 edited = currentKey(dm->FDQuery4, "NMB4");

    showSeek();
    runTyped(u"SELECT * FROM TB4 WHERE AFORIZM = 'искомый афоризм'"_qs);
    s->tbbtGoToAforizm->click();
    QVERIFY(world->dialogs.asked().isEmpty());
    QVERIFY(!s->isVisible());
    QCOMPARE(currentKey(dm->FDQuery4, "NMB4"), cat.target);
    QCOMPARE(
        testsupport::scalar(
            world->db(), QStringLiteral("SELECT GROUP1 FROM TB0 WHERE NMB1 = %1").arg(cat.alpha)),
        QVariant(u"Альфа новая"_qs));
    QCOMPARE(testsupport::scalar(
                 world->db(), QStringLiteral("SELECT SOURCE FROM TB4 WHERE NMB4 = %1").arg(edited)),
             QVariant(u"из редактора"_qs));
}

QTEST_MAIN(TestSeek)
#include "tst_seek.moc"
