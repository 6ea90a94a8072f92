// The catalogue editor on a real MAIN.DB beside the main window: layout, the
// editable lists, add and delete on the focused list, the mark, move and go
// to mark. What the editor stored is read back with a second connection.
#include "data/fData/fData.h"
#include "tests/support/ActiveWindow.h"
#include "tests/support/ProgramWorld.h"
#include "ui/controls/DatasetTableModel.h"
#include "ui/controls/DbGrid.h"
#include "ui/controls/ToolBar.h"
#include "ui/editdb/editdb.h"
#include "ui/fEdit/fEdit.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <memory>

using services::Button;
using services::MsgKind;
using testsupport::shownColumn;

namespace {

// The catalogue, sections in their list order:
//   0 Афоризмы о жизни / Жизнь / Общее:   Иванов, Петров
//                               / Смерть:  Айн, Бэкон, Вольтер
//   1 Любовь / Любовь / Ревность:         Шекспир
//   2 Пустой раздел / Без подразделов     (no subsection 2)
//   3 Я без подразделов                  (no subsection 1)
struct Catalogue
{
    // Keys of the rows that later tests name, each zero until fillCatalogue sets it; every test
    // runs on a copy of the same filled file, so these keys hold in each test's database.
    qint64 life = 0, love = 0, lifeSub = 0, general = 0, death = 0, jealousy = 0;
    qint64 ivanov = 0, petrov = 0, bacon = 0, shakespeare = 0;
};

// Adds the four sections in their list order, then subsections 1, the nodes (subsections 2) and
// the aphorisms, and keeps each key a test needs. Бэкон goes in before Айн and Вольтер, yet the
// tests expect the list to show Айн, Бэкон, Вольтер, so rows are expected in author order and not
// in insertion order. Only Иванов gets a source.
Catalogue fillCatalogue(const QString& db)
{
    using namespace testsupport;
    Catalogue c;
    c.life = addSection(db, u"Афоризмы о жизни"_qs);
    c.love = addSection(db, u"Любовь"_qs);
    // Kept only as the parent of a subsection 1 that has no node under it; the addRefuses and mark
    // tests pick it as section row 2.
    const qint64 empty = addSection(db, u"Пустой раздел"_qs);
    // A section with no subsection 1 at all; section row 3 in the refusal test.
    addSection(db, u"Я без подразделов"_qs);
    c.lifeSub = addSubsection(db, c.life, u"Жизнь"_qs);
    const qint64 loveSub = addSubsection(db, c.love, u"Любовь"_qs);
    addSubsection(db, empty, u"Без подразделов"_qs);
    c.general = addNode(db, c.lifeSub, u"Общее"_qs);
    c.death = addNode(db, c.lifeSub, u"Смерть"_qs);
    c.jealousy = addNode(db, loveSub, u"Ревность"_qs);
    c.ivanov = addAforizm(db, c.general, u"Иванов"_qs, u"Мысль."_qs, u"Записки"_qs);
    c.petrov = addAforizm(db, c.general, u"Петров"_qs, u"Вторая мысль."_qs);
    c.bacon = addAforizm(db, c.death, u"Бэкон"_qs, u"b"_qs);
    addAforizm(db, c.death, u"Айн"_qs, u"a"_qs);
    addAforizm(db, c.death, u"Вольтер"_qs, u"c"_qs);
    c.shakespeare = addAforizm(db, c.jealousy, u"Шекспир"_qs, u"Ревность"_qs);
    return c;
}

// Moves the grid's current index to the row and keeps the current column. In the tests, picking a
// row in an upper list makes the lists below follow it.
void pickRow(controls::DbGrid* grid, int row)
{
    QTableView* view = grid->view();
    view->setCurrentIndex(view->model()->index(row, view->currentIndex().column()));
}

// Reads the named field of the dataset's current record as text. The name is given in Latin-1,
// which all the column names here are.
QString currentText(data::QueryDataset* dataset, const char* field)
{
    return dataset->FieldByName(QString::fromLatin1(field)).AsString();
}

// Types into a cell as a user does: the first key on the list opens the cell
// editor (when the cell can be edited at all), the rest goes into it, Enter
// ends it. Returns whether an editor opened.
bool typeIntoCell(controls::DbGrid* grid, int row, int column, const QString& text)
{
    // The first key is sent to the view and not to an editor, so the view must hold the focus and
    // stand on the cell.
    QTableView* view = grid->view();
    view->setFocus();
    const QModelIndex cell = view->model()->index(row, column);
    view->setCurrentIndex(cell);
    // This one key both opens the cell editor and counts as typed: addLeavesTheFocusOnTheName
    // types "Mudrost" and reads all seven letters back.
    QTest::sendKeyEvent(QTest::Click, view, Qt::Key_unknown, text.left(1), Qt::NoModifier);
    // An index widget that is not a line edit, or no widget at all, means the cell would not open.
    // The key columns are the case the tests use.
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(cell));
    if (!editor)
        return false;
    // The rest of the text goes to the editor one character at a time, as keys and not through
    // setText.
    for (const QChar c : text.mid(1))
        QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits the text through a queued call.
    QCoreApplication::sendPostedEvents();
    // True only after Enter and after the posted events have run, so by then the text has reached
    // the dataset.
    return true;
}

// A store or a delete on a row that another connection changed or deleted must give an error
// containing this text. It is matched with contains, so the message may say more.
const QString kChangedElsewhere =
    u"афоризм уже изменили или удалили в другой программе или в другом окне"_qs;

} // namespace

// Each test gets a new program over a fresh copy of the filled catalogue, with model testers on
// the four lists, and it is torn down after each test.
class TestEditdb : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void window();
    void layout_data();
    void layout();
    void grids_data();
    void grids();
    void toolbar();
    void focusCellMarkedExceptInTheSections();

    void addOnTheFocusedList_data();
    void addOnTheFocusedList();
    void addRefusesALevelWithoutNodeAbove_data();
    void addRefusesALevelWithoutNodeAbove();
    void addAndDeleteDoNothingOutsideTheGrids();
    void deleteAsksNothingAndDropsANewRow();
    void copyFirstLastActOnTheAphorisms();
    void ctrlDeleteAsksFirst_data();
    void ctrlDeleteAsksFirst();

    void markReadsTheCurrentKeys();
    void moveFilesTheAphorismUnderTheMark();
    void moveRefusesAMarkNamingNoNode_data();
    void moveRefusesAMarkNamingNoNode();
    void moveFailureKeepsTheListUnread();
    void moveOnAnEmptyListStoresAnEmptyAphorism();

    void goToMarkReturns();
    void goToMarkBeforeAnyMark();
    void goToMarkAfterTheAphorismWasDeleted();
    void goToMarkStoresACellBeingTyped();
    void aCellBeingTypedSurvivesTheMainWindow();
    void goToMarkStopsWhenAStoreFails();

    void keyColumnsCannotBeTyped_data();
    void keyColumnsCannotBeTyped();
    void aTypedLinkMustNameAStoredNode_data();
    void aTypedLinkMustNameAStoredNode();
    void addLeavesTheFocusOnTheName_data();
    void addLeavesTheFocusOnTheName();
    void storesRefusedWhenTheRowChangedElsewhere_data();
    void storesRefusedWhenTheRowChangedElsewhere();

    void downArrowInTheSections_data();
    void downArrowInTheSections();
    void downArrowStartsARowBelowTheLastNode();

