// The default error box: how a failure that reached an event handler is
// shown to the user.
#pragma once

#include <QString>

#include <exception>

// Shows an exception's message (what(), UTF-8) in an error box with OK.
void ShowException(const std::exception& e);
// The same for an exception of no known type.
void ShowUnknownException();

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
