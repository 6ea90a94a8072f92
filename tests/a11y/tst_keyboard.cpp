// The keyboard reaches every toolbar command of every window, from whichever
// control has the focus, without taking keys the grids and fields use; and
// Ctrl+Tab leads out of a grid.
#include "tests/a11y/Windows.h"
#include "tests/support/ProgramWorld.h"
#include "ui/controls/Accessibility.h"
#include "ui/controls/ToolBar.h"

#include <QLineEdit>
#include <QShortcut>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Only the first key combination of the sequence is pressed, which is enough because every
// sequence in these tables holds exactly one combination. Key and modifiers go out together as one
// press and release to `target`.
void clickKeys(QWidget* target, const QKeySequence& keys)
{
    const QKeyCombination k = keys[0];
    QTest::keyClick(target, k.key(), k.keyboardModifiers());
}

// The controls of `window` that take the focus by the keyboard.
QList<QWidget*> focusableControls(QWidget* window)
{
    // Walks all descendants, not just direct children. Controls of a dialog that `window` owns are
    // left out because their `window()` differs. `isVisibleTo` judges visibility relative to
    // `window`, so it holds even before the window is shown. A control with a focus proxy hands
    // its focus on, so only the proxy is kept.
    QList<QWidget*> result;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() == window && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) &&
            w->isEnabled() && !w->focusProxy())
            result << w;
    }
    return result;
}

// Collects the direct buttons of each `EdgedToolBar` that belongs to `window` itself, in
// `findChildren` order.
QList<QToolButton*> toolbarButtons(QWidget* window)
{
    QList<QToolButton*> result;
    for (auto* bar : window->findChildren<controls::EdgedToolBar*>()) {
        if (bar->window() != window) // a toolbar of a window it owns
            continue;
        for (auto* b : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
            if (!b->objectName().startsWith(QLatin1String("qt_"))) // Qt's overflow arrow
                result << b;
    }
    return result;
}

} // namespace

// `init` and `cleanup` give each test function, and each data row, a fresh `ProgramWorld`, so a
// window closed or an aphorism copied in one case does not carry into the next.
class TestKeyboard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void keysReachTheCommand_data();
    void keysReachTheCommand();
    void everyToolbarCommandHasItsOwnKeys_data();
    void everyToolbarCommandHasItsOwnKeys();
    void keysRunTheHandler_data();
    void keysRunTheHandler();
    void escapeInACellEditorLeavesTheWindowOpen();
    void ctrlTabLeavesAGrid_data();
    void ctrlTabLeavesAGrid();

private:
    std::unique_ptr<ProgramWorld> world_;
};

void TestKeyboard::init()
{
    // The section, subsection, node and aphorism are written before `createProgram` so the windows
    // open with one row in each grid. Step 1 of `keysRunTheHandler` looks for this aphorism's text
    // on the clipboard.
    world_ = std::make_unique<ProgramWorld>();
    using namespace testsupport;
    const QString db = world_->db();
    const qint64 section = addSection(db, u"Раздел"_qs);
    const qint64 node = addNode(db, addSubsection(db, section, u"Подраздел"_qs), u"Узел"_qs);
    addAforizm(db, node, u"Сенека"_qs, u"Пока живу, надеюсь."_qs, u"Письма"_qs);
    world_->createProgram();
}

void TestKeyboard::cleanup()
{
    // Destroying the world between test functions tears the program down with it.
    world_.reset();
}

