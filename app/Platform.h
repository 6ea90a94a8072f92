// Which Qt platform the program starts on. Qt aborts when the Wayland
// platform it was asked for cannot start: without Qt's Wayland plugin, and
// without a compositor to connect to. In either case, with an X server at
// hand (XWayland) the program runs on it instead and says so in one line;
// without one it says what is missing and does not start.
#pragma once

#include <QString>
#include <QStringList>

struct PlatformChoice
{
    QString platform; // what to set QT_QPA_PLATFORM to; empty: leave it
    QString message;  // the one line to print on stderr; empty: nothing
    bool canStart = true;
};

// What the environment says about the displays.
struct PlatformEnvironment
{
    QString qpaPlatform;        // QT_QPA_PLATFORM
    QString waylandDisplay;     // WAYLAND_DISPLAY
    QString runtimeDir;         // XDG_RUNTIME_DIR
    bool waylandSocket = false; // WAYLAND_SOCKET: a connection the compositor handed over
    QString x11Display;         // DISPLAY
};

// The choice for that environment, with Qt's plugins looked for in these folders.
PlatformChoice ChoosePlatform(const PlatformEnvironment& environment,
                              const QStringList& pluginFolders);

// Where a Wayland client connects for WAYLAND_DISPLAY, as libwayland-client
// finds it: an absolute path as it is, else a name in XDG_RUNTIME_DIR
// ("wayland-0" when unset). Empty when there is no runtime folder to look in.
QString WaylandSocketPath(const QString& waylandDisplay, const QString& runtimeDir);

// Whether a compositor accepts connections on that socket. A socket file
// alone is not enough: a compositor that crashed leaves its file behind.
bool CompositorListens(const QString& socketPath);

// The folders Qt looks in for plugins: QT_PLUGIN_PATH's and its own.
QStringList PluginFolders();

// Chooses for this process and sets QT_QPA_PLATFORM before the application
// object is made; false when no platform can show the windows.
bool ApplyPlatformChoice();
