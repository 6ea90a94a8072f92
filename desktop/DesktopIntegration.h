// How the program presents itself to a Linux desktop: its names, the desktop
// entry it belongs to, its icon on every window, and Qt's own texts (file
// dialog, context menus, standard buttons) in Russian.
#pragma once

#include <QIcon>
#include <QString>

namespace desktop {

// The reverse-DNS name of the program: the desktop entry is AppId + ".desktop",
// the icons and the AppStream metainfo carry the same name.
inline constexpr char AppId[] = "ru.aforizm.Aforizm";

// When the windows get the application icon: at once, or once the first
// window has been drawn. Reading the icon's eight sizes and handing them to
// the window system is not needed to draw a window; a window manager shows
// the icon when it comes, a moment later.
enum class IconTiming { Now, AfterFirstPaint };

// Sets the application's name, organisation and desktop file name, gives every window the
// application icon and loads Qt's Russian translations. Call once, after the
// application object exists and before the first window is created.
void InstallDesktopIntegration(IconTiming icon = IconTiming::Now);

// Loads Qt's own Russian texts (qtbase_ru from Qt's translations folder),
// whatever the user's locale: the program is Russian by design. Returns false
// when the translation is not installed; Qt's texts then stay English.
bool InstallQtRussianTranslation();

// The application icon in every size drawn for it (16 to 256 pixels).
QIcon ApplicationIcon();

} // namespace desktop
