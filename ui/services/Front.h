// Bringing a window to the front. Under Wayland a client cannot activate its
// own window (the compositor decides, and Qt warns on every attempt): there the
// window is only shown and raised, and the compositor gives it the focus.
#pragma once

#include <QGuiApplication>
#include <QWidget>

inline void BringToFront(QWidget* window)
{
    window->show();
    window->raise();
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        window->activateWindow();
}
