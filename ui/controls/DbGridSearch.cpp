// DbGrid, continued: the searches. The text of the search bar marks the
// cells holding it and steps through them; the find dialog looks for the
// next row holding its text. One search routine serves both, with the case
// rule as a parameter.
#include "ui/controls/DbGrid.h"

#include "ui/controls/DatasetTableModel.h"
#include "ui/controls/DbGridSearchBar.h"
#include "ui/controls/FindTextDialog.h"
#include "ui/controls/GridView.h"
#include "ui/services/Front.h"

#include <QLineEdit>
#include <QScopedValueRollback>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>

namespace controls {

// --- the search bar's text ----------------------------------------------

void DbGrid::setSearchBarVisible(bool on)
{
    if (on || searchBar_)
        searchBar()->setVisible(on);
}

DbGridSearchBar* DbGrid::searchBar()
{
    if (!searchBar_) {
        searchBar_ = new DbGridSearchBar(this);
        searchBar_->setVisible(false);
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, searchBar_);
        // Its field goes between the grid itself and the table in the
        // window's focus chain, where a bar built with the grid has it: Tab
        // into the grid lands in the table (the grid's focus proxy), Shift+Tab
        // from the table in the field. Put after the table, then the table
        // after it: neither leaves the grid's place in the chain.
        QWidget::setTabOrder(view_, searchBar_->edit());
        QWidget::setTabOrder(searchBar_->edit(), view_);
        searchBar_->edit()->setText(searchText_);
        connect(searchBar_->edit(), &QLineEdit::textChanged, this, &DbGrid::setSearchText);
        connect(searchBar_, &DbGridSearchBar::nextRequested, this, [this] { findNextHit(); });
        connect(searchBar_, &DbGridSearchBar::previousRequested, this,
                [this] { findPreviousHit(); });
        connect(searchBar_, &DbGridSearchBar::findDialogRequested, this, &DbGrid::showFindDialog);
    }
    return searchBar_;
}

void DbGrid::setSearchText(const QString& text)
{
    // A grid without its bar builds it only for a text to show in it.
    QLineEdit* edit = searchBar_ || !text.isEmpty() ? searchBar()->edit() : nullptr;
    if (edit && edit->text() != text)
        edit->setText(text); // comes back here through textChanged
    searchText_ = text;
    view_->viewport()->update();
}

QString DbGrid::searchText() const
{
    return searchText_;
}

bool DbGrid::cellMatches(const QModelIndex& index) const
{
    return cellContains(index, searchText_, Qt::CaseSensitive);
}

bool DbGrid::cellContains(const QModelIndex& index, const QString& text,
                          Qt::CaseSensitivity cs) const
{
    if (text.isEmpty() || !index.isValid())
        return false;
    return index.data(Qt::DisplayRole).toString().contains(text, cs);
}

bool DbGrid::findNextHit()
{
    return searchStep(+1);
}

bool DbGrid::findPreviousHit()
{
    return searchStep(-1);
}

bool DbGrid::searchStep(int direction)
{
    const QModelIndex start = view_->currentIndex();
    const int columns = model_->columnCount();
    const QModelIndex hit =
        findCell(searchText_, Qt::CaseSensitive,
                 start.isValid() ? start.row() * columns + start.column() : -1, direction);
    data::QueryDataset* ds = dataset();
    if (!hit.isValid() || (hit.row() != ds->RecNo() && !moveDatasetTo(hit.row())))
        return false;
    QScopedValueRollback<bool> guard(syncing_, true);
    view_->selectionModel()->setCurrentIndex(
        model_->index(ds->RecNo(), hit.column()),
        QItemSelectionModel::ClearAndSelect |
            (view_->selectionBehavior() == QAbstractItemView::SelectRows
                 ? QItemSelectionModel::Rows
                 : QItemSelectionModel::NoUpdate));
    view_->scrollTo(view_->currentIndex());
    return true;
}

QModelIndex DbGrid::findCell(const QString& text, Qt::CaseSensitivity cs, int from, int direction)
{
    data::QueryDataset* ds = dataset();
    const int columns = model_->columnCount();
    if (text.isEmpty() || !ds || !ds->Active() || columns == 0)
        return {};
    try {
        if (direction < 0 || model_->rowCount() == 0)
            while (ds->CanFetchMore()) // going backwards wraps to the end
                ds->FetchMore();
        int cell = from;
        // Visit every cell once, in reading order, starting next to `from`.
        for (int visited = 0;; ++visited) {
            int total = model_->rowCount() * columns;
            if (total == 0 || visited > total)
                return {};
            cell += direction;
            if (cell >= total && model_->canFetchMore(QModelIndex())) {
                ds->FetchMore(model_->fetchBatch());
                total = model_->rowCount() * columns;
            }
            if (cell >= total)
                cell = 0;
            if (cell < 0)
                cell = total - 1;
            const QModelIndex index = model_->index(cell / columns, cell % columns);
            if (cellContains(index, text, cs))
                return index;
        }
    } catch (const std::exception& e) {
        reportError(e);
    }
    return {};
}

// --- the find dialog --------------------------------------------------------

bool DbGrid::findNext(const QString& text, Qt::CaseSensitivity cs)
{
    data::QueryDataset* ds = dataset();
    if (!ds || !ds->Active())
        return false;
    // Rows, not cells: the search starts after the last cell of the current row.
    const int columns = model_->columnCount();
    const QModelIndex hit =
        findCell(text, cs, ds->RecNo() >= 0 ? ds->RecNo() * columns + columns - 1 : -1, +1);
    return hit.isValid() && moveDatasetTo(hit.row());
}

void DbGrid::showFindDialog()
{
    if (!findDialog_)
        findDialog_ = new FindTextDialog(this);
    BringToFront(findDialog_);
    findDialog_->textEdit()->setFocus();
    findDialog_->textEdit()->selectAll();
}

FindTextDialog* DbGrid::findDialog() const
{
    return findDialog_;
}

} // namespace controls
