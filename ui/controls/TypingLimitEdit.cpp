#include "ui/controls/TypingLimitEdit.h"

#include <QFocusEvent>

#include <algorithm>

namespace controls {

TypingLimitEdit::TypingLimitEdit(int maxTyped, QWidget* parent)
    : QLineEdit(parent), maxTyped_(maxTyped)
{
    setMaxLength(maxTyped_);
    // The limit follows a longer stored text down as it is shortened or
    // cleared.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        setMaxLength(int(std::max<qsizetype>(maxTyped_, text.size())));
    });
}

void TypingLimitEdit::setText(const QString& text)
{
    setMaxLength(int(std::max<qsizetype>(maxTyped_, text.size())));
    QLineEdit::setText(text);
}

void TypingLimitEdit::focusOutEvent(QFocusEvent* event)
{
    // QLineEdit drops the selection when the focus goes elsewhere.
    const int start = selectionStart();
    const int length = int(selectedText().size());
    const bool cursorAtStart = cursorPosition() == start;
    QLineEdit::focusOutEvent(event);
    if (start < 0 || length == 0 || hasSelectedText())
        return;
    if (cursorAtStart)
        setSelection(start + length, -length);
    else
        setSelection(start, length);
}

} // namespace controls
