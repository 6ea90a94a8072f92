// The table view inside a DbGrid: the mouse wheel and the keys move the
// dataset's current row through the grid, the lower edge of a row can be
// dragged to set the height of all rows, and the lines between columns may
// be carried down below the last row.
#pragma once

#include <QTableView>

namespace controls {

class DbGrid;

class GridView : public QTableView
{
public:
    explicit GridView(DbGrid* grid);

    void keyboardSearch(const QString&) override {} // letters never jump to rows

    // Writes the text of an open cell editor into the model and closes it.
    void commitOpenEditor();

    bool continueColumnLines = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // Dragging the lower edge of a row while the grid's row sizing is on;
    // true when the event was part of a drag.
    bool rowEdgeDrag(QEvent* event);
    // The visible rows above the row edge at y, less one; -1 when y is not
    // on a row edge.
    int edgeRowAt(int y) const;

    DbGrid* grid_;
    int wheelDelta_ = 0; // eighths of a degree not yet turned into a row move
    int dragStartY_ = -1;
    int dragEdgeRows_ = 0; // visible rows above the dragged edge, less one
};

} // namespace controls
