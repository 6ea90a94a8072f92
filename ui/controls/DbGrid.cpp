/*
 * Shows a dataset as a table: a GridView over a DatasetTableModel built from the data source, with
 * an optional record bar below it. rebind makes a new model whenever the source changes, and
 * followDataset tracks the dataset behind that source. syncViewFromDataset moves the view's
 * current cell to the dataset's RecNo, and onViewCurrentChanged moves the dataset when the user
 * moves the cell; the syncing_ flag keeps the two from echoing each other. When the focus leaves
 * the grid, an untouched inserted row is cancelled, unless asking_ says a dialog of the grid's own
 * took the focus. Errors go to errorHandler_ first, then to services::showError.
 */
#include "ui/controls/DbGrid.h"

#include "data/dataset/DataError.h"

#include "ui/controls/DatasetTableModel.h"
#include "ui/controls/DbGridRecordBar.h"
#include "ui/controls/DbGridSearchBar.h"
#include "ui/controls/GridDelegate.h"
#include "ui/controls/GridView.h"
#include "ui/services/Services.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QScopedValueRollback>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>

namespace controls {

namespace {

// Space a row needs besides its text lines: the grid line and a little air.
constexpr int kRowMargin = 3;

// True when w is outer itself or lies inside it; a null w, such as no focus widget at all, gives
// false.
bool widgetWithin(const QWidget* outer, const QWidget* w)
{
    return w && (w == outer || outer->isAncestorOf(w));
}

} // namespace

// --- the grid ------------------------------------------------------------

DbGrid::DbGrid(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The table.
    view_ = new GridView(this);
    delegate_ = new GridDelegate(this);
    view_->setItemDelegate(delegate_);
    view_->verticalHeader()->hide(); // no indicator column
    // Rows get their height only from setRowHeight: the user cannot drag them, and a minimum of 1
    // lets a small height through.
    view_->verticalHeader()->setMinimumSectionSize(1);
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->horizontalHeader()->setHighlightSections(false);
    view_->horizontalHeader()->setDefaultAlignment(titleAlignment_);
    view_->horizontalHeader()->setStretchLastSection(false);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Editing stays off until setReadOnly sets the triggers that start an editor.
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setTabKeyNavigation(true);
    view_->setWordWrap(true);
    view_->setTextElideMode(Qt::ElideRight);
    view_->setCornerButtonEnabled(false);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Hover moves reach the viewport even without a pressed mouse button.
    view_->viewport()->setMouseTracking(true);
    layout->addWidget(view_, 1);
    // Focus given to the grid goes to the table.
    setFocusProxy(view_);
    // Depends on readOnly_, so it must run again whenever readOnly_ changes.
    describeKeys();
    connect(view_, &QAbstractItemView::doubleClicked, this, [this] { Q_EMIT doubleClicked(); });

    // Watches focus across the whole application, so that leaving the grid for any other widget is
    // noticed.
    connect(qApp, &QApplication::focusChanged, this, &DbGrid::onFocusChanged);
    // Builds the first model even without a source; model_ is non-null from here on, which
    // setReadOnly and applyColumns rely on.
    rebind();
    // Zero means automatic: one text line of the current font plus kRowMargin.
    setRowHeight(0);
}

DbGrid::~DbGrid()
{
    // Deleting the children may move the focus; this object is no longer a
    // grid by then.
    disconnect(qApp, nullptr, this, nullptr);
}

void DbGrid::setDataSource(data::DataSource* source)
{
    // The same source again keeps the model, its columns and the current row.
    if (source_ == source)
        return;
    source_ = source;
    rebind();
}

data::DataSource* DbGrid::dataSource() const
{
    return source_;
}

data::QueryDataset* DbGrid::dataset() const
{
    return model_ ? model_->dataset() : nullptr;
}

DatasetTableModel* DbGrid::model() const
{
    return model_;
}

QTableView* DbGrid::view() const
{
    return view_;
}

void DbGrid::rebind()
{
    // The view is switched to the new model before the old one is deleted, so it never holds a
    // deleted model.
    DatasetTableModel* old = model_;
    model_ = new DatasetTableModel(source_, this);
    model_->setReadOnly(readOnly_);
    connect(model_, &DatasetTableModel::dataError, this,
            [this](const QString& message, int sqliteCode) {
                reportError(data::DataError(message, sqliteCode));
            });
    view_->setModel(model_);
    delete old;
    // The new model starts without fields or titles; this gives it the grid's columns again.
    applyColumns();

    // Connected after the view, so the view has taken in each change first.
    auto sync = [this] { syncViewFromDataset(); };
    connect(model_, &QAbstractItemModel::modelReset, this, sync);
    connect(model_, &QAbstractItemModel::layoutChanged, this, sync);
    connect(model_, &QAbstractItemModel::rowsInserted, this, sync);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, sync);
    connect(model_, &QAbstractItemModel::rowsMoved, this, sync);
    auto count = [this] { updateRecordCount(); };
    connect(model_, &QAbstractItemModel::modelReset, this, count);
    connect(model_, &QAbstractItemModel::rowsInserted, this, count);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, count);
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &DbGrid::onViewCurrentChanged);
    // The dataset's own moves, and a source pointed at another dataset; the
    // source and dataset bound before are let go.
    if (boundSource_)
        disconnect(boundSource_, nullptr, this, nullptr);
    // The grid stays connected to only one source at a time.
    boundSource_ = source_;
    if (source_)
        connect(source_, &data::DataSource::dataSetReplaced, this, &DbGrid::followDataset);
    followDataset();
}

