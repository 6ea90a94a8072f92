// The aphorism editor on a real MAIN.DB beside the main window and the
// catalogue editor: layout, add, copy, joining lines, showing and closing,
// and that what is typed reaches the file whatever ends the edit. The file
// is read back with a second connection.
#include "data/fData/fData.h"
#include "tests/support/ActiveWindow.h"
#include "tests/support/ProgramWorld.h"
#include "ui/controls/DbEdit.h"
#include "ui/controls/DbGrid.h"
#include "ui/controls/ToolBar.h"
#include "ui/editdb/editdb.h"
#include "ui/fEdit/fEdit.h"

#include <QFrame>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <memory>

using services::Button;
using services::MsgKind;

namespace {

// Sections in list order:
//   0 Афоризмы о жизни / Жизнь / Общее:  Иванов "Мысль.", Петров "Вторая мысль."
//                               / Смерть: Бэкон
//   1 Пустой раздел / Без подразделов     (no subsection 2)
struct Catalogue
{
    // Keys of the rows that fillCatalogue stores. The tests put them into their SQL to find those
    // rows in the file.
    qint64 general = 0, death = 0, ivanov = 0, petrov = 0, bacon = 0;
};

// The sections are stored first and in order, which gives the list order described above. Иванов
// gets a source and Петров gets none. Бэкон is the only aphorism under Смерть, so after moving
// there the editor shows Бэкон.
Catalogue fillCatalogue(const QString& db)
{
    using namespace testsupport;
    Catalogue c;
    const qint64 life = addSection(db, u"Афоризмы о жизни"_qs);
    const qint64 empty = addSection(db, u"Пустой раздел"_qs);
    const qint64 lifeSub = addSubsection(db, life, u"Жизнь"_qs);
    // The key of this subsection is not kept and no node is added under it. Picking this section
    // therefore leaves the aphorism list with no node, which addAndCopyRefusedWithoutANode relies
    // on.
    addSubsection(db, empty, u"Без подразделов"_qs);
    c.general = addNode(db, lifeSub, u"Общее"_qs);
    c.death = addNode(db, lifeSub, u"Смерть"_qs);
    // Иванов is the row the editor opens on when nothing is picked. That is why the typing tests
    // expect "Мысль." followed by what they type.
    c.ivanov = addAforizm(db, c.general, u"Иванов"_qs, u"Мысль."_qs, u"Записки"_qs);
    c.petrov = addAforizm(db, c.general, u"Петров"_qs, u"Вторая мысль."_qs);
    c.bacon = addAforizm(db, c.death, u"Бэкон"_qs, u"b"_qs);
    return c;
}

// Types text as a user does, key by key; QTest::keyClicks knows only
// Latin-1 letters.
void typeText(QWidget* widget, const QString& text)
{
    // Each character goes as its own key event that carries the character as text, so Cyrillic
    // arrives as if typed. A newline becomes Return, so the widget makes its own line break.
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            QTest::keyClick(widget, Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Only the view's current index moves, to column 0 of the row; no mouse event is sent. Whatever
// follows the row is driven by the current-index change alone.
void pickRow(controls::DbGrid* grid, int row)
{
    QTableView* view = grid->view();
    view->setCurrentIndex(view->model()->index(row, 0));
}

} // namespace

// Each test runs on a fresh program over a fresh copy of the catalogue, built in init and
// destroyed in cleanup.
class TestEditAforizm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void window();
    void layout_data();
    void layout();
    void toolbar();

    void joinLines_data();
    void joinLines();
    void joinTakesTheTypingAndNeedsAnEdit();

    void addStoresAnEmptyAphorismEachTime();
    void addAndCopyRefusedWithoutANode();
    void copyCarriesWhatIsTyped();

    void showStartsAnEdit_data();
    void showStartsAnEdit();
    void closeStores_data();
    void closeStores();

    void typedTextReachesTheFile_data();
    void typedTextReachesTheFile();
    void failedStoreKeepsTheEditorOpen_data();
    void failedStoreKeepsTheEditorOpen();
    void storeRefusedWhenChangedElsewhere_data();
    void storeRefusedWhenChangedElsewhere();
    void failedStoreCanBeDroppedOnClose_data();
    void failedStoreCanBeDroppedOnClose();

private:
    QString db() const { return world->db(); }
    // Runs the SQL through testsupport::scalar on the file path, not through the program's
    // dataset. It therefore sees only what has actually been written.
    QVariant value(const QString& sql) const { return testsupport::scalar(db(), sql); }
    // Counts every aphorism in the file. fillCatalogue stores 3, so a test that must add nothing
    // compares against 3.
    qint64 aphorismCount() const { return value(u"SELECT COUNT(*) FROM TB4"_qs).toLongLong(); }
    // Shows the editor as the main window's edit button does, and types
    // into its text the way a user does.
    void openEditor();
    void typeIntoMemo(const QString& text);

    testsupport::TempCollection catalogue; // filled once, copied for each test
    Catalogue cat;
    std::unique_ptr<ProgramWorld> world;
    // Set in init and cleared in cleanup, together with dm. Neither outlives the world whose
    // windows they point into.
    TfmEditAforizm* f = nullptr;
    const data::TDataModule1* dm = nullptr;
};

void TestEditAforizm::initTestCase()
{
    // Runs once. The keys in cat stay right for every test because each world starts from this
    // same filled file.
    cat = fillCatalogue(catalogue.path());
}

void TestEditAforizm::init()
{
    // A new world per test, so rows stored by one test never reach the next.
    world = std::make_unique<ProgramWorld>(catalogue);
    world->createProgram();
    f = fmEditAforizm;
    dm = DataModule1;
    // The program must start without raising any dialog. Later checks of the dialog log count only
    // what the test itself caused.
    QVERIFY(world->dialogs.asked().isEmpty());
    fmMain->show();
    // The main window is shown and exposed before any test, so focus changes and geometry are
    // real.
    QVERIFY(QTest::qWaitForWindowExposed(fmMain));
}

void TestEditAforizm::cleanup()
{
    // The world, and with it the program, is destroyed before the raw pointers into it are
    // cleared.
    world.reset();
    f = nullptr;
    dm = nullptr;
}

void TestEditAforizm::openEditor()
{
    fmMain->tbtnEditAf->click();
    // A failed wait returns only from this helper. QtTest records the failure, and the calling
    // test carries on.
    QVERIFY(QTest::qWaitForWindowExposed(f));
}

void TestEditAforizm::typeIntoMemo(const QString& text)
{
    // Focus first so the key events go into the memo. The cursor goes to the end so the typing is
    // appended to the stored text, e.g. "Мысль." + " Добавлено.".
    f->DBMemo1->setFocus();
    f->DBMemo1->moveCursor(QTextCursor::End);
    typeText(f->DBMemo1, text);
}

// --- look -------------------------------------------------------------------

void TestEditAforizm::window()
{
    openEditor();
    QCOMPARE(f->windowTitle(), u"Правка афоризма"_qs);
    QCOMPARE(f->size(), QSize(593, 276));
    QVERIFY(f->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(f->windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(!f->isModal());
    QCOMPARE(f->font().pixelSize(), 12);
    QCOMPARE(f->focusWidget(), f->DBMemo1);
    // Author, source, then text.
    const QList<QWidget*> designed = {f->DBEdit1, f->DBEdit2, f->DBMemo1};
    QList<QWidget*> seen;
    QWidget* widget = designed.first();
    // Walks the focus chain from the author field and collects the tab-focusable widgets until
    // three are found. The cap of 100 steps ends the loop if the chain circles without reaching
    // them.
    for (int steps = 0; steps < 100 && seen.size() < designed.size(); ++steps) {
        if (widget->focusPolicy() & Qt::TabFocus)
            seen.append(widget);
        widget = widget->nextInFocusChain();
    }
    QCOMPARE(seen, designed);
    QCOMPARE(f->Panel1->palette().color(QPalette::Window), QColor(0x2F, 0x4F, 0x4F));
    for (QWidget* text : {static_cast<QWidget*>(f->DBMemo1), static_cast<QWidget*>(f->DBEdit1),
                          static_cast<QWidget*>(f->DBEdit2)}) {
        QCOMPARE(text->palette().color(QPalette::Base), QColor(0xFF, 0xFB, 0xF0));
        QCOMPARE(text->font().family(), u"Tahoma"_qs);
        QCOMPARE(text->font().pixelSize(), 13);
        // Only the memo is upright; both single-line fields are italic.
        QCOMPARE(text->font().italic(), text != f->DBMemo1);
    }
    QCOMPARE(f->DBMemo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(f->DBMemo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    for (QLabel* label : {f->Label11, f->Label13, f->Label1}) {
        QCOMPARE(label->font().family(), u"Arial"_qs);
        QCOMPARE(label->font().pixelSize(), 11);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    }
    QCOMPARE(f->Label11->text(), u"Афоризм"_qs);
    QCOMPARE(f->Label13->text(), u"Автор"_qs);
    QCOMPARE(f->Label1->text(), u"Источник"_qs);
    // The toolbar and the panel follow the frame; the controls keep their place.
    const QRect memo = f->DBMemo1->geometry();
    // With a 29-pixel toolbar at the top, an 800×400 frame leaves the panel at y 29 with height
    // 400 − 29 = 371.
    f->resize(800, 400);
    QCOMPARE(f->ToolBar1->width(), 800);
    QCOMPARE(f->Panel1->geometry(), QRect(0, 29, 800, 371));
    QCOMPARE(f->DBMemo1->geometry(), memo);
}

void TestEditAforizm::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("position"); // relative to the parent
    QTest::addColumn<QSize>("size");      // empty: fits its text
    QTest::newRow("ToolBar1") << u"ToolBar1"_qs << QPoint(0, 0) << QSize(593, 29);
    QTest::newRow("Panel1") << u"Panel1"_qs << QPoint(0, 29) << QSize(593, 247);
    QTest::newRow("Label11") << u"Label11"_qs << QPoint(21, 8) << QSize();
    QTest::newRow("DBMemo1") << u"DBMemo1"_qs << QPoint(17, 23) << QSize(564, 116);
    QTest::newRow("Label13") << u"Label13"_qs << QPoint(21, 149) << QSize();
    QTest::newRow("DBEdit1") << u"DBEdit1"_qs << QPoint(17, 162) << QSize(200, 24);
    QTest::newRow("Label1") << u"Label1"_qs << QPoint(21, 191) << QSize();
    QTest::newRow("DBEdit2") << u"DBEdit2"_qs << QPoint(17, 205) << QSize(564, 24);
}

void TestEditAforizm::layout()
{
    QFETCH(QString, name);
    QFETCH(QPoint, position);
    QFETCH(QSize, size);
    auto* control = f->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->pos(), position);
    // Labels carry an invalid QSize, so their size is checked against their own size hint instead
    // of a fixed size.
    if (size.isValid())
        QCOMPARE(control->size(), size);
    else
        QCOMPARE(control->size(), control->sizeHint());
}

void TestEditAforizm::toolbar()
{
    struct Expected
    {
        QToolButton* button;
        QString hint;
        int image;
        int gapBefore;
    };
    // Each entry gives the tooltip, the ImageList1 index the icon must match, and the smallest gap
    // to the previous button. The hyphen button has no tooltip at all.
    const QList<Expected> expected = {
        {f->tbtnAdd, u"Добавить"_qs, 4, 0},
        {f->tbtnCopy, u"Копировать"_qs, 1, 0},
        {f->tbtnHyphen, QString(), 11, 8},
        {f->tbtnClose, u"Выход"_qs, 6, 8},
    };
    openEditor();
    for (int i = 0; i < expected.size(); ++i) {
        const Expected& x = expected.at(i);
        QCOMPARE(x.button->toolTip(), x.hint);
        QCOMPARE(x.button->width(), 23);
        QCOMPARE(x.button->focusPolicy(), Qt::NoFocus);
        const QImage shown = x.button->icon().pixmap(16, 16).toImage();
        // Checked before the comparison so that two null images can't pass as equal.
        QVERIFY(!shown.isNull());
        QCOMPARE(shown, dm->ImageList1->Icon(x.image).pixmap(16, 16).toImage());
        if (i > 0) {
            const QToolButton* previous = expected.at(i - 1).button;
            // The gap is measured from the previous button's right edge to this button's left
            // edge. It must lie in [gapBefore, gapBefore + 8); for gapBefore 8 that accepts 8 to
            // 15 pixels.
            const int gap = x.button->x() - previous->x() - previous->width();
            QVERIFY2(gap >= x.gapBefore && gap < x.gapBefore + 8,
                     qPrintable(x.button->objectName()));
        }
    }
    QCOMPARE(f->ToolButton1->width(), 8);
    QCOMPARE(f->ToolButton2->width(), 8);
}

// --- joining lines ------------------------------------------------------------

void TestEditAforizm::joinLines_data()
{
    // Worked cases: each line break becomes one blank, so "Раз\r\n\r\nдва" gives "Раз  два".
    // Blanks and control characters are trimmed from both ends, tabs inside are kept, and input
    // made only of blanks and breaks gives an empty string.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("joined");
    QTest::newRow("leading blanks, inner and trailing CR LF")
        << u"   Раз\r\nдва\r\n"_qs << u"Раз два"_qs;
    QTest::newRow("blank line between paragraphs") << u"Раз\r\n\r\nдва"_qs << u"Раз  два"_qs;
    QTest::newRow("blank before a break") << u"Раз \r\nдва"_qs << u"Раз  два"_qs;
    QTest::newRow("CR-only line ends") << u"Раз\rдва\rтри\r"_qs << u"Раз два три"_qs;
    QTest::newRow("CR-only blank line") << u"Раз\r\rдва"_qs << u"Раз  два"_qs;
    // An LF followed by a CR counts as two breaks, hence two blanks.
    QTest::newRow("LF CR is two breaks") << u"Раз\n\rдва"_qs << u"Раз  два"_qs;
    QTest::newRow("lone LF becomes a blank") << u"Раз\nдва"_qs << u"Раз два"_qs;
    QTest::newRow("only blanks and breaks") << u" \r\n\t \n "_qs << QString();
    QTest::newRow("inner tabs stay") << u"\tРаз\tдва\t"_qs << u"Раз\tдва"_qs;
    QTest::newRow("control characters at the ends") << u"\x01Раз\x1f"_qs << u"Раз"_qs;
    QTest::newRow("one line stays") << u"Раз два"_qs << u"Раз два"_qs;
}

void TestEditAforizm::joinLines()
{
    QFETCH(QString, stored);
    QFETCH(QString, joined);
    // The static function is checked on its own first; then the same text goes through the window.
    QCOMPARE(TfmEditAforizm::JoinLines(stored), joined);

    // Through the window: the stored text joined, shown at once, and stored
    // when the editor closes.
    testsupport::exec(
        db(), QStringLiteral("UPDATE TB4 SET AFORIZM = NULL WHERE NMB4 = %1").arg(cat.ivanov));
    // The file's copy of the row was just changed outside the dataset. The refresh makes the
    // dataset hold that state before it posts over it.
    dm->FDQuery4->Refresh(); // the list reads what the file holds before it writes over it
    // The text is written through the dataset instead of being typed, so the exact CR/LF sequences
    // reach the field.
    dm->FDQuery4->Edit();
    dm->FDQuery4->FieldByName(u"AFORIZM"_qs).SetAsString(stored);
    dm->FDQuery4->Post();
    openEditor();
    // The joined text must be in both the memo and the field before anything is closed.
    f->tbtnHyphen->click();
    QVERIFY(world->dialogs.asked().isEmpty());
    QCOMPARE(f->DBMemo1->toPlainText(), joined);
    QCOMPARE(dm->FDQuery4->FieldByName(u"AFORIZM"_qs).AsString(), joined);
    f->tbtnClose->click();
    QVERIFY(!f->isVisible());
    // Closing is what stores the joined text in the file.
    QCOMPARE(
        value(QStringLiteral("SELECT AFORIZM FROM TB4 WHERE NMB4 = %1").arg(cat.ivanov)).toString(),
        joined);
}

// The hyphen button joins the text as typed, even before it is posted. Once the dataset is only
// browsing, the same button gets an error from the data layer.
void TestEditAforizm::joinTakesTheTypingAndNeedsAnEdit()
{
    openEditor();
    // The leading newline starts a new line. After joining, "Мысль." + break + "вторая строка" +
    // break becomes "Мысль. вторая строка", with the trailing break dropped.
    typeIntoMemo(u"\nвторая строка\n"_qs); // not yet in the record
    f->tbtnHyphen->click();
    QCOMPARE(f->DBMemo1->toPlainText(), u"Мысль. вторая строка"_qs);

    // While browsing no change is pending, and the data layer refuses.
    f->tbtnAdd->click();
    // After the add, the new row is being browsed, not inserted, so the next join has no pending
    // change.
    QCOMPARE(dm->FDQuery4->State(), data::DatasetState::Browse);
    f->tbtnHyphen->click();
    QCOMPARE(world->dialogs.asked().size(), 1);
    QCOMPARE(world->dialogs.asked().first().kind, MsgKind::Error);
    QCOMPARE(world->dialogs.asked().first().text,
             u"FDQuery4: запись не правится: нечего сохранять"_qs);
    // The add posted Иванов's pending edit, joined text included, before storing the new row.
    QCOMPARE(
        value(QStringLiteral("SELECT AFORIZM FROM TB4 WHERE NMB4 = %1").arg(cat.ivanov)).toString(),
        u"Мысль. вторая строка"_qs); // stored by the add
}

// --- add and copy -----------------------------------------------------------

void TestEditAforizm::addStoresAnEmptyAphorismEachTime()
{
    openEditor();
    f->tbtnAdd->click();
    // The key of the first new row. The second add must store another row with a larger key, not
    // reuse the first one.
    const qint32 first = dm->FDQuery4->FieldByName(u"NMB4"_qs).AsInteger();
    f->tbtnAdd->click();
    QVERIFY(world->dialogs.asked().isEmpty());
    QCOMPARE(dm->FDQuery4->State(), data::DatasetState::Browse);
    QVERIFY(dm->FDQuery4->FieldByName(u"NMB4"_qs).AsInteger() > first);
    QCOMPARE(f->DBMemo1->toPlainText(), QString());
    QCOMPARE(f->DBEdit1->text(), QString());
    // Both adds stored a row with author, text and source all NULL under Общее, so the count is 2.
    QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM TB4 WHERE NMB3 = %1 AND AUTHOR IS NULL "
                                  "AND AFORIZM IS NULL AND SOURCE IS NULL")
                       .arg(cat.general))
                 .toLongLong(),
             2);
    // Typing into the new one starts editing it.
    typeIntoMemo(u"Новая"_qs);
    // Typing into the stored empty row moves the dataset from Browse to Edit.
    QCOMPARE(dm->FDQuery4->State(), data::DatasetState::Edit);
}

