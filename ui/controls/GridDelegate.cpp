#include "ui/controls/GridDelegate.h"

#include "ui/common/Contrast.h"
#include "ui/controls/DbGrid.h"

#include <QApplication>
#include <QTableView>

#include <algorithm>

namespace controls {

namespace {
const QColor kMarkBackground(255, 236, 130);
const QColor kMarkSelected(214, 120, 20);
} // namespace

GridDelegate::GridDelegate(DbGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

QString FittingText(const QString& text, const QSize& cell, int lineHeight)
{
    // No glyph is narrower than a pixel, so a line of the cell holds at most
    // as many characters as the cell is wide; a few more let the style see
    // that the text goes on and end it with an ellipsis.
    const qsizetype lines = std::max(1, cell.height() / std::max(1, lineHeight));
    const qsizetype fits = std::min<qsizetype>(
        kMaxCellCharacters, (qsizetype(std::max(0, cell.width())) + 8) * lines + 8);
    if (text.size() <= fits)
        return text;
    qsizetype cut = fits;
    if (text.at(cut - 1).isHighSurrogate()) // never half a character
        --cut;
    return text.left(cut);
}

QStyleOptionViewItem GridDelegate::paintOption(const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // A cell lays out only what it can show: a text of a megabyte costs no
    // more to paint than one that fills the cell.
    opt.text = FittingText(opt.text, opt.rect.size(), opt.fontMetrics.height());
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
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            opt.palette.setColor(group, QPalette::Highlight, kMarkSelected);
            opt.palette.setColor(
                group, QPalette::Text,
                ReadableText(kMarkBackground, opt.palette.color(group, QPalette::Text)));
            opt.palette.setColor(
                group, QPalette::HighlightedText,
                ReadableText(kMarkSelected, opt.palette.color(group, QPalette::HighlightedText)));
        }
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
    if (!view->hasFocus()) {
        // Drawn from the inactive group; where the palette has no muted
        // highlight of its own, the active one is mixed into the ground.
        opt.state &= ~QStyle::State_Active;
        const QColor active = opt.palette.color(QPalette::Active, QPalette::Highlight);
        if (opt.palette.color(QPalette::Inactive, QPalette::Highlight) == active) {
            const QColor base = opt.palette.color(QPalette::Inactive, QPalette::Base);
            const QColor muted = QColor::fromRgbF((active.redF() + base.redF()) / 2,
                                                  (active.greenF() + base.greenF()) / 2,
                                                  (active.blueF() + base.blueF()) / 2);
            opt.palette.setColor(QPalette::Inactive, QPalette::Highlight, muted);
        }
        opt.palette.setColor(
            QPalette::Inactive, QPalette::HighlightedText,
            ReadableText(opt.palette.color(QPalette::Inactive, QPalette::Highlight),
                         opt.palette.color(QPalette::Inactive, QPalette::HighlightedText)));
    }
    return opt;
}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
    const QStyleOptionViewItem opt = paintOption(option, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

} // namespace controls
