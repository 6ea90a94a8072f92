// The windows on a desktop: dialogs belong to the window they came from (so a
// window manager or compositor keeps them above it and places them over it),
// no window shrinks below its layout, and the fixed-size About box offers
// neither maximise nor minimise.
#include "tests/a11y/Windows.h"
#include "tests/support/ProgramWorld.h"
#include "ui/common/fMess.h"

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
    void noWindowShrinksBelowItsLayout_data();
    void noWindowShrinksBelowItsLayout();
    void aboutBoxOffersNoMaximise();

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
    // Dialogs; the editors and the search window are windows of their own.
    for (const char* name : {"about", "find"})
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

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