void TestEditAforizm::addAndCopyRefusedWithoutANode()
{
    // The second section has no node, so the aphorism list has nothing to edit.
    pickRow(fmMain->DBGridEh1, 1); // no subsection 2
    openEditor();
    QCOMPARE(dm->FDQuery4->State(), data::DatasetState::Browse); // nothing to edit
    // Each button is tried with a cleared dialog log. Each must answer with one information
    // message naming the missing level and must leave the dataset browsing.
    for (QToolButton* button : {f->tbtnAdd, f->tbtnCopy}) {
        world->dialogs.clear();
        button->click();
        QCOMPARE(world->dialogs.asked().size(), 1);
        QCOMPARE(world->dialogs.asked().first().kind, MsgKind::Information);
        QVERIFY(world->dialogs.asked().first().text.contains(u"подраздел 2"_qs));
        QCOMPARE(dm->FDQuery4->State(), data::DatasetState::Browse);
    }
    // Still the 3 rows from fillCatalogue: neither refused button stored anything.
    QCOMPARE(aphorismCount(), 3);
    f->tbtnClose->click();
    QVERIFY(!f->isVisible());
}

void TestEditAforizm::copyCarriesWhatIsTyped()
{
    // Row 1 of Общее is Петров, whose source is NULL. The copies are checked to keep that NULL.
    pickRow(fmMain->DBGridEh4, 1); // Петров, no source
    openEditor();
    f->DBEdit1->setFocus();
    f->DBEdit1->selectAll();
    // The new author is only in the control, not in the record, when the first copy is made.
    typeText(f->DBEdit1, u"Сидоров"_qs); // still only in the control
    f->tbtnCopy->click();
    // Each copy first stores the typed author on Петров and then adds one copy. Петров plus two
    // copies gives the 3 equal rows counted below.
    f->tbtnCopy->click();

    QVERIFY(world->dialogs.asked().isEmpty());
    QCOMPARE(dm->FDQuery4->State(), data::DatasetState::Browse);
    QCOMPARE(f->DBEdit1->text(), u"Сидоров"_qs);
    // The source saved too; three equal aphorisms under three keys.
    QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM TB4 WHERE NMB3 = %1 AND AUTHOR = "
                                  "'Сидоров' AND AFORIZM = 'Вторая мысль.' AND SOURCE IS NULL")
                       .arg(cat.general))
                 .toLongLong(),
             3);
    QCOMPARE(
        value(QStringLiteral("SELECT AUTHOR FROM TB4 WHERE NMB4 = %1").arg(cat.petrov)).toString(),
        u"Сидоров"_qs);
}

