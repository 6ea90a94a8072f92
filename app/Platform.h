// Which Qt platform the program starts on. A Wayland session without Qt's
// Wayland plugin would make Qt abort: with an X server at hand (XWayland)
// the program runs on it instead, and says so in one line.
#pragma once

#include <QString>
#include <QStringList>

struct PlatformChoice
{
    QString platform; // what to set QT_QPA_PLATFORM to; empty: leave it
    QString message;  // the one line to print on stderr; empty: nothing
    bool canStart = true;
};

// The environment's say, the folders Qt looks for platform plugins in.
PlatformChoice ChoosePlatform(const QString& qpaPlatform, const QString& waylandDisplay,
                              const QString& x11Display, const QStringList& pluginFolders);

// The folders Qt looks in for plugins: QT_PLUGIN_PATH's and its own.
QStringList PluginFolders();

// Chooses for this process and sets QT_QPA_PLATFORM before the application
// object is made; false when no platform can show the windows.
bool ApplyPlatformChoice();
