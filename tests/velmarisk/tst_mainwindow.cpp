// The main window on a real MAIN.DB: layout, browsing, the commands of the
// toolbar and the text export, with the desktop answered by scripted fakes.
#include "data/fData/fData.h"
#include "tests/support/ProgramWorld.h"
#include "ui/common/fMess.h"
#include "ui/common/WalkRows.h"
#include "ui/controls/DatasetTableModel.h"
#include "ui/controls/DbEdit.h"
#include "ui/controls/DbGrid.h"
#include "ui/controls/ToolBar.h"
#include "ui/editdb/editdb.h"
#include "ui/export/AnsiTextFile.h"
#include "ui/fEdit/fEdit.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/resource.h>

using services::Button;
using services::MsgKind;
using testsupport::shownColumn;

namespace {

// Returns the text "<missing>" when the file cannot be opened, so a missing file never compares
// equal to an empty one and a failed comparison shows why.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces any content with exactly these bytes and checks that all of them were written.
void putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The authors of the aphorism list in the order shown.
QStringList shownAuthors(controls::DbGrid* grid)
{
    return testsupport::shownColumn(grid); // the first column
}

// The worked catalogue:
//   Афоризмы о жизни / Жизнь / Общее:  Иванов "Мысль.", (no author) "Раз\r\nДва"
//                             / Смерть: Бэкон, Айн, Вольтер (entered in that order)
//   Любовь / Любовь / Ревность:         Шекспир
//   Пустой раздел / Без подразделов     (no subsection 2)
struct Catalogue
{
    // Keys of the three level-3 nodes and of two aphorisms, kept so tests can build WHERE clauses
    // against each test's copy of the collection.
    qint64 general = 0, death = 0, jealousy = 0;
    qint64 ivanov = 0, twoLines = 0;
};

// Each helper returns the new row's key, which the next rows use as their parent. The three
// aphorisms under Смерть are entered as Бэкон, Айн, Вольтер, so their key order differs from their
// author order, and the sort tests rely on that. Six aphorisms in all: two, three and one.
Catalogue fillCatalogue(const QString& db)
{
    using namespace testsupport;
    Catalogue c;
    const qint64 life = addSection(db, u"Афоризмы о жизни"_qs);
    const qint64 love = addSection(db, u"Любовь"_qs);
    const qint64 empty = addSection(db, u"Пустой раздел"_qs);
    const qint64 lifeSub = addSubsection(db, life, u"Жизнь"_qs);
    const qint64 loveSub = addSubsection(db, love, u"Любовь"_qs);
    // This subsection gets no level-3 node, which gives the tests their empty aphorism list and
    // their missing-node case.
    addSubsection(db, empty, u"Без подразделов"_qs);
    c.general = addNode(db, lifeSub, u"Общее"_qs);
    c.death = addNode(db, lifeSub, u"Смерть"_qs);
    c.jealousy = addNode(db, loveSub, u"Ревность"_qs);
    c.ivanov = addAforizm(db, c.general, u"Иванов"_qs, u"Мысль."_qs, u"Записки"_qs);
    // The invalid QVariant leaves the author NULL; the text holds a CR LF break for the clipboard
    // and export tests.
    c.twoLines = addAforizm(db, c.general, QVariant(), u"Раз\r\nДва"_qs);
    addAforizm(db, c.death, u"Бэкон"_qs, u"b"_qs);
    addAforizm(db, c.death, u"Айн"_qs, u"a"_qs);
    addAforizm(db, c.death, u"Вольтер"_qs, u"c"_qs);
    addAforizm(db, c.jealousy, u"Шекспир"_qs, u"Ревность"_qs);
    return c;
}

// Moves a catalogue list as the user does, by making a row of its view
// current.
void pickRow(controls::DbGrid* grid, int row)
{
    // Setting the current index moves the list as a click would, so the lists to its right are
    // requeried.
    QTableView* view = grid->view();
    view->setCurrentIndex(view->model()->index(row, 0));
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void deleteRefusedWhenChangedElsewhere_data();
    void deleteRefusedWhenChangedElsewhere();

    void layout_data();
    void layout();
    void rowHeights();
    void toolbar();
    void onlyTheToolbarFollowsTheWidth();
    void focusOrder();
    void modelsAreSound();
    void browsingRequeriesTheListsToTheRight();

    void copyToClipboard_data();
    void copyToClipboard();

    void sortOrderHoldsAcrossNodes();
    void sortOnEmptyListStaysEmpty();
    void sortKeepsTypedChange();

    void addStartsRowInCurrentNode();
    void addThenDeleteStoresNothing();
    void addWithoutLevel3NodeStoresNothing();
    void deleteRemovesAtOnceAndReportsEmptyList();
    void editorAndCatalogueOpenModeless();

    void closePostsPendingChange();
    void closeAfterFailedPostAsks_data();
    void closeAfterFailedPostAsks();

    void exportWorkedExample();
    void exportEmptyList_data();
    void exportEmptyList();
    void exportAppendsAfterLastByte_data();
    void exportAppendsAfterLastByte();
    void exportConvertsToWindows1251();
    void exportFailures_data();
    void exportFailures();
    void exportFailureLeavesTheFileAsItWas();
    void exportErrorReachesTheUserFromTheButton();
    void exportCancelWritesNothing();
    void exportShowsBusyMessageAndMovesControlsOnce();

private:
    // Filled once in initTestCase; init hands it to a new ProgramWorld before each test.
    testsupport::TempCollection catalogue; // filled once, copied for each test
    Catalogue templateCat;
    // Owns the program under test and the scripted dialogs, clipboard, save dialog and opener;
    // rebuilt in each init and destroyed in cleanup.
    std::unique_ptr<ProgramWorld> world;
    Catalogue cat;
    // Set from world in init and cleared in cleanup.
    TfmMain* w = nullptr;
};

void TestMainWindow::initTestCase()
{
    // Runs once before all tests, so templateCat holds the keys of the filled collection.
    templateCat = fillCatalogue(catalogue.path());
}

void TestMainWindow::init()
{
    // A new world for each test, so database changes made by one test never reach the next.
    world = std::make_unique<ProgramWorld>(catalogue);
    // Copied back each time, so a test that changes cat cannot affect later tests.
    cat = templateCat;
    w = world->createProgram();
    // Start-up must ask the user nothing; if it did, the first question's text becomes the failure
    // message.
    QVERIFY2(world->dialogs.asked().isEmpty(),
             qPrintable(world->dialogs.asked().value(0).text)); // start-up went well
}

void TestMainWindow::cleanup()
{
    // Destroying the world takes the program down with it, so w is cleared as well.
    world.reset();
    w = nullptr;
}

// --- layout ---------------------------------------------------------------

void TestMainWindow::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry"); // relative to the parent
    QTest::newRow("ToolBar1") << u"ToolBar1"_qs << QRect(0, 0, 728, 29);
    QTest::newRow("DBGridEh1") << u"DBGridEh1"_qs << QRect(7, 36, 232, 127);
    QTest::newRow("DBGridEh2") << u"DBGridEh2"_qs << QRect(247, 36, 232, 127);
    QTest::newRow("DBGridEh3") << u"DBGridEh3"_qs << QRect(488, 36, 232, 127);
    QTest::newRow("DBGridEh4") << u"DBGridEh4"_qs << QRect(7, 172, 713, 256);
    QTest::newRow("Panel1") << u"Panel1"_qs << QRect(7, 436, 713, 164);
    QTest::newRow("DBMemo1") << u"DBMemo1"_qs << QRect(14, 13, 684, 102);
    QTest::newRow("DBEdit1") << u"DBEdit1"_qs << QRect(14, 127, 174, 22);
    QTest::newRow("DBEdit2") << u"DBEdit2"_qs << QRect(199, 127, 499, 22);
}

