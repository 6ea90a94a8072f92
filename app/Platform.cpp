/*
 * Decides, before the application object exists, whether a request for Wayland can be met, and
 * otherwise falls back to X11 or refuses to start. ChoosePlatform works on a snapshot of the
 * environment and looks only at the plugin folders and the compositor's socket. It first checks
 * for the plugin, then, unless the compositor handed over a connection, probes the socket that
 * WaylandSocketPath names with CompositorListens. ApplyPlatformChoice reads the real variables,
 * prints the message and sets QT_QPA_PLATFORM.
 */
#include "app/Platform.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Looks in each folder's platforms subfolder for a file matching libqwayland*.so; an empty list of
// folders gives false.
bool hasWaylandPlugin(const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QDir platforms(folder + QStringLiteral("/platforms"));
        if (!platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

QString env(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

} // namespace

QString WaylandSocketPath(const QString& waylandDisplay, const QString& runtimeDir)
{
    // For example, "wayland-1" with "/run/user/1000" gives "/run/user/1000/wayland-1"; an absolute
    // name is returned as it is, even without a runtime folder.
    const QString name = waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : waylandDisplay;
    if (name.startsWith(QLatin1Char('/')))
        return name;
    if (runtimeDir.isEmpty())
        return QString();
    return runtimeDir + QLatin1Char('/') + name;
}

bool CompositorListens(const QString& socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and sun_path must keep its terminating zero, so a path as long as
    // sun_path is refused.
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A blocking connect that succeeds only when a process listens; a missing socket or a refused
    // connection gives false, and the descriptor is closed either way.
    const bool listens =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return listens;
}

PlatformChoice ChoosePlatform(const PlatformEnvironment& environment,
                              const QStringList& pluginFolders)
{
    PlatformChoice choice;
    const QString& qpa = environment.qpaPlatform;
    // QT_QPA_PLATFORM asks for Wayland when the first entry of its ';'-separated list does:
    // "wayland;xcb" counts, "xcb;wayland" does not. When it is unset, a set WAYLAND_DISPLAY
    // counts.
    const bool asksWayland =
        qpa.isEmpty() ? !environment.waylandDisplay.isEmpty()
                      : qpa.split(QLatin1Char(';')).first().startsWith(QLatin1String("wayland"));
    if (!asksWayland)
        return choice;

    QString missing;
    QString remedy;
    if (!hasWaylandPlugin(pluginFolders)) {
        missing = QStringLiteral("Qt's Wayland plugin is not installed (package qt6-wayland)");
        remedy = QStringLiteral("install qt6-wayland");
    } else if (!environment.waylandSocket) {
        const QString socket =
            WaylandSocketPath(environment.waylandDisplay, environment.runtimeDir);
        if (socket.isEmpty()) {
            missing = QStringLiteral("no Wayland compositor can be found: XDG_RUNTIME_DIR is "
                                     "not set");
        } else if (!CompositorListens(socket)) {
            missing = QStringLiteral("no Wayland compositor listens on %1").arg(socket);
        }
        remedy = QStringLiteral("start the program in a desktop session, or set WAYLAND_DISPLAY "
                                "or DISPLAY to a running one");
    }

    if (missing.isEmpty()) {
        // Left to itself, Qt starts on X11 unless the session says it is a
        // Wayland one; with no X display that would fail.
        if (qpa.isEmpty() && environment.x11Display.isEmpty())
            choice.platform = QStringLiteral("wayland");
        return choice;
    }
    // Only here, with something missing and DISPLAY set, is X11 forced; the message names that
    // display.
    if (!environment.x11Display.isEmpty()) {
        choice.platform = QStringLiteral("xcb");
        choice.message = QStringLiteral("aforizm: %1; running under X11 on display %2")
                             .arg(missing, environment.x11Display);
    } else {
        // The only case that refuses to start: Wayland is asked for, something is missing and
        // there is no X display.
        choice.canStart = false;
        choice.message =
            QStringLiteral("aforizm: %1 and there is no X11 display to fall back to; %2")
                .arg(missing, remedy);
    }
    return choice;
}

QStringList PluginFolders()
{
    QStringList folders;
    // The entries of QT_PLUGIN_PATH come first, in their order, with empty pieces dropped, then
    // Qt's own plugin folder.
    for (const QString& folder : env("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << folder;
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    return folders;
}

bool ApplyPlatformChoice()
{
    const PlatformEnvironment environment{
        .qpaPlatform = env("QT_QPA_PLATFORM"),
        .waylandDisplay = env("WAYLAND_DISPLAY"),
        .runtimeDir = env("XDG_RUNTIME_DIR"),
        .waylandSocket = !env("WAYLAND_SOCKET").isEmpty(),
        .x11Display = env("DISPLAY"),
    };
    const PlatformChoice choice = ChoosePlatform(environment, PluginFolders());
    if (!choice.message.isEmpty())
        std::fprintf(stderr, "%s\n", choice.message.toLocal8Bit().constData());
    // Set in this process's environment, so that it takes effect only if it comes before the
    // application object is created.
    if (!choice.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", choice.platform.toLocal8Bit());
    return choice.canStart;
}
