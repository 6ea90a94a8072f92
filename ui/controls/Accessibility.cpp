#include "ui/controls/Accessibility.h"

#include <QAbstractButton>
#include <QLabel>
#include <QShortcut>

namespace controls {

void nameByLabel(QLabel* label, QWidget* field)
{
    label->setBuddy(field);
    QString name = label->text().trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    // A compound control (a grid) is read through the widget that takes its
    // focus.
    for (QWidget* w = field; w; w = w->focusProxy())
        w->setAccessibleName(name);
}

QShortcut* bindKeys(QAbstractButton* button, const QKeySequence& keys)
{
    auto* shortcut = new QShortcut(keys, button);
    shortcut->setContext(Qt::WindowShortcut);
    // Disabled or hidden buttons take no keys: the shortcut lives on the
    // button, and Qt skips shortcuts of widgets that cannot be used.
    QObject::connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
    button->setAccessibleDescription(keysText(keys));
    return shortcut;
}

QString keysText(const QKeySequence& keys)
{
    return keys.toString(QKeySequence::NativeText);
}

} // namespace controls