void TestMainWindow::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    // Every row also checks the window itself: 728 by 612, titled, minimizable but not
    // maximizable.
    QCOMPARE(w->size(), QSize(728, 612));
    QCOMPARE(w->windowTitle(), u"Афоризмы 2.5.4.292"_qs);
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    auto* control = w->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
}

// A default row holds one text line of the cell font and its grid line; the
// sections' rows are designed four pixels higher; the aphorism list's design
// of the same height snaps back to one text line.
void TestMainWindow::rowHeights()
{
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Height of the first row, or -1 for an empty list, so an empty list cannot pass as a real
    // height.
    auto rowOf = [](controls::DbGrid* grid) {
        QTableView* view = grid->view();
        return view->model()->rowCount() > 0 ? view->rowHeight(0) : -1;
    };
    const int line = w->DBGridEh2->view()->fontMetrics().height();
    const int plain = rowOf(w->DBGridEh2);
    // The default row must be taller than one text line, but by less than six pixels: with a
    // 16-pixel line, 17 to 21 pass.
    QVERIFY2(plain > line && plain < line + 6, qPrintable(QString::number(plain)));
    QCOMPARE(rowOf(w->DBGridEh3), plain);
    // Rows of the section list are exactly four pixels taller than the default.
    QCOMPARE(rowOf(w->DBGridEh1), plain + 4);
    QCOMPARE(rowOf(w->DBGridEh4), plain);
    // The aphorism list shows one text line per row.
    QCOMPARE(w->DBGridEh4->rowLines(), 1);
}

void TestMainWindow::toolbar()
{
    struct Expected
    {
        QToolButton* button;
        QString hint;
        int image;
    };
    // Every button with its tooltip and its image index in DataModule1->ImageList1, listed left to
    // right.
    const QList<Expected> expected = {
        {w->tbtnSeek, u"Поиск"_qs, 22},
        {w->tbtnCopyToBuffer, u"Копировать в буфер "_qs, 26},
        {w->tbtnPrint, u"Сохранить афоризмы в файле"_qs, 16},
        {w->tbtnSortDateAsc, u"Сортировка по дате"_qs, 27},
        {w->tbtnSortDateDesc, u"Сортировка по дате"_qs, 28},
        {w->tbtnSortAuthorAsc, u"Сортировка по автору по возрастанию"_qs, 12},
        {w->tbtnSortAuthorDesc, u"Сортировка по автору по убыванию"_qs, 13},
        {w->tbtnEditAf, u"Правка афоризма"_qs, 2},
        {w->tbtAddAforizm, u"Добавить афоризм"_qs, 4},
        {w->tbtDelAforizm, u"Удалить афоризм"_qs, 5},
        {w->tbtnEditCat, u"Правка каталога"_qs, 14},
        {w->tbtbnAbout, u"О программе"_qs, 15},
        {w->tbtnClose, u"Выход"_qs, 6},
    };
    // Separators sit after buttons 3, 7, 10, 11 and 12.
    const QList<QWidget*> separators = {w->ToolButton2, w->ToolButton5, w->ToolButton3,
                                        w->ToolButton6, w->ToolButton1};
    // Zero-based indexes into expected of the button each separator follows, so 2 is the third
    // button.
    const QList<int> separatorAfter = {2, 6, 9, 10, 11};

    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    for (int i = 0; i < expected.size(); ++i) {
        const Expected& e = expected.at(i);
        QVERIFY(e.button);
        QCOMPARE(e.button->toolTip(), e.hint);
        QCOMPARE(e.button->width(), 23);
        QCOMPARE(e.button->focusPolicy(), Qt::NoFocus);
        // The icons are compared as 16-by-16 images, so two distinct icon objects with the same
        // picture count as equal.
        const QImage shown = e.button->icon().pixmap(16, 16).toImage();
        const QImage listed = DataModule1->ImageList1->Icon(e.image).pixmap(16, 16).toImage();
        QVERIFY2(!shown.isNull() && shown == listed, qPrintable(e.hint));
        if (i > 0) {
            const QWidget* previous = expected.at(i - 1).button;
            // Index of the separator after the previous button, or -1 when none follows it.
            const int sep = separatorAfter.indexOf(i - 1);
            const int gap = e.button->x() - (previous->x() + previous->width());
            if (sep >= 0) {
                QCOMPARE(separators.at(sep)->width(), 8);
                // The 8-pixel separator must lie entirely inside the gap between the two buttons.
                QVERIFY2(separators.at(sep)->x() >= previous->x() + previous->width() &&
                             separators.at(sep)->x() + 8 <= e.button->x(),
                         qPrintable(e.hint));
            } else {
                // Without a separator, the gap between two buttons is narrower than a separator.
                QVERIFY2(gap < 8, qPrintable(e.hint));
            }
        }
    }
}

