// The platform the program starts on: a Wayland session without Qt's Wayland
// plugin, or without a compositor listening where WAYLAND_DISPLAY points,
// falls back to X11 when there is an X server and says so once; without one
// it says what is missing and does not start (instead of Qt's abort).
#include "app/Platform.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A Unix socket bound at `path`: listening, as a compositor's, or closed
// again, as the file a crashed compositor leaves behind.
class SocketFile
{
public:
    SocketFile(const QString& path, bool listening)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ok_ = fd_ >= 0 &&
              ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              (!listening || ::listen(fd_, 4) == 0);
        if (!listening && fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~SocketFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SocketFile(const SocketFile&) = delete;
    SocketFile& operator=(const SocketFile&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

} // namespace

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
    // Where the test puts a compositor's socket: "runtime" (listening in
    // XDG_RUNTIME_DIR), "absolute" (listening elsewhere, WAYLAND_DISPLAY
    // naming its full path), "stale" (a socket file nobody listens on),
    // "handed" (WAYLAND_SOCKET set), "no runtime" (XDG_RUNTIME_DIR unset),
    // or "" (none).
    QTest::addColumn<QString>("compositor");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("canStart");
    // A word the one line must hold; empty: nothing is said.
    QTest::addColumn<QString>("says");

    const auto row = [](const char* name, const char* qpa, const char* wayland, const char* x11,
                        bool plugin, const char* compositor, const char* platform, bool canStart,
                        const char* says) {
        QTest::newRow(name) << QString::fromLatin1(qpa) << QString::fromLatin1(wayland)
                            << QString::fromLatin1(x11) << plugin << QString::fromLatin1(compositor)
                            << QString::fromLatin1(platform) << canStart
                            << QString::fromLatin1(says);
    };
    // name, QT_QPA_PLATFORM, WAYLAND_DISPLAY, DISPLAY, plugin, compositor,
    // platform chosen, can start, a word of the line said
    row("X11 session", "", "", ":0", false, "", "", true, "");
    row("Wayland, XWayland", "", "wayland-0", ":0", true, "runtime", "", true, "");
    row("Wayland, no X", "", "wayland-0", "", true, "runtime", "wayland", true, "");
    row("compositor at an absolute path", "", "absolute", "", true, "absolute", "wayland", true,
        "");
    row("connection handed over", "wayland", "", "", true, "handed", "", true, "");
    row("no plugin, XWayland", "", "wayland-0", ":0", false, "runtime", "xcb", true, "qt6-wayland");
    row("no plugin, no X", "", "wayland-0", "", false, "runtime", "", false, "qt6-wayland");
    row("asked for wayland, no plugin", "wayland", "", ":1", false, "runtime", "xcb", true,
        "qt6-wayland");
    row("no compositor, X display", "", "wayland-0", ":0", true, "", "xcb", true, "wayland-0");
    row("no compositor, no X", "", "wayland-0", "", true, "", "", false, "wayland-0");
    row("asked for wayland, no compositor, no X", "wayland", "", "", true, "", "", false,
        "wayland-0");
    row("socket left by a crashed compositor", "", "wayland-0", "", true, "stale", "", false,
        "wayland-0");
    row("no runtime folder, X display", "", "wayland-0", ":0", true, "no runtime", "xcb", true,
        "XDG_RUNTIME_DIR");
    row("asked for wayland-egl", "wayland-egl", "wayland-0", "", true, "runtime", "", true, "");
    row("asked for xcb in a Wayland session", "xcb", "wayland-0", ":0", false, "", "", true, "");
    row("offscreen", "offscreen", "wayland-0", "", false, "", "", true, "");
}

void TestPlatform::choice()
{
    QFETCH(QString, qpa);
    QFETCH(QString, wayland);
    QFETCH(QString, x11);
    QFETCH(bool, plugin);
    QFETCH(QString, compositor);
    QFETCH(QString, platform);
    QFETCH(bool, canStart);
    QFETCH(QString, says);

    QTemporaryDir plugins;
    QVERIFY(QDir(plugins.path()).mkpath(QStringLiteral("platforms")));
    QFile xcb(plugins.filePath(QStringLiteral("platforms/libqxcb.so")));
    QVERIFY(xcb.open(QIODevice::WriteOnly));
    if (plugin) {
        QFile w(plugins.filePath(QStringLiteral("platforms/libqwayland-generic.so")));
        QVERIFY(w.open(QIODevice::WriteOnly));
    }

    QTemporaryDir runtime;
    QTemporaryDir elsewhere;
    if (wayland == QLatin1String("absolute"))
        wayland = elsewhere.filePath(QStringLiteral("compositor"));
    const QString socketName = wayland.isEmpty() ? QStringLiteral("wayland-0") : wayland;
    std::optional<SocketFile> socket;
    if (compositor == QLatin1String("runtime") || compositor == QLatin1String("stale"))
        socket.emplace(runtime.filePath(socketName), compositor == QLatin1String("runtime"));
    else if (compositor == QLatin1String("absolute"))
        socket.emplace(wayland, true);
    QVERIFY(!socket || socket->ok());

    const PlatformEnvironment environment{
        .qpaPlatform = qpa,
        .waylandDisplay = wayland,
        .runtimeDir = compositor == QLatin1String("no runtime") ? QString() : runtime.path(),
        .waylandSocket = compositor == QLatin1String("handed"),
        .x11Display = x11,
    };
    const PlatformChoice choice =
        ChoosePlatform(environment, {QStringLiteral("/nonexistent"), plugins.path()});
    QCOMPARE(choice.platform, platform);
    QCOMPARE(choice.canStart, canStart);
    QCOMPARE(!choice.message.isEmpty(), !says.isEmpty());
    if (!says.isEmpty()) {
        QVERIFY2(choice.message.contains(says), qPrintable(choice.message));
        QVERIFY(!choice.message.contains(QLatin1Char('\n')));
    }
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
