/*
 * Presents a QueryDataset's fetched rows as a flat table and keeps views in step by turning the
 * dataset's paired about-to/done signals into Qt's begin/end calls. The dataset is taken from the
 * DataSource; when the source replaces it or either object is destroyed, the model resets,
 * disconnects the old dataset and connects the new one. resetting_ and the pendingInsert_,
 * pendingRemove_ and pendingMove_ counters track begin calls not yet ended, so a done signal
 * without its begin is ignored and a reset drops any half-done change. Edits go through setData,
 * which moves the dataset, starts an edit and converts text by field type; data-layer exceptions
 * become the dataError signal.
 */
#include "ui/controls/DatasetTableModel.h"

#include "data/dataset/DataError.h"

#include <QPersistentModelIndex>

#include <exception>

namespace controls {

using data::QueryDataset;

DatasetTableModel::DatasetTableModel(data::DataSource* source, QObject* parent)
    : QAbstractTableModel(parent), source_(source)
{
    if (source_) {
        connect(source_, &data::DataSource::dataSetReplaced, this,
                &DatasetTableModel::onDataSetReplaced);
        // A destroyed source is handled like a replaced dataset: the model resets to whatever the
        // source now gives.
        connect(source_, &QObject::destroyed, this, &DatasetTableModel::onDataSetReplaced);
    }
    dataset_ = source_ ? source_->DataSet() : nullptr;
    attach();
    // Called with resetting_ false, so it begins and ends a reset of its own.
    onReset(); // fills shownFields_; no reset is pending yet
}

DatasetTableModel::~DatasetTableModel() = default;

data::DataSource* DatasetTableModel::dataSource() const
{
    return source_;
}

QueryDataset* DatasetTableModel::dataset() const
{
    return dataset_;
}

void DatasetTableModel::setFields(const QStringList& fields)
{
    beginResetModel();
    fields_ = fields;
    endResetModel();
}

QStringList DatasetTableModel::fields() const
{
    return fields_;
}

void DatasetTableModel::setTitles(const QStringList& titles)
{
    titles_ = titles;
    // Titles change no column count, so only the existing sections are announced.
    if (columnCount() > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int DatasetTableModel::fieldIndex(int column) const
{
    // -1 for a missing or inactive dataset or a column out of range.
    if (!dataset_ || !dataset_->Active() || column < 0 || column >= columnCount())
        return -1;
    return dataset_->FieldIndex(fieldName(column));
}

bool DatasetTableModel::editableField(int column) const
{
    // A row's own key is assigned by the database and never typed.
    const int field = fieldIndex(column);
    return field >= 0 && dataset_->FieldTypeAt(field) != data::FieldType::AutoInc;
}

QString DatasetTableModel::fieldName(int column) const
{
    const QStringList& names = fields_.isEmpty() ? shownFields_ : fields_;
    return column >= 0 && column < names.size() ? names.at(column) : QString();
}

void DatasetTableModel::setReadOnly(bool readOnly)
{
    if (readOnly_ == readOnly)
        return;
    readOnly_ = readOnly;
    // Read-only decides ItemIsEditable, so every cell is announced for views to ask flags() again.
    if (rowCount() > 0 && columnCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

bool DatasetTableModel::isReadOnly() const
{
    return readOnly_;
}

void DatasetTableModel::setFetchBatch(int rows)
{
    // At least one row: 0 or -5 become 1.
    fetchBatch_ = qMax(1, rows);
}

int DatasetTableModel::fetchBatch() const
{
    return fetchBatch_;
}

void DatasetTableModel::holdFetching(bool held)
{
    fetchHeld_ = held;
}

bool DatasetTableModel::isChanging() const
{
    return resetting_ || pendingInsert_ > 0 || pendingRemove_ > 0 || pendingMove_ > 0;
}

bool DatasetTableModel::hasRows() const
{
    return dataset_ && dataset_->Active();
}

int DatasetTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !hasRows())
        return 0;
    // Only rows already fetched count; more come through fetchMore.
    return dataset_->RecordCount();
}

int DatasetTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return fields_.isEmpty() ? shownFields_.size() : fields_.size();
}

QVariant DatasetTableModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const int field = fieldIndex(index.column());
    if (field < 0 || index.row() >= rowCount())
        return {};
    const QVariant value = dataset_->Value(index.row(), field);
    // NULL shows as an empty cell; everything is shown and edited as text.
    return value.isNull() ? QString() : value.toString();
}

QVariant DatasetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= columnCount())
        return {};
    // Titles may be fewer than columns: titles {"Text"} over three columns give "Text" and then
    // the second and third field names.
    if (section < titles_.size() && !titles_.at(section).isEmpty())
        return titles_.at(section);
    return fieldName(section);
}