void TestMainWindow::onlyTheToolbarFollowsTheWidth()
{
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QRect list = w->DBGridEh4->geometry();
    const QRect panel = w->Panel1->geometry();
    // Only the toolbar grows with the window; the list and the panel keep the geometry read before
    // the resize.
    w->resize(900, 700);
    QCOMPARE(w->ToolBar1->width(), 900);
    QCOMPARE(w->DBGridEh4->geometry(), list);
    QCOMPARE(w->Panel1->geometry(), panel);
}

void TestMainWindow::focusOrder()
{
    // The lists left to right, the aphorism list, then the panel; the
    // toolbar takes no focus.
    const QList<QWidget*> designed = {w->DBGridEh1->view(),
                                      w->DBGridEh2->view(),
                                      w->DBGridEh3->view(),
                                      w->DBGridEh4->view(),
                                      w->DBMemo1,
                                      w->DBEdit1,
                                      w->DBEdit2};
    QList<QWidget*> seen;
    QWidget* widget = designed.first();
    // Follows the focus chain from the first list and keeps each designed widget the first time it
    // appears; the 200-step cap stops the loop if the chain cycles without reaching them all.
    for (int steps = 0; steps < 200 && seen.size() < designed.size(); ++steps) {
        if (designed.contains(widget) && !seen.contains(widget))
            seen.append(widget);
        widget = widget->nextInFocusChain();
    }
    // Equal lists mean every designed widget was reached, and in the designed order.
    QCOMPARE(seen, designed);
}