private:
    // Path of this test's copy of the catalogue file.
    QString db() const { return world->db(); }
    // Reads the first value of the query as an integer. It serves for COUNT and also for single
    // values such as MAX of a key or one row's NMB3.
    qint64 count(const QString& sql) const { return testsupport::scalar(db(), sql).toLongLong(); }
    testsupport::TempCollection catalogue; // filled once, copied for each test
    // Keys from fillCatalogue, valid in every copy because the copies carry the same rows.
    Catalogue cat;
    std::unique_ptr<ProgramWorld> world;
    // One QAbstractItemModelTester for each list model, so that any change a test causes is
    // checked against the model rules and reported as a QtTest failure.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    // Point at the program's editor window and data module. Both are taken again whenever a test
    // rebuilds the program, since the old objects are then gone.
    TfmEditdb* e = nullptr;
    const data::TDataModule1* dm = nullptr;
};

void TestEditdb::initTestCase()
{
    cat = fillCatalogue(catalogue.path());
}

void TestEditdb::init()
{
    // The world opens on a copy of catalogue, so no test sees another test's changes.
    world = std::make_unique<ProgramWorld>(catalogue);
    world->createProgram();
    e = fmEditdb;
    dm = DataModule1;
    // Starting the program must ask the user nothing; any dialog here would also stand first in
    // the lists that later tests check.
    QVERIFY(world->dialogs.asked().isEmpty());
    for (controls::DbGrid* grid : {e->DBGridEh1, e->DBGridEh2, e->DBGridEh3, e->DBGridEh4})
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest));
    // The main window is shown as well, because several tests check that its lists follow what the
    // editor does.
    fmMain->show();
    e->show();
    QVERIFY(QTest::qWaitForWindowExposed(e));
}

void TestEditdb::cleanup()
{
    // The testers go before the world, so none is left watching a model the program has destroyed.
    testers.clear();
    world.reset();
    e = nullptr;
    dm = nullptr;
}

// --- look -------------------------------------------------------------------

