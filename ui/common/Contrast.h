// Colours that read on each other. Where a window fixes a background it
// fixes a text colour that reads on it, and where it fixes a text colour it
// fixes a background, so that a light or a dark desktop palette never puts
// the palette's text on a fixed background of the same lightness.
#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

// The contrast ratio of two colours by their relative luminance, from 1
// (the same) to 21 (black on white); alpha is ignored.
double ContrastRatio(const QColor& a, const QColor& b);

// The least contrast the windows give their text.
inline constexpr double kReadableContrast = 4.5;

// `preferred` when it reads on `ground`, otherwise black or white,
// whichever reads better.
QColor ReadableText(const QColor& ground, const QColor& preferred);

// `preferred` when `text` reads on it, otherwise a light or a dark button
// face, whichever `text` reads better on.
QColor ReadableGround(const QColor& text, const QColor& preferred);

// The role text is drawn in over `ground`: Text over Base, ButtonText over
// Button, HighlightedText over Highlight, WindowText otherwise.
QPalette::ColorRole TextRoleOver(QPalette::ColorRole ground);

// Sets `ground` as the widget's `role` in every colour group, and the text
// role over it to the palette's own text colour where that reads, black or
// white where it does not.
void SetGround(QWidget* widget, QPalette::ColorRole role, const QColor& ground);
