// The program as a Wayland client: every window opened and closed again, with no warning from Qt or
// its Wayland plugin. Run by wayland_test.sh under a headless compositor; on any other platform it
// only checks that the same steps pass.
#include "tests/a11y/Windows.h"
#include "tests/support/ProgramWorld.h"
#include "ui/common/fMess.h"

#include <QDialog>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>
#include <QWindow>

#include <memory>

class TestWayland : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void windowsOpenAndClose_data();
    void windowsOpenAndClose();
    void aboutBoxOpensAndCloses();

private:
    std::unique_ptr<ProgramWorld> world_;
};

void TestWayland::initTestCase()
{
    qInfo("platform: %s", qPrintable(QGuiApplication::platformName()));
    if (qEnvironmentVariableIsSet("AFORIZM_EXPECT_PLATFORM"))
        QCOMPARE(QGuiApplication::platformName(),
                 QString::fromLocal8Bit(qgetenv("AFORIZM_EXPECT_PLATFORM")));
}

void TestWayland::init()
{
    // Under the compositor, anything Qt or its Wayland plugin warns about
    // fails the test (the offscreen run has warnings of its own: no raise()).
    if (qEnvironmentVariableIsSet("AFORIZM_EXPECT_PLATFORM"))
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    world_ = std::make_unique<ProgramWorld>();
    const qint64 section = testsupport::addSection(world_->db(), u"Раздел"_qs);
    const qint64 sub = testsupport::addSubsection(world_->db(), section, u"Подраздел"_qs);
    const qint64 node = testsupport::addNode(world_->db(), sub, u"Тема"_qs);
    testsupport::addAforizm(world_->db(), node, u"Автор"_qs, u"Мысль."_qs);
    world_->createProgram();
    fmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(fmMain));
}

void TestWayland::cleanup()
{
    world_.reset();
}

// A headless compositor has no keyboard, so no window is ever active and the
// window-wide keys of the toolbars cannot fire: their buttons are clicked
// instead. F1 goes to the focused control and works without an active window.
void TestWayland::windowsOpenAndClose_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");
    QTest::newRow("search") << "search"
                            << "tbtnSeek";
    QTest::newRow("catalogue") << "catalogue"
                               << "tbtnEditCat";
    QTest::newRow("editor") << "editor"
                            << "tbtnEditAf";
    QTest::newRow("help by F1") << "help"
                                << "";
}

// Some of the windows are modal: each is checked and closed from a timer,
// which runs inside the window's own loop as well as after a click returns.
void TestWayland::windowsOpenAndClose()
{
    QFETCH(QString, window);
    QFETCH(QString, button);
    const auto find = [window]() -> QWidget* {
        return window == QLatin1String("help")
                   ? fmMain->findChild<QDialog*>(u"fmHelp"_qs, Qt::FindDirectChildrenOnly)
                   : windowNamed(window);
    };
    bool placed = false;
    bool closed = false;
    QTimer::singleShot(0, this, [&] {
        QWidget* w = find();
        if (!w || !QTest::qWaitForWindowExposed(w))
            return;
        // Dialogs are placed over the window they belong to.
        placed = window != QLatin1String("help") ||
                 w->windowHandle()->transientParent() == fmMain->windowHandle();
        closed = w->close();
    });
    fmMain->DBGridEh4->view()->setFocus();
    if (button.isEmpty()) {
        QTest::keyClick(fmMain->DBGridEh4->view(), Qt::Key_F1);
    } else {
        auto* b = fmMain->findChild<QToolButton*>(button);
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QTRY_VERIFY(closed);
    QVERIFY(placed);
    QVERIFY(!find()->isVisible());
}

// The About box is modal: it is closed from inside its own loop. Qt's title
// bar offers a maximise button on it; maximised and back, the box (of a fixed
// size) must not break the protocol, which would end the program.
void TestWayland::aboutBoxOpensAndCloses()
{
    bool seen = false;
    bool maximised = false;
    bool back = false;
    QTimer::singleShot(0, this, [&] {
        QWidget* about = fmAboutBx;
        if (!about || !QTest::qWaitForWindowExposed(about))
            return;
        seen = about->windowHandle()->transientParent() == fmMain->windowHandle();
        const QSize fixed = about->size();
        about->windowHandle()->setWindowStates(Qt::WindowMaximized);
        maximised = QTest::qWaitFor([about] { return about->isMaximized(); });
        about->windowHandle()->setWindowStates(Qt::WindowNoState);
        back = QTest::qWaitFor(
            [about, fixed] { return !about->isMaximized() && about->maximumSize() == fixed; });
        about->close();
    });
    auto* b = fmMain->findChild<QToolButton*>(u"tbtbnAbout"_qs);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(seen);
    QVERIFY(maximised);
    QVERIFY(back);
}

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"
