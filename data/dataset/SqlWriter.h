// Writes one row of a single-table statement back to its table by the
// table's INTEGER PRIMARY KEY, and reads rows by key. Identifiers are quoted,
// values always bound; nothing a user typed becomes SQL text.
#pragma once

#include "data/dataset/Cursor.h"
#include "data/dataset/RowBuffer.h"

#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

struct sqlite3;

namespace data::detail {

class SqlWriter
{
public:
    // `columns` and `keyColumn` describe the statement's result, `table` the
    // one table it reads; errors are prefixed with `owner`.
    SqlWriter(sqlite3* db, const QString& owner, const QString& table,
              const std::vector<ColumnInfo>& columns, int keyColumn);

    using Values = std::vector<std::pair<int, QVariant>>; // column index, value

    qint64 insert(const Values& values);           // the key the database assigned
    bool update(qint64 key, const Values& values); // false: no such row
    void remove(qint64 key);

    // The row with `key` as the statement's columns; false when there is none.
    bool reread(qint64 key, RowWriter& writer, RowArena& arena, RowBuffer& out) const;
    // The row with `key` if `sql` (bound through `params`) returns it. Returns
    // -1 when it does not, 1 when it does, 0 when the statement cannot be
    // asked that way (then callers fall back on reread()).
    int readIfReturned(const QString& sql, const ParamLookup& params, qint64 key, RowWriter& writer,
                       RowArena& arena, RowBuffer& out) const;

private:
    void run(const QString& text, const std::vector<QVariant>& values) const;
    [[noreturn]] void fail(int rc) const;

    sqlite3* db_;
    QString owner_;
    QString table_;
    const std::vector<ColumnInfo>& columns_;
    int keyColumn_;
};

} // namespace data::detail