void TestMainWindow::modelsAreSound()
{
    for (controls::DbGrid* grid : {w->DBGridEh1, w->DBGridEh2, w->DBGridEh3, w->DBGridEh4}) {
        // The tester watches one model per pass while the lists are browsed and re-sorted, and
        // reports each broken model rule as a QtTest failure.
        QAbstractItemModelTester tester(grid->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        pickRow(w->DBGridEh1, 1);
        pickRow(w->DBGridEh1, 0);
        pickRow(w->DBGridEh3, 1);
        w->tbtnSortDateDescClick();
        // One failure is enough, so the remaining models are skipped.
        if (QTest::currentTestFailed())
            return;
    }
}

void TestMainWindow::browsingRequeriesTheListsToTheRight()
{
    QCOMPARE(shownColumn(w->DBGridEh1),
             QStringList({u"Афоризмы о жизни"_qs, u"Любовь"_qs, u"Пустой раздел"_qs}));
    QCOMPARE(shownColumn(w->DBGridEh2), QStringList({u"Жизнь"_qs}));
    QCOMPARE(shownColumn(w->DBGridEh3), QStringList({u"Общее"_qs, u"Смерть"_qs}));
    // At start-up the memo shows the current aphorism's text.
    QCOMPARE(w->DBMemo1->text(), DataModule1->FDQuery4->FieldByName(u"AFORIZM"_qs).AsString());

    pickRow(w->DBGridEh1, 1); // Любовь
    QCOMPARE(shownColumn(w->DBGridEh2), QStringList({u"Любовь"_qs}));
    QCOMPARE(shownColumn(w->DBGridEh3), QStringList({u"Ревность"_qs}));
    QCOMPARE(shownAuthors(w->DBGridEh4), QStringList({u"Шекспир"_qs}));
    QCOMPARE(w->DBEdit1->text(), u"Шекспир"_qs);
    QCOMPARE(w->DBMemo1->text(), u"Ревность"_qs);

    // With no level-3 node under this section, the node list, the aphorism list and every bound
    // control come out empty.
    pickRow(w->DBGridEh1, 2); // a section whose subsection 1 has no subsection 2
    QCOMPARE(shownColumn(w->DBGridEh2), QStringList({u"Без подразделов"_qs}));
    QCOMPARE(shownColumn(w->DBGridEh3), QStringList());
    QCOMPARE(shownAuthors(w->DBGridEh4), QStringList());
    QCOMPARE(w->DBMemo1->text(), QString());
    QCOMPARE(w->DBEdit1->text(), QString());
    QCOMPARE(w->DBEdit2->text(), QString());
}

// --- clipboard ------------------------------------------------------------

void TestMainWindow::copyToClipboard_data()
{
    QTest::addColumn<int>("section");  // row of the section list
    QTest::addColumn<int>("aphorism"); // row of the aphorism list, by author
    QTest::addColumn<QString>("text");
    // By author ascending the aphorism without an author comes first.
    QTest::newRow("two lines, no author") << 0 << 0 << u"Раз\nДва  "_qs;
    QTest::newRow("one line with author") << 0 << 1 << u"Мысль.  Иванов"_qs;
    QTest::newRow("empty list: two blanks") << 2 << 0 << u"  "_qs;
}

void TestMainWindow::copyToClipboard()
{
    QFETCH(int, section);
    QFETCH(int, aphorism);
    QFETCH(QString, text);
    pickRow(w->DBGridEh1, section);
    // Row 0 is already current after the section change, so only later rows need to be picked.
    if (aphorism > 0)
        pickRow(w->DBGridEh4, aphorism);
    // An old clipboard value shows that the copy really replaced it, even from the empty list.
    world->clipboard.SetText(u"old"_qs);
    w->tbtnCopyToBuffer->click();
    // Line breaks as the memo shows them: one per line, as the desktop's
    // plain text has them.
    QString copied = world->clipboard.Text();
    // Line ends are normalised before the comparison.
    copied.replace(u"\r\n"_qs, u"\n"_qs);
    QCOMPARE(copied, text);
    QVERIFY(world->dialogs.asked().isEmpty());
}

// --- sorting --------------------------------------------------------------

void TestMainWindow::sortOrderHoldsAcrossNodes()
{
    pickRow(w->DBGridEh3, 1); // Смерть
    QCOMPARE(shownAuthors(w->DBGridEh4),
             QStringList({u"Айн"_qs, u"Бэкон"_qs, u"Вольтер"_qs})); // by author at start

    struct Case
    {
        QToolButton* button;
        QString sql;
        QStringList authors;
    };
    // For each button, the query text and the author order expected for Смерть. Date order follows
    // the key NMB4, so ascending gives the entry order Бэкон, Айн, Вольтер.
    const QList<Case> cases = {
        {w->tbtnSortDateDesc,
         u"SELECT * FROM TB4 WHERE TB4.NMB3 = :NMB3 ORDER BY NMB4 DESC"_qs,
         {u"Вольтер"_qs, u"Айн"_qs, u"Бэкон"_qs}},
        {w->tbtnSortDateAsc,
         u"SELECT * FROM TB4 WHERE TB4.NMB3 = :NMB3 ORDER BY NMB4 ASC"_qs,
         {u"Бэкон"_qs, u"Айн"_qs, u"Вольтер"_qs}},
        {w->tbtnSortAuthorDesc,
         u"SELECT * FROM TB4 WHERE TB4.NMB3 = :NMB3 ORDER BY AUTHOR DESC"_qs,
         {u"Вольтер"_qs, u"Бэкон"_qs, u"Айн"_qs}},
        {w->tbtnSortAuthorAsc,
         u"SELECT * FROM TB4 WHERE TB4.NMB3 = :NMB3 ORDER BY AUTHOR ASC"_qs,
         {u"Айн"_qs, u"Бэкон"_qs, u"Вольтер"_qs}},
    };
    for (const Case& c : cases) {
        pickRow(w->DBGridEh4, 2); // not on the first row before the sort
        c.button->click();
        // Each sort rewrites FDQuery4's SQL with its own ORDER BY.
        QCOMPARE(DataModule1->FDQuery4->SQL(), c.sql);
        QCOMPARE(shownAuthors(w->DBGridEh4), c.authors);
        // The first row of the new order is current and the panel shows it.
        QCOMPARE(DataModule1->FDQuery4->RecNo(), 0);
        QCOMPARE(w->DBEdit1->text(), c.authors.first());
        QCOMPARE(w->DBGridEh4->currentRow(), 0);
    }

    // The order holds for another node, reached through the catalogue.
    w->tbtnSortDateDesc->click();
    pickRow(w->DBGridEh3, 0); // Общее
    // In Общее the aphorism without an author was entered after Иванов, so it comes first when the
    // newest key leads.
    QCOMPARE(shownAuthors(w->DBGridEh4), QStringList({QString(), u"Иванов"_qs}));
    // Leaving the section and coming back requeries the list, and the descending date order must
    // still hold.
    pickRow(w->DBGridEh1, 1);
    pickRow(w->DBGridEh1, 0);
    pickRow(w->DBGridEh3, 1);
    QCOMPARE(shownAuthors(w->DBGridEh4), QStringList({u"Вольтер"_qs, u"Айн"_qs, u"Бэкон"_qs}));
    QVERIFY(world->dialogs.asked().isEmpty());
}

void TestMainWindow::sortOnEmptyListStaysEmpty()
{
    pickRow(w->DBGridEh1, 2);
    w->tbtnSortDateDesc->click();
    QVERIFY(world->dialogs.asked().isEmpty());
    QVERIFY(DataModule1->FDQuery4->Active());
    QCOMPARE(DataModule1->FDQuery4->RecordCount(), 0);
}

void TestMainWindow::sortKeepsTypedChange()
{
    // An editable author field like the aphorism editor's, bound to the
    // same data source; the user types into it and then sorts.
    controls::DbEdit editor;
    // Bound to DataSource4, this editor works on FDQuery4, the same dataset as the main window's
    // aphorism list.
    editor.setDataSource(DataModule1->DataSource4);
    editor.setDataField(u"AUTHOR"_qs);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    pickRow(w->DBGridEh4, 1); // Иванов
    QCOMPARE(editor.text(), u"Иванов"_qs);
    editor.setFocus();
    editor.selectAll();
    // Typing puts FDQuery4 in Edit mode without posting the change.
    QTest::keyClicks(&editor, "Petrov");
    QCOMPARE(DataModule1->FDQuery4->State(), data::DatasetState::Edit);

    // The sort requeries the list, so the pending change must first be posted, not dropped, and
    // without asking anything.
    w->tbtnSortDateAsc->click();

    QVERIFY(world->dialogs.asked().isEmpty());
    QCOMPARE(
        testsupport::scalar(
            world->db(), QStringLiteral("SELECT AUTHOR FROM TB4 WHERE NMB4 = %1").arg(cat.ivanov))
            .toString(),
        u"Petrov"_qs);
    // Ascending by key puts the renamed Иванов row before the row without an author.
    QCOMPARE(shownAuthors(w->DBGridEh4), QStringList({u"Petrov"_qs, QString()}));
}

// --- add, delete, editors ---------------------------------------------------

void TestMainWindow::addStartsRowInCurrentNode()
{
    pickRow(w->DBGridEh3, 1); // Смерть
    w->tbtAddAforizm->click();
    QVERIFY(world->dialogs.asked().isEmpty());
    QCOMPARE(DataModule1->FDQuery4->State(), data::DatasetState::Insert);
    QVERIFY(fmEditAforizm->isVisible());
    // Posting the row the button started stores it under Смерть: three aphorisms before, four
    // after.
    DataModule1->FDQuery4->Post();
    QCOMPARE(testsupport::scalar(world->db(), QStringLiteral("SELECT COUNT(*) FROM TB4 WHERE "
                                                             "NMB3 = %1")
                                                  .arg(cat.death))
                 .toLongLong(),
             4);
}

void TestMainWindow::addThenDeleteStoresNothing()
{
    pickRow(w->DBGridEh3, 1); // Смерть
    const QStringList before = shownAuthors(w->DBGridEh4);
    w->tbtAddAforizm->click();
    // Deleting while the new row is still being inserted cancels it: the six stored aphorisms and
    // the shown list stay as they were.
    w->tbtDelAforizm->click();
    QVERIFY(world->dialogs.asked().isEmpty());
    QCOMPARE(
        testsupport::scalar(world->db(), QStringLiteral("SELECT COUNT(*) FROM TB4")).toLongLong(),
        6);
    QCOMPARE(shownAuthors(w->DBGridEh4), before);
}

void TestMainWindow::addWithoutLevel3NodeStoresNothing()
{
    pickRow(w->DBGridEh1, 2); // its subsection 1 has no subsection 2
    const qint64 before =
        testsupport::scalar(world->db(), QStringLiteral("SELECT COUNT(*) FROM TB4")).toLongLong();
    // Adding needs a current level-3 node; without one, a warning naming subsection 2 appears and
    // the dataset stays in Browse.
    w->tbtAddAforizm->click();

    QCOMPARE(world->dialogs.asked().size(), 1);
    QCOMPARE(world->dialogs.asked().first().kind, MsgKind::Warning);
    QVERIFY(world->dialogs.asked().first().text.contains(u"подраздел 2"_qs));
    QVERIFY(!fmEditAforizm->isVisible());
    QCOMPARE(DataModule1->FDQuery4->State(), data::DatasetState::Browse);
    QCOMPARE(
        testsupport::scalar(world->db(), QStringLiteral("SELECT COUNT(*) FROM TB4")).toLongLong(),
        before);
}

void TestMainWindow::deleteRemovesAtOnceAndReportsEmptyList()
{
    pickRow(w->DBGridEh1, 1); // Любовь: one aphorism
    // The delete asks no question and removes the row from the file at once.
    w->tbtDelAforizm->click();
    QVERIFY(world->dialogs.asked().isEmpty()); // no question
    QCOMPARE(testsupport::scalar(
                 world->db(),
                 QStringLiteral("SELECT COUNT(*) FROM TB4 WHERE NMB3 = %1").arg(cat.jealousy))
                 .toLongLong(),
             0);
    QCOMPARE(shownAuthors(w->DBGridEh4), QStringList());
    QCOMPARE(w->DBMemo1->text(), QString());

    // A second delete on the now-empty list is refused with an error, so five of the six aphorisms
    // remain.
    w->tbtDelAforizm->click();
    QCOMPARE(world->dialogs.asked().size(), 1);
    QCOMPARE(world->dialogs.asked().first().kind, MsgKind::Error);
    QCOMPARE(world->dialogs.asked().first().text,
             u"FDQuery4: список пуст: действие не к чему применить"_qs);
    QCOMPARE(
        testsupport::scalar(world->db(), QStringLiteral("SELECT COUNT(*) FROM TB4")).toLongLong(),
        5);
}

void TestMainWindow::editorAndCatalogueOpenModeless()
{
    w->show();
    // The editor opens without blocking the main window, and a double-click on the aphorism list
    // opens it too.
    w->tbtnEditAf->click();
    QVERIFY(fmEditAforizm->isVisible());
    QVERIFY(!fmEditAforizm->isModal());
    fmEditAforizm->hide();
    emit w->DBGridEh4->doubleClicked();
    QVERIFY(fmEditAforizm->isVisible());
    w->tbtnEditCat->click();
    QVERIFY(fmEditdb->isVisible());
    QVERIFY(!fmEditdb->isModal());
    QVERIFY(world->dialogs.asked().isEmpty());
}

// --- exit -----------------------------------------------------------------

void TestMainWindow::closePostsPendingChange()
{
    w->show();
    // A field change left in Edit mode and not posted.
    DataModule1->FDQuery4->Edit();
    DataModule1->FDQuery4->FieldByName(u"SOURCE"_qs).SetAsString(u"Дневник"_qs);
    // The key is read while the edited row is still current, for the check after closing.
    const qint64 key = DataModule1->FDQuery4->FieldByName(u"NMB4"_qs).AsInteger();
    // Closing must post the pending change without asking, then hide the window.
    w->tbtnClose->click();
    QVERIFY(!w->isVisible());
    QVERIFY(world->dialogs.asked().isEmpty());
    QCOMPARE(testsupport::scalar(world->db(),
                                 QStringLiteral("SELECT SOURCE FROM TB4 WHERE NMB4 = %1").arg(key))
                 .toString(),
             u"Дневник"_qs);
}

void TestMainWindow::closeAfterFailedPostAsks_data()
{
    QTest::addColumn<Button>("answer");
    QTest::addColumn<bool>("closed");
    QTest::newRow("no: stay") << Button::No << false;
    QTest::newRow("yes: quit without saving") << Button::Yes << true;
    QTest::newRow("box closed: stay") << Button::None << false;
}

void TestMainWindow::closeAfterFailedPostAsks()
{
    QFETCH(Button, answer);
    QFETCH(bool, closed);
    // This trigger makes every UPDATE on TB4 abort with this message, so the post at close fails.
    testsupport::exec(world->db(), "CREATE TRIGGER refuse BEFORE UPDATE ON TB4 "
                                   "BEGIN SELECT RAISE(ABORT, 'locked by test'); END");
    w->show();
    DataModule1->FDQuery4->Edit();
    DataModule1->FDQuery4->FieldByName(u"SOURCE"_qs).SetAsString(u"Дневник"_qs);

    // Answers are used in order: Ok for the error box, then the answer to the question about
    // quitting.
    world->dialogs.queue(Button::Ok); // the error box
    world->dialogs.queue(answer);
    w->tbtnClose->click();

    const auto& asked = world->dialogs.asked();
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.at(0).kind, MsgKind::Error);
    QVERIFY2(asked.at(0).text.contains(u"locked by test"_qs), qPrintable(asked.at(0).text));
    QCOMPARE(asked.at(1).kind, MsgKind::Confirmation);
    QCOMPARE(asked.at(1).buttons, Button::Yes | Button::No);
    // Only Yes closes the window; No and closing the box both keep it open.
    QCOMPARE(w->isVisible(), !closed);
    if (!closed) {
        // Nothing is lost: the change is still pending and can be saved later.
        QCOMPARE(DataModule1->FDQuery4->State(), data::DatasetState::Edit);
        QCOMPARE(DataModule1->FDQuery4->FieldByName(u"SOURCE"_qs).AsString(), u"Дневник"_qs);
    }
}

