#include "ui/controls/GridView.h"

#include "ui/controls/DbGrid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <exception>

namespace controls {

namespace {
// Distance from a row's lower edge within which the mouse grabs it.
constexpr int kEdgeGrip = 2;
} // namespace

GridView::GridView(DbGrid* grid) : QTableView(grid), grid_(grid) {}

// Optionally carries the lines between columns down through the empty space
// below the last row, so a short list still reads as columns.
void GridView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    if (!continueColumnLines || !showGrid() || !model())
        return;
    const int rows = model()->rowCount();
    const int top = rows == 0 ? 0 : rowViewportPosition(rows - 1) + rowHeight(rows - 1);
    if (top >= viewport()->height())
        return;
    QPainter painter(viewport());
    const QStyleOptionViewItem opt = [this] {
        QStyleOptionViewItem o;
        initViewItemOption(&o);
        return o;
    }();
    const int gridHint = style()->styleHint(QStyle::SH_Table_GridLineColor, &opt, this);
    painter.setPen(QColor::fromRgba(static_cast<QRgb>(gridHint)));
    for (int c = 0; c < model()->columnCount(); ++c) {
        if (isColumnHidden(c))
            continue;
        const int x = columnViewportPosition(c) + columnWidth(c) - 1;
        painter.drawLine(x, top, x, viewport()->height());
    }
}

void GridView::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

// The wheel moves the current row, a row per notch, as the keyboard does:
// the catalogue lists have no scroll bars and are browsed this way.
void GridView::wheelEvent(QWheelEvent* event)
{
    wheelDelta_ += event->angleDelta().y();
    const int notches = wheelDelta_ / QWheelEvent::DefaultDeltasPerStep;
    wheelDelta_ -= notches * QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0)
        grid_->moveByRows(-notches);
    event->accept();
}

void GridView::keyPressEvent(QKeyEvent* event)
{
    int key = event->key();
    // Tab moves between cells, so Ctrl+Tab and Ctrl+Shift+Tab leave the
    // grid for the next or previous control, as in Qt's text editors.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) &&
        (event->modifiers() & Qt::ControlModifier)) {
        const bool back = key == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        QWidget::focusNextPrevChild(!back);
        event->accept();
        return;
    }
    try {
        Q_EMIT grid_->keyDown(key, event->modifiers());
        if (key == 0 || grid_->handleKey(key, event->modifiers())) {
            event->accept();
            return;
        }
    } catch (const std::exception& e) {
        event->accept();
        grid_->reportError(e);
        return;
    }
    QTableView::keyPressEvent(event);
}

bool GridView::viewportEvent(QEvent* event)
{
    if (grid_->rowSizing() && rowEdgeDrag(event))
        return true;
    return QTableView::viewportEvent(event);
}

int GridView::edgeRowAt(int y) const
{
    const int row = rowAt(y);
    const int top = rowAt(0);
    if (row < 0 || top < 0)
        return -1;
    const int bottom = rowViewportPosition(row) + rowHeight(row);
    if (qAbs(y - bottom) <= kEdgeGrip)
        return row - top; // rows above the edge, counted from the top
    const int next = rowAt(bottom + 1);
    if (y - rowViewportPosition(row) <= kEdgeGrip && row > top && next >= 0)
        return row - 1 - top;
    return -1;
}

// Dragging the lower edge of any row sets the height of all rows.
bool GridView::rowEdgeDrag(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        const int y = int(static_cast<QMouseEvent*>(event)->position().y());
        if (dragStartY_ >= 0) {
            // The dragged edge is the lower edge of the (n+1)th visible row.
            grid_->setRowHeight(qMax(1, y / (dragEdgeRows_ + 1)));
            return true;
        }
        if (edgeRowAt(y) >= 0)
            viewport()->setCursor(Qt::SplitVCursor);
        else
            viewport()->unsetCursor();
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int y = int(mouse->position().y());
        const int visibleRow = edgeRowAt(y);
        if (mouse->button() == Qt::LeftButton && visibleRow >= 0) {
            dragStartY_ = y;
            dragEdgeRows_ = visibleRow;
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (dragStartY_ >= 0) {
            dragStartY_ = -1;
            viewport()->unsetCursor();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void GridView::commitOpenEditor()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    if (QWidget* editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

} // namespace controls
