// Waiting for a window to become the one the user works in. QTest's
// qWaitForWindowActive does not do for a window that owns others (the main
// window owns the editors): Qt counts an owner active while one of its
// transient windows has the focus, so the wait returns at once, before the
// activation reached the program, and the focus is still in the other window.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace testsupport {

// Asks for `window` to be activated and waits until the application's active
// window is it.
inline bool activateAndWait(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window->window(); });
}

} // namespace testsupport
