// Names for screen readers and keys for the toolbar commands, in one place so
// that every window names its controls and binds its keys the same way.
#pragma once

#include <QKeySequence>
#include <QString>

class QAbstractButton;
class QLabel;
class QShortcut;
class QWidget;

namespace controls {

// Gives `field` the text of `label` as its accessible name and makes the
// label its buddy, so that a screen reader reads the caption with the field.
void nameByLabel(QLabel* label, QWidget* field);

// Binds `keys` to `button` for as long as the button's window is active: the
// keys click the button, so they run exactly what a click runs, and do
// nothing while the button is disabled. The keys are added to the button's
// accessible description; its hint is left as it is. Returns the shortcut
// (owned by the button).
QShortcut* bindKeys(QAbstractButton* button, const QKeySequence& keys);

// The keys as the accessible descriptions and the README show them.
QString keysText(const QKeySequence& keys);

} // namespace controls