void TestEditdb::window()
{
    // The designed frame: a fixed size of 741 by 489, a close button but no minimise or maximise
    // button, Tahoma at 10 pixels, and not modal.
    QCOMPARE(e->windowTitle(), u"Правка базы данных"_qs);
    QCOMPARE(e->size(), QSize(741, 489));
    QVERIFY(!(e->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(e->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(e->windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(e->font().family(), u"Tahoma"_qs);
    QCOMPARE(e->font().pixelSize(), 10);
    QVERIFY(!e->isModal());
    // The first list takes the focus; the others follow in tab order.
    QCOMPARE(e->focusWidget(), e->DBGridEh1->view());
    const QList<QWidget*> designed = {e->DBGridEh1->view(), e->DBGridEh2->view(),
                                      e->DBGridEh3->view(), e->DBGridEh4->view()};
    QList<QWidget*> seen;
    QWidget* widget = designed.first();
    // Walks the focus chain from the first list and keeps the four lists in the order they come.
    // The 200-step cap ends the walk when a list never turns up, and the comparison then fails.
    for (int steps = 0; steps < 200 && seen.size() < designed.size(); ++steps) {
        if (designed.contains(widget) && !seen.contains(widget))
            seen.append(widget);
        widget = widget->nextInFocusChain();
    }
    QCOMPARE(seen, designed);
    // Only the toolbar follows the frame.
    const QRect list = e->DBGridEh4->geometry();
    // After a resize the toolbar must be exactly 900 wide while the aphorism list keeps its
    // designed place and size.
    e->resize(900, 600);
    QCOMPARE(e->ToolBar1->width(), 900);
    QCOMPARE(e->DBGridEh4->geometry(), list);
    // Closing only hides; the mark lives on.
    e->tbtnMarkClick();
    const auto mark = e->Mark();
    e->tbtnClose->click();
    QVERIFY(!e->isVisible());
    e->show();
    QCOMPARE(e->Mark(), mark);
}

// Designed geometries in pixels, relative to the window at its designed size.
void TestEditdb::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("ToolBar1") << u"ToolBar1"_qs << QRect(0, 0, 741, 29);
    QTest::newRow("DBGridEh1") << u"DBGridEh1"_qs << QRect(12, 44, 232, 125);
    QTest::newRow("DBGridEh2") << u"DBGridEh2"_qs << QRect(255, 44, 234, 125);
    QTest::newRow("DBGridEh3") << u"DBGridEh3"_qs << QRect(500, 44, 232, 125);
    QTest::newRow("DBGridEh4") << u"DBGridEh4"_qs << QRect(12, 182, 720, 293);
}

void TestEditdb::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    // Found by object name; a missing control fails here before its geometry is compared.
    auto* control = e->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
}

// For each list: the header titles, one width per column, whether the vertical scroll bar is on,
// and a focus-cell flag.
void TestEditdb::grids_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<bool>("verticalBar");
    QTest::addColumn<bool>("focusCellMarked");
    QTest::newRow("sections") << u"DBGridEh1"_qs << QStringList{u"NMB1"_qs, u"Раздел"_qs}
                              << QList<int>{34, 193} << false << false;
    QTest::newRow("subsections 1")
        << u"DBGridEh2"_qs << QStringList{u"NMB2"_qs, u"NMB1"_qs, u"Подраздел 1"_qs}
        << QList<int>{33, 34, 160} << false << true;
    QTest::newRow("subsections 2")
        << u"DBGridEh3"_qs << QStringList{u"NMB2"_qs, u"NMB3"_qs, u"Подраздел 2"_qs}
        << QList<int>{34, 32, 159} << false << true;
    QTest::newRow("aphorisms") << u"DBGridEh4"_qs
                               << QStringList{u"NMB3"_qs, u"NMB4"_qs, u"Автор"_qs, u"Афоризмы"_qs}
                               << QList<int>{36, 38, 93, 529} << true << true;
}

void TestEditdb::grids()
{
    QFETCH(QString, name);
    QFETCH(QStringList, titles);
    QFETCH(QList<int>, widths);
    QFETCH(bool, verticalBar);
    auto* grid = e->findChild<controls::DbGrid*>(name);
    QVERIFY(grid);
    QTableView* view = grid->view();
    QStringList shownTitles;
    QList<int> shownWidths;
    // The model's column count decides how many titles and widths are read, so an extra or missing
    // column fails the comparison.
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        shownTitles << grid->model()->headerData(c, Qt::Horizontal).toString();
        shownWidths << view->columnWidth(c);
    }
    QCOMPARE(shownTitles, titles);
    QCOMPARE(shownWidths, widths);
    QVERIFY(!grid->isReadOnly());
    // The last column, the name or text, must be editable on the first row.
    QVERIFY(grid->model()->flags(grid->model()->index(0, int(titles.size()) - 1)) &
            Qt::ItemIsEditable);
    QCOMPARE(view->font().pixelSize(), 13);
    QCOMPARE(view->horizontalHeader()->font().pixelSize(), 9);
    QCOMPARE(view->horizontalHeader()->defaultAlignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    QVERIFY(view->verticalHeader()->isHidden());
    QVERIFY(view->showGrid());
    QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(view->verticalScrollBarPolicy(),
             verticalBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Only the aphorism list has a vertical bar. With tracking off, the view moves only when the
    // thumb is released, not while it is dragged.
    if (verticalBar)
        QVERIFY(!view->verticalScrollBar()->hasTracking());
    // Columns can be dragged into another order, the first column can be resized by hand, and Tab
    // moves between cells.
    QVERIFY(view->horizontalHeader()->sectionsMovable());
    QCOMPARE(view->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    QVERIFY(view->tabKeyNavigation());
}

void TestEditdb::toolbar()
{
    struct Expected
    {
        QToolButton* button;
        QString hint;
        int image;
    };
    // Buttons in their order from left to right. The image is an index into the data module's
    // ImageList1; First and Last have no hint.
    const QList<Expected> expected = {
        {e->tbtnAd1, u"Добавить раздел"_qs, 4},
        {e->tbtnDel1, u"Удалить раздел"_qs, 5},
        {e->tbtnCopy, u"Копировать афоризм"_qs, 1},
        {e->tbtnFirst, QString(), 18},
        {e->tbtnLast, QString(), 17},
        {e->tbtnMark, u"Отметить положение"_qs, 19},
        {e->tbtnSend, u"Переместить запись"_qs, 20},
        {e->tbtnGoto, u"Перейти к метке"_qs, 21},
        {e->tbtnClose, u"Выход"_qs, 6},
    };
    // Gaps after buttons 2, 3 and 5, and two after button 8.
    const QList<int> gapsAfter = {0, 8, 8, 0, 8, 0, 0, 16};
    // Each button is 23 wide, never takes the focus and shows the listed icon. The check on the
    // gap starts at the second button.
    for (int i = 0; i < expected.size(); ++i) {
        const Expected& x = expected.at(i);
        QCOMPARE(x.button->toolTip(), x.hint);
        QCOMPARE(x.button->width(), 23);
        QCOMPARE(x.button->focusPolicy(), Qt::NoFocus);
        // The icons are compared as 16 by 16 images, so the same picture from the list passes even
        // when it comes in another icon object.
        const QImage shown = x.button->icon().pixmap(16, 16).toImage();
        const QImage listed = dm->ImageList1->Icon(x.image).pixmap(16, 16).toImage();
        QVERIFY2(!shown.isNull() && shown == listed, qPrintable(x.button->objectName()));
        if (i > 0) {
            const QToolButton* previous = expected.at(i - 1).button;
            // Gap means the left edge of this button minus the right edge of the one before. It
            // must lie from gapsAfter up to 8 more. For example, after tbtnGoto it must lie from
            // 16 to 23.
            const int gap = x.button->x() - previous->x() - previous->width();
            QVERIFY2(gap >= gapsAfter.at(i - 1) && gap < gapsAfter.at(i - 1) + 8,
                     qPrintable(x.button->objectName()));
        }
    }
    // Five separators of 8 pixels fill the gaps: 8 + 8 + 8 + 16 = 40 = 5 × 8.
    for (QWidget* separator :
         {e->ToolButton1, e->ToolButton4, e->ToolButton2, e->ToolButton7, e->ToolButton6})
        QCOMPARE(separator->width(), 8);
}

void TestEditdb::focusCellMarkedExceptInTheSections()
{
    // What the user sees: the colour in the middle of the current cell.
    const auto currentCellColour = [](controls::DbGrid* grid) {
        QTableView* view = grid->view();
        const QImage shot = view->viewport()->grab().toImage();
        const QRect cell = view->visualRect(view->currentIndex());
        // Right of the short key, inside the focus frame, so that neither a
        // glyph nor the frame decides the colour.
        return shot.pixelColor(cell.right() - 5, cell.center().y());
    };
    // The window is made active and waited for before the grab, so the cells are drawn as in the
    // window the user works in.
    e->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(e));
    // Only the sections list and the first subsection list are checked. The sections list must not
    // mark its current cell; subsection 1 must.
    for (controls::DbGrid* grid : {e->DBGridEh1, e->DBGridEh2}) {
        grid->setFocus();
        QVERIFY(grid->view()->currentIndex().isValid());
        const QColor shown = currentCellColour(grid);
        // The style may shade the highlight a little: nearer to it than to
        // the cells' ground counts as marked.
        const auto distance = [&shown](const QColor& c) {
            return qAbs(shown.red() - c.red()) + qAbs(shown.green() - c.green()) +
                   qAbs(shown.blue() - c.blue());
        };
        const QPalette& pal = grid->view()->palette();
        const bool marked =
            distance(pal.color(QPalette::Highlight)) < distance(pal.color(QPalette::Base));
        QVERIFY2(marked == (grid != e->DBGridEh1), qPrintable(grid->objectName()));
    }
}

// --- add and delete -----------------------------------------------------------

void TestEditdb::addOnTheFocusedList_data()
{
    // For each list: its table, the name column an added row fills, the link to the node above
    // (none for sections), and the row's own key.
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("nameColumn");
    QTest::addColumn<QString>("linkColumn");
    QTest::addColumn<QString>("keyColumn");
    QTest::newRow("sections") << u"DBGridEh1"_qs << u"TB0"_qs << u"GROUP1"_qs << QString()
                              << u"NMB1"_qs;
    QTest::newRow("subsections 1")
        << u"DBGridEh2"_qs << u"TB1"_qs << u"GROUP2"_qs << u"NMB1"_qs << u"NMB2"_qs;
    QTest::newRow("subsections 2")
        << u"DBGridEh3"_qs << u"TB2"_qs << u"GROUP3"_qs << u"NMB2"_qs << u"NMB3"_qs;
    QTest::newRow("aphorisms") << u"DBGridEh4"_qs << u"TB4"_qs << u"AUTHOR"_qs << u"NMB3"_qs
                               << u"NMB4"_qs;
}

void TestEditdb::addOnTheFocusedList()
{
    QFETCH(QString, grid);
    QFETCH(QString, table);
    QFETCH(QString, nameColumn);
    QFETCH(QString, linkColumn);
    QFETCH(QString, keyColumn);
    auto* g = e->findChild<controls::DbGrid*>(grid);
    g->setFocus();
    // Rows in the table before the two adds below.
    const qint64 before = count(u"SELECT COUNT(*) FROM "_qs + table);
    // Counts rows named '..', the name an added row gets. The catalogue has none, so after two
    // adds it must be exactly 2.
    const QString dots =
        QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = '..'").arg(table, nameColumn);

    // The first add asks nothing and stores the row at once: the dataset is back in Browse, and
    // the current row's key is the table's largest.
    e->tbtnAd1->click();
    QVERIFY(world->dialogs.asked().isEmpty());
    QCOMPARE(g->dataset()->State(), data::DatasetState::Browse);
    QCOMPARE(currentText(g->dataset(), qPrintable(nameColumn)), u".."_qs);
    const qint32 key = g->dataset()->FieldByName(keyColumn).AsInteger();
    QCOMPARE(count(QStringLiteral("SELECT MAX(%1) FROM %2").arg(keyColumn, table)), key);
    QCOMPARE(e->focusWidget(), g->view());
    // The lists below follow the new row and are empty.
    for (data::QueryDataset* below : {dm->FDQuery2, dm->FDQuery3, dm->FDQuery4}) {
        if (below->Master() == g->dataset())
            QCOMPARE(below->RecordCount(), 0);
    }

    e->tbtnAd1->click();
    QCOMPARE(count(u"SELECT COUNT(*) FROM "_qs + table), before + 2);
    QCOMPARE(count(dots), 2);
    // Both new rows carry the key of the master's current row. For subsections 1, for example,
    // that is the section's NMB1.
    if (!linkColumn.isEmpty()) {
        // Filed under the current row of the list above.
        data::QueryDataset* master = g->dataset()->Master();
        const qint64 parent = master->FieldByName(linkColumn).AsInteger();
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = '..' AND %3 = %4")
                           .arg(table, nameColumn, linkColumn)
                           .arg(parent)),
                 2);
    }
    // A new aphorism carries only the '..' author, with no text and no source.
    if (table == u"TB4"_qs) {
        QCOMPARE(count(u"SELECT COUNT(*) FROM TB4 WHERE AUTHOR = '..' AND AFORIZM IS NULL AND "
                       "SOURCE IS NULL"_qs),
                 2);
    }
}

