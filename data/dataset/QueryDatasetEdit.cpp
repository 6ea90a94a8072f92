// QueryDataset: the edit states (browse, edit, insert) and the writes that
// end them, and how a dataset follows the writes of the others on its
// connection.
#include "data/dataset/QueryDatasetImpl.h"

#include <algorithm>

namespace data {

using detail::Cell;
using detail::CellTag;
using detail::RowBuffer;

// Append (at the end, after every row is fetched) and Insert (at the current
// row): a new, empty row becomes the pending insert; a detail's row gets its
// link column from the master's current row, and is refused when the master
// has none. Dropping the row again returns to where the cursor was.
void QueryDataset::Impl::startNewRow(bool atEnd)
{
    checkActive();
    checkWritable();
    Working working(conn);
    ensureFresh();
    checkMasterRow();
    leaveRow();
    if (atEnd)
        fetchAll(true);
    const int pos = atEnd ? int(rows.size()) : std::max(cur, 0);
    const int returnTo = atEnd ? cur : pos;
    Q_EMIT q->rowAboutToBeInserted(pos);
    rows.insert(rows.begin() + pos, nullRow());
    Q_EMIT q->rowInserted(pos);
    edit.start(Pending::Insert, cursor.columns().size(), returnTo);
    if (master) {
        const int link = q->FieldIndex(linkColumn);
        if (link >= 0)
            edit.preset(link, master->d->currentKeyOf(masterKeyField));
    }
    eof = false;
    bof = false;
    emitState();
    setCurrent(pos, true);
}

void QueryDataset::Impl::dropInsert()
{
    const int row = cur;
    const int back = std::min(edit.returnRow(), int(rows.size()) - 2);
    edit.clear();
    Q_EMIT q->rowAboutToBeRemoved(row);
    rows.erase(rows.begin() + row);
    Q_EMIT q->rowRemoved(row);
    cur = -2; // force the change notification
    setCurrent(back, true);
    eof = rows.empty();
    emitState();
}

void QueryDataset::Impl::writeStarted()
{
    // No cursor of ours may read rows this write changes, nor hold the shared
    // lock that would keep the write from committing when it ends.
    conn->ReleaseCursors();
}

void QueryDataset::Impl::post()
{
    checkWritable();
    if (orphan())
        fail(QStringLiteral("Cannot post a new record: the master dataset %1 has no current "
                            "record to attach it to")
                 .arg(master->Name()));
    Working working(conn);
    const int ncols = int(cursor.columns().size());
    const int keyColumn = cursor.keyColumn();
    const bool wasInsert = edit.kind() == Pending::Insert;
    detail::SqlWriter sqlw = sqlWriter();
    qint64 key = 0;
    qint64 oldKey = 0;
    writeStarted();
    if (wasInsert) {
        key = sqlw.insert(edit.setValues());
    } else {
        oldKey = key = detail::cellAt(rows[size_t(cur)], keyColumn).integer;
        if (!sqlw.update(key, edit.setValues()))
            fail(QStringLiteral("The record was not found in the database; it may have "
                                "been deleted"));
        // The key itself may have been changed.
        if (edit.isSet(keyColumn))
            key = edit.value(keyColumn).toLongLong();
    }

    // The write is committed: from here on nothing may leave the change
    // pending. The row is read back as stored (defaults, triggers, types);
    // if even that fails, it shows what was written.
    RowBuffer fresh = nullptr;
    try {
        if (!sqlw.reread(key, writer, arena, fresh))
            fresh = nullptr;
    } catch (const DataError&) {
        fresh = nullptr;
    }
    if (!fresh) {
        writer.clear();
        for (int c = 0; c < ncols; ++c) {
            if (c == keyColumn)
                writer.addInteger(key);
            else
                writer.addVariant(value(cur, c));
        }
        fresh = writer.take(arena);
    }
    replaceRow(cur, fresh);
    edit.clear();
    emitRowChanged(cur);
    emitState();
    placeRow(cur);
    const QString table = cursor.table();
    if (!wasInsert && oldKey != key)
        conn->rowWritten(q, table, oldKey, true);
    conn->rowWritten(q, table, key, false);
    if (wasInsert)
        requeryDetails();
}

// Another dataset wrote the row `key` of `table`. A row this dataset holds is
// read again, or dropped when its statement no longer returns it; a row it
// does not hold joins a list that has read its statement to the end (a list
// still reading meets it when it resumes). A row with a pending change here
// is left alone, its post will find out, unless the row was deleted: that
// change could never be stored, so it goes with the row, as with a delete
// here (else every later move and post would fail on it).
void QueryDataset::Impl::followWrite(const QString& table, qint64 key, bool deleted)
{
    // A stale list runs its statement again at its next operation anyway.
    if (!active || stale || cursor.keyColumn() < 0 ||
        table.compare(cursor.table(), Qt::CaseInsensitive) != 0)
        return;
    try {
        const int row = findKey(key);
        if (row >= 0 && row == cur && edit.active()) {
            if (!deleted)
                return;
            edit.clear();
            emitState();
        }
        if (deleted) {
            if (row >= 0)
                removeRow(row);
            return;
        }
        if (row < 0 && cursor.canFetchMore())
            return;
        detail::SqlWriter sqlw = sqlWriter();
        RowBuffer fresh = nullptr;
        int found = sqlw.readIfReturned(sql, paramLookup(), key, writer, arena, fresh);
        if (found == 0) // a statement that cannot be narrowed: the row as stored
            found = sqlw.reread(key, writer, arena, fresh) ? 1 : -1;
        if (found > 0 && row >= 0) {
            replaceRow(row, fresh);
            emitRowChanged(row);
            placeRow(row);
        } else if (found > 0) {
            appendRow(fresh);
        } else if (row >= 0) {
            removeRow(row);
        }
    } catch (const DataError&) {
        // The writer's change is stored; this list catches up at its next
        // operation.
        stale = true;
    }
}

void QueryDataset::followWrite(const QString& table, qint64 key, bool deleted)
{
    d->followWrite(table, key, deleted);
}

void QueryDataset::setPendingValue(int column, const QVariant& value)
{
    d->checkActive();
    if (!d->edit.active())
        d->fail(QString::fromUtf8(kNotInEditMode));
    if (column < 0 || column >= FieldCount())
        d->fail(QStringLiteral("Field index %1 out of range").arg(column));
    d->edit.set(column, value);
    if (!d->quiet()) {
        Q_EMIT fieldChanged(column);
        Q_EMIT rowChanged(d->cur);
    }
}

void QueryDataset::Append()
{
    d->startNewRow(true);
}

void QueryDataset::Insert()
{
    d->startNewRow(false);
}

void QueryDataset::Edit()
{
    d->checkActive();
    if (d->edit.active())
        return;
    Working working(d->conn);
    d->ensureFresh();
    if (d->rows.empty()) {
        Insert();
        return;
    }
    d->checkWritable();
    d->endDetailChanges();
    d->edit.start(Pending::Edit, d->cursor.columns().size());
    d->emitState();
}

void QueryDataset::Post()
{
    d->checkActive();
    if (!d->edit.active())
        d->fail(QString::fromUtf8(kNotInEditMode));
    Q_EMIT updateRecord();
    d->post();
}

void QueryDataset::Cancel()
{
    if (!d->active || !d->edit.active())
        return;
    if (d->edit.kind() == Pending::Insert) {
        d->dropInsert();
        return;
    }
    d->edit.clear();
    d->emitRowChanged(d->cur);
    d->emitState();
}

void QueryDataset::Delete()
{
    // A list that was never opened has no row to delete either.
    if (!d->active)
        d->fail(QString::fromUtf8(kEmptyDataset));
    if (d->edit.kind() == Pending::Insert) {
        d->dropInsert();
        return;
    }
    if (d->rows.empty() || d->cur < 0)
        d->fail(QString::fromUtf8(kEmptyDataset));
    d->checkWritable();
    Working working(d->conn);
    d->endDetailChanges();
    const qint64 key = detail::cellAt(d->rows[size_t(d->cur)], d->cursor.keyColumn()).integer;
    d->writeStarted();
    d->sqlWriter().remove(key);
    // Deleted: a pending edit of the row goes with it.
    if (d->edit.active()) {
        d->edit.clear();
        d->emitState();
    }
    d->removeRow(d->cur);
    d->conn->rowWritten(this, d->cursor.table(), key, true);
}

void QueryDataset::Refresh()
{
    d->checkActive();
    Working working(d->conn);
    d->leaveRow();
    const int oldRow = d->cur;
    const int oldCount = int(d->rows.size());
    QVariant oldKey;
    if (d->cursor.keyColumn() >= 0 && oldRow >= 0)
        oldKey = d->stored(oldRow, d->cursor.keyColumn());
    Q_EMIT aboutToReset();
    try {
        d->runQuery(oldCount);
    } catch (...) {
        d->abandonQuery();
        d->emitCurrent();
        d->markStale(true);
        throw;
    }
    d->stale = false;
    int row = -1;
    if (!oldKey.isNull()) {
        for (int i = 0; i < int(d->rows.size()); ++i) {
            if (d->stored(i, d->cursor.keyColumn()) == oldKey) {
                row = i;
                break;
            }
        }
    }
    if (row < 0 && !d->rows.empty())
        row = std::min(std::max(oldRow, 0), int(d->rows.size()) - 1);
    d->cur = row;
    d->eof = d->rows.empty();
    d->bof = row <= 0;
    Q_EMIT reset();
    d->emitCurrent();
    d->requeryDetails();
}

void QueryDataset::EndPendingChange()
{
    if (!d->active || !d->edit.active())
        return;
    Q_EMIT updateRecord();
    if (!d->edit.active())
        return;
    if (d->edit.modified())
        d->post();
    else
        Cancel();
}

bool QueryDataset::Modified() const
{
    return d->edit.modified();
}

} // namespace data
