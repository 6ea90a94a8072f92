// How a DbGrid paints its cells: one line or word-wrapped lines depending on
// the row height, the cells that hold the search text marked, and the
// current cell optionally drawn like the others. The selection of a grid
// without the focus is drawn in the palette's inactive highlight, so the list
// the keys move stands out.
#pragma once

#include <QSize>
#include <QString>
#include <QStyledItemDelegate>

namespace controls {

class DbGrid;

// The most characters a cell ever lays out, however large it is.
constexpr qsizetype kMaxCellCharacters = 4096;

// The beginning of `text` that a cell of `cell` pixels, with lines
// `lineHeight` pixels high, can show at most (never cut inside a surrogate
// pair): all of it when it is short enough.
QString FittingText(const QString& text, const QSize& cell, int lineHeight);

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
