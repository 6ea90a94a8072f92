// The application's default error handler, the busy pointer and the fonts.
#include "app/Application.h"
#include "data/dataset/Dataset.h"
#include "tests/support/FakeServices.h"
#include "ui/common/fCommon.h"
#include "ui/services/Services.h"

#include <QEventLoop>
#include <QFontInfo>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Thrown to exercise the case of an exception that is not derived from std::exception; for it the
// box must show the fixed text "Неизвестная ошибка" rather than any message of its own.
struct NotAStdException
{};

using Thrower = std::function<void()>;

} // namespace

// Registering the std::function type lets QTest::addColumn and QFETCH carry a throwing lambda as a
// data column.
Q_DECLARE_METATYPE(Thrower)

class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    // An exception escaping a handler run by the event loop is shown in an
    // error box, unchanged, and the loop goes on with the next event.
    void exceptionInHandlerIsShownAndLoopGoesOn_data()
    {
        QTest::addColumn<Thrower>("thrower");
        QTest::addColumn<QString>("shown");
        // Each row pairs a lambda with the exact text the box must show, so the message is checked
        // to pass through untouched, Cyrillic letters, quotes and paths with blanks included.
        QTest::newRow("data layer error") << Thrower([] {
            throw data::DataError(QStringLiteral("FDQuery1: no such table: TB0"));
        }) << "FDQuery1: no such table: TB0";
        QTest::newRow("Cyrillic message")
            << Thrower([] { throw data::DataError(QStringLiteral("Ошибка связи: «MAIN.DB»")); })
            << "Ошибка связи: «MAIN.DB»";
        QTest::newRow("file version") << Thrower([] {
            throw EFileVersionError(QStringLiteral("Ошибка версии файла /a b/я"));
        }) << "Ошибка версии файла /a b/я";
        QTest::newRow("standard library")
            << Thrower([] { throw std::out_of_range("index 7 out of range"); })
            << "index 7 out of range";
        QTest::newRow("not a std::exception")
            << Thrower([] { throw NotAStdException(); }) << "Неизвестная ошибка";
    }
    void exceptionInHandlerIsShownAndLoopGoesOn()
    {
        QFETCH(Thrower, thrower);
        QFETCH(QString, shown);
        // The scoped guard makes the scripted dialogs the dialog service only for this test; the
        // boxes it was asked for are read back through asked().
        testsupport::ScriptedDialogs dialogs;
        services::ScopedService guard(&dialogs);

        QEventLoop loop;
        QStringList ran;
        QObject target;
        // Queued, so the lambda runs from inside loop.exec() and the exception escapes from event
        // delivery, not from the test's own code.
        QMetaObject::invokeMethod(
            &target,
            [&] {
                ran << "first";
                thrower();
            },
            Qt::QueuedConnection);
        // This second event shows that the loop keeps delivering events after the first one threw.
        QMetaObject::invokeMethod(
            &target, [&] { ran << "second"; }, Qt::QueuedConnection);
        // Quit is queued last, so the loop ends only after both handlers ran; exec() returning 0
        // means it ended through quit.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        QCOMPARE(loop.exec(), 0);

        QCOMPARE(ran, QStringList({"first", "second"}));
        // Exactly one box per exception: it must be an error with a single Ok button that is also
        // the default.
        QCOMPARE(dialogs.asked().size(), 1);
        const auto& box = dialogs.asked().first();
        QCOMPARE(box.text, shown);
        QCOMPARE(box.kind, services::MsgKind::Error);
        QCOMPARE(box.buttons, services::Buttons(services::Button::Ok));
        QCOMPARE(box.defaultButton, services::Button::Ok);
    }

    // A click whose handler throws is reported every time; the button and
    // its window keep working.
    void exceptionInClickHandler()
    {
        testsupport::ScriptedDialogs dialogs;
        services::ScopedService guard(&dialogs);
        QPushButton button(QStringLiteral("Поиск"));
        int clicks = 0;
        // With this as context object, the lambda throws on every click, not only the first.
        connect(&button, &QPushButton::clicked, this, [&] {
            ++clicks;
            throw data::DataError(QStringLiteral("FDQuery5: near \"SELEC\": syntax error"));
        });
        button.show();
        // The window must be exposed before synthetic mouse clicks reach the button.
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 2);
        QCOMPARE(dialogs.asked().size(), 2);
        QCOMPARE(dialogs.asked().last().text,
                 QStringLiteral("FDQuery5: near \"SELEC\": syntax error"));
        // After the throw the button must not be left pressed down, or the next click would not
        // register.
        QVERIFY(!button.isDown());
    }

    // The data layer shows the busy pointer while it works, nested or not.
    void waitCursorShowsBusyPointer()
    {
        // The application services must be installed for data::WaitCursor to set the override
        // cursor.
        InstallApplicationServices();
        QVERIFY(!QGuiApplication::overrideCursor());
        {
            data::WaitCursor outer;
            QVERIFY(QGuiApplication::overrideCursor());
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
            {
                // While nested, the inner guard keeps the wait shape, and after it ends the outer
                // one still holds the cursor; it goes away only when the last guard ends.
                data::WaitCursor inner;
                QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
            }
            QVERIFY(QGuiApplication::overrideCursor());
        }
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // fontconfig maps Tahoma and MS Sans Serif to a wider font; the
    // metric-compatible ones Wine ships must be the ones used.
    void windowsFontsAreMatchedByName_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("Tahoma") << "Tahoma";
        QTest::newRow("MS Sans Serif") << "MS Sans Serif";
    }
    void windowsFontsAreMatchedByName()
    {
        QFETCH(QString, family);
        // The test is skipped when the fonts it needs are absent.
        if (!QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"))) {
            QSKIP("fonts-wine is not installed");
        }
        InstallApplicationServices();
        QFont font(family);
        font.setPixelSize(11);
        // QFontInfo gives the family actually resolved, so equality means no other font was
        // substituted.
        QCOMPARE(QFontInfo(font).family(), family);
    }

    // The application keeps the style it chose, under a proxy: a toolbar too
    // narrow for its buttons shows the button for the rest with that style's
    // own picture, read only when the button is drawn.
    void toolbarExtensionKeepsTheStylesPicture()
    {
        InstallApplicationServices();
        // The application's style is expected to be a QProxyStyle around one of the factory
        // styles.
        auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
        QVERIFY(proxy);
        const QString chosen = proxy->baseStyle()->name();
        QVERIFY(QStyleFactory::keys().contains(chosen, Qt::CaseInsensitive));
        QWidget window;
        auto* bar = new QToolBar(&window);
        for (int i = 0; i < 10; ++i)
            bar->addAction(QStringLiteral("Кнопка %1").arg(i));
        // Sixty pixels cannot hold ten text buttons, which forces the toolbar to show its
        // extension button.
        bar->setGeometry(0, 0, 60, 30);
        window.resize(60, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(more);
        // QTRY_VERIFY waits, since the button becomes visible only after the toolbar lays itself
        // out.
        QTRY_VERIFY(more->isVisible());
        // A fresh instance of the chosen style gives the reference picture.
        const std::unique_ptr<QStyle> own(QStyleFactory::create(chosen));
        const QIcon expected = own->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        QVERIFY(!more->icon().isNull());
        QCOMPARE(more->icon().availableSizes(), expected.availableSizes());
        // The icons are compared at device pixel ratios 1 and 2.
        for (const qreal ratio : {1.0, 2.0}) {
            QCOMPARE(more->icon().pixmap(QSize(16, 16), ratio).toImage(),
                     expected.pixmap(QSize(16, 16), ratio).toImage());
        }
        // If setting the reference icon leaves the grabbed image unchanged, the button was already
        // drawn with that picture.
        const QImage drawn = more->grab().toImage();
        more->setIcon(expected);
        QCOMPARE(more->grab().toImage(), drawn);
    }
};

int main(int argc, char** argv)
{
    // The TApplication object is created before the tests run, so every test runs under the
    // application whose handling it checks.
    TApplication app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
