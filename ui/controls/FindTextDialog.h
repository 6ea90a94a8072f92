// The grid's small find dialog (Ctrl+F): a text field and "find next". Its
// logic is DbGrid::findNext, so tests drive that without a modal loop.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace controls {

class DbGrid;

class FindTextDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FindTextDialog(DbGrid* grid);
    QLineEdit* textEdit() const;
    QLabel* statusLabel() const;
    bool findNext(); // searches the grid for the text in the field

private:
    DbGrid* grid_;
    QLineEdit* text_;
    QLabel* status_;
};

} // namespace controls
