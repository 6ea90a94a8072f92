// The platform the program starts on: a Wayland session without Qt's Wayland
// plugin falls back to X11 when there is an X server, and says so once.
#include "app/Platform.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestPlatform : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void choice_data();
    void choice();
};

void TestPlatform::choice_data()
{
    QTest::addColumn<QString>("qpa");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("x11");
    QTest::addColumn<bool>("plugin");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("canStart");
    QTest::addColumn<bool>("says");
    QTest::newRow("X11 session") << ""
                                 << ""
                                 << ":0" << false << "" << true << false;
    QTest::newRow("Wayland with plugin") << ""
                                         << "wayland-0"
                                         << ":0" << true << "" << true << false;
    QTest::newRow("Wayland without plugin, XWayland") << ""
                                                      << "wayland-0"
                                                      << ":0" << false << "xcb" << true << true;
    QTest::newRow("Wayland without plugin, no X") << ""
                                                  << "wayland-0"
                                                  << "" << false << "" << false << true;
    QTest::newRow("asked for wayland without plugin") << "wayland"
                                                      << ""
                                                      << ":1" << false << "xcb" << true << true;
    QTest::newRow("asked for wayland-egl with plugin") << "wayland-egl"
                                                       << "wayland-0"
                                                       << "" << true << "" << true << false;
    QTest::newRow("asked for xcb in a Wayland session") << "xcb"
                                                        << "wayland-0"
                                                        << ":0" << false << "" << true << false;
    QTest::newRow("offscreen") << "offscreen"
                               << "wayland-0"
                               << "" << false << "" << true << false;
}

void TestPlatform::choice()
{
    QFETCH(QString, qpa);
    QFETCH(QString, wayland);
    QFETCH(QString, x11);
    QFETCH(bool, plugin);
    QFETCH(QString, platform);
    QFETCH(bool, canStart);
    QFETCH(bool, says);

    QTemporaryDir plugins;
    QVERIFY(QDir(plugins.path()).mkpath(QStringLiteral("platforms")));
    QFile xcb(plugins.filePath(QStringLiteral("platforms/libqxcb.so")));
    QVERIFY(xcb.open(QIODevice::WriteOnly));
    if (plugin) {
        QFile w(plugins.filePath(QStringLiteral("platforms/libqwayland-generic.so")));
        QVERIFY(w.open(QIODevice::WriteOnly));
    }
    const PlatformChoice choice =
        ChoosePlatform(qpa, wayland, x11, {QStringLiteral("/nonexistent"), plugins.path()});
    QCOMPARE(choice.platform, platform);
    QCOMPARE(choice.canStart, canStart);
    QCOMPARE(!choice.message.isEmpty(), says);
    if (says) {
        QVERIFY2(choice.message.contains(u"qt6-wayland"_qs), qPrintable(choice.message));
        QVERIFY(!choice.message.contains(QLatin1Char('\n')));
    }
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
