// Fixed-size windows under Wayland. There Qt draws the title bars itself,
// and its title bar has a maximise button on every window, whatever the
// window's flags say. A compositor answers a maximise with the size the
// window must take; a window that cannot take it (the About box, a message
// box: their size is fixed) breaks the protocol, and the compositor ends the
// connection and with it the program, losing what was typed in the editors.
#pragma once

class QObject;

// From now on, a fixed-size window may grow while it is maximised (its
// layout stays at the top left) and has its fixed size again once it is
// back to normal. Watches every window of the application through `app`.
void LetFixedSizeWindowsMaximise(QObject* app);
