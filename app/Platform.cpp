#include "app/Platform.h"

#include <QDir>
#include <QLibraryInfo>

#include <cstdio>
#include <cstdlib>

namespace {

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

PlatformChoice ChoosePlatform(const QString& qpaPlatform, const QString& waylandDisplay,
                              const QString& x11Display, const QStringList& pluginFolders)
{
    PlatformChoice choice;
    const bool asksWayland =
        qpaPlatform.isEmpty()
            ? !waylandDisplay.isEmpty()
            : qpaPlatform.split(QLatin1Char(';')).first().startsWith(QLatin1String("wayland"));
    if (!asksWayland || hasWaylandPlugin(pluginFolders))
        return choice;
    if (!x11Display.isEmpty()) {
        choice.platform = QStringLiteral("xcb");
        choice.message = QStringLiteral("aforizm: Qt's Wayland plugin is not installed (package "
                                        "qt6-wayland); running under X11 on display %1")
                             .arg(x11Display);
    } else {
        choice.canStart = false;
        choice.message = QStringLiteral("aforizm: Qt's Wayland plugin is not installed (package "
                                        "qt6-wayland) and there is no X11 display to fall back "
                                        "to; install qt6-wayland");
    }
    return choice;
}

QStringList PluginFolders()
{
    QStringList folders;
    for (const QString& folder : env("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << folder;
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    return folders;
}

bool ApplyPlatformChoice()
{
    const PlatformChoice choice = ChoosePlatform(env("QT_QPA_PLATFORM"), env("WAYLAND_DISPLAY"),
                                                 env("DISPLAY"), PluginFolders());
    if (!choice.message.isEmpty())
        std::fprintf(stderr, "%s\n", choice.message.toLocal8Bit().constData());
    if (!choice.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", choice.platform.toLocal8Bit());
    return choice.canStart;
}