void DbGrid::followDataset()
{
    data::QueryDataset* ds = dataset();
    // Connections change only when the dataset really changed, but the view, the bar and the count
    // are brought up to date either way.
    if (boundDataset_ != ds) {
        if (boundDataset_)
            disconnect(boundDataset_, nullptr, this, nullptr);
        boundDataset_ = ds;
        if (ds) {
            connect(ds, &data::QueryDataset::currentChanged, this,
                    &DbGrid::onDatasetCurrentChanged);
            connect(ds, &data::QueryDataset::dataSetChanged, this, &DbGrid::syncViewFromDataset);
        }
    }
    if (recordBar_)
        recordBar_->setDataset(ds);
    syncViewFromDataset();
    updateRecordCount();
}

void DbGrid::setColumns(const QList<GridColumn>& columns)
{
    columns_ = columns;
    applyColumns();
}

QList<GridColumn> DbGrid::columns() const
{
    return columns_;
}

void DbGrid::applyColumns()
{
    // Parallel lists: the model's column i takes fields[i] and titles[i].
    QStringList fields, titles;
    for (const GridColumn& c : columns_) {
        fields << c.field;
        titles << c.title;
    }
    model_->setFields(fields);
    model_->setTitles(titles);
    // Screen readers call the list by its column titles, unless the window
    // gave it a name of its own.
    const QString autoName = titles.join(QStringLiteral(", "));
    // The stored autoName tells an automatic name apart from one the window set. Columns "Name"
    // and "Price" give "Name, Price"; a name the window chose differs from the stored one and is
    // left alone.
    if (view_->accessibleName().isEmpty() ||
        view_->accessibleName() == view_->property("autoName").toString()) {
        view_->setAccessibleName(autoName);
        view_->setProperty("autoName", autoName);
    }
    for (int i = 0; i < columns_.size(); ++i)
        view_->setColumnWidth(i, columns_.at(i).width);
    // The number of columns may have changed, so the current cell is placed again and its column
    // clamped.
    syncViewFromDataset();
}

// --- look -----------------------------------------------------------------

void DbGrid::setTitleFont(const QFont& font)
{
    titleFont_ = font;
    hasTitleFont_ = true;
    view_->horizontalHeader()->setFont(font);
}

