/*
 * Measures how well two colours read on each other by the relative luminance of their linearised
 * sRGB channels. The three pickers keep a preferred colour while it reaches kReadableContrast and
 * otherwise fall back to the better of two fixed colours. SetGround applies this to a widget's
 * palette in each colour group.
 */
#include "ui/common/Contrast.h"

#include <QWidget>

#include <cmath>

namespace {

double channel(double c)
{
    // Linearises one sRGB channel in 0..1: a straight line at the dark end, a 2.4 power curve
    // above 0.04045.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour)
{
    const QColor c = colour.toRgb();
    // Green weighs most and blue least, so pure green is far lighter than pure blue.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The light and the dark face a fixed text colour gets when the palette's
// face does not carry it.
const QColor kLightFace(0xF0, 0xF0, 0xF0);
const QColor kDarkFace(0x20, 0x20, 0x20);

} // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 keeps the ratio finite for black: white (1) on black (0) gives 1.05 / 0.05 = 21,
    // equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableText(const QColor& ground, const QColor& preferred)
{
    if (ContrastRatio(ground, preferred) >= kReadableContrast)
        return preferred;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // On a tie black is taken.
    return ContrastRatio(ground, black) >= ContrastRatio(ground, white) ? black : white;
}

QColor ReadableGround(const QColor& text, const QColor& preferred)
{
    if (ContrastRatio(text, preferred) >= kReadableContrast)
        return preferred;
    return ContrastRatio(text, kLightFace) >= ContrastRatio(text, kDarkFace) ? kLightFace
                                                                             : kDarkFace;
}

QPalette::ColorRole TextRoleOver(QPalette::ColorRole ground)
{
    switch (ground) {
    case QPalette::Base:
    case QPalette::AlternateBase:
        return QPalette::Text;
    case QPalette::Button:
        return QPalette::ButtonText;
    case QPalette::Highlight:
        return QPalette::HighlightedText;
    default:
        return QPalette::WindowText;
    }
}

void SetGround(QWidget* widget, QPalette::ColorRole role, const QColor& ground)
{
    QPalette pal = widget->palette();
    const QPalette::ColorRole textRole = TextRoleOver(role);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, role, ground);
        // The fallback is weighed against the group's existing text colour, so each group can end
        // up with a different text colour.
        pal.setColor(group, textRole, ReadableText(ground, pal.color(group, textRole)));
    }
    widget->setPalette(pal);
}
