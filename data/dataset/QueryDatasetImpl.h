// The state of a QueryDataset and the routines its operations share. Private
// to the dataset layer: QueryDataset.cpp (open, close, moving, fields),
// QueryDatasetRows.cpp (the rows and fetching), QueryDatasetEdit.cpp (the
// edit states and writes), MasterDetail.cpp (the chain).
#pragma once

#include "data/dataset/ChangeHistory.h"
#include "data/dataset/ClientOrder.h"
#include "data/dataset/Connection.h"
#include "data/dataset/Cursor.h"
#include "data/dataset/DataError.h"
#include "data/dataset/PendingEdit.h"
#include "data/dataset/QueryDataset.h"
#include "data/dataset/RowBuffer.h"
#include "data/dataset/RowWindow.h"
#include "data/dataset/SqlWriter.h"
#include "data/dataset/WaitCursor.h"

#include <QHash>
#include <QPointer>

#include <vector>

namespace data {

using detail::Pending;

// Everything one user operation does on the database: the busy pointer and
// one shared busy wait.
struct Working
{
    WaitCursor wait;
    Connection::Operation operation;
    explicit Working(Connection* connection) : operation(connection) {}
};

constexpr int kFetchBatch = 64;

struct QueryDataset::Impl
{
    QueryDataset* q = nullptr;
    QString name;
    QPointer<Connection> conn;
    QString sql;
    QHash<QString, QVariant> params; // lower-case name -> value

    // Master-detail link.
    QueryDataset* master = nullptr;
    QString masterKeyField;
    QString paramName;
    QString linkColumn;
    std::vector<QueryDataset*> details;

    QStringList clientOrderNames;
    detail::ClientOrder order;

    bool active = false;
    // A re-query failed (or a write of another dataset could not be
    // followed): the next operation runs the statement again first.
    bool stale = false;
    detail::Cursor cursor;

    // The rows by their place in the list; a list without a client order
    // keeps the contents of a bounded window of them (RowWindow.h).
    detail::RowWindow rows;
    int windowRows = -1; // -1: the default (SetDefaultRowWindow)
    detail::RowWriter writer;
    detail::RowWriter loadWriter; // reading rows again from inside at()
    int cur = -1;
    bool eof = true;
    bool bof = true;

    detail::PendingEdit edit;
    // The row under the pending change may no longer be as the file holds
    // it (its post was refused, or another dataset wrote it meanwhile):
    // Cancel reads it again.
    bool rowMayBeStale = false;
    QList<TableRole> roles;
    int disableCount = 0;

    // --- errors -----------------------------------------------------------
    [[noreturn]] void fail(const QString& text) const
    {
        throw DataError(QStringLiteral("%1: %2").arg(name, text));
    }
    void checkActive() const
    {
        if (!active)
            fail(QString::fromLatin1(kClosedDataset));
    }
    void checkWritable() const
    {
        if (cursor.table().isEmpty() || cursor.keyColumn() < 0)
            fail(QStringLiteral("Cannot modify a read-only dataset: its statement does not read "
                                "one table with an INTEGER PRIMARY KEY"));
    }
    sqlite3* db() const { return conn ? conn->Handle() : nullptr; }
    detail::ParamLookup paramLookup() const;
    // The description of the table the statement writes to, or null.
    const TableRole* role() const
    {
        for (const TableRole& r : roles) {
            if (r.table.compare(cursor.table(), Qt::CaseInsensitive) == 0)
                return &r;
        }
        return nullptr;
    }
    QString noun() const
    {
        const TableRole* r = role();
        return r && !r->noun.isEmpty() ? r->noun : QStringLiteral("запись");
    }
    detail::SqlWriter::Parent parent() const
    {
        const TableRole* r = role();
        if (!r || r->linkColumn.isEmpty())
            return {};
        return {q->FieldIndex(r->linkColumn), r->parentTable, r->parentKey};
    }
    // The columns of row `row` as read, for a write that must find them so.
    detail::SqlWriter::Cells readCells(int row, const std::vector<int>& columns) const;
    // Reads row `row` again as the file holds it, or drops it when the
    // statement no longer returns it.
    int readFresh(qint64 key, detail::RowBuffer& fresh);
    void rereadRow(int row);
    [[noreturn]] void refuseChanged(bool deleting);
    [[noreturn]] void refuseParent(const QVariant& link);
    detail::SqlWriter sqlWriter() const
    {
        return detail::SqlWriter(db(), name, cursor.table(), cursor.columns(), cursor.keyColumn());
    }

    // --- visible signals --------------------------------------------------
    bool quiet() const { return disableCount > 0; }
    void emitCurrent()
    {
        if (!quiet())
            Q_EMIT q->currentChanged(cur);
    }
    void emitRowChanged(int row)
    {
        if (!quiet())
            Q_EMIT q->rowChanged(row);
    }
    void emitState()
    {
        if (!quiet())
            Q_EMIT q->stateChanged(q->State());
    }

    // --- statement and rows (QueryDatasetRows.cpp) ----------------------------
    void runQuery(int atLeast);
    // Gives up the statement and its rows after a failure; the caller has
    // emitted aboutToReset, this emits reset.
    void abandonQuery();
    // Fetches up to `count` rows (all when negative) and returns the rows
    // added. Once `needed` rows are there the fetch may stop at its time
    // budget (Cursor::fetch); a negative `needed` reads all `count`.
    int fetch(int count, bool announce, int needed = 1);
    void fetchAll(bool announce) { fetch(-1, announce, -1); }
    void afterFetch();
    void dropRows();
    // Sets the rows up for the statement just opened.
    void setUpRows();
    detail::RowArena& arena() { return rows.arena(); }
    qint64 keyOfRow(int row) const
    {
        return detail::cellAt(rows.at(row), cursor.keyColumn()).integer;
    }
    void replaceRow(int row, detail::RowBuffer fresh);
    void removeRow(int row); // the next row becomes current, else the previous
    void appendRow(detail::RowBuffer fresh);
    void placeRow(int row); // into its place in the client order
    void applyClientOrder();
    int findKey(qint64 key) const;

    QVariant stored(int row, int column) const
    {
        if (row < 0 || row >= rows.size())
            return {};
        return detail::cellToVariant(detail::cellAt(rows.at(row), column));
    }
    QVariant value(int row, int column) const
    {
        if (row == cur && edit.isSet(column))
            return edit.value(column);
        return stored(row, column);
    }
    detail::RowBuffer nullRow();
    QVariant currentKeyOf(const QString& field) const
    {
        if (!active || cur < 0)
            return {};
        const int c = q->FieldIndex(field);
        return c < 0 ? QVariant() : value(cur, c);
    }

    // --- moving -----------------------------------------------------------
    void setCurrent(int row, bool force = false);
    void leaveRow(); // ends pending changes before a move

    // --- chain (MasterDetail.cpp) -----------------------------------------
    void endDetailChanges();
    void requeryDetails();
    void requeryFromMaster();
    void markStale(bool dropRowsToo);
    void ensureFresh();
    bool orphan() const;
    void checkMasterRow() const;

    // --- edits and writes (QueryDatasetEdit.cpp) --------------------------
    void startNewRow(bool atEnd);
    void dropInsert();
    void post();
    void writeStarted(); // every cursor of the connection lets go
    void followWrite(const QString& table, qint64 key, bool deleted);
};

} // namespace data