void DbGrid::setCellFont(const QFont& font)
{
    // Read before the font changes, since rowLines measures with the old font. With a 16-pixel
    // font, a 51-pixel row holds 3 lines; after a switch to a 20-pixel font with row sizing on, it
    // becomes 3 × 20 + 3 = 63 pixels. A fixed pixel height without row sizing stays as it is.
    const int lines = rowLines();
    view_->setFont(font);
    // Setting the view's font also reaches the header, so a title font set earlier is put back.
    if (hasTitleFont_)
        view_->horizontalHeader()->setFont(titleFont_);
    // Kept so that a record bar made later still gets the cell font.
    recordBarFont_ = font;
    hasRecordBarFont_ = true;
    if (recordBar_)
        recordBar_->setCellFont(font);
    // The row keeps its number of lines in the new font.
    if (rowHeight_ == 0 || rowSizing_)
        setRowHeight(rowHeight_ == 0 ? 0 : heightForLines(lines));
}

void DbGrid::setTitleAlignment(Qt::Alignment alignment)
{
    titleAlignment_ = alignment;
    view_->horizontalHeader()->setDefaultAlignment(alignment);
}

void DbGrid::setColumnLinesBelowRows(bool on)
{
    view_->continueColumnLines = on;
    view_->viewport()->update();
}

void DbGrid::setGridLines(bool on)
{
    view_->setShowGrid(on);
}

void DbGrid::setRowSelect(bool on)
{
    view_->setSelectionBehavior(on ? QAbstractItemView::SelectRows
                                   : QAbstractItemView::SelectItems);
    // Selects the current cell again with the Rows flag, or without it, to match the new
    // behaviour.
    syncViewFromDataset();
}

void DbGrid::setShowFocusCell(bool on)
{
    showFocusCell_ = on;
    view_->viewport()->update();
}

void DbGrid::setColumnsResizable(bool on)
{
    view_->horizontalHeader()->setSectionResizeMode(on ? QHeaderView::Interactive
                                                       : QHeaderView::Fixed);
}

void DbGrid::setColumnsMovable(bool on)
{
    view_->horizontalHeader()->setSectionsMovable(on);
}

void DbGrid::setScrollBars(Qt::ScrollBarPolicy horizontal, Qt::ScrollBarPolicy vertical)
{
    view_->setHorizontalScrollBarPolicy(horizontal);
    view_->setVerticalScrollBarPolicy(vertical);
}

void DbGrid::setThumbTracking(bool on)
{
    // With tracking off, the rows move only once the scroll thumb is released.
    view_->verticalScrollBar()->setTracking(on);
}

// --- row height -------------------------------------------------------------

int DbGrid::lineHeight() const
{
    // At least 1, because snapRowHeight and rowLines divide by it.
    return qMax(1, view_->fontMetrics().height());
}

int DbGrid::heightForLines(int lines) const
{
    // A count below 1 is taken as 1. Two lines of 16 pixels give 2 × 16 + 3 = 35.
    return qMax(1, lines) * lineHeight() + kRowMargin;
}

int DbGrid::snapRowHeight(int pixels) const
{
    // Rounds to the nearest whole number of lines. For 40 pixels and 16-pixel lines, (40 − 3) / 16
    // = 2.31, which rounds to 2 and gives a 35-pixel row.
    const double lines = double(pixels - kRowMargin) / lineHeight();
    return heightForLines(qMax(1, qRound(lines)));
}

void DbGrid::setRowHeight(int pixels)
{
    // Zero or less stores 0, the automatic height; otherwise the height is snapped to whole lines
    // only while row sizing is on.
    rowHeight_ = pixels <= 0 ? 0 : (rowSizing_ ? snapRowHeight(pixels) : pixels);
    view_->verticalHeader()->setDefaultSectionSize(rowHeight());
    view_->viewport()->update();
}

int DbGrid::rowHeight() const
{
    return rowHeight_ > 0 ? rowHeight_ : heightForLines(1);
}

