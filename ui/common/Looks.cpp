/*
 * Small helpers that set fonts, palette colours and captions, all by editing a copy of the
 * widget's palette or font and setting it back.
 */
#include "ui/common/Looks.h"

#include "ui/common/Contrast.h"

#include <QLabel>
#include <QWidget>

QFont PixelFont(const QString& family, int pixels, bool italic)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setItalic(italic);
    return font;
}

void SetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette pal = widget->palette();
    // Without a group, setColor sets the role in every colour group.
    pal.setColor(role, colour);
    widget->setPalette(pal);
}

void FillWithButtonFace(QWidget* widget)
{
    SetGround(widget, QPalette::Window, widget->palette().color(QPalette::Button));
    // Without this a child widget does not paint its Window role, and the new face would not show.
    widget->setAutoFillBackground(true);
}

QLabel* Caption(QWidget* parent, const char* name, const QString& text, int left, int top,
                const QFont& font, const QColor& colour)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(font);
    SetColour(label, QPalette::WindowText, colour);
    label->move(left, top);
    // Runs after the font is set, so the label is sized for the font it draws in.
    label->adjustSize();
    return label;
}
