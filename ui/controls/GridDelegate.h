// How a DbGrid paints its cells: one line or word-wrapped lines depending on
// the row height, the cells that hold the search text marked, and the
// current cell optionally drawn like the others. The selection of a grid
// without the focus is drawn in the palette's inactive highlight, so the list
// the keys move stands out.
#pragma once

#include <QStyledItemDelegate>

namespace controls {

class DbGrid;

class GridDelegate : public QStyledItemDelegate
{
public:
    explicit GridDelegate(DbGrid* grid);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // The option a cell is painted with: its colours and state as drawn.
    QStyleOptionViewItem paintOption(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const;

private:
    DbGrid* grid_;
};

} // namespace controls