void TestEditdb::addRefusesALevelWithoutNodeAbove_data()
{
    QTest::addColumn<QString>("grid");
    // Section row to pick. Row 3 has no subsection 1, so the node list has nothing above it. Row 2
    // has a subsection 1 but no node, so the aphorism list has nothing above it.
    QTest::addColumn<int>("section"); // row to pick; -1: an empty catalogue
    QTest::newRow("subsection 1 without sections") << u"DBGridEh2"_qs << -1;
    QTest::newRow("subsection 2 without subsection 1") << u"DBGridEh3"_qs << 3;
    QTest::newRow("aphorism without subsection 2") << u"DBGridEh4"_qs << 2;
}

void TestEditdb::addRefusesALevelWithoutNodeAbove()
{
    QFETCH(QString, grid);
    QFETCH(int, section);
    // For an empty catalogue the testers and the program go first, all four tables are emptied,
    // and a new program reads them. e and dm must then be taken again.
    if (section < 0) {
        testers.clear();
        world->destroyProgram();
        testsupport::exec(db(), "DELETE FROM TB4; DELETE FROM TB2; DELETE FROM TB1; "
                                "DELETE FROM TB0");
        world->createProgram();
        e = fmEditdb;
        dm = DataModule1;
        e->show();
    } else {
        pickRow(e->DBGridEh1, section);
    }
    // Rows in all four tables together, so a row stored in any of them shows up.
    const auto total = [this] {
        return count(u"SELECT (SELECT COUNT(*) FROM TB0) + (SELECT COUNT(*) FROM TB1) + "
                     "(SELECT COUNT(*) FROM TB2) + (SELECT COUNT(*) FROM TB4)"_qs);
    };
    const qint64 before = total();
    auto* g = e->findChild<controls::DbGrid*>(grid);
    g->setFocus();

    e->tbtnAd1->click();

    // Exactly one notice, with only OK to press. Nothing is stored, and the list stays in Browse
    // and empty.
    QCOMPARE(world->dialogs.asked().size(), 1);
    QCOMPARE(world->dialogs.asked().first().kind, MsgKind::Information);
    QCOMPARE(world->dialogs.asked().first().buttons, Button::Ok);
    QCOMPARE(total(), before);
    QCOMPARE(g->dataset()->State(), data::DatasetState::Browse);
    QCOMPARE(g->dataset()->RecordCount(), 0);
}

void TestEditdb::addAndDeleteDoNothingOutsideTheGrids()
{
    // The focus in a cell editor: neither button acts, and the typing stays.
    QTableView* view = e->DBGridEh4->view();
    view->setFocus();
    // Opens the author cell of the first aphorism, so the focus moves from the list into its
    // editor.
    view->edit(view->model()->index(0, 2));
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(view->model()->index(0, 2)));
    QVERIFY(editor);
    editor->setFocus();
    editor->setText(u"Набираю"_qs);
    QVERIFY(e->focusWidget() != view);
    const qint64 before = count(u"SELECT COUNT(*) FROM TB4"_qs);

    // Both buttons act on the focused list, and here no list has the focus: nothing is added,
    // nothing is deleted, and nothing is asked.
    e->tbtnAd1->click();
    e->tbtnDel1->click();

    QVERIFY(world->dialogs.asked().isEmpty());
    QCOMPARE(count(u"SELECT COUNT(*) FROM TB4"_qs), before);
    QCOMPARE(editor->text(), u"Набираю"_qs);
}

void TestEditdb::deleteAsksNothingAndDropsANewRow()
{
    pickRow(e->DBGridEh3, 1); // Смерть
    e->DBGridEh4->setFocus();
    pickRow(e->DBGridEh4, 1); // Бэкон
    // Бэкон's key, kept to check below that exactly that row is deleted.
    const qint64 bacon = dm->FDQuery4->FieldByName(u"NMB4"_qs).AsInteger();

    // In the middle of adding a row, delete only drops the new row.
    dm->FDQuery4->Insert();
    e->tbtnDel1->click();
    QCOMPARE(dm->FDQuery4->State(), data::DatasetState::Browse);
    QCOMPARE(count(u"SELECT COUNT(*) FROM TB4"_qs), 6);

    // The second delete removes Бэкон without a question.
    e->tbtnDel1->click();
    QVERIFY(world->dialogs.asked().isEmpty()); // no question
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM TB4 WHERE NMB4 = %1").arg(bacon)), 0);
    // The editor shows the author in column 2, the main window in column 0; both lists are read
    // again without Бэкон.
    QCOMPARE(shownColumn(e->DBGridEh4, 2), QStringList({u"Айн"_qs, u"Вольтер"_qs}));
    QCOMPARE(shownColumn(fmMain->DBGridEh4, 0), QStringList({u"Айн"_qs, u"Вольтер"_qs}));

    // A node that still holds aphorisms is not emptied by one click: asked
    // first, it goes with them.
    e->DBGridEh3->setFocus();
    world->dialogs.queue(Button::Yes);
    e->tbtnDel1->click();
    // The question names the node and what is left in it: of Айн, Бэкон and Вольтер, Бэкон is
    // gone, which leaves 2.
    QCOMPARE(world->dialogs.texts(),
             QStringList{u"Удалить подраздел 2 «Смерть» с 2 афоризмами?"_qs});
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM TB2 WHERE NMB3 = %1").arg(cat.death)), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM TB4 WHERE NMB3 = %1").arg(cat.death)), 0);
}

void TestEditdb::ctrlDeleteAsksFirst_data()
{
    // The answer to the question, and how many Шекспир rows must remain: 0 after Yes, 1 after No.
    QTest::addColumn<Button>("answer");
    QTest::addColumn<qint64>("left");
    QTest::newRow("yes") << Button::Yes << qint64(0);
    QTest::newRow("no") << Button::No << qint64(1);
}

void TestEditdb::ctrlDeleteAsksFirst()
{
    QFETCH(Button, answer);
    QFETCH(qint64, left);
    pickRow(e->DBGridEh1, 1); // Любовь / Ревность: Шекспир
    e->DBGridEh4->setFocus();
    world->dialogs.queue(answer);
    // Unlike the delete button, Ctrl+Delete on an aphorism asks for confirmation first.
    QTest::keyClick(e->DBGridEh4->view(), Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(world->dialogs.asked().size(), 1);
    QCOMPARE(world->dialogs.asked().first().kind, MsgKind::Confirmation);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM TB4 WHERE NMB4 = %1").arg(cat.shakespeare)),
             left);
}