// --- export ---------------------------------------------------------------

void TestMainWindow::exportWorkedExample()
{
    w->tbtnSortDateAsc->click(); // Иванов first, then the one without an author
    const QString path = world->dir() + u"/вывод.txt"_qs;

    // Yes to the question saves every aphorism in the list.
    world->dialogs.queue(Button::Yes);
    world->saveDialog.queue(path);
    w->tbtnPrint->click();

    // First record: author line, text line and blank line, each ending in CR LF, 18 bytes.
    const QByteArray first = QByteArray("\xC8\xE2\xE0\xED\xEE\xE2\r\n"
                                        "\xCC\xFB\xF1\xEB\xFC.\r\n"
                                        "\r\n");
    // The second record starts with an empty author line, then the two text lines and a blank
    // line: 14 bytes, and 18 + 14 = 32.
    const QByteArray second = QByteArray("\r\n"
                                         "\xD0\xE0\xE7\r\n"
                                         "\xC4\xE2\xE0\r\n"
                                         "\r\n");
    QCOMPARE(fileBytes(path), first + second);
    QCOMPARE(fileBytes(path).size(), 32);
    // The walk leaves the list on its last row.
    QCOMPARE(DataModule1->FDQuery4->RecNo(), 1);
    QCOMPARE(w->DBGridEh4->currentRow(), 1);

    const auto& asked = world->dialogs.asked();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().text, u"Сохранить все афоризмы в подкаталоге?"_qs);
    QCOMPARE(asked.first().kind, MsgKind::Confirmation);
    QCOMPARE(asked.first().buttons, Button::Yes | Button::No);
    QCOMPARE(asked.first().defaultButton, Button::Yes);

    QCOMPARE(world->saveDialog.shown().size(), 1);
    const services::SaveDialogOptions& options = world->saveDialog.shown().first();
    QCOMPARE(options.title, u"Сохранить как..."_qs);
    QCOMPARE(options.fileName, u"aforizm.txt"_qs);
    // The save dialog opens in the world's folder with the first filter selected.
    QCOMPARE(options.initialDir, world->dir());
    QCOMPARE(options.filter, u"Текстовый файл (*.txt)|*.TXT|Файл RTF (*.rft)|*.RTF|"
                             "Все файлы (*.*)|*.*"_qs);
    QCOMPARE(options.filterIndex, 1);
    QCOMPARE(options.defaultExt, u"txt"_qs);
    // After a successful write the file is passed to the opener once.
    QCOMPARE(world->opener.opened(), QStringList({path}));

    // Once more with No while the second aphorism is current: its record
    // alone is appended.
    world->dialogs.queue(Button::No);
    world->saveDialog.queue(path);
    w->tbtnPrint->click();
    // Fourteen more bytes, 32 + 14 = 46: the file is appended to, not replaced.
    QCOMPARE(fileBytes(path), first + second + second);
    QCOMPARE(fileBytes(path).size(), 46);
    QCOMPARE(world->opener.opened(), QStringList({path, path}));
}

