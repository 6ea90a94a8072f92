#include "ui/controls/GridDelegate.h"

#include "ui/controls/DbGrid.h"

#include <QApplication>
#include <QTableView>

namespace controls {

namespace {
const QColor kMarkBackground(255, 236, 130);
const QColor kMarkSelected(214, 120, 20);
} // namespace

GridDelegate::GridDelegate(DbGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (grid_->rowLines() > 1) {
        opt.features |= QStyleOptionViewItem::WrapText;
        opt.displayAlignment = Qt::AlignLeft | Qt::AlignTop;
    } else {
        // One line: a long text shows its beginning, breaks as blanks.
        opt.text.replace(QChar::LineSeparator, QLatin1Char(' '));
        opt.features &= ~QStyleOptionViewItem::WrapText;
        opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    }
    if (grid_->cellMatches(index)) {
        opt.backgroundBrush = kMarkBackground;
        for (auto group : {QPalette::Active, QPalette::Inactive})
            opt.palette.setColor(group, QPalette::Highlight, kMarkSelected);
    }
    // Without the marked focus cell the current cell looks like any other;
    // only the focus frame shows it while the grid has the focus.
    const QTableView* view = grid_->view();
    if (!grid_->showFocusCell() && index == view->currentIndex() &&
        view->selectionBehavior() != QAbstractItemView::SelectRows) {
        opt.state &= ~QStyle::State_Selected;
        // Some styles fill the whole row of a selected cell before the cell
        // itself is drawn: paint over it with the cell's own ground.
        if (opt.backgroundBrush.style() == Qt::NoBrush)
            opt.backgroundBrush = opt.palette.brush(QPalette::Base);
    }
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

} // namespace controls