// --- show and close -------------------------------------------------------------

void TestEditAforizm::showStartsAnEdit_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("state");
    // Each route into the editor must leave the dataset in the given state: Edit for an existing
    // row, Insert for the main window's add.
    QTest::newRow("edit button") << u"edit"_qs << int(data::DatasetState::Edit);
    QTest::newRow("double-click") << u"double-click"_qs << int(data::DatasetState::Edit);
    QTest::newRow("add button") << u"add"_qs << int(data::DatasetState::Insert);
    QTest::newRow("shown again while visible") << u"again"_qs << int(data::DatasetState::Browse);
}

void TestEditAforizm::showStartsAnEdit()
{
    QFETCH(QString, how);
    QFETCH(int, state);
    if (how == u"edit")
        fmMain->tbtnEditAf->click();
    else if (how == u"double-click")
        emit fmMain->DBGridEh4->doubleClicked();
    else if (how == u"add")
        fmMain->tbtAddAforizm->click();
    else {
        // Cancel returns to Browse. The second click finds the editor already visible, so the
        // state stays Browse.
        fmMain->tbtnEditAf->click();
        dm->FDQuery4->Cancel();
        fmMain->tbtnEditAf->click(); // FormShow does not run again
    }
    QVERIFY(f->isVisible());
    QVERIFY(world->dialogs.asked().isEmpty());
    QCOMPARE(int(dm->FDQuery4->State()), state);
    // Whatever route was taken, typing starts in the memo.
    QCOMPARE(f->focusWidget(), f->DBMemo1);
}

