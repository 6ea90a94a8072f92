// How a DbGrid paints its cells: one line or word-wrapped lines depending on
// the row height, the cells that hold the search text marked, and the
// current cell optionally drawn like the others.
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

private:
    DbGrid* grid_;
};

} // namespace controls
