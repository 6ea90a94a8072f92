// The default error box: how a failure that reached an event handler is
// shown to the user.
#pragma once

#include <QAbstractButton>
#include <QString>

#include <exception>

// Shows an exception's message (what(), UTF-8) in an error box with OK.
void ShowException(const std::exception& e);
// The same for an exception of no known type.
void ShowUnknownException();
// After a store that failed on closing a window: asks whether to close
// without saving (No by default); true for Yes.
bool ConfirmCloseWithoutSaving();

// Runs a handler for an event; a failure goes to the default error box and
// the program goes on.
template <typename Handler> void RunHandler(Handler&& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowUnknownException();
    }
}

// Connects each button's click to its window's handler, run through
// RunHandler. clicks: a list of {button, &Window::handler} pairs.
template <typename Window, typename Clicks> void ConnectClicks(Window* window, const Clicks& clicks)
{
    for (const auto& [button, handler] : clicks) {
        QObject::connect(button, &QAbstractButton::clicked, window, [window, handler = handler] {
            RunHandler([window, handler] { (window->*handler)(); });
        });
    }
}