void TestMainWindow::exportEmptyList_data()
{
    QTest::addColumn<Button>("answer");
    QTest::addColumn<QByteArray>("existing"); // empty: no file before
    QTest::addColumn<QByteArray>("expected");
    const QByteArray kept("kept\r\n");
    // Yes on an empty list writes no record: a new file is created empty, and an existing file
    // keeps its bytes.
    QTest::newRow("yes, new file: created empty") << Button::Yes << QByteArray() << QByteArray();
    QTest::newRow("yes, existing file: unchanged") << Button::Yes << kept << kept;
    // No exports the current record, whose author and text are empty on an empty list: three CR
    // LF.
    QTest::newRow("no: one empty record")
        << Button::No << QByteArray() << QByteArray("\r\n\r\n\r\n");
    QTest::newRow("box closed counts as no")
        << Button::None << kept << kept + QByteArray("\r\n\r\n\r\n");
}

void TestMainWindow::exportEmptyList()
{
    QFETCH(Button, answer);
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, expected);
    pickRow(w->DBGridEh1, 2);
    const QString path = world->dir() + u"/empty.txt"_qs;
    // An empty existing means no file is made before the export.
    if (!existing.isEmpty())
        putFile(path, existing);

    world->dialogs.queue(answer);
    world->saveDialog.queue(path);
    // Called directly with 0, the aphorism list's source, rather than through the button.
    w->SaveToFile(0);

    QVERIFY(QFile::exists(path));
    QCOMPARE(fileBytes(path), expected);
    QCOMPARE(world->opener.opened(), QStringList({path}));
}