void TestEditdb::copyFirstLastActOnTheAphorisms()
{
    pickRow(e->DBGridEh3, 1); // Смерть: Айн, Бэкон, Вольтер
    e->DBGridEh1->setFocus(); // a node list has the focus
    // First and Last move the aphorism list even while a node list has the focus.
    e->tbtnLast->click();
    QCOMPARE(currentText(dm->FDQuery4, "AUTHOR"), u"Вольтер"_qs);
    e->tbtnFirst->click();
    QCOMPARE(currentText(dm->FDQuery4, "AUTHOR"), u"Айн"_qs);
    // The copy goes into the same node as Айн with the same author and text. So two matching rows
    // are expected; Айн had no source to begin with.
    e->tbtnCopy->click();
    QVERIFY(world->dialogs.asked().isEmpty());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM TB4 WHERE NMB3 = %1 AND AUTHOR = 'Айн' "
                                  "AND AFORIZM = 'a' AND SOURCE IS NULL")
                       .arg(cat.death)),
             2);
}

// --- mark, move, go to mark -------------------------------------------------

void TestEditdb::markReadsTheCurrentKeys()
{
    pickRow(e->DBGridEh3, 1); // Смерть
    pickRow(e->DBGridEh4, 1); // Бэкон
    // The mark holds four keys: section, subsection 1, node and aphorism.
    e->tbtnMark->click();
    QVERIFY(world->dialogs.asked().isEmpty());
    QCOMPARE(e->Mark(), (std::array<qint64, 4>{cat.life, cat.lifeSub, cat.death, cat.bacon}));

    // An empty aphorism list, and a new row not stored yet, give 0.
    pickRow(e->DBGridEh1, 2);
    e->tbtnMark->click();
    QCOMPARE(e->Mark()[3], qint64(0));
    QCOMPARE(e->Mark()[2], qint64(0));
    QVERIFY(e->Mark()[1] > 0);
    // A new section that is not stored yet has no key, and the lists below it are empty, so all
    // four keys are 0.
    dm->FDQuery1->Insert();
    e->tbtnMark->click();
    QCOMPARE(e->Mark(), (std::array<qint64, 4>{0, 0, 0, 0}));
}

void TestEditdb::moveFilesTheAphorismUnderTheMark()
{
    // The lists below follow to their first rows, so the mark names Любовь, Любовь, Ревность and
    // Шекспир.
    pickRow(e->DBGridEh1, 1); // Любовь / Любовь / Ревность
    e->tbtnMark->click();
    pickRow(e->DBGridEh1, 0);
    pickRow(e->DBGridEh3, 1); // Смерть
    pickRow(e->DBGridEh4, 1); // Бэкон

    e->tbtnSend->click();

    QVERIFY(world->dialogs.asked().isEmpty());
    // Бэкон keeps its key, author and text, and only its node changes, to Ревность. count() here
    // reads the NMB3 value itself.
    QCOMPARE(count(QStringLiteral("SELECT NMB3 FROM TB4 WHERE NMB4 = %1 AND AUTHOR = 'Бэкон' AND "
                                  "AFORIZM = 'b'")
                       .arg(cat.bacon)),
             cat.jealousy);
    // The list is read again and stands on its first row, in both windows.
    QCOMPARE(shownColumn(e->DBGridEh4, 2), QStringList({u"Айн"_qs, u"Вольтер"_qs}));
    // RecNo counts from 0, so 0 is the first row.
    QCOMPARE(dm->FDQuery4->RecNo(), 0);
    QCOMPARE(shownColumn(fmMain->DBGridEh4, 0), QStringList({u"Айн"_qs, u"Вольтер"_qs}));
}

void TestEditdb::moveRefusesAMarkNamingNoNode_data()
{
    // Three ways the mark can fail to name a node: no mark at all, a marked node deleted since, or
    // a mark on section row 2, whose subsection 1 has no node.
    QTest::addColumn<bool>("mark");
    QTest::addColumn<bool>("deleteMarkedNode");
    QTest::newRow("no mark yet") << false << false;
    QTest::newRow("marked node deleted since") << true << true;
    QTest::newRow("mark on a subsection 1 without nodes") << true << false;
}

void TestEditdb::moveRefusesAMarkNamingNoNode()
{
    QFETCH(bool, mark);
    QFETCH(bool, deleteMarkedNode);
    if (mark) {
        pickRow(e->DBGridEh1, deleteMarkedNode ? 1 : 2);
        e->tbtnMark->click();
        if (deleteMarkedNode) {
            e->DBGridEh3->setFocus();
            world->dialogs.queue(Button::Yes); // it holds an aphorism
            e->tbtnDel1->click();              // Ревность
            // The question about the delete is dropped, so only the move's notice is counted
            // below.
            world->dialogs.clear();
        }
    }
    pickRow(e->DBGridEh1, 0);
    pickRow(e->DBGridEh4, 1); // Петров
    // Петров's row as it stands in Общее; it must still be there after the refusal.
    const QString where = QStringLiteral("SELECT COUNT(*) FROM TB4 WHERE NMB3 = %1 AND NMB4 = %2")
                              .arg(cat.general)
                              .arg(cat.petrov);

    e->tbtnSend->click();

    // One notice that mentions the subsection. Петров stays where he was, and the list stays in
    // Browse on him.
    QCOMPARE(world->dialogs.asked().size(), 1);
    QCOMPARE(world->dialogs.asked().first().kind, MsgKind::Information);
    QVERIFY2(world->dialogs.asked().first().text.contains(u"подраздел"_qs),
             qPrintable(world->dialogs.asked().first().text));
    QCOMPARE(count(where), 1);
    QCOMPARE(dm->FDQuery4->State(), data::DatasetState::Browse);
    QCOMPARE(currentText(dm->FDQuery4, "AUTHOR"), u"Петров"_qs);
}

void TestEditdb::moveFailureKeepsTheListUnread()
{
    // From now on any change of an aphorism's node is refused by the database with this message.
    testsupport::exec(db(), "CREATE TRIGGER refuse BEFORE UPDATE OF NMB3 ON TB4 "
                            "BEGIN SELECT RAISE(ABORT, 'no moving today'); END");
    pickRow(e->DBGridEh1, 1);
    e->tbtnMark->click();
    pickRow(e->DBGridEh1, 0);
    pickRow(e->DBGridEh4, 1); // Петров

    world->dialogs.queue(Button::Ok);
    e->tbtnSend->click();

    // The database's own message reaches the error dialog. The list is left in Edit with the move
    // pending, and it is not read again: both rows remain.
    QCOMPARE(world->dialogs.asked().size(), 1);
    QCOMPARE(world->dialogs.asked().first().kind, MsgKind::Error);
    QVERIFY(world->dialogs.asked().first().text.contains(u"no moving today"_qs));
    QCOMPARE(dm->FDQuery4->State(), data::DatasetState::Edit);
    QCOMPARE(dm->FDQuery4->RecordCount(), 2);
    QCOMPARE(count(QStringLiteral("SELECT NMB3 FROM TB4 WHERE NMB4 = %1").arg(cat.petrov)),
             cat.general);
}