Qt::ItemFlags DatasetTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (!readOnly_ && editableField(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool DatasetTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Refused without touching the dataset when read-only, not an edit, or past the fetched rows.
    if (role != Qt::EditRole || readOnly_ || !index.isValid() || index.row() >= rowCount())
        return false;
    if (!editableField(index.column()))
        return false;
    const int field = fieldIndex(index.column());
    QueryDataset* ds = dataset_;
    const QString text = value.toString();
    // Leaving a pending change may drop or re-sort a row and shift this one.
    const QPersistentModelIndex target(index);
    try {
        if (ds->RecNo() != index.row())
            ds->MoveTo(index.row());
        // False when the target row is gone or the dataset does not stand on the target's current
        // row.
        if (!target.isValid() || ds->RecNo() != target.row())
            return false; // the move was refused
        // An editor closed without a change must not start an edit: the row
        // would then count as modified and be written when left.
        const QVariant old = ds->Value(target.row(), field);
        // NULL against empty text, or equal text, counts as unchanged and succeeds without
        // starting an edit.
        if ((old.isNull() && text.isEmpty()) || (!old.isNull() && old.toString() == text))
            return true;
        // The source's Edit is preferred when there is a source.
        if (ds->State() == data::DatasetState::Browse) {
            if (source_)
                source_->Edit();
            else
                ds->Edit();
        }
        // If starting the edit left the dataset in neither Edit nor Insert, the value is not
        // taken.
        if (ds->State() != data::DatasetState::Edit && ds->State() != data::DatasetState::Insert)
            return false;
        data::Field f = ds->Fields(field);
        const data::FieldType type = f.DataType();
        // Integer fields: " 42 " is stored as 42, blank text as NULL, and "4x" goes in as a string
        // for the data layer to judge.
        if (type == data::FieldType::Integer || type == data::FieldType::AutoInc) {
            bool ok = false;
            const qint64 number = text.trimmed().toLongLong(&ok);
            if (text.trimmed().isEmpty())
                f.SetAsVariant(QVariant());
            else if (ok)
                f.SetAsLargeInt(number);
            else
                f.SetAsString(text); // the data layer refuses what is no whole number
        } else {
            f.SetAsString(text);
        }
    } catch (const std::exception& e) {
        // Reported through dataError, since a model must not throw into a view; no dataChanged
        // follows.
        emitError(e);
        return false;
    }
    // The dataset reports the change (fieldChanged/rowChanged); say it again
    // for views that hold on to the edited index.
    Q_EMIT dataChanged(target, target, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

void DatasetTableModel::emitError(const std::exception& error)
{
    // Only a DataError carries a SQLite code; any other exception reports 0.
    const auto* dataError = dynamic_cast<const data::DataError*>(&error);
    Q_EMIT this->dataError(QString::fromUtf8(error.what()),
                           dataError ? dataError->SqliteCode() : 0);
}

bool DatasetTableModel::canFetchMore(const QModelIndex& parent) const
{
    // No fetch inside the forwarding of another change: a view or tester that
    // asks while it handles rowsInserted would nest two insertions.
    return !parent.isValid() && hasRows() && !isChanging() && !fetchHeld_ &&
           dataset_->CanFetchMore();
}

void DatasetTableModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    try {
        // A failing fetch is reported, not thrown.
        dataset_->FetchMore(fetchBatch_);
    } catch (const std::exception& e) {
        emitError(e);
    }
}

// --- forwarding the dataset's notifications ---------------------------------

void DatasetTableModel::attach()
{
    QueryDataset* ds = dataset_;
    if (!ds)
        return;
    connect(ds, &QueryDataset::aboutToReset, this, &DatasetTableModel::onAboutToReset);
    connect(ds, &QueryDataset::reset, this, &DatasetTableModel::onReset);
    connect(ds, &QueryDataset::rowsAboutToBeFetched, this,
            &DatasetTableModel::onRowsAboutToBeFetched);
    connect(ds, &QueryDataset::rowsFetched, this, &DatasetTableModel::onRowsFetched);
    connect(ds, &QueryDataset::rowAboutToBeInserted, this,
            &DatasetTableModel::onRowAboutToBeInserted);
    connect(ds, &QueryDataset::rowInserted, this, &DatasetTableModel::onRowInserted);
    connect(ds, &QueryDataset::rowAboutToBeRemoved, this,
            &DatasetTableModel::onRowAboutToBeRemoved);
    connect(ds, &QueryDataset::rowRemoved, this, &DatasetTableModel::onRowRemoved);
    connect(ds, &QueryDataset::rowAboutToBeMoved, this, &DatasetTableModel::onRowAboutToBeMoved);
    connect(ds, &QueryDataset::rowMoved, this, &DatasetTableModel::onRowMoved);
    connect(ds, &QueryDataset::rowChanged, this, &DatasetTableModel::onRowChanged);
    connect(ds, &QueryDataset::fieldChanged, this, &DatasetTableModel::onFieldChanged);
    connect(ds, &QueryDataset::dataSetChanged, this, &DatasetTableModel::onDataSetChanged);
    // A destroyed dataset takes the same path as a replaced one.
    connect(ds, &QObject::destroyed, this, &DatasetTableModel::onDataSetReplaced);
}

void DatasetTableModel::detach()
{
    // Cuts every connection from the old dataset to this model, so its later signals cannot reach
    // the new state.
    if (dataset_)
        disconnect(dataset_, nullptr, this, nullptr);
}

void DatasetTableModel::onDataSetReplaced()
{
    // Set before beginResetModel so that reset signals the dataset sends meanwhile begin no second
    // reset.
    resetting_ = true;
    beginResetModel();
    detach();
    dataset_ = source_ ? source_->DataSet() : nullptr;
    attach();
    takeFreshFields();
    endResetModel();
    resetting_ = false;
}

// After a reset: the fields the open statement returns, and no half-done
// structural change.
void DatasetTableModel::takeFreshFields()
{
    shownFields_.clear();
    if (hasRows())
        for (int i = 0; i < dataset_->FieldCount(); ++i)
            shownFields_ << dataset_->FieldNameAt(i);
    // Begins that were not ended before the reset are forgotten, so their late done signals end
    // nothing.
    pendingInsert_ = pendingRemove_ = pendingMove_ = 0;
}

void DatasetTableModel::onAboutToReset()
{
    // A second announcement while a reset is open would nest beginResetModel.
    if (resetting_)
        return;
    resetting_ = true;
    beginResetModel();
}

void DatasetTableModel::onReset()
{
    // A reset without its announcement still resets the views.
    if (!resetting_) {
        resetting_ = true;
        beginResetModel();
    }
    takeFreshFields();
    endResetModel();
    resetting_ = false;
}

void DatasetTableModel::onRowsAboutToBeFetched(int first, int last)
{
    // An empty range is ignored: first 10, last 9 means no rows arrive.
    if (resetting_ || last < first)
        return;
    ++pendingInsert_;
    beginInsertRows(QModelIndex(), first, last);
}

void DatasetTableModel::onRowsFetched(int, int)
{
    // Ends only a begin that was forwarded; done signals arriving during a reset were never begun.
    if (pendingInsert_ > 0) {
        endInsertRows();
        --pendingInsert_;
    }
}

void DatasetTableModel::onRowAboutToBeInserted(int row)
{
    // A single inserted row is forwarded as a one-row range.
    onRowsAboutToBeFetched(row, row);
}

void DatasetTableModel::onRowInserted(int row)
{
    onRowsFetched(row, row);
}

void DatasetTableModel::onRowAboutToBeRemoved(int row)
{
    if (resetting_)
        return;
    ++pendingRemove_;
    beginRemoveRows(QModelIndex(), row, row);
}

void DatasetTableModel::onRowRemoved(int)
{
    if (pendingRemove_ > 0) {
        endRemoveRows();
        --pendingRemove_;
    }
}

void DatasetTableModel::onRowAboutToBeMoved(int from, int to)
{
    if (resetting_ || from == to)
        return;
    // Qt counts the destination before the move: a row moving down goes in
    // front of the row after its final place.
    const int destination = to > from ? to + 1 : to;
    ++pendingMove_;
    // Qt refuses some moves; the counter is undone so onRowMoved does not end a move never begun.
    if (!beginMoveRows(QModelIndex(), from, from, QModelIndex(), destination))
        --pendingMove_;
}

void DatasetTableModel::onRowMoved(int from, int to)
{
    if (from != to && pendingMove_ > 0) {
        endMoveRows();
        --pendingMove_;
    }
}

void DatasetTableModel::onRowChanged(int row)
{
    // Rows outside the fetched range and a model without columns are ignored.
    if (resetting_ || row < 0 || row >= rowCount() || columnCount() == 0)
        return;
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void DatasetTableModel::onFieldChanged(int)
{
    // A field change is taken to touch the dataset's current row, and the whole row is announced.
    if (dataset_)
        onRowChanged(dataset_->RecNo());
}

void DatasetTableModel::onDataSetChanged()
{
    // Nothing to announce while resetting or when the table is empty.
    if (resetting_ || rowCount() == 0 || columnCount() == 0)
        return;
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

} // namespace controls