// The keys of each command, as the README lists them.
void TestKeyboard::keysReachTheCommand_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QKeySequence>("keys");
    // Each row is a window short name for `windowNamed`, a toolbar button's object name, and the
    // single key combination that button's shortcut must carry. Bare keys such as F2 or Esc are
    // wrapped in `QKeyCombination` explicitly.
    const struct
    {
        const char* window;
        const char* button;
        QKeyCombination keys;
    } rows[] = {
        {"main", "tbtnSeek", Qt::CTRL | Qt::SHIFT | Qt::Key_F},
        {"main", "tbtnCopyToBuffer", Qt::CTRL | Qt::SHIFT | Qt::Key_C},
        {"main", "tbtnPrint", Qt::CTRL | Qt::Key_S},
        {"main", "tbtnSortDateAsc", Qt::CTRL | Qt::Key_1},
        {"main", "tbtnSortDateDesc", Qt::CTRL | Qt::Key_2},
        {"main", "tbtnSortAuthorAsc", Qt::CTRL | Qt::Key_3},
        {"main", "tbtnSortAuthorDesc", Qt::CTRL | Qt::Key_4},
        {"main", "tbtnEditAf", QKeyCombination(Qt::Key_F2)},
        {"main", "tbtAddAforizm", Qt::CTRL | Qt::Key_N},
        {"main", "tbtDelAforizm", Qt::CTRL | Qt::SHIFT | Qt::Key_Delete},
        {"main", "tbtnEditCat", Qt::CTRL | Qt::Key_K},
        {"main", "tbtbnAbout", QKeyCombination(Qt::ShiftModifier, Qt::Key_F1)},
        {"main", "tbtnClose", Qt::CTRL | Qt::Key_Q},
        {"editor", "tbtnAdd", Qt::CTRL | Qt::Key_N},
        {"editor", "tbtnCopy", Qt::CTRL | Qt::Key_D},
        {"editor", "tbtnHyphen", Qt::CTRL | Qt::Key_J},
        {"editor", "tbtnClose", QKeyCombination(Qt::Key_Escape)},
        {"catalogue", "tbtnAd1", Qt::CTRL | Qt::Key_N},
        {"catalogue", "tbtnDel1", Qt::CTRL | Qt::SHIFT | Qt::Key_Delete},
        {"catalogue", "tbtnCopy", Qt::CTRL | Qt::Key_D},
        {"catalogue", "tbtnFirst", Qt::ALT | Qt::Key_Home},
        {"catalogue", "tbtnLast", Qt::ALT | Qt::Key_End},
        {"catalogue", "tbtnMark", Qt::CTRL | Qt::Key_M},
        {"catalogue", "tbtnSend", Qt::CTRL | Qt::SHIFT | Qt::Key_M},
        {"catalogue", "tbtnGoto", Qt::CTRL | Qt::Key_G},
        {"catalogue", "tbtnClose", QKeyCombination(Qt::Key_Escape)},
        {"search", "tbtnQuery", Qt::CTRL | Qt::Key_B},
        {"search", "tbtnQueryOk", QKeyCombination(Qt::Key_F5)},
        {"search", "tbtnClearField", Qt::CTRL | Qt::Key_L},
        {"search", "tbtnCopyTuBuf", Qt::CTRL | Qt::SHIFT | Qt::Key_C},
        {"search", "tbtnSaveToFile", Qt::CTRL | Qt::Key_S},
        {"search", "tbbtGoToAforizm", Qt::CTRL | Qt::Key_G},
        {"search", "tbtnExit", QKeyCombination(Qt::Key_Escape)},
    };
    // Each row is named from window and button, for example "main tbtnSeek", so a failure names
    // the command.
    for (const auto& r : rows)
        QTest::addRow("%s %s", r.window, r.button)
            << QString::fromLatin1(r.window) << QString::fromLatin1(r.button)
            << QKeySequence(r.keys);
}

// No grid, field or memo of the window keeps the keys for itself: they reach
// the command whichever control has the focus. The command's handler is cut
// off here; keysRunTheHandler shows that the keys run it.
void TestKeyboard::keysReachTheCommand()
{
    QFETCH(QString, window);
    QFETCH(QString, button);
    QFETCH(QKeySequence, keys);
    QWidget* w = windowNamed(window);
    QVERIFY(showActive(w));
    auto* b = w->findChild<QToolButton*>(button);
    QVERIFY(b);
    // The key text is also the button's accessible description, so a screen reader announces it
    // with the button.
    QCOMPARE(b->accessibleDescription(), controls::keysText(keys));
    auto* shortcut = b->findChild<QShortcut*>();
    QVERIFY(shortcut);
    QCOMPARE(shortcut->key(), keys);
    // Cuts every connection from the shortcut to the button so that the presses below do not close
    // the window or open dialogs. `disconnect` returns false when nothing was connected, so this
    // also proves the shortcut was wired to its button.
    QVERIFY(QObject::disconnect(shortcut, &QShortcut::activated, b, nullptr));
    QSignalSpy activated(shortcut, &QShortcut::activated);

    const QList<QWidget*> targets = focusableControls(w);
    // Needs at least two focusable controls so the check covers more than one place the focus can
    // be.
    QVERIFY(targets.size() >= 2);
    for (QWidget* target : targets) {
        target->setFocus();
        QVERIFY2(target->hasFocus(), qPrintable(controlName(target)));
        // The count is taken per control so a miss names the control that swallowed the keys. If
        // the focused control takes the keys for itself, or another shortcut in the window has the
        // same keys (Qt then signals `activatedAmbiguously` instead), `activated` does not fire.
        const int before = activated.size();
        clickKeys(target, keys);
        QVERIFY2(activated.size() == before + 1,
                 qPrintable(controlName(target) + QLatin1Char(' ') +
                            QString::fromLatin1(target->metaObject()->className())));
    }
}