void TestEditdb::moveOnAnEmptyListStoresAnEmptyAphorism()
{
    pickRow(e->DBGridEh1, 1); // Ревность
    e->tbtnMark->click();
    pickRow(e->DBGridEh1, 0);
    pickRow(e->DBGridEh3, 1); // Смерть: emptied below
    // Смерть is emptied behind the program's back, and the list is reopened so that it reads 0
    // rows.
    testsupport::exec(db(), QStringLiteral("DELETE FROM TB4 WHERE NMB3 = %1").arg(cat.death));
    dm->FDQuery4->Close();
    dm->FDQuery4->Open();
    QCOMPARE(dm->FDQuery4->RecordCount(), 0);

    e->tbtnSend->click();

    QVERIFY(world->dialogs.asked().isEmpty());
    // Moving from an empty list stores one aphorism with no author and no text under Ревность;
    // Шекспир, the row already there, has an author and so is not counted.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM TB4 WHERE NMB3 = %1 AND AUTHOR IS NULL "
                                  "AND AFORIZM IS NULL")
                       .arg(cat.jealousy)),
             1);
    // The emptied list stays empty after the move.
    QCOMPARE(dm->FDQuery4->RecordCount(), 0);
}

void TestEditdb::goToMarkReturns()
{
    pickRow(e->DBGridEh3, 1); // Смерть
    pickRow(e->DBGridEh4, 2); // Вольтер
    e->tbtnMark->click();
    pickRow(e->DBGridEh1, 1);

    // Go to mark sets every level back to the marked keys, starting from another section.
    e->tbtnGoto->click();

    QVERIFY(world->dialogs.asked().isEmpty());
    QCOMPARE(currentText(dm->FDQuery1, "GROUP1"), u"Афоризмы о жизни"_qs);
    QCOMPARE(currentText(dm->FDQuery3, "GROUP3"), u"Смерть"_qs);
    QCOMPARE(currentText(dm->FDQuery4, "AUTHOR"), u"Вольтер"_qs);
    // The main window shows the same place.
    QCOMPARE(fmMain->DBGridEh4->currentRow(), 2);
    QCOMPARE(fmMain->DBGridEh3->currentRow(), 1);
}

void TestEditdb::goToMarkBeforeAnyMark()
{
    pickRow(e->DBGridEh1, 1); // Любовь
    pickRow(e->DBGridEh1, 0); // back: the lists below stand on their first rows
    pickRow(e->DBGridEh3, 1); // Смерть
    pickRow(e->DBGridEh4, 2); // Вольтер

    // With no mark every key is 0, so every level reports a failed search for 0.
    e->tbtnGoto->click();

    QStringList texts;
    for (const auto& asked : world->dialogs.asked()) {
        QCOMPARE(asked.kind, MsgKind::Information);
        QCOMPARE(asked.buttons, Button::Ok);
        texts << asked.text;
    }
    // One notice per level, top to bottom, each naming the key it did not find.
    QCOMPARE(
        texts,
        QStringList({u"Ошибка поиска в разделе - 0"_qs, u"Ошибка поиска в подразделе 1 - 0"_qs,
                     u"Ошибка поиска в подразделе 2 - 0"_qs, u"Ошибка поиска афоризма - 0"_qs}));
    // The lists end on their first rows: Общее instead of Смерть, and Иванов.
    QCOMPARE(currentText(dm->FDQuery1, "GROUP1"), u"Афоризмы о жизни"_qs);
    QCOMPARE(currentText(dm->FDQuery3, "GROUP3"), u"Общее"_qs);
    QCOMPARE(dm->FDQuery4->RecNo(), 0);
    QCOMPARE(currentText(dm->FDQuery4, "AUTHOR"), u"Иванов"_qs);
}

void TestEditdb::goToMarkAfterTheAphorismWasDeleted()
{
    pickRow(e->DBGridEh3, 1); // Смерть
    pickRow(e->DBGridEh4, 1); // Бэкон
    e->tbtnMark->click();
    e->DBGridEh4->setFocus();
    // The aphorism list has the focus, so the button deletes Бэкон without a question.
    e->tbtnDel1->click();
    pickRow(e->DBGridEh1, 1);

    e->tbtnGoto->click();

    // The three node keys are still found; only the aphorism's search fails and names Бэкон's key,
    // and its list stands on its first row.
    QCOMPARE(world->dialogs.asked().size(), 1);
    QCOMPARE(world->dialogs.asked().first().text,
             QStringLiteral("Ошибка поиска афоризма - %1").arg(cat.bacon));
    QCOMPARE(currentText(dm->FDQuery3, "GROUP3"), u"Смерть"_qs);
    QCOMPARE(dm->FDQuery4->RecNo(), 0);
}

void TestEditdb::goToMarkStoresACellBeingTyped()
{
    pickRow(e->DBGridEh3, 1); // Смерть
    e->tbtnMark->click();
    pickRow(e->DBGridEh1, 1); // Любовь / Ревность: Шекспир
    QTableView* view = e->DBGridEh4->view();
    view->setFocus();
    // The text cell of Шекспир, row 0 of Ревность.
    const QModelIndex source = view->model()->index(0, 3);
    view->setCurrentIndex(source);
    view->edit(source);
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(source));
    QVERIFY(editor);
    editor->setText(u"Быть или не быть"_qs); // typed, the cell editor still open

    e->tbtnGoto->click();

    // Before moving, go to mark stores the text still in the open editor, asks nothing, and then
    // ends at Смерть.
    QVERIFY(world->dialogs.asked().isEmpty());
    QCOMPARE(
        testsupport::scalar(
            db(), QStringLiteral("SELECT AFORIZM FROM TB4 WHERE NMB4 = %1").arg(cat.shakespeare))
            .toString(),
        u"Быть или не быть"_qs);
    QCOMPARE(currentText(dm->FDQuery3, "GROUP3"), u"Смерть"_qs);
}

void TestEditdb::aCellBeingTypedSurvivesTheMainWindow()
{
    // The editor is made active first, so that turning to the main window below is a real change
    // of the active window.
    e->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(e));
    pickRow(e->DBGridEh1, 1); // Любовь / Ревность: Шекспир
    QTableView* view = e->DBGridEh4->view();
    view->setFocus();
    const QModelIndex source = view->model()->index(0, 2);
    view->setCurrentIndex(source);
    view->edit(source);
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(source));
    QVERIFY(editor);
    editor->setFocus();
    editor->setText(u"Уильям Шекспир"_qs);

    // The user turns to the main window and picks another section there.
    QVERIFY(testsupport::activateAndWait(fmMain));
    // The typed author must reach the file, with no question, once the user has picked another
    // section in the main window.
    pickRow(fmMain->DBGridEh1, 0);

    QVERIFY(world->dialogs.asked().isEmpty());
    QCOMPARE(
        testsupport::scalar(
            db(), QStringLiteral("SELECT AUTHOR FROM TB4 WHERE NMB4 = %1").arg(cat.shakespeare))
            .toString(),
        u"Уильям Шекспир"_qs);
}

