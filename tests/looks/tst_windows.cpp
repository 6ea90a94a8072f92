// The windows on a desktop: dialogs and the two editors belong to the main
// window (so a window manager or compositor keeps them above it), the editors
// open beside it where the screen has room, no window shrinks below its
// layout, and the fixed-size About box offers neither maximise nor minimise.
#include "tests/a11y/Windows.h"
#include "tests/support/ProgramWorld.h"
#include "ui/common/FixedSizeWindows.h"
#include "ui/common/fMess.h"
#include "ui/common/Placement.h"

#include <QtTest>
#include <QWindow>

#include <memory>

class TestWindows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void windowsBelongToTheMainWindow_data();
    void windowsBelongToTheMainWindow();
    void editorsStayAboveTheMainWindow_data();
    void editorsStayAboveTheMainWindow();
    void placeBeside_data();
    void placeBeside();
    void noWindowShrinksBelowItsLayout_data();
    void noWindowShrinksBelowItsLayout();
    void aboutBoxOffersNoMaximise();
    void fixedSizeWindowSurvivesAMaximise();

private:
    std::unique_ptr<ProgramWorld> world_;
};

void TestWindows::init()
{
    world_ = std::make_unique<ProgramWorld>();
    testsupport::addSection(world_->db(), u"Раздел"_qs);
    world_->createProgram();
}

void TestWindows::cleanup()
{
    world_.reset();
}

void TestWindows::windowsBelongToTheMainWindow_data()
{
    QTest::addColumn<QString>("window");
    // The search window is a window of its own.
    for (const char* name : {"about", "find", "editor", "catalogue"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestWindows::windowsBelongToTheMainWindow()
{
    QFETCH(QString, window);
    QVERIFY(showActive(fmMain));
    QWidget* w = windowNamed(window);
    QVERIFY(w);
    QVERIFY(w->isWindow());
    w->show();
    QVERIFY(w->windowHandle());
    QCOMPARE(w->windowHandle()->transientParent(), fmMain->windowHandle());
    // Its own palette and font, not the main window's.
    QVERIFY(!w->testAttribute(Qt::WA_WindowPropagation));
    w->hide();
}

void TestWindows::editorsStayAboveTheMainWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");
    QTest::newRow("editor") << "editor"
                            << "tbtnEditAf";
    QTest::newRow("catalogue") << "catalogue"
                               << "tbtnEditCat";
}

// Opened from the main window's toolbar, an editor opens beside the main
// window and stays its transient window when the user turns back to the main
// window; shown again, it stays where the user moved it.
void TestWindows::editorsStayAboveTheMainWindow()
{
    QFETCH(QString, window);
    QFETCH(QString, button);
    QVERIFY(showActive(fmMain));
    const QRect screen = fmMain->screen()->availableGeometry();
    auto* open = fmMain->findChild<QToolButton*>(button);
    QVERIFY(open);
    open->click();
    QWidget* w = windowNamed(window);
    QVERIFY(w->isVisible());
    QCOMPARE(w->parentWidget(), fmMain);
    QCOMPARE(w->pos(),
             PlaceBeside(fmMain->frameGeometry(), w->frameGeometry().size(), screen).topLeft());

    QVERIFY(testsupport::activateAndWait(fmMain));
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowHandle()->transientParent(), fmMain->windowHandle());

    const QPoint moved = w->pos() + QPoint(-40, 30);
    w->move(moved);
    w->hide();
    open->click();
    QVERIFY(w->isVisible());
    QCOMPARE(w->pos(), moved);
}

void TestWindows::placeBeside_data()
{
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("placed");
    const QRect wide(0, 0, 1920, 1050);
    QTest::newRow("right of the owner, level with its middle")
        << QRect(596, 234, 728, 612) << QSize(593, 276) << wide << QRect(1324, 402, 593, 276);
    QTest::newRow("no room right: left of the owner")
        << QRect(1100, 100, 728, 612) << QSize(593, 276) << wide << QRect(507, 268, 593, 276);
    QTest::newRow("no room on either side: centred on the screen")
        << QRect(276, 206, 728, 612) << QSize(741, 489) << QRect(0, 0, 1280, 1024)
        << QRect(269, 267, 741, 489);
    QTest::newRow("owner low on the screen: moved up onto it")
        << QRect(0, 700, 728, 612) << QSize(741, 489) << wide << QRect(728, 561, 741, 489);
    QTest::newRow("owner above the free area: moved down below the panel")
        << QRect(0, -200, 728, 612) << QSize(741, 489) << QRect(0, 32, 1920, 1048)
        << QRect(728, 32, 741, 489);
    QTest::newRow("second screen: its own free area")
        << QRect(1920, 100, 728, 612) << QSize(593, 276) << QRect(1920, 0, 1280, 1024)
        << QRect(2263, 374, 593, 276);
    QTest::newRow("taller than the screen: title bar at its top")
        << QRect(0, 0, 300, 200) << QSize(593, 700) << QRect(0, 0, 1024, 600)
        << QRect(300, 0, 593, 700);
}

void TestWindows::placeBeside()
{
    QFETCH(QRect, owner);
    QFETCH(QSize, size);
    QFETCH(QRect, available);
    QFETCH(QRect, placed);
    QCOMPARE(PlaceBeside(owner, size, available), placed);
}

void TestWindows::noWindowShrinksBelowItsLayout_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QSize>("designed");
    QTest::newRow("main") << "main" << QSize(728, 612);
    QTest::newRow("editor") << "editor" << QSize(593, 276);
    QTest::newRow("catalogue") << "catalogue" << QSize(741, 489);
    QTest::newRow("search") << "search" << QSize(754, 572);
    QTest::newRow("about") << "about" << QSize(382, 199);
}

