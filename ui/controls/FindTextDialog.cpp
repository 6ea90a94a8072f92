/*
 * Builds the grid's modeless find dialog and forwards the search to the grid. "Найти далее" is the
 * default button, so Enter also runs findNext. findNext asks the grid for the next cell holding
 * the text, ignoring case, and sets the status line. "Закрыть" only hides the dialog, which stays
 * a child of the grid and can be shown again.
 */
#include "ui/controls/FindTextDialog.h"

#include "ui/controls/Accessibility.h"
#include "ui/controls/DbGrid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace controls {

FindTextDialog::FindTextDialog(DbGrid* grid) : QDialog(grid), grid_(grid)
{
    setWindowTitle(QStringLiteral("Поиск текста"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("Текст:"), this);
    row->addWidget(caption);
    text_ = new QLineEdit(this);
    nameByLabel(caption, text_);
    text_->setMinimumWidth(220);
    row->addWidget(text_, 1);
    layout->addLayout(row);
    status_ = new QLabel(this);
    layout->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* next = new QPushButton(QStringLiteral("Найти далее"), this);
    next->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    buttons->addWidget(next);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(next, &QPushButton::clicked, this, [this] { findNext(); });
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
}

QLineEdit* FindTextDialog::textEdit() const
{
    return text_;
}

QLabel* FindTextDialog::statusLabel() const
{
    return status_;
}

bool FindTextDialog::findNext()
{
    const bool found = grid_->findNext(text_->text(), Qt::CaseInsensitive);
    // A later success clears the message, so it does not outlive the failed search.
    status_->setText(found ? QString() : QStringLiteral("Текст не найден"));
    return found;
}

} // namespace controls