void TestEditdb::goToMarkStopsWhenAStoreFails()
{
    // From now on the database refuses every change to a node row.
    testsupport::exec(db(), "CREATE TRIGGER refuse BEFORE UPDATE ON TB2 "
                            "BEGIN SELECT RAISE(ABORT, 'node is locked'); END");
    pickRow(e->DBGridEh3, 1); // Смерть
    e->tbtnMark->click();
    pickRow(e->DBGridEh3, 0); // Общее
    // Renames Общее without storing it: the row is in Edit, and go to mark must store it before
    // moving.
    dm->FDQuery3->Edit();
    dm->FDQuery3->FieldByName(u"GROUP3"_qs).SetAsString(u"Общее и частное"_qs);

    world->dialogs.queue(Button::Ok);
    e->tbtnGoto->click();

    // The store failed: the walk stopped there, and the change is pending.
    QCOMPARE(world->dialogs.asked().size(), 1);
    QCOMPARE(world->dialogs.asked().first().kind, MsgKind::Error);
    QVERIFY(world->dialogs.asked().first().text.contains(u"node is locked"_qs));
    // The list stays open and in Edit with the new name, so the change is not lost and can be
    // stored later.
    QVERIFY(dm->FDQuery3->Active());
    QCOMPARE(dm->FDQuery3->State(), data::DatasetState::Edit);
    QCOMPARE(currentText(dm->FDQuery3, "GROUP3"), u"Общее и частное"_qs);

    // Once the store goes through, the walk ends at the mark.
    testsupport::exec(db(), "DROP TRIGGER refuse");
    // Only the second walk's dialogs count below, and there must be none.
    world->dialogs.clear();
    e->tbtnGoto->click();
    QVERIFY(world->dialogs.asked().isEmpty());
    // The pending name is stored under Общее's key, and the walk then reaches Смерть.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM TB2 WHERE NMB3 = %1 AND GROUP3 = "
                                  "'Общее и частное'")
                       .arg(cat.general)),
             1);
    QCOMPARE(currentText(dm->FDQuery3, "GROUP3"), u"Смерть"_qs);
}

// --- keys and links -----------------------------------------------------------

void TestEditdb::keyColumnsCannotBeTyped_data()
{
    // The column of each list's own key, by the titles in grids_data: NMB1 and NMB2 come first,
    // while NMB3 and NMB4 come after the link column.
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("column");
    QTest::newRow("sections, NMB1") << "DBGridEh1" << 0;
    QTest::newRow("subsections 1, NMB2") << "DBGridEh2" << 0;
    QTest::newRow("subsections 2, NMB3") << "DBGridEh3" << 1;
    QTest::newRow("aphorisms, NMB4") << "DBGridEh4" << 1;
}

// A row's own key is the database's: typing a digit on it and moving on
// changes nothing, so no node loses its rows below.
void TestEditdb::keyColumnsCannotBeTyped()
{
    QFETCH(QString, grid);
    QFETCH(int, column);
    auto* g = e->findChild<controls::DbGrid*>(grid);
    // A hash of the whole file, so any write at all shows up below.
    const QByteArray before = testsupport::fileHash(db());
    QVERIFY(!(g->model()->flags(g->model()->index(0, column)) & Qt::ItemIsEditable));

    // The key cell opens no editor, so the 9 is typed nowhere.
    QVERIFY(!typeIntoCell(g, 0, column, u"9"_qs));
    QTest::keyClick(g->view(), Qt::Key_Return);
    QTest::keyClick(g->view(), Qt::Key_Up); // leaving the row would store a change

    QVERIFY(world->dialogs.asked().isEmpty());
    QCOMPARE(g->dataset()->State(), data::DatasetState::Browse);
    QCOMPARE(testsupport::fileHash(db()), before);
    QVERIFY(!g->model()->index(0, column).data().toString().contains(u'9'));
}

void TestEditdb::aTypedLinkMustNameAStoredNode_data()
{
    // For each list: the link column, the text typed into it and the start of the expected error.
    // Each error begins with the dataset's name.
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("subsection 1 under no such section")
        << "DBGridEh2" << 1 << "99"
        << "FDQuery2: сохранить подраздел 1 нельзя: в файле нет раздела с номером 99";
    QTest::newRow("subsection 2 under no such subsection 1")
        << "DBGridEh3" << 0 << "77"
        << "FDQuery3: сохранить подраздел 2 нельзя: в файле нет подраздела 1 с номером 77";
    QTest::newRow("aphorism under no such subsection 2")
        << "DBGridEh4" << 0 << "55"
        << "FDQuery4: сохранить афоризм нельзя: в файле нет подраздела 2 с номером 55";
    QTest::newRow("a link that is no number")
        << "DBGridEh2" << 1 << "1a"
        << "FDQuery2: «1a» — не целое число; в поле NMB1 можно ввести только целое число";
    QTest::newRow("an aphorism's link that is no number")
        << "DBGridEh4" << 0 << "x"
        << "FDQuery4: «x» — не целое число; в поле NMB3 можно ввести только целое число";
}

// The link to the node above stays editable (that is how a row is filed
// elsewhere), but only a whole number naming a stored node is taken; the
// refusal says why, and the file keeps the row where it was.
void TestEditdb::aTypedLinkMustNameAStoredNode()
{
    QFETCH(QString, grid);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    auto* g = e->findChild<controls::DbGrid*>(grid);
    // Hash of the file before typing; the refusal must leave it unchanged.
    const QByteArray before = testsupport::fileHash(db());
    // What the link cell shows before typing, to compare after Cancel.
    const QString shown = g->model()->index(0, column).data().toString();

    // OK for the error, whether it comes when the cell is left or when the row is.
    world->dialogs.queue(Button::Ok);
    QVERIFY(typeIntoCell(g, 0, column, typed));
    if (world->dialogs.asked().isEmpty()) { // taken for now: refused on the move
        world->dialogs.queue(Button::Ok);
        // Leaving the row tries to store it, and the refusal comes then; either way exactly one
        // error is counted.
        QTest::keyClick(g->view(), Qt::Key_Down);
    }

    QCOMPARE(world->dialogs.asked().size(), 1);
    QCOMPARE(world->dialogs.asked().first().kind, MsgKind::Error);
    QVERIFY2(world->dialogs.asked().first().text.startsWith(message),
             qPrintable(world->dialogs.asked().first().text));
    QCOMPARE(testsupport::fileHash(db()), before);
    // Cancel shows the row as stored.
    g->dataset()->Cancel();
    QCOMPARE(g->model()->index(0, column).data().toString(), shown);
}

void TestEditdb::addLeavesTheFocusOnTheName_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("nameColumn");
    QTest::newRow("sections") << "DBGridEh1"
                              << "TB0"
                              << "GROUP1";
    QTest::newRow("subsections 1") << "DBGridEh2"
                                   << "TB1"
                                   << "GROUP2";
    QTest::newRow("subsections 2") << "DBGridEh3"
                                   << "TB2"
                                   << "GROUP3";
    QTest::newRow("aphorisms") << "DBGridEh4"
                               << "TB4"
                               << "AUTHOR";
}