void TestEditAforizm::closeStores_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("section");
    // The row inserted below from outside is counted separately; this column holds only what the
    // close itself stores.
    QTest::addColumn<qint64>("added"); // rows stored by closing
    QTest::newRow("editing, nothing typed") << u"edit"_qs << 0 << qint64(0);
    QTest::newRow("browsing") << u"browse"_qs << 0 << qint64(0);
    QTest::newRow("main window's add, nothing typed") << u"add"_qs << 0 << qint64(1);
    // The list is emptied first. Closing then stores one new row, just as after the main window's
    // add.
    QTest::newRow("empty list") << u"empty"_qs << 0 << qint64(1);
}

void TestEditAforizm::closeStores()
{
    QFETCH(QString, how);
    QFETCH(qint64, added);
    if (how == u"empty") {
        // Deletes Бэкон, the only row under Смерть, so the aphorism list is empty before the
        // editor opens.
        pickRow(fmMain->DBGridEh3, 1); // Смерть
        fmMain->tbtDelAforizm->click();
        QCOMPARE(dm->FDQuery4->RecordCount(), 0);
    }
    const qint64 before = aphorismCount();
    if (how == u"add")
        fmMain->tbtAddAforizm->click();
    else
        openEditor();
    if (how == u"browse")
        dm->FDQuery4->Cancel();
    // A refresh would show a row stored behind the list's back.
    testsupport::insert(db(), "INSERT INTO TB4 (NMB3, AUTHOR) VALUES (?, 'Снаружи')",
                        {how == u"empty" ? cat.death : cat.general});
    // Taken before closing. In the browsing case the list must still show this many rows
    // afterwards.
    const int shownBefore = dm->FDQuery4->RecordCount();

    f->tbtnClose->click();

    QVERIFY(world->dialogs.asked().isEmpty());
    QVERIFY(!f->isVisible());
    QCOMPARE(dm->FDQuery4->State(), data::DatasetState::Browse);
    // Rows in the file are the rows before, plus the outside insert, plus what the close stored.
    QCOMPARE(aphorismCount(), before + 1 + added);
    if (how == u"browse")
        QCOMPARE(dm->FDQuery4->RecordCount(), shownBefore); // not re-read
    else
        QCOMPARE(dm->FDQuery4->RecordCount(), int(before + 1 + added - (how == u"empty" ? 2 : 1)));
}