// Only the four windows with toolbars are listed here.
void TestKeyboard::everyToolbarCommandHasItsOwnKeys_data()
{
    QTest::addColumn<QString>("window");
    for (const char* w : {"main", "editor", "catalogue", "search"})
        QTest::newRow(w) << QString::fromLatin1(w);
}

void TestKeyboard::everyToolbarCommandHasItsOwnKeys()
{
    QFETCH(QString, window);
    QWidget* w = windowNamed(window);
    // The windows are not shown here, which is why the lookup relies on `findChildren` rather than
    // visibility.
    const QList<QToolButton*> buttons = toolbarButtons(w);
    // A lower bound keeps the test from passing vacuously if the toolbar lookup finds nothing.
    QVERIFY(buttons.size() >= 4);
    // Duplicates are checked per window only: Ctrl+N, for example, is used in both the editor and
    // the catalogue.
    QSet<QKeySequence> seen;
    for (QToolButton* b : buttons) {
        auto* shortcut = b->findChild<QShortcut*>();
        QVERIFY2(shortcut, qPrintable(b->objectName()));
        // A window-wide context lets the keys work from any control of the window, which
        // `keysReachTheCommand` relies on.
        QCOMPARE(shortcut->context(), Qt::WindowShortcut);
        QVERIFY2(!seen.contains(shortcut->key()), qPrintable(b->objectName()));
        seen.insert(shortcut->key());
        // The grids' find dialog keeps its key, and undo and redo theirs.
        QVERIFY(shortcut->key() != QKeySequence(Qt::CTRL | Qt::Key_F));
        // Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y stay free for the undo and redo of text fields.
        for (const QKeySequence& undoKeys :
             {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
              QKeySequence(Qt::CTRL | Qt::Key_Y)})
            QVERIFY2(shortcut->key() != undoKeys, qPrintable(b->objectName()));
    }
}

// The keys run the command's handler as a click does.
void TestKeyboard::keysRunTheHandler_data()
{
    // The step number only selects a case in the switch of `keysRunTheHandler`; the row names say
    // what each step checks.
    QTest::addColumn<int>("step");
    QTest::newRow("main: the catalogue editor opens") << 0;
    QTest::newRow("main: the aphorism is copied") << 1;
    QTest::newRow("editor: Esc closes it") << 2;
    QTest::newRow("catalogue: Esc closes it") << 3;
    QTest::newRow("search: Esc closes it") << 4;
    QTest::newRow("search: the fields are emptied") << 5;
}

void TestKeyboard::keysRunTheHandler()
{
    QFETCH(int, step);
    switch (step) {
    case 0:
        QVERIFY(showActive(fmMain));
        fmMain->DBGridEh4->view()->setFocus();
        // The catalogue editor is confirmed hidden first, so that its appearance comes from Ctrl+K
        // alone.
        QVERIFY(!fmEditdb->isVisible());
        QTest::keyClick(fmMain->DBGridEh4->view(), Qt::Key_K, Qt::ControlModifier);
        QVERIFY(fmEditdb->isVisible());
        break;
    case 1:
        QVERIFY(showActive(fmMain));
        fmMain->DBEdit1->setFocus();
        // Ctrl+Shift+C is sent to a field rather than the grid to show that the copy command runs
        // from there too. The world's clipboard must then contain the aphorism added in `init`.
        QTest::keyClick(fmMain->DBEdit1, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY2(world_->clipboard.Text().contains(QStringLiteral("Пока живу, надеюсь.")),
                 qPrintable(world_->clipboard.Text()));
        break;
    case 2:
    case 3:
    case 4: {
        // The casts give the conditional branches one common type. Esc then goes to whichever
        // control `showActive` left focused, and the window must hide.
        QWidget* w = step == 2   ? static_cast<QWidget*>(fmEditAforizm)
                     : step == 3 ? static_cast<QWidget*>(fmEditdb)
                                 : static_cast<QWidget*>(fmSeek);
        QVERIFY(showActive(w));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!w->isVisible());
        break;
    }
    case 5:
        QVERIFY(showActive(fmSeek));
        fmSeek->edAuthor1->setFocus();
        QTest::keyClicks(fmSeek->edAuthor1, QStringLiteral("Seneca"));
        // The typed text is confirmed first so that the empty result proves Ctrl+L cleared it and
        // not that typing failed.
        QCOMPARE(fmSeek->edAuthor1->text(), QStringLiteral("Seneca"));
        QTest::keyClick(fmSeek->edAuthor1, Qt::Key_L, Qt::ControlModifier);
        QVERIFY(fmSeek->edAuthor1->text().isEmpty());
        break;
    }
}

