// QueryDataset: set-up, open and close, moving and fields. The rows and
// their fetching are in QueryDatasetRows.cpp, the edit states and writes in
// QueryDatasetEdit.cpp, the master-detail chain in MasterDetail.cpp.
#include "data/dataset/QueryDatasetImpl.h"

#include <algorithm>
#include <climits>

namespace data {

using detail::Cell;
using detail::CellTag;
using detail::RowBuffer;

// --- moving -------------------------------------------------------------

void QueryDataset::Impl::setCurrent(int row, bool force)
{
    // If the row is unchanged and force is not set, nothing is emitted and no detail is
    // re-queried.
    if (row == cur && !force)
        return;
    cur = row;
    emitCurrent();
    // Every move re-queries each detail with the new row's key, so details follow their master.
    requeryDetails();
}

void QueryDataset::Impl::leaveRow()
{
    // endDetailChanges does nothing while this dataset has its own pending change. This dataset's
    // change is then posted if modified and dropped if not.
    endDetailChanges();
    q->EndPendingChange();
}

// --- QueryDataset -------------------------------------------------------

QueryDataset::QueryDataset(const QString& name, Connection* connection, QObject* parent)
    : QObject(parent), d(new Impl)
{
    d->q = this;
    d->name = name;
    d->conn = connection;
    setObjectName(name);
    if (connection)
        connection->attach(this);
}

QueryDataset::~QueryDataset()
{
    d->cursor.close();
    if (d->conn)
        d->conn->detach(this);
    // Unlinks in both directions, so no master or detail keeps a pointer to this destroyed
    // dataset. Its details become masterless.
    if (d->master) {
        auto& list = d->master->d->details;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    for (QueryDataset* detail : d->details)
        detail->d->master = nullptr;
}

QString QueryDataset::Name() const
{
    return d->name;
}

Connection* QueryDataset::GetConnection() const
{
    return d->conn;
}

void QueryDataset::SetSQL(const QString& text)
{
    if (d->active)
        d->fail(QStringLiteral("Cannot perform this operation on an open dataset"));
    d->sql = text;
}

QString QueryDataset::SQL() const
{
    return d->sql;
}

void QueryDataset::SetMaster(QueryDataset* master, const QString& masterKeyField,
                             const QString& paramName, const QString& linkColumn)
{
    // Leaving the earlier master's list first means a dataset is never a detail of two masters.
    // Calling SetMaster twice with the same master does not list it twice.
    if (d->master) {
        auto& list = d->master->d->details;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    d->master = master;
    d->masterKeyField = masterKeyField;
    d->paramName = paramName;
    d->linkColumn = linkColumn;
    if (master)
        master->d->details.push_back(this);
}

QueryDataset* QueryDataset::Master() const
{
    return d->master;
}

void QueryDataset::SetTableRoles(const QList<TableRole>& roles)
{
    d->roles = roles;
}

void QueryDataset::SetClientOrder(const QStringList& columns)
{
    d->clientOrderNames = columns;
}

void QueryDataset::SetRowWindow(int rows)
{
    // Anything below -1 is clamped to -1, which means DefaultRowWindow(); for example, -5 becomes
    // -1.
    d->windowRows = std::max(rows, -1);
}

int QueryDataset::RowsInMemory() const
{
    return d->active ? d->rows.rowsInMemory() : 0;
}

void QueryDataset::SetParamValue(const QString& name, const QVariant& value)
{
    // Keys are stored lowercase without a leading colon, so ':ID', 'id' and 'Id' name one
    // parameter.
    QString key = name.toLower();
    if (key.startsWith(QLatin1Char(':')))
        key.remove(0, 1);
    d->params.insert(key, value);
}

void QueryDataset::Open()
{
    // On an open dataset, Open only re-runs a re-query that failed.
    if (d->active) {
        d->ensureFresh();
        return;
    }
    Q_EMIT aboutToReset();
    try {
        d->runQuery(0);
    } catch (...) {
        // The dataset stays inactive, the partial query is discarded, and the error passes on to
        // the caller.
        d->abandonQuery();
        throw;
    }
    // The dataset becomes active only after the query succeeds. Views then get reset, state and
    // current row, and details query with the new current row.
    d->active = true;
    d->stale = false;
    Q_EMIT reset();
    d->emitState();
    d->emitCurrent();
    d->requeryDetails();
}

void QueryDataset::Open(const QString& sql)
{
    // Open(sql) always closes first, so any pending change is discarded, even when the text stays
    // the same.
    Close();
    if (!sql.isEmpty())
        d->sql = sql;
    Open();
}

void QueryDataset::Close()
{
    if (!d->active)
        return;
    Q_EMIT aboutToReset();
    d->cursor.forget();
    d->dropRows();
    d->cur = -1;
    // A closed dataset reports both Eof and Bof.
    d->eof = d->bof = true;
    // The pending change is dropped without a post.
    d->edit.clear();
    d->active = false;
    d->stale = false;
    Q_EMIT reset();
    d->emitState();
    d->emitCurrent();
}

bool QueryDataset::Active() const
{
    return d->active;
}

DatasetState QueryDataset::State() const
{
    if (!d->active)
        return DatasetState::Inactive;
    switch (d->edit.kind()) {
    case Pending::Edit:
        return DatasetState::Edit;
    case Pending::Insert:
        return DatasetState::Insert;
    case Pending::None:
        break;
    }
    return DatasetState::Browse;
}

void QueryDataset::First()
{
    d->checkActive();
    Working working(d->conn);
    d->ensureFresh();
    d->leaveRow();
    // Eof is set only when there are no rows, while Bof is always set.
    d->eof = d->rows.empty();
    d->bof = true;
    d->setCurrent(d->rows.empty() ? -1 : 0);
}

void QueryDataset::Last()
{
    d->checkActive();
    Working working(d->conn);
    d->ensureFresh();
    d->leaveRow();
    // Once every row is read, the last index is final. On an empty result, size() - 1 is -1,
    // meaning no current row.
    d->fetchAll(true);
    d->eof = d->rows.empty();
    d->bof = d->rows.empty();
    d->setCurrent(d->rows.size() - 1);
}

void QueryDataset::Next()
{
    d->checkActive();
    Working working(d->conn);
    d->ensureFresh();
    d->leaveRow();
    // At the last fetched row, one more batch is tried. Only when it brings nothing is Eof set,
    // and the row stays where it is.
    if (d->cur + 1 >= d->rows.size())
        d->fetch(kFetchBatch, true);
    if (d->cur + 1 >= d->rows.size()) {
        d->eof = true;
        return;
    }
    d->eof = false;
    d->bof = false;
    d->setCurrent(d->cur + 1);
}

void QueryDataset::Prior()
{
    d->checkActive();
    Working working(d->conn);
    d->ensureFresh();
    d->leaveRow();
    // At row 0, or with no row, Prior only sets the flags and keeps the current row.
    if (d->cur <= 0) {
        d->bof = true;
        d->eof = d->rows.empty();
        return;
    }
    d->eof = false;
    d->bof = false;
    d->setCurrent(d->cur - 1);
}

void QueryDataset::MoveTo(int row)
{
    d->checkActive();
    Working working(d->conn);
    d->ensureFresh();
    // A negative row or the current row is ignored before leaveRow, so a pending change stays.
    if (row < 0 || row == d->cur)
        return;
    if (row >= d->rows.size()) {
        // The rows missing are counted in 64 bits: with 10 rows held and row 14 asked for, 5 are
        // missing. With no rows held and row INT_MAX, the count would exceed int, so it is capped.
        const qint64 missing = qint64(row) + 1 - qint64(d->rows.size());
        const int count = int(std::min<qint64>(missing, INT_MAX));
        d->fetch(count, true, count);
    }
    // When the statement runs out first, the move goes to the last row; asking for row 14 of 12
    // rows lands on 11.
    if (row >= d->rows.size())
        row = d->rows.size() - 1;
    if (row < 0 || row == d->cur)
        return;
    // Ending the pending change may drop or move rows: follow the target row,
    // by its key (a row read again is stored elsewhere), else by its block.
    const bool byKey = d->rows.hasKey(row);
    const qint64 targetKey = byKey ? d->rows.keyAt(row) : 0;
    const RowBuffer target = byKey ? nullptr : d->rows.at(row);
    d->leaveRow();
    if (byKey) {
        // This catches a row that the post moved or dropped. If its key is gone, the old index is
        // kept and clamped below.
        if (row >= d->rows.size() || !d->rows.hasKey(row) || d->rows.keyAt(row) != targetKey) {
            const int found = d->rows.findKey(targetKey);
            if (found >= 0)
                row = found;
        }
    } else if (row >= d->rows.size() || d->rows.all()[size_t(row)] != target) {
        auto& all = d->rows.all();
        const auto it = std::find(all.begin(), all.end(), target);
        if (it != all.end())
            row = int(it - all.begin());
    }
    // Ending the change may have dropped rows, including the last one.
    if (row >= d->rows.size())
        row = d->rows.size() - 1;
    d->eof = d->rows.empty();
    d->bof = row <= 0;
    d->setCurrent(row);
}

bool QueryDataset::Eof() const
{
    // Both Eof and Bof are true whenever the dataset is closed or empty, whatever the flags hold.
    return !d->active || d->eof || d->rows.empty();
}

bool QueryDataset::Bof() const
{
    return !d->active || d->bof || d->rows.empty();
}

int QueryDataset::RecNo() const
{
    return d->active ? d->cur : -1;
}

int QueryDataset::RecordCount() const
{
    return d->active ? d->rows.size() : 0;
}

bool QueryDataset::Locate(const QString& column, qint64 value)
{
    d->checkActive();
    Working working(d->conn);
    d->ensureFresh();
    const int c = FieldIndex(column);
    if (c < 0)
        d->fail(QStringLiteral("в коллекции нет поля %1").arg(column));
    d->leaveRow();
    // By the key column no row needs to be read again.
    const bool byKey = c == d->cursor.keyColumn() && c >= 0;
    const auto matches = [&](int row) {
        if (byKey)
            return d->rows.hasKey(row) && d->rows.keyAt(row) == value;
        const Cell cell = detail::cellAt(d->rows.at(row), c);
        switch (cell.tag) {
        case CellTag::Integer:
            return cell.integer == value;
        case CellTag::Real:
            // A Real cell must equal the value exactly: 5.0 matches 5, but 5.5 never matches.
            return cell.real == double(value);
        // Text is trimmed and parsed, so " 42 " matches 42 and "abc" matches nothing.
        case CellTag::Text: {
            bool ok = false;
            const qint64 v =
                QString::fromUtf8(cell.bytes, qsizetype(cell.size)).trimmed().toLongLong(&ok);
            return ok && v == value;
        }
        default:
            return false;
        }
    };
    for (int row = 0;; ++row) {
        // Rows are fetched 256 at a time as the scan passes the end. A miss leaves the current row
        // where it was, but leaveRow has already ended any pending change.
        if (row >= d->rows.size() && d->fetch(256, true) == 0)
            return false;
        if (matches(row)) {
            d->eof = false;
            d->bof = row == 0;
            d->setCurrent(row);
            return true;
        }
    }
}

int QueryDataset::FieldCount() const
{
    return int(d->cursor.columns().size());
}

Field QueryDataset::Fields(int index)
{
    if (index < 0 || index >= FieldCount())
        d->fail(QStringLiteral("Field index %1 out of range").arg(index));
    return Field(this, index);
}

Field QueryDataset::FieldByName(const QString& name)
{
    const int i = FieldIndex(name);
    if (i < 0)
        d->fail(QStringLiteral("в коллекции нет поля %1").arg(name));
    return Field(this, i);
}

int QueryDataset::FieldIndex(const QString& name) const
{
    const auto& columns = d->cursor.columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        // Names compare without regard to letter case. With duplicate names, the first column
        // wins.
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QString QueryDataset::FieldNameAt(int index) const
{
    // These return an empty name or Unknown instead of failing, so Field getters on a bad index do
    // not throw.
    if (index < 0 || index >= FieldCount())
        return {};
    return d->cursor.columns()[size_t(index)].name;
}

FieldType QueryDataset::FieldTypeAt(int index) const
{
    if (index < 0 || index >= FieldCount())
        return FieldType::Unknown;
    return d->cursor.columns()[size_t(index)].type;
}

QVariant QueryDataset::Value(int row, int column) const
{
    if (!d->active || column < 0 || column >= FieldCount())
        return {};
    try {
        return d->value(row, column);
    } catch (const DataError&) {
        // A row outside the window that cannot be read again now (the file
        // locked by another program): shown empty, read at the next look.
        return {};
    }
}

void QueryDataset::DisableControls()
{
    // Calls nest: each DisableControls needs one EnableControls.
    ++d->disableCount;
}

void QueryDataset::EnableControls()
{
    // An extra EnableControls at zero is ignored instead of driving the count negative.
    if (d->disableCount == 0)
        return;
    // Only the call that brings the count back to zero emits dataSetChanged.
    if (--d->disableCount == 0)
        Q_EMIT dataSetChanged();
}

bool QueryDataset::ControlsDisabled() const
{
    return d->disableCount > 0;
}

bool QueryDataset::HasPendingChange() const
{
    return Active() && (State() == DatasetState::Edit || State() == DatasetState::Insert);
}

bool QueryDataset::CanFetchMore() const
{
    return d->active && d->cursor.canFetchMore();
}

void QueryDataset::FetchMore(int count)
{
    if (!d->active)
        return;
    // A count below 1 becomes 1, so each call asks for at least one row.
    d->fetch(std::max(count, 1), true);
}

void QueryDataset::ReleaseCursor()
{
    if (!d->active)
        return;
    d->cursor.endReread();
    // Only a cursor that holds SQLite's shared lock is released or read further.
    if (!d->cursor.holdsLock())
        return;
    if (d->cursor.resumable())
        d->cursor.release();
    else
        d->fetchAll(true); // nothing to resume by: read to the end
}

void QueryDataset::EndCursor()
{
    if (!d->active)
        return;
    d->cursor.endReread();
    // A cursor that still has rows to give is closed. A fully read one is left as it is.
    if (d->cursor.canFetchMore())
        d->cursor.close();
}

bool QueryDataset::HoldsCursor() const
{
    return d->active && d->cursor.holdsLock();
}

void QueryDataset::releaseIdleCursor()
{
    if (!d->active)
        return;
    // A second run that read rows again by place starts anew at the next
    // such read; the statement's own cursor lets go only when it can resume.
    d->cursor.endReread();
    // Unlike ReleaseCursor, a cursor that cannot resume is left half read here, not read to its
    // end.
    if (d->cursor.resumable())
        d->cursor.release();
}

} // namespace data
