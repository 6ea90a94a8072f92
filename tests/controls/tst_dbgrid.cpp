/*
 * Drives DbGrid, with its search and record bars, navigator and find dialog, through Qt Test
 * against a Catalogue fixture's dataset. It checks that the table view and the dataset stay on the
 * same record and that rows are fetched only as the view needs them. It also covers searching, row
 * sizing, the wheel, in-place editing, inserting and deleting. Most tests build their own
 * Catalogue and then a GridWindow showing the grid beside a line edit; the Catalogue is declared
 * first so it outlives the grid that points at its source. Tests that depend on focus wait for the
 * window to become active, and confirmation boxes are answered by scripted dialogs queued in
 * advance.
 */
#include "tests/support/CatalogueFixture.h"
#include "tests/support/FakeServices.h"
#include "ui/controls/DatasetTableModel.h"
#include "ui/controls/DbGrid.h"
#include "ui/controls/DbGridRecordBar.h"
#include "ui/controls/DbGridSearchBar.h"
#include "ui/controls/DbNavigator.h"
#include "ui/controls/FindTextDialog.h"
#include "ui/controls/GridDelegate.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>
#include <QtTest>
#include <QVBoxLayout>
#include <QWheelEvent>

using controls::DbGrid;
using controls::DbGridRecordBar;
using controls::DbNavigator;
using data::DatasetState;
using services::Button;

namespace {

// A shown, active window holding a grid over the catalogue's aphorisms and a
// second control to move the focus to.
struct GridWindow
{
    // Owns the grid and the line edit through Qt parenting, so both are destroyed with the window.
    QWidget window;
    DbGrid* grid;
    QLineEdit* other;
    // Columns are given as field name, caption and pixel width; the 120 and 300 widths are checked
    // again after a re-query, and the window size bounds how many rows the view shows.
    explicit GridWindow(Catalogue& c)
    {
        auto* layout = new QVBoxLayout(&window);
        grid = new DbGrid(&window);
        other = new QLineEdit(&window);
        layout->addWidget(grid);
        layout->addWidget(other);
        grid->setDataSource(&c.source);
        grid->setColumns({{"AUTHOR", "Автор", 120}, {"AFORIZM", "Афоризм", 300}});
        window.resize(460, 300);
        window.show();
        window.activateWindow();
    }
    // Key and mouse events that rely on focus need an active window; callers wrap this in QVERIFY
    // so a test stops if activation times out.
    bool ready() { return QTest::qWaitForWindowActive(&window); }
};

} // namespace

// Each private slot is one Qt Test case; a slot ending in _data fills a table, and the slot of the
// same name without the suffix runs once per row of it.
class TestDbGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cellLaysOutOnlyWhatFits_data();
    void cellLaysOutOnlyWhatFits();
    void viewAndDatasetMoveTogether();
    void fetchesOnlyWhatIsShown();
    void firstRowIsShownBeforeTheViewFetchesMore();
    void searchMarksCellsCaseSensitively_data();
    void searchMarksCellsCaseSensitively();
    void searchJumpsBetweenHits();
    void findNextSearchesRowsIgnoringCase();
    void rowHeightSnapsToWholeLines_data();
    void rowHeightSnapsToWholeLines();
    void draggingARowEdgeSizesAllRows();
    void recordBarCountsAndNavigates();
    void barsBuiltLateShowWhatTheGridHolds();
    void wheelMovesTheCurrentRow_data();
    void wheelMovesTheCurrentRow();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void deletingANewRowOnlyDropsIt();
    void readOnlyGridNeitherInsertsNorDeletes();
    void inPlaceEditIsPostedWhenTheRowIsLeft();
    void unchangedNewRowIsDroppedOnLeaving();
    void downArrowOnLastRowAppendsUnlessTheWindowClearsTheKey();
    void doubleClickIsSignalled();
    void columnLinesBelowTheLastRowOnlyWhenAsked_data();
    void columnLinesBelowTheLastRowOnlyWhenAsked();
};