int DbGrid::rowLines() const
{
    // Rounds down. A 35-pixel row with 16-pixel lines holds (35 − 3) / 16 = 2 lines.
    return qMax(1, (rowHeight() - kRowMargin) / lineHeight());
}

void DbGrid::setRowSizing(bool on)
{
    rowSizing_ = on;
    // Turning sizing on snaps a fixed height already set; turning it off keeps the current height
    // as it is.
    if (on && rowHeight_ > 0)
        setRowHeight(rowHeight_);
}

bool DbGrid::rowSizing() const
{
    return rowSizing_;
}

// --- editing ----------------------------------------------------------------

void DbGrid::describeKeys()
{
    // What a screen reader says of the list's own keys.
    QString keys = QStringLiteral("Ctrl+F — найти; Ctrl+Home, Ctrl+End — первая и последняя "
                                  "строка; F1 — справка");
    // The Insert and Ctrl+Del keys are described only when the grid can edit.
    if (!readOnly_)
        keys += QStringLiteral("; Insert — добавить строку, Ctrl+Del — удалить строку");
    view_->setAccessibleDescription(keys);
}

void DbGrid::setReadOnly(bool readOnly)
{
    readOnly_ = readOnly;
    model_->setReadOnly(readOnly);
    describeKeys();
    view_->setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                                    : QAbstractItemView::DoubleClicked |
                                          QAbstractItemView::EditKeyPressed |
                                          QAbstractItemView::AnyKeyPressed);
}

bool DbGrid::isReadOnly() const
{
    return readOnly_;
}

void DbGrid::setConfirmDelete(bool on)
{
    confirmDelete_ = on;
}

void DbGrid::setDeleteHandler(std::function<bool()> handler)
{
    deleteHandler_ = std::move(handler);
}

bool DbGrid::deleteCurrentRow()
{
    data::QueryDataset* ds = dataset();
    // Nothing to delete: a read-only grid, no open dataset, or no records.
    if (readOnly_ || !ds || !ds->Active() || ds->RecordCount() == 0)
        return false;
    // A handler replaces both the confirmation and the Delete, and its answer is returned; asking_
    // covers any dialog it opens.
    if (deleteHandler_) {
        QScopedValueRollback<bool> asking(asking_, true);
        try {
            return deleteHandler_();
        } catch (const std::exception& e) {
            reportError(e);
            return false;
        }
    }
    if (confirmDelete_) {
        // The box takes the focus away from the grid; that is no reason to
        // drop a new row, or the delete would then hit the row next to it.
        QScopedValueRollback<bool> asking(asking_, true);
        // The default button is No, so a stray Enter keeps the record.
        const services::Button answer = services::dialogs().MessageDlg(
            QStringLiteral("Удалить запись?"), services::MsgKind::Confirmation,
            services::Button::Yes | services::Button::No, services::Button::No);
        if (answer != services::Button::Yes)
            return false;
    }
    try {
        ds->Delete();
    } catch (const std::exception& e) {
        reportError(e);
        return false;
    }
    return true;
}

void DbGrid::commitEdit()
{
    view_->commitOpenEditor();
}