// Shrinking stops at the designed size; growing leaves every control where
// the layout puts it, from the top left.
void TestWindows::noWindowShrinksBelowItsLayout()
{
    QFETCH(QString, window);
    QFETCH(QSize, designed);
    QWidget* w = windowNamed(window);
    QVERIFY(w);
    QCOMPARE(w->minimumSize(), designed);
    QVERIFY(showActive(w));
    QHash<QWidget*, QPoint> places;
    for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow())
            places.insert(child, child->pos());
    w->resize(designed / 2);
    QCOMPARE(w->size(), designed);
    if (w->maximumSize() != designed) {
        w->resize(designed + QSize(200, 150));
        QCoreApplication::processEvents();
        for (auto it = places.cbegin(); it != places.cend(); ++it)
            QVERIFY2(it.key()->pos() == it.value(), qPrintable(controlName(it.key())));
    }
}

void TestWindows::aboutBoxOffersNoMaximise()
{
    QWidget* about = windowNamed(u"about"_qs);
    QVERIFY(about);
    QCOMPARE(about->minimumSize(), about->maximumSize());
    const Qt::WindowFlags flags = about->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
}

// Under Wayland the title bar's maximise button shows on the About box too,
// and the compositor's answer asks for the whole screen: the box lets itself
// grow while maximised and is fixed again once back to normal.
void TestWindows::fixedSizeWindowSurvivesAMaximise()
{
    static const bool installed = [] {
        LetFixedSizeWindowsMaximise(qApp);
        return true;
    }();
    Q_UNUSED(installed);
    QWidget* about = windowNamed(u"about"_qs);
    QVERIFY(about);
    const QSize fixed = about->size();
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));

    // What the title bar's button does.
    about->windowHandle()->setWindowStates(Qt::WindowMaximized);
    QCOMPARE(about->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QTRY_VERIFY(about->isMaximized());
    QTRY_VERIFY(about->width() > fixed.width());

    about->windowHandle()->setWindowStates(Qt::WindowNoState);
    QTRY_COMPARE(about->maximumSize(), fixed);
    QCOMPARE(about->size(), fixed);
    about->hide();
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