// After the add button the user types the new row's name straight away.
void TestEditdb::addLeavesTheFocusOnTheName()
{
    QFETCH(QString, grid);
    QFETCH(QString, table);
    QFETCH(QString, nameColumn);
    auto* g = e->findChild<controls::DbGrid*>(grid);
    g->setFocus();
    e->tbtnAd1->click();
    QVERIFY(world->dialogs.asked().isEmpty());
    // After an add the current cell is on the dataset's current record and on the name column, so
    // typing replaces '..'.
    const QModelIndex current = g->view()->currentIndex();
    QCOMPARE(current.row(), g->dataset()->RecNo());
    QCOMPARE(g->columns().at(current.column()).field, nameColumn);

    QVERIFY(typeIntoCell(g, current.row(), current.column(), u"Mudrost"_qs));
    QCOMPARE(currentText(g->dataset(), qPrintable(nameColumn)), u"Mudrost"_qs);
    // Stores the typed row without a row change, as leaving the row would store it.
    g->dataset()->EndPendingChange(); // as leaving the row does
    QCOMPARE(
        count(
            QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = 'Mudrost'").arg(table, nameColumn)),
        1);
}

void TestEditdb::storesRefusedWhenTheRowChangedElsewhere_data()
{
    // Four cases: a store or a delete, each against a row that was either changed or deleted
    // elsewhere.
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<bool>("deletedElsewhere");
    QTest::newRow("store, changed elsewhere") << false << false;
    QTest::newRow("store, deleted elsewhere") << false << true;
    QTest::newRow("delete, changed elsewhere") << true << false;
    QTest::newRow("delete, deleted elsewhere") << true << true;
}

// Another program changes or deletes the aphorism after the list read it:
// the editor's store or delete is refused with the reason, the typed text is
// kept, and the file keeps the other program's version.
void TestEditdb::storesRefusedWhenTheRowChangedElsewhere()
{
    QFETCH(bool, deleting);
    QFETCH(bool, deletedElsewhere);
    controls::DbGrid* g = e->DBGridEh4;
    // The first row must be Иванов before the other connection touches him.
    QCOMPARE(g->model()->index(0, 2).data().toString(), u"Иванов"_qs);
    if (!deleting) {
        // A pending change of Иванов's text, typed but not stored.
        QVERIFY(typeIntoCell(g, 0, 3, u"Moja mysl"_qs));
        QCOMPARE(dm->FDQuery4->State(), data::DatasetState::Edit);
    }
    // A second connection changes or deletes Иванов after the list has read him.
    testsupport::exec(db(), deletedElsewhere
                                ? QStringLiteral("DELETE FROM TB4 WHERE NMB4 = %1").arg(cat.ivanov)
                                : QStringLiteral("UPDATE TB4 SET AFORIZM = 'Их мысль' WHERE NMB4 = "
                                                 "%1")
                                      .arg(cat.ivanov));
    world->dialogs.queue(Button::Ok);
    // The delete button deletes without a question; the down arrow leaves the row and so stores
    // the typed change.
    if (deleting) {
        g->setFocus();
        e->tbtnDel1->click();
    } else {
        QTest::keyClick(g->view(), Qt::Key_Down);
    }

    QCOMPARE(world->dialogs.asked().size(), 1);
    QCOMPARE(world->dialogs.asked().first().kind, MsgKind::Error);
    QVERIFY2(world->dialogs.asked().first().text.contains(kChangedElsewhere),
             qPrintable(world->dialogs.asked().first().text));
    // The file keeps the other program's version. Comparing with an empty QVariant means no row
    // with that key is left.
    QCOMPARE(testsupport::scalar(
                 db(), QStringLiteral("SELECT AFORIZM FROM TB4 WHERE NMB4 = %1").arg(cat.ivanov)),
             deletedElsewhere ? QVariant() : QVariant(u"Их мысль"_qs));
    if (!deleting) {
        // Still there to be copied; Cancel then shows what the file holds.
        QCOMPARE(dm->FDQuery4->State(), data::DatasetState::Edit);
        QCOMPARE(g->model()->index(0, 3).data().toString(), u"Moja mysl"_qs);
        dm->FDQuery4->Cancel();
    }
    // After the refusal the list shows what the file holds; with Иванов deleted elsewhere only
    // Петров is left.
    const QStringList authors =
        deletedElsewhere ? QStringList{u"Петров"_qs} : QStringList{u"Иванов"_qs, u"Петров"_qs};
    QCOMPARE(testsupport::shownColumn(g, 2), authors);
    if (!deletedElsewhere)
        QCOMPARE(g->model()->index(0, 3).data().toString(), u"Их мысль"_qs);
}

// --- the down arrow -----------------------------------------------------------

void TestEditdb::downArrowInTheSections_data()
{
    // From row 1 the arrow goes to row 2; from row 3, the last of the 4 sections, it stays there.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("middle row moves down") << 1 << 2;
    QTest::newRow("last row stays") << 3 << 3;
}

void TestEditdb::downArrowInTheSections()
{
    QFETCH(int, from);
    QFETCH(int, to);
    // The sections list moves or stays on the down arrow but never starts a new row: it stays in
    // Browse with 4 records, no dialog and no disabled controls.
    pickRow(e->DBGridEh1, from);
    e->DBGridEh1->setFocus();
    QTest::keyClick(e->DBGridEh1->view(), Qt::Key_Down);
    QCOMPARE(dm->FDQuery1->RecNo(), to);
    QCOMPARE(e->DBGridEh1->currentRow(), to);
    QCOMPARE(dm->FDQuery1->State(), data::DatasetState::Browse);
    QCOMPARE(dm->FDQuery1->RecordCount(), 4);
    QVERIFY(!dm->FDQuery1->ControlsDisabled());
    QVERIFY(world->dialogs.asked().isEmpty());
}

void TestEditdb::downArrowStartsARowBelowTheLastNode()
{
    // Empty sections list: the down arrow starts nothing.
    testers.clear();
    e->DBGridEh1->setFocus();
    pickRow(e->DBGridEh1, 0);
    // Смерть, the last of the two nodes under Жизнь.
    pickRow(e->DBGridEh3, 1);
    QTableView* nodes = e->DBGridEh3->view();
    e->DBGridEh3->setFocus();
    // On the last node the down arrow starts a new row, filed under the current subsection 1,
    // Жизнь; the list now counts 3.
    QTest::keyClick(nodes, Qt::Key_Down); // on the last row
    QCOMPARE(dm->FDQuery3->State(), data::DatasetState::Insert);
    QCOMPARE(dm->FDQuery3->RecordCount(), 3);
    QCOMPARE(dm->FDQuery3->FieldByName(u"NMB2"_qs).AsInteger(), qint32(cat.lifeSub));
    // Left without typing, the new row is dropped: 2 rows in the list, and TB2 still holds its 3,
    // Общее, Смерть and Ревность.
    QTest::keyClick(nodes, Qt::Key_Up); // left without typing: it vanishes
    QCOMPARE(dm->FDQuery3->State(), data::DatasetState::Browse);
    QCOMPARE(dm->FDQuery3->RecordCount(), 2);
    QCOMPARE(count(u"SELECT COUNT(*) FROM TB2"_qs), 3);

    // A new program over a file with no sections; e and dm are taken again.
    world->destroyProgram();
    testsupport::exec(db(), "DELETE FROM TB0");
    world->createProgram();
    e = fmEditdb;
    dm = DataModule1;
    e->show();
    e->DBGridEh1->setFocus();
    // The empty sections list starts no row on the down arrow.
    QTest::keyClick(e->DBGridEh1->view(), Qt::Key_Down);
    QCOMPARE(dm->FDQuery1->State(), data::DatasetState::Browse);
    QCOMPARE(dm->FDQuery1->RecordCount(), 0);
}

// Builds the program's main, which runs every test slot with init and cleanup around each.
QTEST_MAIN(TestEditdb)
#include "tst_editdb.moc"
