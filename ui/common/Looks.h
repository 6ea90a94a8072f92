// What the windows share of their looks: fonts in designed pixel sizes, the
// dark panel and cream fields of the aphorism panels, a colour set in a
// widget's palette, the button face behind windows, and captions sized to
// their text.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include "ui/common/Contrast.h"

class QLabel;
class QWidget;

// The panel behind an aphorism's text, author and source (main window and
// aphorism editor), and the fields on it.
inline const QColor kPanelColour(0x2F, 0x4F, 0x4F);
inline const QColor kCream(0xFF, 0xFB, 0xF0);

// A font of `family` at a size in pixels, as the windows are designed.
QFont PixelFont(const QString& family, int pixels, bool italic = false);

// Sets one colour of a widget's own palette.
void SetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour);

// Fills the widget's background with the 3-D face colour of buttons, as the
// windows' and panels' backgrounds are designed, its text in the palette's
// window text colour where that reads on it.
void FillWithButtonFace(QWidget* widget);

// A caption: a label named `name` on `parent`, its text in `font` and
// `colour`, its top left corner at (left, top), sized to the text.
QLabel* Caption(QWidget* parent, const char* name, const QString& text, int left, int top,
                const QFont& font, const QColor& colour);