void TestDbGrid::viewAndDatasetMoveTogether()
{
    Catalogue c;
    c.addAforizms(20);
    GridWindow w(c);
    // Created before Open so that it checks every signal the model emits while the dataset opens,
    // moves, closes and reopens, failing the test through QtTest on any inconsistency.
    QAbstractItemModelTester tester(w.grid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    c.dataset.Open();
    QCOMPARE(w.grid->currentRow(), 0);

    // The dataset moves: the view follows and keeps the row in sight.
    c.dataset.MoveTo(15);
    QCOMPARE(w.grid->currentRow(), 15);
    QVERIFY(w.grid->view()->viewport()->rect().intersects(
        w.grid->view()->visualRect(w.grid->model()->index(15, 0))));
    // The fixture numbers NMB4 from 1, so key 3 sits at row 2; other tests rely on the same
    // numbering, with NMB4 = 1 at row 0 and NMB4 = 2 at row 1.
    QVERIFY(c.dataset.Locate("NMB4", 3));
    QCOMPARE(w.grid->currentRow(), 2);

    // The user moves: the dataset follows.
    QVERIFY(w.ready());
    w.grid->view()->setFocus();
    // Down from row 2 must reach record 3 at once, with no event loop in between.
    QTest::keyClick(w.grid->view(), Qt::Key_Down);
    QCOMPARE(c.dataset.RecNo(), 3);
    const QModelIndex cell = w.grid->model()->index(1, 1);
    QTest::mouseClick(w.grid->view()->viewport(), Qt::LeftButton, {},
                      w.grid->view()->visualRect(cell).center());
    QCOMPARE(c.dataset.RecNo(), 1);
    QCOMPARE(w.grid->view()->currentIndex(), cell);
    // Tab goes from cell to cell, from the last column on to the next row.
    QTest::keyClick(w.grid->view(), Qt::Key_Tab);
    QCOMPARE(c.dataset.RecNo(), 2);
    QCOMPARE(w.grid->view()->currentIndex().column(), 0);
    QVERIFY(w.grid->view()->hasFocus());

    // A move while the controls are held back shows once they are released.
    c.dataset.DisableControls();
    c.dataset.MoveTo(5);
    c.dataset.EnableControls();
    QCOMPARE(w.grid->currentRow(), 5);
    c.dataset.Close();
    // -1 stands for no current row while the dataset is closed.
    QCOMPARE(w.grid->currentRow(), -1);
    // Re-queries keep the columns as set.
    c.dataset.Open();
    QCOMPARE(w.grid->view()->columnWidth(0), 120);
    QCOMPARE(w.grid->view()->columnWidth(1), 300);
    QCOMPARE(w.grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Афоризм"));
}

// A search whose hits lie far apart: each fetch hands over one row (here the
// budget is always spent). The view must not fetch the next one on the spot
// when the dataset makes that row current, or the first hit would show only
// once the second is found; it fetches from the event loop afterwards.
void TestDbGrid::firstRowIsShownBeforeTheViewFetchesMore()
{
    // Each reading of the fetch clock is 1000 later than the last, so whatever time budget a fetch
    // checks is spent after the first row, and Open hands over just one.
    qint64 now = 0;
    data::SetFetchClockForTesting([&now] { return now += 1000; });
    // Puts the default clock back on scope exit, also when a failed check returns early, so the
    // clock does not leak into later tests.
    const auto restore = qScopeGuard([] { data::SetFetchClockForTesting({}); });
    Catalogue c;
    c.addAforizms(20);
    GridWindow w(c);
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QAbstractItemModelTester tester(w.grid->model());
    c.dataset.Open();
    QCOMPARE(c.dataset.RecordCount(), 1);
    QCOMPARE(w.grid->model()->rowCount(), 1);
    QCOMPARE(w.grid->currentRow(), 0);
    // QTRY_VERIFY runs the event loop, where the view's deferred fetch happens; the current row
    // must still be the first one.
    QTRY_VERIFY(w.grid->model()->rowCount() > 1);
    QCOMPARE(w.grid->currentRow(), 0);
}

void TestDbGrid::fetchesOnlyWhatIsShown()
{
    Catalogue c;
    c.addAforizms(5000);
    GridWindow w(c);
    c.dataset.Open();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // Lets any fetch the view queued while being shown run before the rows are counted.
    QCoreApplication::processEvents();
    const int shown = w.grid->model()->rowCount();
    // Of 5000 records, fewer than 500 held means the view fetched about what it shows; the count
    // is printed on failure.
    QVERIFY2(shown > 0 && shown < 500, qPrintable(QString::number(shown)));

    // Paging down fetches only when the page would run past the rows held.
    QVERIFY(w.ready());
    w.grid->view()->setFocus();
    QTest::keyClick(w.grid->view(), Qt::Key_PageDown);
    QVERIFY(w.grid->currentRow() > 0);
    // One page down stays inside the rows already held, so the count must not change.
    QCOMPARE(w.grid->model()->rowCount(), shown);
    // Pages on until the current row reaches the last row held at first; the paging that gets
    // there must have fetched more, but not all 5000.
    while (w.grid->currentRow() + 1 < shown)
        QTest::keyClick(w.grid->view(), Qt::Key_PageDown);
    QVERIFY(w.grid->model()->rowCount() > shown);
    QVERIFY(w.grid->model()->rowCount() < 5000);
    w.grid->view()->scrollToTop();

    // Scrolling to the end of what is held asks for the next rows.
    w.grid->view()->scrollToBottom();
    QCoreApplication::processEvents();
    QVERIFY(w.grid->model()->rowCount() > shown);
    QVERIFY(w.grid->model()->rowCount() < 5000);
    // Ctrl+End goes to the very last row.
    QVERIFY(w.ready());
    w.grid->view()->setFocus();
    // Ctrl+End reads the dataset to its end, so all 5000 rows are held and record 4999 is current.
    QTest::keyClick(w.grid->view(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(w.grid->model()->rowCount(), 5000);
    QCOMPARE(w.grid->currentRow(), 4999);
}

void TestDbGrid::searchMarksCellsCaseSensitively_data()
{
    // Each row gives the search text, the second-column text of a one-record catalogue whose
    // author is "Автор", and whether that cell is marked.
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<bool>("marked");
    QTest::newRow("word inside") << "мудр"
                                 << "Всё мудрое просто" << true;
    QTest::newRow("lower case misses a capital") << "мудр"
                                                 << "Мудрость" << false;
    QTest::newRow("capital finds capital") << "Мудр"
                                           << "Мудрость" << true;
    QTest::newRow("upper case misses lower") << "ВСЁ"
                                             << "всё" << false;
    QTest::newRow("latin case") << "seneca"
                                << "Seneca" << false;
    QTest::newRow("empty marks nothing") << ""
                                         << "текст" << false;
    QTest::newRow("the other column too") << "Авт"
                                          << "текст" << false;
    QTest::newRow("second line of a text") << "день"
                                           << "Лови\nдень" << true;
}

void TestDbGrid::searchMarksCellsCaseSensitively()
{
    QFETCH(QString, search);
    QFETCH(QString, cell);
    QFETCH(bool, marked);
    Catalogue c;
    c.add("Автор", cell);
    DbGrid grid;
    grid.setDataSource(&c.source);
    grid.setColumns({{"AUTHOR", "", 100}, {"AFORIZM", "", 100}});
    grid.setSearchBarVisible(true);
    c.dataset.Open();
    // Typing into the bar rather than calling setSearchText checks that the bar passes its text on
    // to the grid.
    typeText(grid.searchBar()->edit(), search); // typed into the bar
    QCOMPARE(grid.searchText(), search);
    QCOMPARE(grid.cellMatches(grid.model()->index(0, 1)), marked);
    // The author cell is marked only in the "Авт" row, since no other search text occurs in
    // "Автор" with the same case.
    QCOMPARE(grid.cellMatches(grid.model()->index(0, 0)), search == QStringLiteral("Авт"));
}

void TestDbGrid::searchJumpsBetweenHits()
{
    Catalogue c;
    c.add("Сенека", "Пока живём, учимся");
    c.add("Гораций", "Лови день");
    c.add("Учитель", "Повторение");
    c.add("Сократ", "Учись у всех");
    GridWindow w(c);
    w.grid->setSearchBarVisible(true);
    c.dataset.Open();
    w.grid->setSearchText("у");
    // Hits in reading order: (0,1) "учимся", (3,1) "у всех"; "Учитель" has a capital.
    QVERIFY(w.grid->findNextHit());
    QCOMPARE(c.dataset.RecNo(), 0);
    QCOMPARE(w.grid->view()->currentIndex().column(), 1);
    QVERIFY(w.grid->findNextHit());
    QCOMPARE(c.dataset.RecNo(), 3);
    QVERIFY(w.grid->findNextHit()); // wraps round
    QCOMPARE(c.dataset.RecNo(), 0);
    // Going back from (0,1) wraps the other way, to the hit in row 3.
    QVERIFY(w.grid->findPreviousHit());
    QCOMPARE(c.dataset.RecNo(), 3);
    // Enter and Shift+Enter in the bar do the same.
    QVERIFY(w.ready());
    w.grid->searchBar()->edit()->setFocus();
    // From (3,1), Enter wraps forward to row 0, and Shift+Enter then goes back to row 3.
    QTest::keyClick(w.grid->searchBar()->edit(), Qt::Key_Return);
    QCOMPARE(c.dataset.RecNo(), 0);
    QTest::keyClick(w.grid->searchBar()->edit(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(c.dataset.RecNo(), 3);
    w.grid->setSearchText("Ъ");
    // With no hit, findNextHit returns false and leaves the current record as it was.
    QVERIFY(!w.grid->findNextHit());
    QCOMPARE(c.dataset.RecNo(), 3);

    // The bar's clear button shows with text and empties the search.
    auto* clear = w.grid->searchBar()->edit()->findChild<QAction*>(QStringLiteral("clearSearch"));
    QVERIFY(clear);
    QVERIFY(clear->isVisible());
    clear->trigger();
    QCOMPARE(w.grid->searchText(), QString());
    QVERIFY(!clear->isVisible());
    // An empty search has no hits.
    QVERIFY(!w.grid->findNextHit());
}

void TestDbGrid::findNextSearchesRowsIgnoringCase()
{
    Catalogue c;
    c.addAforizms(300); // beyond the rows fetched at first
    GridWindow w(c);
    c.dataset.Open();
    // Fewer than 300 held means findNext must fetch further rows to reach record 250.
    QVERIFY(c.dataset.RecordCount() < 300);
    // Case is ignored here, unlike in the search bar: upper-case "ТЕКСТ 250" finds "Текст 250".
    QVERIFY(w.grid->findNext("ТЕКСТ 250"));
    QCOMPARE(c.dataset.FieldByName("AFORIZM").AsString(), QStringLiteral("Текст 250"));
    // The grid's current row follows the record the search moved the dataset to.
    QCOMPARE(w.grid->currentRow(), c.dataset.RecNo());
    QVERIFY(w.grid->findNext("автор 99")); // none below: from the top again
    QCOMPARE(c.dataset.FieldByName("AUTHOR").AsString(), QStringLiteral("Автор 99"));
    // A miss returns false and keeps the current record.
    QVERIFY(!w.grid->findNext("нет такого"));
    QCOMPARE(c.dataset.FieldByName("AUTHOR").AsString(), QStringLiteral("Автор 99"));

    // Ctrl+F opens the dialog; its button runs the same search.
    QVERIFY(w.ready());
    w.grid->view()->setFocus();
    QTest::keyClick(w.grid->view(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(w.grid->findDialog());
    QVERIFY(w.grid->findDialog()->isVisible());
    w.grid->findDialog()->textEdit()->setText("текст 7");
    // Whether it searches on from Автор 99 and wraps, or starts at the top, the first text holding
    // "текст 7" is "Текст 7", ahead of "Текст 70", so it lands on Автор 7.
    QVERIFY(w.grid->findDialog()->findNext());
    QCOMPARE(c.dataset.FieldByName("AUTHOR").AsString(), QStringLiteral("Автор 7"));
    w.grid->findDialog()->textEdit()->setText("нет такого");
    QVERIFY(!w.grid->findDialog()->findNext());
    // A failed search leaves a message in the dialog's status label.
    QVERIFY(!w.grid->findDialog()->statusLabel()->text().isEmpty());
}

void TestDbGrid::rowHeightSnapsToWholeLines_data()
{
    // Each row gives how far a row edge is dragged, in text lines counted from the one-line
    // height, and the whole number of lines it must snap to.
    QTest::addColumn<double>("linesDragged"); // in text lines
    QTest::addColumn<int>("lines");
    QTest::newRow("one line and a bit") << 1.2 << 1;
    QTest::newRow("nearly two") << 1.7 << 2;
    QTest::newRow("three") << 3.0 << 3;
    QTest::newRow("nothing") << 0.0 << 1;
    QTest::newRow("negative") << -2.0 << 1;
}

void TestDbGrid::rowHeightSnapsToWholeLines()
{
    QFETCH(double, linesDragged);
    QFETCH(int, lines);
    Catalogue c;
    c.addAforizms(5);
    DbGrid grid;
    grid.setDataSource(&c.source);
    grid.setRowSizing(true);
    c.dataset.Open();
    QCOMPARE(grid.rowLines(), 1); // one text line by default
    // The height is heightForLines(1) plus the extra lines: 1.7 adds 0.7 of a line and snaps up to
    // 2, 1.2 adds 0.2 and snaps back to 1, and 0 or -2 ask for one line or less and stay at the
    // minimum of 1.
    grid.setRowHeight(qRound(grid.heightForLines(1) + (linesDragged - 1) * grid.lineHeight()));
    QCOMPARE(grid.rowLines(), lines);
    QCOMPARE(grid.rowHeight(), grid.heightForLines(lines));
    // All rows, also those fetched later, have that height.
    for (int row = 0; row < grid.model()->rowCount(); ++row)
        QCOMPARE(grid.view()->rowHeight(row), grid.heightForLines(lines));
}

void TestDbGrid::draggingARowEdgeSizesAllRows()
{
    Catalogue c;
    c.addAforizms(10);
    GridWindow w(c);
    w.grid->setRowSizing(true);
    c.dataset.Open();
    QVERIFY(w.ready());
    QWidget* viewport = w.grid->view()->viewport();
    // The lower edge of the second row, dragged down by about two lines.
    const int edge = w.grid->view()->rowViewportPosition(1) + w.grid->view()->rowHeight(1) - 1;
    // The pointer travels four line heights below the edge, spread over the two rows above it;
    // each row gains two lines, so the result is 1 + 4 / 2 = 3.
    const int target = edge + 2 * (2 * w.grid->lineHeight()) + 1; // two rows above the edge
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(50, edge));
    QTest::mouseMove(viewport, QPoint(50, target));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(50, target));
    QCOMPARE(w.grid->rowLines(), 3);
    for (int row = 0; row < w.grid->model()->rowCount(); ++row)
        QCOMPARE(w.grid->view()->rowHeight(row), w.grid->heightForLines(3));
    QCOMPARE(c.dataset.RecNo(), 0); // grabbing an edge is not a click on a row

    // Without row sizing the edge cannot be grabbed.
    w.grid->setRowSizing(false);
    // Row 0 starts at the top of the viewport, so y = height - 1 is its lower edge; with sizing
    // off, a drag from there must leave the height unchanged.
    const int height = w.grid->rowHeight();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(50, height - 1));
    QTest::mouseMove(viewport, QPoint(50, height * 2));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(50, height * 2));
    QCOMPARE(w.grid->rowHeight(), height);
}

// The bars are built only when first shown: what the grid was told before
// (its search text, cell font, record count) is in them then, and Tab and
// Shift+Tab move through the window as they would had the bar been built
// with the grid.
void TestDbGrid::barsBuiltLateShowWhatTheGridHolds()
{
    Catalogue c;
    c.addAforizms(12);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    auto* grid = new DbGrid(&window);
    auto* after = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(grid);
    layout->addWidget(after);
    grid->setDataSource(&c.source);
    grid->setColumns({{"AUTHOR", "Автор", 120}, {"AFORIZM", "Афоризм", 300}});
    QFont cellFont = grid->font();
    cellFont.setPixelSize(15);
    grid->setCellFont(cellFont);
    c.dataset.Open();
    // Neither bar exists yet; both are created on first show, not with the grid.
    QVERIFY(!grid->findChild<controls::DbGridSearchBar*>());
    QVERIFY(!grid->findChild<DbGridRecordBar*>());
    // Set while no search bar exists, so the grid itself must keep the text and hand it to the bar
    // when it is built.
    grid->setSearchText(QStringLiteral("втор"));

    grid->setSearchBarVisible(true);
    grid->setRecordBarVisible(true);
    QCOMPARE(grid->searchBar()->edit()->text(), QStringLiteral("втор"));
    QCOMPARE(grid->recordBar()->countLabel()->text(), QStringLiteral("12"));
    QCOMPARE(grid->recordBar()->countLabel()->font().pixelSize(), 14);
    grid->searchBar()->edit()->setText(QStringLiteral("Автор"));
    QCOMPARE(grid->searchText(), QStringLiteral("Автор"));
    // A delete made directly on the dataset, without the grid's confirmation, still updates the
    // count label.
    c.dataset.Delete();
    QCOMPARE(grid->recordBar()->countLabel()->text(), QStringLiteral("11"));

    // As with a bar built with the grid: Tab from the control before the
    // grid goes into the table, on to the control after it, and Shift+Tab
    // from the table into the search field, then out of the grid.
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), grid->view());
    // Tab inside the table moves between cells, so Ctrl+Tab is the key that leaves the table.
    QTest::keyClick(grid->view(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), after);
    grid->view()->setFocus();
    // Going backwards from the table reaches the search field first, so the late-built bar sits
    // before the table in the focus chain.
    QTest::keyClick(grid->view(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), grid->searchBar()->edit());
    QTest::keyClick(grid->searchBar()->edit(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), before);
}

void TestDbGrid::recordBarCountsAndNavigates()
{
    Catalogue c;
    c.addAforizms(100);
    GridWindow w(c);
    w.grid->setRecordBarVisible(true);
    const DbGridRecordBar* bar = w.grid->recordBar();
    const DbNavigator* nav = bar->navigator();
    c.dataset.Open();
    // The label shows the number of records held, which after Open may be fewer than 100.
    QCOMPARE(bar->countLabel()->text().toInt(), c.dataset.RecordCount());
    QCOMPARE(nav->button(DbNavigator::First)->toolTip(), QStringLiteral("Первая запись"));
    QCOMPARE(nav->button(DbNavigator::Last)->toolTip(), QStringLiteral("Последняя запись"));
    QVERIFY(w.ready());

    // Last reads the dataset to its end, so the label then reads 100.
    nav->button(DbNavigator::Last)->click();
    QCOMPARE(c.dataset.RecNo(), 99);
    QCOMPARE(w.grid->currentRow(), 99);
    QCOMPARE(bar->countLabel()->text(), QStringLiteral("100"));
    nav->button(DbNavigator::Prior)->click();
    QCOMPARE(c.dataset.RecNo(), 98);
    nav->button(DbNavigator::First)->click();
    QCOMPARE(c.dataset.RecNo(), 0);
    nav->button(DbNavigator::Next)->click();
    QCOMPARE(c.dataset.RecNo(), 1);
    c.dataset.Delete();
    QCOMPARE(bar->countLabel()->text(), QStringLiteral("99"));
    c.dataset.Close();
    QCOMPARE(bar->countLabel()->text(), QStringLiteral("0"));
}

void TestDbGrid::wheelMovesTheCurrentRow_data()
{
    QTest::addColumn<int>("startRow");
    // Angle deltas are in eighths of a degree; 120 is one standard wheel notch and moves one row.
    QTest::addColumn<QList<int>>("turns"); // angle deltas, positive = away from the user
    QTest::addColumn<int>("expectedRow");

    QTest::newRow("one notch down") << 0 << QList<int>{-120} << 1;
    QTest::newRow("three notches up") << 10 << QList<int>{120, 120, 120} << 7;
    // Two -60 deltas add up to one notch and move one row down, from 5 to 6.
    QTest::newRow("half notches add up") << 5 << QList<int>{-60, -60} << 6;
    QTest::newRow("stops at the first row") << 1 << QList<int>{120, 120, 120} << 0;
    // QList<int>(150, -120) is 150 notches down, which needs rows beyond the first fetch.
    QTest::newRow("fetches past the rows held") << 0 << QList<int>(150, -120) << 150;
    // Ten notches from 195 would give 205, but the movement stops at 199, the last of 200 records.
    QTest::newRow("stops at the last row") << 195 << QList<int>(10, -120) << 199;
}

void TestDbGrid::wheelMovesTheCurrentRow()
{
    QFETCH(int, startRow);
    QFETCH(QList<int>, turns);
    QFETCH(int, expectedRow);

    Catalogue c;
    c.addAforizms(200);
    GridWindow w(c);
    w.grid->setScrollBars(Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff);
    c.dataset.Open();
    QVERIFY(w.ready());
    // Last reads the dataset to its end before the move, so the start row is held even when it
    // lies beyond the first fetch.
    if (startRow > 0) {
        c.dataset.Last();
        c.dataset.MoveTo(startRow);
    }

    QWidget* viewport = w.grid->view()->viewport();
    const QPointF at(20, 20);
    // Each delta is sent as its own wheel event, at a point inside the viewport and with no scroll
    // phase.
    for (int delta : turns) {
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    QCOMPARE(c.dataset.RecNo(), expectedRow);
    QCOMPARE(w.grid->currentRow(), expectedRow);
}

void TestDbGrid::deleteAsksFirst_data()
{
    QTest::addColumn<Button>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("yes") << Button::Yes << true;
    QTest::newRow("no") << Button::No << false;
    // Button::None stands for the box being closed without a choice.
    QTest::newRow("box closed") << Button::None << false;
}

void TestDbGrid::deleteAsksFirst()
{
    QFETCH(Button, answer);
    QFETCH(bool, deleted);
    Catalogue c;
    c.addAforizms(3);
    // Installs scripted dialogs for the test's scope; the queued answer is what the confirmation
    // box returns.
    ScriptedDialogsScope scope;
    scope.dialogs.queue(answer);
    GridWindow w(c);
    // The grid is read-only unless told otherwise, and deleting needs an editable grid.
    w.grid->setReadOnly(false);
    c.dataset.Open();
    c.dataset.MoveTo(1);
    QVERIFY(w.ready());
    w.grid->view()->setFocus();
    // Ctrl+Delete on row 1, record NMB4 = 2, must ask exactly once with Yes and No; only Yes
    // removes the record from the table and the view.
    QTest::keyClick(w.grid->view(), Qt::Key_Delete, Qt::ControlModifier);

    QCOMPARE(scope.dialogs.asked().size(), 1);
    const auto& asked = scope.dialogs.asked().at(0);
    QCOMPARE(asked.text, QStringLiteral("Удалить запись?"));
    QCOMPARE(asked.kind, services::MsgKind::Confirmation);
    QCOMPARE(asked.buttons, Button::Yes | Button::No);
    QCOMPARE(c.stored("SELECT COUNT(*) FROM TB4 WHERE NMB4 = 2").toInt(), deleted ? 0 : 1);
    QCOMPARE(w.grid->model()->rowCount(), deleted ? 2 : 3);
}

// A real confirmation box takes the focus while it is open.
class FocusTakingDialogs : public testsupport::ScriptedDialogs
{
public:
    // Set once the window exists; MessageDlg dereferences it, so it must be set before any delete
    // is confirmed.
    QWidget* takesFocus = nullptr;
    Button MessageDlg(const QString& text, services::MsgKind kind, services::Buttons buttons,
                      Button defaultButton) override
    {
        // Moving the focus first means the grid loses focus in the middle of its delete, as it
        // would with a real box.
        takesFocus->setFocus();
        return ScriptedDialogs::MessageDlg(text, kind, buttons, defaultButton);
    }
};

void TestDbGrid::deletingANewRowOnlyDropsIt()
{
    Catalogue c;
    c.addAforizms(3);
    FocusTakingDialogs dialogs;
    // setDialogs returns the dialogs it replaces; they are put back right after the keys are sent,
    // before the checks.
    services::Dialogs* previous = services::setDialogs(&dialogs);
    GridWindow w(c);
    dialogs.takesFocus = w.other;
    dialogs.queue(Button::Yes);
    w.grid->setReadOnly(false);
    c.dataset.Open();
    c.dataset.MoveTo(1);
    QVERIFY(w.ready());
    w.grid->view()->setFocus();
    // Insert starts an unsaved record, and Ctrl+Delete then removes it while the dialog takes the
    // focus. The expected result is one question, Browse state, and three rows in the view and in
    // the table: only the new record goes.
    QTest::keyClick(w.grid->view(), Qt::Key_Insert);
    QTest::keyClick(w.grid->view(), Qt::Key_Delete, Qt::ControlModifier);
    services::setDialogs(previous);

    QCOMPARE(dialogs.asked().size(), 1);
    QCOMPARE(c.dataset.State(), DatasetState::Browse);
    QCOMPARE(w.grid->model()->rowCount(), 3);
    QCOMPARE(c.stored("SELECT COUNT(*) FROM TB4").toInt(), 3); // no stored row deleted
}

void TestDbGrid::readOnlyGridNeitherInsertsNorDeletes()
{
    Catalogue c;
    c.addAforizms(2);
    ScriptedDialogsScope scope;
    GridWindow w(c);
    c.dataset.Open();
    c.dataset.MoveTo(1);
    QVERIFY(w.ready());
    w.grid->view()->setFocus();
    // Ctrl+Delete, Insert and Down on the last row change data in an editable grid, as other tests
    // here show; here none of them, nor a typed letter, may ask anything or change the data.
    for (auto [key, modifiers] :
         {std::pair{Qt::Key_Delete, Qt::ControlModifier}, std::pair{Qt::Key_Insert, Qt::NoModifier},
          std::pair{Qt::Key_Down, Qt::NoModifier}, std::pair{Qt::Key_X, Qt::NoModifier}})
        QTest::keyClick(w.grid->view(), key, modifiers);
    QVERIFY(scope.dialogs.asked().isEmpty());
    QCOMPARE(c.dataset.State(), DatasetState::Browse);
    QCOMPARE(c.dataset.RecordCount(), 2);
    QCOMPARE(c.stored("SELECT COUNT(*) FROM TB4").toInt(), 2);
}

void TestDbGrid::inPlaceEditIsPostedWhenTheRowIsLeft()
{
    Catalogue c;
    c.addAforizms(3);
    ScriptedDialogsScope scope;
    GridWindow w(c);
    w.grid->setReadOnly(false);
    c.dataset.Open();
    QVERIFY(w.ready());
    w.grid->view()->setFocus();
    QTest::keyClick(w.grid->view(), Qt::Key_F2); // opens the cell editor on (0, AUTHOR)
    QWidget* editor = QApplication::focusWidget();
    QVERIFY(editor && editor != w.grid->view());
    // End puts the cursor after the existing text, so the typed words are appended.
    QTest::keyClick(editor, Qt::Key_End);
    typeText(editor, " Старший");
    QCOMPARE(c.dataset.State(), DatasetState::Browse); // still only in the editor
    QTest::keyClick(editor, Qt::Key_Down);             // leaves the row
    QCOMPARE(c.dataset.RecNo(), 1);
    QCOMPARE(c.dataset.State(), DatasetState::Browse);
    // Leaving the row posted the edit without a question: both the stored AUTHOR of record 1 and
    // the model hold the appended text.
    QCOMPARE(c.stored("SELECT AUTHOR FROM TB4 WHERE NMB4 = 1").toString(),
             QStringLiteral("Автор 1 Старший"));
    QCOMPARE(w.grid->model()->index(0, 0).data().toString(), QStringLiteral("Автор 1 Старший"));
    QVERIFY(scope.dialogs.asked().isEmpty());
}

void TestDbGrid::unchangedNewRowIsDroppedOnLeaving()
{
    Catalogue c;
    c.addAforizms(3);
    ScriptedDialogsScope scope;
    GridWindow w(c);
    w.grid->setReadOnly(false);
    c.dataset.Open();
    c.dataset.MoveTo(1);
    QVERIFY(w.ready());
    w.grid->view()->setFocus();

    // Insert starts a row before the current one; moving the focus away
    // drops it, as nothing was typed.
    QTest::keyClick(w.grid->view(), Qt::Key_Insert);
    QCOMPARE(c.dataset.State(), DatasetState::Insert);
    QCOMPARE(w.grid->model()->rowCount(), 4);
    // The new row takes index 1 and pushes the old row 1 down, which makes four rows.
    QCOMPARE(w.grid->currentRow(), 1);
    w.other->setFocus();
    QCOMPARE(c.dataset.State(), DatasetState::Browse);
    QCOMPARE(w.grid->model()->rowCount(), 3);

    // Moving off it drops it as well.
    w.grid->view()->setFocus();
    QTest::keyClick(w.grid->view(), Qt::Key_Insert);
    QCOMPARE(c.dataset.State(), DatasetState::Insert);
    QTest::keyClick(w.grid->view(), Qt::Key_Up);
    QCOMPARE(c.dataset.State(), DatasetState::Browse);
    QCOMPARE(w.grid->model()->rowCount(), 3);

    // A new row with a value typed into its cell editor survives the focus
    // leaving (the editor hands its text over first), and is stored when
    // the row is left.
    QTest::keyClick(w.grid->view(), Qt::Key_Insert);
    QTest::keyClick(w.grid->view(), Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    QVERIFY(editor && editor != w.grid->view());
    typeText(editor, "Новый автор");
    w.other->setFocus();
    // The editor's text has reached the model, and the record is still being inserted.
    QCOMPARE(w.grid->model()->index(0, 0).data().toString(), QStringLiteral("Новый автор"));
    QCOMPARE(c.dataset.State(), DatasetState::Insert);
    // First posts the pending insert, so four records are stored.
    c.dataset.First();
    QCOMPARE(c.stored("SELECT COUNT(*) FROM TB4").toInt(), 4);
    QVERIFY(scope.dialogs.asked().isEmpty());
}

void TestDbGrid::downArrowOnLastRowAppendsUnlessTheWindowClearsTheKey()
{
    Catalogue c;
    c.addAforizms(2);
    GridWindow w(c);
    w.grid->setReadOnly(false);
    c.dataset.Open();
    c.dataset.Last();
    QVERIFY(w.ready());
    w.grid->view()->setFocus();

    // Down on the last record appends an empty record after it and makes that record current.
    QTest::keyClick(w.grid->view(), Qt::Key_Down);
    QCOMPARE(c.dataset.State(), DatasetState::Insert);
    QCOMPARE(w.grid->model()->rowCount(), 3);
    QCOMPARE(w.grid->currentRow(), 2);
    QTest::keyClick(w.grid->view(), Qt::Key_Down); // no second row after an empty one
    QCOMPARE(w.grid->model()->rowCount(), 3);
    // Up leaves the empty record, which drops it.
    QTest::keyClick(w.grid->view(), Qt::Key_Up);
    QCOMPARE(w.grid->model()->rowCount(), 2);

    // A key-down handler that clears the key keeps the grid from acting.
    QObject::connect(w.grid, &DbGrid::keyDown, w.grid, [](int& key, Qt::KeyboardModifiers) {
        if (key == Qt::Key_Down)
            key = 0;
    });
    QTest::keyClick(w.grid->view(), Qt::Key_Down);
    QCOMPARE(c.dataset.State(), DatasetState::Browse);
    QCOMPARE(w.grid->model()->rowCount(), 2);
    // The current record stays the last one, 1.
    QCOMPARE(c.dataset.RecNo(), 1);
}

void TestDbGrid::doubleClickIsSignalled()
{
    Catalogue c;
    c.addAforizms(3);
    GridWindow w(c);
    c.dataset.Open();
    QSignalSpy spy(w.grid, &DbGrid::doubleClicked);
    QVERIFY(w.ready());
    const QPoint at = w.grid->view()->visualRect(w.grid->model()->index(2, 0)).center();
    // A single click makes row 2 current before the double click.
    QTest::mouseClick(w.grid->view()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(w.grid->view()->viewport(), Qt::LeftButton, {}, at);
    // The click and the double click together raise doubleClicked exactly once.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(c.dataset.RecNo(), 2);
}

void TestDbGrid::columnLinesBelowTheLastRowOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("catalogue list: lines carried down") << true;
    QTest::newRow("aphorism list: empty space left blank") << false;
}

void TestDbGrid::columnLinesBelowTheLastRowOnlyWhenAsked()
{
    QFETCH(bool, on);
    Catalogue c;
    c.addAforizms(2);
    GridWindow w(c);
    w.grid->setColumnLinesBelowRows(on);
    c.dataset.Open();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));

    QTableView* view = w.grid->view();
    // Grabs the viewport as drawn so that single pixels can be checked.
    const QImage image = view->viewport()->grab().toImage();
    // x is the last pixel of column 0, where its vertical line is drawn; below is 20 px under the
    // second and last row, inside the empty area.
    const int x = view->columnViewportPosition(0) + view->columnWidth(0) - 1;
    const int below = view->rowViewportPosition(1) + view->rowHeight(1) + 20;
    // The viewport must be tall enough for that point to lie inside the image.
    QVERIFY(below < image.height());
    // The background is sampled 5 px to the left, away from the line; with lines on, the line
    // pixel must differ from it, and with them off it must not.
    const QColor background = image.pixelColor(x - 5, below);
    QCOMPARE(image.pixelColor(x, below) != background, on);
}

// A cell hands the style at most what it can show: the beginning of the
// text, never half a character, never more than kMaxCellCharacters.
void TestDbGrid::cellLaysOutOnlyWhatFits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("cell");
    QTest::addColumn<qsizetype>("kept");
    // A 1 MB line of one repeated character shows that only what the cell can hold is laid out,
    // however long the text is.
    const QString line = QString(1024 * 1024, u'ж');
    QTest::newRow("short text whole") << u"Коротко."_qs << QSize(100, 16) << qsizetype(8);
    QTest::newRow("1 MB line, one row") << line << QSize(100, 16) << qsizetype(116);
    QTest::newRow("1 MB line, three rows") << line << QSize(100, 48) << qsizetype(332);
    QTest::newRow("empty cell") << line << QSize(0, 0) << qsizetype(16);
    QTest::newRow("huge cell capped") << line << QSize(4000, 4000) << controls::kMaxCellCharacters;
    // 116 characters would end between the two halves of a character.
    QTest::newRow("surrogate pair kept whole")
        << QString(115, u'a') + u"😀😀😀"_qs << QSize(100, 16) << qsizetype(115);
}

void TestDbGrid::cellLaysOutOnlyWhatFits()
{
    QFETCH(QString, text);
    QFETCH(QSize, cell);
    QFETCH(qsizetype, kept);
    // FittingText gets the text, the cell size and 16; the result is compared by QChar count and
    // must be the start of the text.
    const QString shown = controls::FittingText(text, cell, 16);
    QCOMPARE(shown.size(), kept);
    QVERIFY(text.startsWith(shown));
}

// QTEST_MAIN supplies main with the QApplication that widget tests need; the moc include builds
// the meta-object for the Q_OBJECT class defined in this file.
QTEST_MAIN(TestDbGrid)
#include "tst_dbgrid.moc"