// Esc in a cell being edited cancels the typing and leaves the window open.
void TestKeyboard::escapeInACellEditorLeavesTheWindowOpen()
{
    QVERIFY(showActive(fmEditdb));
    QTableView* view = fmEditdb->DBGridEh1->view();
    view->setFocus();
    // Starting from row 0, column 1, the cell editor is opened directly.
    view->setCurrentIndex(view->model()->index(0, 1)); // the section's name
    const QString before = view->currentIndex().data().toString();
    view->edit(view->currentIndex());
    // Requires the cell editor to be a `QLineEdit` under the view.
    auto* editor = view->findChild<QLineEdit*>();
    QVERIFY(editor);
    QVERIFY(editor->hasFocus());
    QTest::keyClicks(editor, QStringLiteral("xyz"));
    // Esc must stay with the cell editor. If it reached the catalogue's Esc shortcut for
    // `tbtnClose`, the window would hide and the next check would fail.
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(fmEditdb->isVisible());
    QCOMPARE(view->currentIndex().data().toString(), before);
}

// Each row names a grid and the controls that Ctrl+Tab and Ctrl+Shift+Tab must reach from it.
void TestKeyboard::ctrlTabLeavesAGrid_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("previous");
    QTest::newRow("main sections") << "main"
                                   << "DBGridEh1"
                                   << "DBGridEh2"
                                   << "DBEdit2";
    QTest::newRow("main aphorisms") << "main"
                                    << "DBGridEh4"
                                    << "DBMemo1"
                                    << "searchEdit";
    QTest::newRow("catalogue sections") << "catalogue"
                                        << "DBGridEh1"
                                        << "DBGridEh2"
                                        << "DBGridEh4";
    QTest::newRow("catalogue subsections 2") << "catalogue"
                                             << "DBGridEh3"
                                             << "DBGridEh4"
                                             << "DBGridEh2";
    QTest::newRow("catalogue aphorisms") << "catalogue"
                                         << "DBGridEh4"
                                         << "DBGridEh1"
                                         << "DBGridEh3";
    QTest::newRow("search hits") << "search"
                                 << "dbgrSeekAll"
                                 << "DBMemo2"
                                 << "DBMemo1";
}

void TestKeyboard::ctrlTabLeavesAGrid()
{
    QFETCH(QString, window);
    QFETCH(QString, grid);
    QFETCH(QString, next);
    QFETCH(QString, previous);
    QWidget* w = windowNamed(window);
    QVERIFY(showActive(w));
    auto* g = w->findChild<controls::DbGrid*>(grid);
    QVERIFY(g);
    QTableView* view = g->view();
    view->setFocus();
    // A current cell is set so that plain Tab has a cell to move from.
    view->setCurrentIndex(view->model()->index(0, 0));

    // Where Tab moves among the cells, it stays in a grid of more than one.
    if (view->tabKeyNavigation() && view->model()->columnCount() > 1) {
        // With tab key navigation and two or more columns, Tab moves between cells. `controlName`
        // climbs to the nearest named parent, so focus on an unnamed inner part still counts as
        // the grid.
        QTest::keyClick(view, Qt::Key_Tab);
        QCOMPARE(controlName(QApplication::focusWidget()), grid);
    }

    // Ctrl+Tab must leave the grid for the next control.
    QTest::keyClick(view, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(controlName(QApplication::focusWidget()), next);
    // Focus is put back on the grid before each press because the press before it moved focus
    // away.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(controlName(QApplication::focusWidget()), previous);
    view->setFocus();
    // Shift+Tab can arrive as `Key_Backtab`, so that form must lead to the same previous control.
    QTest::keyClick(view, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(controlName(QApplication::focusWidget()), previous);
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