// --- typing reaches the file ----------------------------------------------------

void TestEditAforizm::typedTextReachesTheFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("editor closed") << u"close"_qs;
    QTest::newRow("main window moves to another node") << u"move"_qs;
    QTest::newRow("user turns to the main window and moves there") << u"turn"_qs;
    QTest::newRow("main list sorted") << u"sort"_qs;
    QTest::newRow("catalogue editor goes to the mark") << u"goto"_qs;
    QTest::newRow("main window closed") << u"exit"_qs;
}

void TestEditAforizm::typedTextReachesTheFile()
{
    QFETCH(QString, how);
    // Marks Смерть in the catalogue editor, then moves the main list back to row 0, so the later
    // jump to the mark is a real move.
    if (how == u"goto") {
        fmMain->tbtnEditCat->click();
        pickRow(fmMain->DBGridEh3, 1);
        fmEditdb->tbtnMark->click(); // Смерть
        pickRow(fmMain->DBGridEh3, 0);
    }
    openEditor();
    // The editor is activated before typing, so turning to the main window afterwards is a real
    // change of the active window.
    if (how == u"turn")
        QVERIFY(testsupport::activateAndWait(f));
    typeIntoMemo(u" Добавлено."_qs);
    // The typing must be visible in the memo before any of the endings runs.
    QCOMPARE(f->DBMemo1->toPlainText(), u"Мысль. Добавлено."_qs);

    if (how == u"close")
        f->tbtnClose->click();
    else if (how == u"move")
        pickRow(fmMain->DBGridEh3, 1);
    else if (how == u"turn") {
        QVERIFY(testsupport::activateAndWait(fmMain));
        QVERIFY(f->isVisible());
        pickRow(fmMain->DBGridEh3, 1);
    } else if (how == u"sort")
        fmMain->tbtnSortDateDesc->click();
    else if (how == u"goto")
        fmEditdb->tbtnGoto->click();
    else
        fmMain->tbtnClose->click();

    QVERIFY(world->dialogs.asked().isEmpty());
    // Every one of the endings must have posted the typed text to Иванов's row in the file.
    QCOMPARE(
        value(QStringLiteral("SELECT AFORIZM FROM TB4 WHERE NMB4 = %1").arg(cat.ivanov)).toString(),
        u"Мысль. Добавлено."_qs);
    QCOMPARE(dm->FDQuery4->State(), data::DatasetState::Browse);
    // After moving to Смерть the current aphorism is Бэкон, and the editor shows it.
    if (how == u"move" || how == u"goto") // the editor follows the main window
        QCOMPARE(f->DBEdit1->text(), u"Бэкон"_qs);
}

