// QueryDataset: the edit states (browse, edit, insert) and the writes that
// end them, and how a dataset follows the writes of the others on its
// connection.
#include "data/dataset/QueryDatasetImpl.h"

#include <sqlite3.h>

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
    const int pos = atEnd ? rows.size() : std::max(cur, 0);
    const int returnTo = atEnd ? cur : pos;
    Q_EMIT q->rowAboutToBeInserted(pos);
    rows.insert(pos, nullRow());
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
    const int back = std::min(edit.returnRow(), rows.size() - 2);
    edit.clear();
    Q_EMIT q->rowAboutToBeRemoved(row);
    rows.erase(row);
    Q_EMIT q->rowRemoved(row);
    cur = -2; // force the change notification
    setCurrent(back, true);
    eof = rows.empty();
    emitState();
}

void QueryDataset::Impl::writeStarted()
{
    // Only into the file that was opened, and only while it can be written.
    if (const int refused = conn->WriteCheck(); refused != SQLITE_OK)
        fail(detail::sqliteWriteError(conn->Handle(), refused));
    // No cursor of ours may read rows this write changes, nor hold the shared
    // lock that would keep the write from committing when it ends.
    conn->ReleaseCursors();
}

detail::SqlWriter::Cells QueryDataset::Impl::readCells(int row,
                                                       const std::vector<int>& columns) const
{
    detail::SqlWriter::Cells out;
    const auto& info = cursor.columns();
    for (int c : columns) {
        if (c != cursor.keyColumn() && !info[size_t(c)].origin.isEmpty())
            out.emplace_back(c, detail::cellAt(rows.at(row), c));
    }
    return out;
}

// The row with `key` as the file holds it now: 1 when the statement returns
// it (in `fresh`), -1 when it does not.
int QueryDataset::Impl::readFresh(qint64 key, RowBuffer& fresh)
{
    detail::SqlWriter sqlw = sqlWriter();
    int found = sqlw.readIfReturned(sql, paramLookup(), key, writer, arena(), fresh);
    if (found == 0) // a statement that cannot be narrowed: the row as stored
        found = sqlw.reread(key, writer, arena(), fresh) ? 1 : -1;
    return found;
}

void QueryDataset::Impl::rereadRow(int row)
{
    RowBuffer fresh = nullptr;
    if (readFresh(keyOfRow(row), fresh) > 0) {
        replaceRow(row, fresh);
        emitRowChanged(row);
        placeRow(row);
    } else {
        removeRow(row);
    }
}

void QueryDataset::Impl::refuseChanged(bool deleting)
{
    if (deleting)
        fail(QStringLiteral("ничего не удалено: %1 уже изменили или удалили в другой программе "
                            "или в другом окне. В списке теперь то, что записано в файле.")
                 .arg(noun()));
    fail(QStringLiteral("правка не сохранена: %1 уже изменили или удалили в другой программе "
                        "или в другом окне. Скопируйте свой текст, если он нужен; «Отмена» "
                        "покажет то, что сейчас записано в файле.")
             .arg(noun()));
}