void TestMainWindow::exportAppendsAfterLastByte_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::newRow("no line end at its end") << QByteArray("abc");
    // The record is appended directly after the last existing byte: no line end is added, and a
    // 0x1A byte does not count as the end of the file.
    QTest::newRow("0x1A in its last bytes is kept") << QByteArray("old\r\n\x1A\r\ntail");
}

void TestMainWindow::exportAppendsAfterLastByte()
{
    QFETCH(QByteArray, existing);
    const QString path = world->dir() + u"/old.txt"_qs;
    putFile(path, existing);
    // Row 1 in author order is Иванов; with No, only this 18-byte record is written.
    pickRow(w->DBGridEh4, 1); // Иванов

    world->dialogs.queue(Button::No);
    world->saveDialog.queue(path);
    w->SaveToFile(0);

    QCOMPARE(fileBytes(path),
             existing + QByteArray("\xC8\xE2\xE0\xED\xEE\xE2\r\n\xCC\xFB\xF1\xEB\xFC.\r\n\r\n"));
}

void TestMainWindow::exportConvertsToWindows1251()
{
    // The search hits are exported through the other data source, and an
    // aphorism typed with bare line feeds still gets CR LF line ends.
    testsupport::insert(world->db(), "INSERT INTO TB4 (NMB3, AUTHOR, AFORIZM) VALUES (?, ?, ?)",
                        {cat.jealousy, u"Σωκράτης"_qs, u"Éрос\nи ёж"_qs});
    // Source 1 exports FDQuery5, opened here on the inserted row alone.
    DataModule1->FDQuery5->Open(u"SELECT * FROM TB4 WHERE AFORIZM LIKE '%ёж%'"_qs);
    const QString path = world->dir() + u"/hits.txt"_qs;

    world->dialogs.queue(Button::Yes);
    world->saveDialog.queue(path);
    w->SaveToFile(1);

    // Each character without a Windows-1251 code becomes one '?', É is written as plain E, and the
    // bare line feed in the text becomes CR LF.
    QCOMPARE(fileBytes(path), QByteArray("????????\r\nE\xF0\xEE\xF1\r\n\xE8 \xB8\xE6\r\n\r\n"));
}

void TestMainWindow::exportFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    // /dev/full opens but fails every write.
    QTest::newRow("full disk")
        << u"/dev/full"_qs << u"Диск заполнен: в файл ничего не записано, он остался прежним."_qs;
    QTest::newRow("missing folder") << u"нет такой папки/a.txt"_qs << u"File not found"_qs;
    QTest::newRow("name too long") << QString(300, u'ж') + u".txt"_qs << u"Invalid filename"_qs;
    QTest::newRow("a folder") << u"."_qs << u"File access denied"_qs;
    QTest::newRow("the collection itself") << u"MAIN.DB"_qs << u"File access denied"_qs;
}

void TestMainWindow::exportFailures()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    // Relative paths are placed in the world's folder, where MAIN.DB is the open collection
    // itself.
    if (!path.startsWith(u'/'))
        path = world->dir() + u'/' + path;
    const QByteArray database = fileBytes(world->db());

    world->dialogs.queue(Button::Yes);
    world->saveDialog.queue(path);
    try {
        // The failure must reach the caller as an EInOutError with the expected text; a normal
        // return fails the test.
        w->SaveToFile(0);
        QFAIL("the export did not fail");
    } catch (const EInOutError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
    QVERIFY(world->opener.opened().isEmpty()); // stopped at the failure
    // Whatever failed, the collection's bytes must be unchanged.
    QCOMPARE(fileBytes(world->db()), database);
}

void TestMainWindow::exportFailureLeavesTheFileAsItWas()
{
    // A file-size limit makes the write after the first record fail, with
    // that record on disk already: it is taken back, and what the file held
    // before this export is all it holds.
    w->tbtnSortDateAsc->click();
    const QString path = world->dir() + u"/limited.txt"_qs;
    const QByteArray before("earlier export\r\n\r\n");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(before), before.size());
    }
    // The same first record as in exportWorkedExample: 18 bytes.
    const QByteArray firstRecord("\xC8\xE2\xE0\xED\xEE\xE2\r\n\xCC\xFB\xF1\xEB\xFC.\r\n\r\n");
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    rlimit limited = saved;
    // 18 bytes already in the file plus 18 for the first record makes 36, so the first record fits
    // exactly and the next write goes past the limit.
    limited.rlim_cur = rlim_t(before.size() + firstRecord.size());
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);

    world->dialogs.queue(Button::Yes);
    world->saveDialog.queue(path);
    // The limit and the signal handler are restored right after the call and before any check, so
    // a failed check cannot leave them in place.
    QString message;
    try {
        w->SaveToFile(0);
    } catch (const EInOutError& e) {
        message = QString::fromUtf8(e.what());
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // The error text carries the errno value, and the partly written export is taken back to the
    // 18 original bytes.
    QCOMPARE(message, QStringLiteral("I/O error %1").arg(EFBIG));
    QCOMPARE(fileBytes(path), before);
    QVERIFY(world->opener.opened().isEmpty());
}