void TestEditAforizm::failedStoreKeepsTheEditorOpen_data()
{
    QTest::addColumn<bool>("byMainWindow");
    QTest::newRow("editor's close button") << false;
    QTest::newRow("main window's exit, staying") << true;
}

void TestEditAforizm::failedStoreKeepsTheEditorOpen()
{
    QFETCH(bool, byMainWindow);
    // Every UPDATE on TB4 now aborts with this message, so storing the edited row fails while
    // reading still works.
    testsupport::exec(db(), "CREATE TRIGGER refuse BEFORE UPDATE ON TB4 "
                            "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    openEditor();
    typeIntoMemo(u" Потом."_qs);

    // Answers are consumed in the order the dialogs come up: first the error box, then, on the
    // main window's path, the question about quitting.
    world->dialogs.queue(Button::Ok); // the error box
    if (byMainWindow) {
        world->dialogs.queue(Button::No); // do not quit without saving
        fmMain->tbtnClose->click();
        QVERIFY(fmMain->isVisible());
    } else {
        f->tbtnClose->click();
    }

    // Only the first dialog is checked here; the count is left open across both paths.
    QVERIFY(world->dialogs.asked().size() >= 1);
    QCOMPARE(world->dialogs.asked().first().kind, MsgKind::Error);
    QVERIFY(world->dialogs.asked().first().text.contains(u"disk says no"_qs));
    QVERIFY(f->isVisible());
    QCOMPARE(f->DBMemo1->toPlainText(), u"Мысль. Потом."_qs);
    // The failed store leaves the record in Edit with the typed text, ready for another try.
    QCOMPARE(dm->FDQuery4->State(), data::DatasetState::Edit);

    // Once the store can go through, closing stores the text as typed.
    testsupport::exec(db(), "DROP TRIGGER refuse");
    world->dialogs.clear();
    // With the trigger gone, the same close button now stores the text and hides the editor.
    f->tbtnClose->click();
    QVERIFY(world->dialogs.asked().isEmpty());
    QVERIFY(!f->isVisible());
    QCOMPARE(
        value(QStringLiteral("SELECT AFORIZM FROM TB4 WHERE NMB4 = %1").arg(cat.ivanov)).toString(),
        u"Мысль. Потом."_qs);
}

void TestEditAforizm::storeRefusedWhenChangedElsewhere_data()
{
    QTest::addColumn<QString>("elsewhere");
    QTest::newRow("changed by another program")
        << "UPDATE TB4 SET AFORIZM = 'Мысль другой программы.' WHERE NMB4 = %1";
    QTest::newRow("deleted by another program") << "DELETE FROM TB4 WHERE NMB4 = %1";
}

// Another program stores the aphorism while it is open here: closing the
// editor does not write the older text over it. The refusal says so, and
// the typed text stays in the editor to be copied.
void TestEditAforizm::storeRefusedWhenChangedElsewhere()
{
    QFETCH(QString, elsewhere);
    openEditor();
    typeIntoMemo(u" Потом."_qs);
    // What the file must hold afterwards. For UPDATE it is the other program's text; for DELETE
    // the expected value is an empty QVariant, since the row is gone.
    const QVariant theirs =
        elsewhere.startsWith(u"UPDATE"_qs) ? QVariant(u"Мысль другой программы."_qs) : QVariant();
    testsupport::exec(db(), elsewhere.arg(cat.ivanov));

    world->dialogs.queue(Button::Ok); // the error box
    world->dialogs.queue(Button::No); // close without saving? no
    f->tbtnClose->click();

    // Exactly two dialogs: the error, then the question about closing without saving, which is
    // answered No.
    QCOMPARE(world->dialogs.asked().size(), 2);
    QCOMPARE(world->dialogs.asked().first().kind, MsgKind::Error);
    QVERIFY2(world->dialogs.asked().first().text.startsWith(
                 u"FDQuery4: правка не сохранена: афоризм уже изменили или удалили"_qs),
             qPrintable(world->dialogs.asked().first().text));
    QVERIFY(f->isVisible());
    QCOMPARE(f->DBMemo1->toPlainText(), u"Мысль. Потом."_qs);
    QCOMPARE(dm->FDQuery4->State(), data::DatasetState::Edit);
    // The other program's change, or its deletion, is left untouched by the close.
    QCOMPARE(value(QStringLiteral("SELECT AFORIZM FROM TB4 WHERE NMB4 = %1").arg(cat.ivanov)),
             theirs);
}

// A store that can never succeed: closing asks whether to close without
// saving, No by default. No keeps everything as typed; Yes drops the change
// and closes, leaving the file as it was.
void TestEditAforizm::failedStoreCanBeDroppedOnClose_data()
{
    QTest::addColumn<bool>("drop");
    QTest::newRow("staying") << false;
    QTest::newRow("closing without saving") << true;
}

void TestEditAforizm::failedStoreCanBeDroppedOnClose()
{
    QFETCH(bool, drop);
    const QString stored = u"SELECT AFORIZM FROM TB4 WHERE NMB4 = %1"_qs.arg(cat.ivanov);
    testsupport::exec(db(), "CREATE TRIGGER refuse BEFORE UPDATE ON TB4 "
                            "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    openEditor();
    typeIntoMemo(u" Потом."_qs);

    // Every try asks again, not only the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Each attempt clears the log and queues its own two answers. Only the second attempt of
        // the dropping row answers Yes.
        world->dialogs.clear();
        world->dialogs.queue(Button::Ok); // the error box
        world->dialogs.queue(drop && attempt == 1 ? Button::Yes : Button::No);
        f->tbtnClose->click();
        const auto& asked = world->dialogs.asked();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[0].kind, MsgKind::Error);
        QVERIFY(asked[0].text.contains(u"disk says no"_qs));
        QCOMPARE(asked[1].text, u"Изменения не сохранены. Закрыть окно без сохранения?"_qs);
        // The question offers exactly Yes and No, with No as the default.
        QCOMPARE(asked[1].buttons, Button::Yes | Button::No);
        QCOMPARE(asked[1].defaultButton, Button::No);
    }

    QCOMPARE(f->isVisible(), !drop);
    if (drop) {
        // Dropping cancels the edit: the dataset browses again and its field holds the stored
        // "Мысль.", not the typed text.
        QCOMPARE(dm->FDQuery4->State(), data::DatasetState::Browse);
        QCOMPARE(dm->FDQuery4->FieldByName(u"AFORIZM"_qs).AsString(), u"Мысль."_qs);
        QCOMPARE(value(stored).toString(), u"Мысль."_qs);
        // Opened again, the editor starts from the stored text.
        world->dialogs.clear();
        // The dialog log is cleared and the editor reopened, to show that it starts from the
        // stored text, not the dropped typing.
        openEditor();
        QCOMPARE(f->DBMemo1->toPlainText(), u"Мысль."_qs);
    } else {
        // Staying keeps the record in Edit with the typed text, while the file still holds the old
        // text.
        QCOMPARE(dm->FDQuery4->State(), data::DatasetState::Edit);
        QCOMPARE(f->DBMemo1->toPlainText(), u"Мысль. Потом."_qs);
        QCOMPARE(value(stored).toString(), u"Мысль."_qs);
    }
}

// Builds the application object and runs every private slot as a test. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestEditAforizm)
#include "tst_fedit.moc"