// Returns true when the grid used the key and false to let the view handle it. Ctrl+F works even
// without an open dataset.
bool DbGrid::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    data::QueryDataset* ds = dataset();
    const bool ctrl = modifiers & Qt::ControlModifier;
    if (key == Qt::Key_F && ctrl) {
        showFindDialog();
        return true;
    }
    if (!ds || !ds->Active())
        return false;
    if (key == Qt::Key_Delete && ctrl) {
        deleteCurrentRow(); // read-only grids ignore it
        return true;
    }
    if (ctrl && (key == Qt::Key_Home || key == Qt::Key_End)) {
        key == Qt::Key_Home ? ds->First() : ds->Last();
        return true;
    }
    // Insert counts only without modifiers, so Shift+Insert and Ctrl+Insert are left to the view.
    if (key == Qt::Key_Insert && !modifiers && !readOnly_) {
        ds->Insert();
        return true;
    }
    const int row = view_->currentIndex().row();
    // With no rows and no current cell, row −1 equals rowCount − 1 = −1, so an empty grid counts
    // as being on its last row.
    const bool lastFetched = row == model_->rowCount() - 1;
    // A page down lands at most a viewport's height of rows further on.
    const int pageRows = view_->viewport()->height() / qMax(1, rowHeight()) + 1;
    const bool needsRows = key == Qt::Key_Down       ? lastFetched
                           : key == Qt::Key_PageDown ? row + pageRows >= model_->rowCount()
                                                     : false;
    // Returning false after the fetch lets the view make its usual move over the rows now held.
    if (needsRows && model_->canFetchMore(QModelIndex())) {
        // Rows the view does not hold yet: fetch them, then move as usual.
        model_->fetchMore(QModelIndex());
        return false;
    }
    // Down past the last row, or with no current cell, appends a new record.
    if (key == Qt::Key_Down && !modifiers && !readOnly_ && (lastFetched || row < 0)) {
        // An unchanged new row at the end does not get another one after it.
        if (ds->State() == data::DatasetState::Insert && !ds->Modified())
            return true;
        ds->Append();
        return true;
    }
    return false;
}

// --- keeping the view and the dataset in step -------------------------------

int DbGrid::currentRow() const
{
    return view_->currentIndex().row();
}

void DbGrid::onDatasetCurrentChanged(int)
{
    syncViewFromDataset();
}

void DbGrid::syncViewFromDataset()
{
    // During a model change its rows do not match the dataset yet; the model's own signals call
    // this again afterwards.
    if (!model_ || model_->isChanging())
        return;
    QItemSelectionModel* selection = view_->selectionModel();
    if (!selection)
        return;
    // setCurrentIndex below emits currentChanged, and onViewCurrentChanged returns while this flag
    // is set, so the dataset is not moved back.
    QScopedValueRollback<bool> guard(syncing_, true);
    data::QueryDataset* ds = dataset();
    if (ds && ds->ControlsDisabled())
        return; // dataSetChanged brings the grid up to date afterwards
    const int row = ds && ds->Active() ? ds->RecNo() : -1;
    // No record, a row the model does not hold, or no columns: nothing is selected.
    if (row < 0 || row >= model_->rowCount() || model_->columnCount() == 0) {
        selection->clear();
        return;
    }
    // The view keeps its column when the row moves; with no current cell, the first column is
    // used.
    int column = view_->currentIndex().isValid() ? view_->currentIndex().column() : 0;
    column = qBound(0, column, model_->columnCount() - 1);
    const QModelIndex index = model_->index(row, column);
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
    if (view_->selectionBehavior() == QAbstractItemView::SelectRows)
        flags |= QItemSelectionModel::Rows;
    // A view made current on its last row fetches more on the spot. When the
    // dataset put it there (a search holding its first hit only), that fetch
    // waits until here: the rows held are painted first, and the view asks
    // for more as it lays itself out again.
    {
        model_->holdFetching(true);
        // The scope guard releases the hold even if setCurrentIndex throws.
        const auto release = qScopeGuard([this] { model_->holdFetching(false); });
        selection->setCurrentIndex(index, flags);
    }
    if (row == model_->rowCount() - 1 && model_->canFetchMore({}))
        QMetaObject::invokeMethod(view_, "updateGeometries", Qt::QueuedConnection);
    // A hidden view has no size yet; it scrolls when it is shown.
    if (view_->isVisible())
        view_->scrollTo(index);
}

void DbGrid::onViewCurrentChanged(const QModelIndex& current, const QModelIndex&)
{
    // Ignores moves the grid makes itself, moves during a model change and a cleared current cell.
    if (syncing_ || !model_ || model_->isChanging() || !current.isValid())
        return;
    data::QueryDataset* ds = dataset();
    // Nothing to do when the dataset already sits on that row.
    if (!ds || !ds->Active() || ds->RecNo() == current.row())
        return;
    moveDatasetTo(current.row());
}