void QueryDataset::Impl::refuseParent(const QVariant& link)
{
    const TableRole* r = role();
    const QString parentNoun = r ? r->parentNounGenitive : QString();
    if (link.isNull())
        fail(QStringLiteral("сохранить %1 нельзя: не указан номер %2.").arg(noun(), parentNoun));
    fail(QStringLiteral("сохранить %1 нельзя: в файле нет %2 с номером %3 (его удалили в другой "
                        "программе или в другом окне, или номер набран неверно). Скопируйте свой "
                        "текст, если он нужен.")
             .arg(noun(), parentNoun, link.toString()));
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
    const detail::SqlWriter::Parent link = parent();
    const detail::SqlWriter::Values values = edit.setValues();
    qint64 key = 0;
    qint64 oldKey = 0;
    ChangeHistory::Step step(conn); // what the write changes can be undone
    writeStarted();
    if (wasInsert) {
        key = sqlw.insert(values, link);
        if (key < 0)
            refuseParent(edit.value(link.column));
    } else {
        oldKey = key = keyOfRow(cur);
        // Each changed column must still hold what the list read: else the
        // change would overwrite one made elsewhere since.
        std::vector<int> changed;
        for (const auto& [c, v] : values)
            changed.push_back(c);
        if (!sqlw.update(key, values, readCells(cur, changed), link)) {
            rowMayBeStale = true;
            if (link.column >= 0 && edit.isSet(link.column) &&
                !sqlw.parentExists(link, edit.value(link.column)))
                refuseParent(edit.value(link.column));
            refuseChanged(false);
        }
        // The key itself may have been changed.
        if (edit.isSet(keyColumn))
            key = edit.value(keyColumn).toLongLong();
    }

    // The write is committed: from here on nothing may leave the change
    // pending. The row is read back as stored (defaults, triggers, types);
    // if even that fails, it shows what was written.
    RowBuffer fresh = nullptr;
    try {
        if (!sqlw.reread(key, writer, arena(), fresh))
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
        fresh = writer.take(arena());
    }
    replaceRow(cur, fresh);
    edit.clear();
    rowMayBeStale = false;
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
// keeps the change and is read again beneath it, unless the row was deleted: that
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
            if (!deleted) {
                // The program's own write: the pending change now stands on
                // the row as stored, so that its post (writing only the
                // columns changed here) or a delete does not take the
                // program's own write for someone else's.
                RowBuffer fresh = nullptr;
                if (sqlWriter().reread(key, writer, arena(), fresh)) {
                    replaceRow(row, fresh);
                    emitRowChanged(row);
                } else {
                    rowMayBeStale = true;
                }
                return;
            }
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
        RowBuffer fresh = nullptr;
        const int found = readFresh(key, fresh);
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
    QVariant v = value;
    const FieldType type = FieldTypeAt(column);
    if ((type == FieldType::Integer || type == FieldType::AutoInc) &&
        v.typeId() == QMetaType::QString) {
        // A whole number typed as text is stored as one; anything else is
        // refused rather than stored as text a number column reads as 0.
        const QString text = v.toString().trimmed();
        bool ok = false;
        const qlonglong number = text.toLongLong(&ok);
        if (text.isEmpty())
            v = QVariant();
        else if (ok)
            v = number;
        else
            d->fail(QStringLiteral("«%1» — не целое число; в поле %2 можно ввести только целое "
                                   "число")
                        .arg(v.toString(), FieldNameAt(column)));
    }
    // Keys are the database's: a stored row keeps the one it was given.
    if (column == d->cursor.keyColumn() && d->edit.kind() == Pending::Edit &&
        (v.isNull() || v.toLongLong() != d->stored(d->cur, column).toLongLong()))
        d->fail(QStringLiteral("номер в поле %1 назначает база данных, его нельзя изменить")
                    .arg(FieldNameAt(column)));
    d->edit.set(column, v);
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
    // The change stands on the row as read now; from here on the row stays
    // in memory as the current one.
    if (d->cur >= 0)
        d->rows.at(d->cur);
    d->edit.start(Pending::Edit, d->cursor.columns().size());
    d->rowMayBeStale = false;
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
    if (d->rowMayBeStale) {
        // The row changed in the file since the list read it: show it so.
        d->rowMayBeStale = false;
        try {
            Working working(d->conn);
            d->rereadRow(d->cur);
        } catch (const DataError&) {
            d->stale = true; // read again at the next operation
        }
    }
    if (d->cur >= 0)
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
    const qint64 key = d->keyOfRow(d->cur);
    ChangeHistory::Step step(d->conn); // what the delete removes can be brought back
    d->writeStarted();
    // Only the row as shown: one changed elsewhere since is shown anew instead.
    std::vector<int> shown(d->cursor.columns().size());
    for (size_t c = 0; c < shown.size(); ++c)
        shown[c] = int(c);
    if (!d->sqlWriter().remove(key, d->readCells(d->cur, shown))) {
        if (d->edit.modified()) {
            d->rowMayBeStale = true;
        } else {
            d->edit.clear();
            d->rereadRow(d->cur);
            d->emitState();
        }
        d->refuseChanged(true);
    }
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
    const int oldCount = d->rows.size();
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
    if (!oldKey.isNull())
        row = d->rows.findKey(oldKey.toLongLong());
    if (row < 0 && !d->rows.empty())
        row = std::min(std::max(oldRow, 0), d->rows.size() - 1);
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
