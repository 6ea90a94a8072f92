// The line above a grid where the user types a text to mark in its cells:
// "Найти:", the field, and buttons for the previous and the next cell that
// holds it. The bar only asks; the grid searches. Enter asks for the next
// cell, Shift+Enter for the previous one, Ctrl+F for the grid's find dialog.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace controls {

class DbGridSearchBar : public QWidget
{
    Q_OBJECT
public:
    explicit DbGridSearchBar(QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; } // its textChanged is the text to mark

Q_SIGNALS:
    void nextRequested();
    void previousRequested();
    void findDialogRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* edit_;
    QToolButton* previous_;
    QToolButton* next_;
};

} // namespace controls
