#pragma once

#include <QLineEdit>
#include <QString>

class QFocusEvent;

namespace controls {

// A single-line field that takes at most maxTyped() characters from the
// keyboard or a paste (what does not fit is cut off, as a limited edit
// control does), while setText() stores any text whole; a longer text so
// stored may be shortened by the user but not lengthened. Its selection
// stays, and stays visible, when it loses the focus.
class TypingLimitEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TypingLimitEdit(int maxTyped, QWidget* parent = nullptr);
    int maxTyped() const { return maxTyped_; }
    void setText(const QString& text); // hides QLineEdit::setText, which would cut it

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    int maxTyped_;
};

} // namespace controls
