// DbGrid, continued: the search bar (marks the cells holding a text, steps
// through them) and the find dialog (the next row holding a text), both
// served by one search routine that takes the case rule as a parameter.
#include "ui/controls/DbGrid.h"

#include "ui/common/Front.h"
#include "ui/controls/Accessibility.h"
#include "ui/controls/DatasetTableModel.h"
#include "ui/controls/FindTextDialog.h"
#include "ui/controls/GridView.h"

#include <QAction>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QScopedValueRollback>
#include <QTableView>
#include <QToolButton>

#include <exception>

namespace controls {

namespace {

// A grey cross, drawn for 16 x 16 and, for screens at 200 %, 32 x 32.
QIcon clearFieldIcon()
{
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(16, 16) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x80, 0x80, 0x80));
        painter.drawEllipse(QRectF(2, 2, 12, 12));
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

void DbGrid::buildSearchBar()
{
    searchBar_ = new QWidget(this);
    auto* searchLayout = new QHBoxLayout(searchBar_);
    searchLayout->setContentsMargins(2, 2, 2, 2);
    searchLayout->setSpacing(2);
    auto* searchLabel = new QLabel(QStringLiteral("Найти:"), searchBar_);
    searchEdit_ = new QLineEdit(searchBar_);
    // A clear button of our own, shown once there is text: Qt's own would
    // look its icon up in the desktop's icon theme when the grid is built.
    QAction* clear = searchEdit_->addAction(clearFieldIcon(), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear->setText(QStringLiteral("Очистить"));
    clear->setToolTip(clear->text());
    clear->setVisible(false);
    connect(clear, &QAction::triggered, searchEdit_, &QLineEdit::clear);
    connect(searchEdit_, &QLineEdit::textChanged, clear,
            [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    // The field's only button comes without a name for screen readers.
    for (QToolButton* button : searchEdit_->findChildren<QToolButton*>())
        button->setAccessibleName(clear->text());
    searchEdit_->setObjectName(QStringLiteral("searchEdit"));
    searchPrev_ = new QToolButton(searchBar_);
    searchPrev_->setArrowType(Qt::UpArrow);
    searchPrev_->setToolTip(QStringLiteral("Предыдущее совпадение"));
    searchPrev_->setAccessibleName(searchPrev_->toolTip());
    searchPrev_->setFocusPolicy(Qt::NoFocus);
    searchNext_ = new QToolButton(searchBar_);
    searchNext_->setArrowType(Qt::DownArrow);
    searchNext_->setToolTip(QStringLiteral("Следующее совпадение"));
    searchNext_->setAccessibleName(searchNext_->toolTip());
    searchNext_->setFocusPolicy(Qt::NoFocus);
    nameByLabel(searchLabel, searchEdit_);
    searchLayout->addWidget(searchLabel);
    searchLayout->addWidget(searchEdit_, 1);
    searchLayout->addWidget(searchPrev_);
    searchLayout->addWidget(searchNext_);
    searchBar_->setVisible(false);
    connect(searchEdit_, &QLineEdit::textChanged, this, &DbGrid::setSearchText);
    connect(searchEdit_, &QLineEdit::returnPressed, this, [this] { findNextHit(); });
    connect(searchPrev_, &QToolButton::clicked, this, [this] { findPreviousHit(); });
    connect(searchNext_, &QToolButton::clicked, this, [this] { findNextHit(); });
    searchEdit_->installEventFilter(this);
}

// --- the search bar ---------------------------------------------------------

void DbGrid::setSearchBarVisible(bool on)
{
    searchBar_->setVisible(on);
}

bool DbGrid::isSearchBarVisible() const
{
    return !searchBar_->isHidden();
}

QLineEdit* DbGrid::searchEdit() const
{
    return searchEdit_;
}

void DbGrid::setSearchText(const QString& text)
{
    if (searchEdit_->text() != text)
        searchEdit_->setText(text); // comes back here through textChanged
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

// --- events -----------------------------------------------------------------

bool DbGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == searchEdit_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ShiftModifier)) {
            findPreviousHit();
            return true;
        }
        if (key->key() == Qt::Key_F && (key->modifiers() & Qt::ControlModifier)) {
            showFindDialog();
            return true;
        }
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace controls