void DbGrid::moveByRows(int delta)
{
    data::QueryDataset* ds = dataset();
    if (!ds || !ds->Active() || model_->rowCount() == 0)
        return;
    // Starting at RecNo 5 with a delta of −10 gives row 0. Rows are fetched until the target is
    // held or nothing is left to fetch, and the target is then clamped to the last row held.
    int target = qMax(0, ds->RecNo() + delta);
    while (target >= model_->rowCount() && model_->canFetchMore({}))
        model_->fetchMore({});
    target = qMin(target, model_->rowCount() - 1);
    if (target != ds->RecNo())
        moveDatasetTo(target);
}

bool DbGrid::moveDatasetTo(int row)
{
    data::QueryDataset* ds = dataset();
    bool moved = false;
    try {
        // Ending a pending change may drop or re-sort a row, which shifts the
        // rows after it; the persistent index follows the row the user chose.
        QPersistentModelIndex target(model_->index(row, 0));
        if (ds->State() != data::DatasetState::Browse)
            ds->EndPendingChange();
        if (target.isValid()) {
            ds->MoveTo(target.row());
            // True only when the dataset really ended on the chosen row.
            moved = ds->RecNo() == target.row();
        }
    } catch (const std::exception& e) {
        reportError(e);
    }
    // Runs even after an error, so the view shows wherever the dataset actually stands.
    syncViewFromDataset();
    return moved;
}

void DbGrid::updateRecordCount()
{
    if (!recordBar_)
        return;
    data::QueryDataset* ds = dataset();
    // A closed or missing dataset shows a count of 0.
    recordBar_->setRecordCount(ds && ds->Active() ? ds->RecordCount() : 0);
}

void DbGrid::onFocusChanged(QWidget* old, QWidget* now)
{
    // Only a move from inside the grid to outside it counts; moves within the grid, and those
    // caused by its own dialogs, are ignored.
    if (!asking_ && widgetWithin(this, old) && !widgetWithin(this, now))
        leaveGrid();
}

void DbGrid::leaveGrid()
{
    // A new row nothing was typed into does not outlive the user's visit.
    data::QueryDataset* ds = dataset();
    if (readOnly_ || !ds || !ds->Active())
        return;
    // Only a new row nothing was typed into is cancelled; edits and changed new rows are kept.
    if (ds->State() == data::DatasetState::Insert && !ds->Modified()) {
        try {
            ds->Cancel();
        } catch (const std::exception& e) {
            reportError(e);
        }
    }
}

void DbGrid::setErrorHandler(std::function<bool(const std::exception&)> handler)
{
    errorHandler_ = std::move(handler);
}

void DbGrid::reportError(const std::exception& error)
{
    // A handler returning true has dealt with the error; otherwise the usual message box is shown.
    if (errorHandler_ && errorHandler_(error))
        return;
    services::showError(QString::fromUtf8(error.what()));
}

// --- the record bar ---------------------------------------------------------

void DbGrid::setRecordBarVisible(bool on)
{
    // Hiding a bar that was never made does not create one.
    if (on || recordBar_)
        recordBar()->setVisible(on);
}

DbGridRecordBar* DbGrid::recordBar()
{
    if (!recordBar_) {
        recordBar_ = new DbGridRecordBar(this);
        recordBar_->setVisible(false);
        // The layout is the QVBoxLayout made in the constructor, so the bar sits below the table.
        static_cast<QVBoxLayout*>(layout())->addWidget(recordBar_);
        if (hasRecordBarFont_)
            recordBar_->setCellFont(recordBarFont_);
        // A bar made late gets the current dataset and record count at once, as followDataset
        // would give it.
        recordBar_->setDataset(dataset());
        updateRecordCount();
    }
    return recordBar_;
}

} // namespace controls
