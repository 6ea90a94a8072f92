// Where a window that works on another window's lists opens: beside that
// window where the screen has room, so that the lists it edits stay in view.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// The frame of a window of `size` (frame included) opened for `owner` (the
// owner's frame) on a screen whose free area is `available`: right of the
// owner when it fits there, else left of it; level with the owner's middle,
// moved up or down to stay on the screen. Where neither side has room, in
// the middle of the free area, as a window opens without an owner.
QRect PlaceBeside(const QRect& owner, const QSize& size, const QRect& available);

// Places `window` with PlaceBeside the first time it is shown, beside its
// parent window on the parent's screen; a window without a shown parent is
// centred on the screen. Later shows leave it where the user put it. A
// compositor that places windows itself (Wayland) decides on its own.
void OpenBesideOwner(QWidget* window);