void TestMainWindow::exportErrorReachesTheUserFromTheButton()
{
    world->dialogs.queue(Button::Yes);
    world->saveDialog.queue(u"/dev/full"_qs);
    world->dialogs.queue(Button::Ok);
    // Through the button the exception does not escape: it is shown to the user as an error box
    // after the question.
    w->tbtnPrint->click();

    const auto& asked = world->dialogs.asked();
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.at(1).kind, MsgKind::Error);
    QCOMPARE(asked.at(1).text, u"Диск заполнен: в файл ничего не записано, он остался прежним."_qs);
    QVERIFY(world->opener.opened().isEmpty());
}

void TestMainWindow::exportCancelWritesNothing()
{
    pickRow(w->DBGridEh3, 1);
    pickRow(w->DBGridEh4, 1);
    world->dialogs.queue(Button::Yes); // the save dialog's queue stays empty: cancelled
    w->SaveToFile(0);
    // The save dialog was shown once and returned no path.
    QCOMPARE(world->saveDialog.shown().size(), 1);
    QVERIFY(world->opener.opened().isEmpty());
    QStringList files = QDir(world->dir()).entryList(QDir::Files);
    files.sort(Qt::CaseSensitive);
    // After the cancel, the folder holds only these two files.
    QCOMPARE(files, QStringList({u"MAIN.DB"_qs, u"aforizm"_qs}));
    QCOMPARE(DataModule1->FDQuery4->RecNo(), 1); // the list did not move
}

void TestMainWindow::deleteRefusedWhenChangedElsewhere_data()
{
    QTest::addColumn<bool>("deletedElsewhere");
    QTest::newRow("changed by another program") << false;
    QTest::newRow("deleted by another program") << true;
}

// The delete button removes the aphorism shown, never a version of it that
// another program stored after the list read it: that is refused, and the
// list shows what the file holds.
void TestMainWindow::deleteRefusedWhenChangedElsewhere()
{
    QFETCH(bool, deletedElsewhere);
    pickRow(w->DBGridEh1, 1); // Любовь: Шекспир
    QCOMPARE(w->DBMemo1->text(), u"Ревность"_qs);
    // Changes the file behind the program's back, as another program would.
    testsupport::exec(world->db(),
                      (deletedElsewhere
                           ? u"DELETE FROM TB4 WHERE NMB3 = %1"_qs
                           : u"UPDATE TB4 SET AFORIZM = 'Ревность слепа' WHERE NMB3 = %1"_qs)
                          .arg(cat.jealousy));
    world->dialogs.queue(Button::Ok);
    // The delete must find the row changed or gone since the list read it, refuse, and show an
    // error box.
    w->tbtDelAforizm->click();

    QCOMPARE(world->dialogs.asked().size(), 1);
    QCOMPARE(world->dialogs.asked().first().kind, MsgKind::Error);
    QVERIFY2(world->dialogs.asked().first().text.startsWith(
                 u"FDQuery4: ничего не удалено: афоризм уже изменили или удалили"_qs),
             qPrintable(world->dialogs.asked().first().text));
    // group_concat over no rows gives NULL, so a deleted row compares equal to an invalid
    // QVariant.
    QCOMPARE(testsupport::scalar(
                 world->db(),
                 u"SELECT group_concat(AFORIZM) FROM TB4 WHERE NMB3 = %1"_qs.arg(cat.jealousy)),
             deletedElsewhere ? QVariant() : QVariant(u"Ревность слепа"_qs));
    // After the refusal the list is read again and shows what the file now holds.
    QCOMPARE(shownAuthors(w->DBGridEh4),
             deletedElsewhere ? QStringList() : QStringList{u"Шекспир"_qs});
    QCOMPARE(w->DBMemo1->text(), deletedElsewhere ? QString() : u"Ревность слепа"_qs);
}

// Builds a main with a full GUI application, since these tests show windows.
QTEST_MAIN(TestMainWindow)
// The walk over the list holds the bound controls still (the memo is set
// once, to the last row) and shows the busy message while it lasts.
void TestMainWindow::exportShowsBusyMessageAndMovesControlsOnce()
{
    // Records the message label's text each time fmMessage is shown, and lets the show event
    // continue.
    struct ShowWatch : QObject
    {
        QStringList texts;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Show)
                texts << fmMessage->Label1->text();
            return false;
        }
    } watch;
    fmMessage->installEventFilter(&watch);
    // A delay of 0 shows the busy message at once, so even this short walk raises it.
    SetWalkMessageDelayForTesting(0);
    w->tbtnSortDateAsc->click();
    QSignalSpy memoChanges(w->DBMemo1, &QPlainTextEdit::textChanged);

    world->dialogs.queue(Button::Yes);
    world->saveDialog.queue(world->dir() + u"/вывод.txt"_qs);
    w->tbtnPrint->click();
    // Set to -1 before any check runs, so a failed check cannot leave the delay at 0.
    SetWalkMessageDelayForTesting(-1);

    // The busy message appeared exactly once, with this text.
    QCOMPARE(watch.texts, QStringList{u"Сохранение афоризмов в файл..."_qs});
    QVERIFY(!fmMessage->isVisible());
    // The bound controls stay still during the walk; the memo changes once, to the last row.
    QCOMPARE(memoChanges.count(), 1);
    QCOMPARE(DataModule1->FDQuery4->RecNo(), 1);
    QCOMPARE(w->DBMemo1->text(), DataModule1->FDQuery4->FieldByName(u"AFORIZM"_qs).AsString());
}

#include "tst_mainwindow.moc"
