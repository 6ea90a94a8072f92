// Writes one row of a single-table statement back to its table by the
// table's INTEGER PRIMARY KEY, and reads rows by key. Identifiers are quoted,
// values always bound; nothing a user typed becomes SQL text.
//
// A write never carries a stale value over a newer one: an UPDATE or DELETE
// names, besides the key, the values the list read, and changes nothing when
// the file holds others by now; a row filed under a parent row (a link
// column) is written only while that parent exists, checked in the same
// statement.
#pragma once

#include "data/dataset/Cursor.h"
#include "data/dataset/RowBuffer.h"

#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

struct sqlite3;

namespace data::detail {

// The parent a link column refers to: the column of the statement and the
// parent table's key column. Without one (column < 0) nothing is checked.
struct ParentLink
{
    int column = -1;
    QString table;
    QString key;
};

class SqlWriter
{
public:
    // `columns` and `keyColumn` describe the statement's result, `table` the
    // one table it reads; errors are prefixed with `owner`.
    SqlWriter(sqlite3* db, const QString& owner, const QString& table,
              const std::vector<ColumnInfo>& columns, int keyColumn);

    using Values = std::vector<std::pair<int, QVariant>>; // column index, value
    using Cells = std::vector<std::pair<int, Cell>>;      // column index, value as read
    using Parent = ParentLink;

    // The key the database assigned; -1 when nothing was stored because the
    // row names a parent (`parent`'s column among `values`) that does not
    // exist.
    qint64 insert(const Values& values, const ParentLink& parent = {});
    // Writes `values` into the row `key` if each of the columns in `read`
    // still holds the value given there, and the parent named by a link
    // column in `values` exists. False: nothing was written.
    bool update(qint64 key, const Values& values, const Cells& read, const ParentLink& parent = {});
    // Deletes the row `key` if its columns in `read` hold the values given
    // there. False: nothing was deleted.
    bool remove(qint64 key, const Cells& read = {});
    // Whether the parent row with this key exists.
    bool parentExists(const ParentLink& parent, const QVariant& key) const;

    // The row with `key` as the statement's columns; false when there is none.
    bool reread(qint64 key, RowWriter& writer, RowArena& arena, RowBuffer& out) const;
    // The rows with `keys`, one for each in `out`; a row that is gone comes
    // back with its key and null cells.
    void rereadAll(const std::vector<qint64>& keys, RowWriter& writer, RowArena& arena,
                   std::vector<RowBuffer>& out) const;
    // The row with `key` if `sql` (bound through `params`) returns it. Returns
    // -1 when it does not, 1 when it does, 0 when the statement cannot be
    // asked that way (then callers fall back on reread()).
    int readIfReturned(const QString& sql, const ParamLookup& params, qint64 key, RowWriter& writer,
                       RowArena& arena, RowBuffer& out) const;

private:
    // Prepares the look-up of one row by its key (bound as ?1), with the
    // statement's columns; fails with the dataset's message.
    void prepareRowByKey(sqlite3_stmt** stmt) const;
    // Runs one write with `values` bound as ?1, ?2 ... and `cells` after them;
    // returns the rows it changed.
    int run(const QString& text, const std::vector<QVariant>& values,
            const Cells& cells = {}) const;
    QString column(int index) const;
    [[noreturn]] void fail(int rc) const;

    sqlite3* db_;
    QString owner_;
    QString table_;
    const std::vector<ColumnInfo>& columns_;
    int keyColumn_;
};

} // namespace data::detail
