// The statement of a dataset and its cursor: prepare, bind, fetch on demand,
// let go of the shared lock, and resume.
//
// The resume rule. A write on the connection first makes every half-read
// cursor let go (sqlite3_reset), so that no reader of ours holds SQLite's
// shared lock and none reads rows that a write is changing under it. The
// next fetch runs the statement again from the start and skips every row
// whose key the dataset already holds; all other rows are new to the list
// and follow in the statement's order. So after any writes the list holds
// each row the statement returns exactly once, rows it held keep their
// places, and nothing depends on where a changed row now sorts. A statement
// without a key column cannot be resumed that way: the dataset reads it to
// its end before it lets go.
//
// Reading rows again by their place. A list without a key column keeps the
// contents of a window of rows only (RowWindow.h) and reads one it dropped
// by its place in the result: a second run of the same statement, with the
// values bound when it was opened, steps past the rows before it. The second
// run stays where it stopped, so that reading on from there (a walk forward
// over rows fetched before) steps past nothing; a read further back starts
// it again. A statement that returns other rows when run again (random(),
// the file changed by another program) shows what the second run gives.
#pragma once

#include "data/dataset/Field.h"
#include "data/dataset/RowBuffer.h"
#include "data/dataset/RowWindow.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace data::detail {

struct ColumnInfo
{
    QString name;   // as the statement names it
    QString table;  // origin table, empty for expressions
    QString origin; // origin column name
    FieldType type = FieldType::Unknown;
    bool key = false; // the origin table's INTEGER PRIMARY KEY
};

// Whether `column` is the row id of `schema`.`table` under another name: only
// then does SQLite assign it to a new row, so that rows can be written by it.
// Returns SQLite's result code of the look-up (not SQLITE_OK for a table
// without row ids, or a busy file); `alias` is false unless it is SQLITE_OK.
int RowIdAlias(sqlite3* db, const char* schema, const char* table, const char* column, bool* alias);

// The value of a named parameter, by its name in lower case without ':'.
using ParamLookup = std::function<QVariant(const QString& name)>;

// How long one fetch may read before it hands over the rows it has, so that
// a search whose hits lie far apart shows its first ones at once and the
// program stays responsive while the scan goes on on demand. Measured in the
// CPU time of the calling thread: a cut-short fetch means work done, never a
// busy neighbour on the machine or a wait for the disk.
constexpr qint64 kFetchBudgetMs = 30;
// Milliseconds on the fetch clock (see SetFetchClockForTesting).
qint64 fetchClockMs();

void bindVariant(sqlite3_stmt* stmt, int index, const QVariant& v);
// Binds every parameter of `stmt` by name through `lookup`; returns the
// values bound, in the order of the parameters.
std::vector<QVariant> bindParams(sqlite3_stmt* stmt, const ParamLookup& lookup);

class Cursor
{
public:
    Cursor() = default;
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // Prepares `sql`, reads the shape of its result and binds its parameters.
    // Throws DataError prefixed with `owner` (the dataset's name).
    void open(sqlite3* db, const QString& sql, const ParamLookup& params, const QString& owner);
    // Finalizes the statement; the shape of the result stays known, and rows
    // can still be read again by place (readAt).
    void close();
    // Forgets the shape of the result and the statement too.
    void forget();

    bool isOpen() const { return stmt_ != nullptr; }
    bool canFetchMore() const { return stmt_ && !exhausted_; }
    // Half read, or half way through a second run (readAt), and holding the
    // shared lock.
    bool holdsLock() const;
    // The statement has a key column to resume by.
    bool resumable() const { return keyColumn_ >= 0; }

    // Lets go of the shared lock; the next fetch resumes by key.
    void release();

    // Reads `count` rows from place `from` (0 the first) of the result
    // again, stored in `arena` and appended to `out`: fewer when the result
    // now ends sooner. Throws DataError (also when the statement stopped);
    // the second run then starts anew at the next read.
    void readAt(int from, int count, RowArena& arena, std::vector<RowBuffer>& out);
    // Whether the second run is half way and holds the shared lock.
    bool rereadOpen() const;
    // Lets go of the second run.
    void endReread();

    // Reads up to `count` rows (all when negative) and stages them in
    // `rows`. Once `needed` rows are read (never when negative), the fetch
    // also ends when kFetchBudgetMs has passed since it began. A resume skips
    // the keys `rows` holds. Rows read before a failure stay staged, and the
    // failure is thrown only when none were read; either way the next fetch
    // resumes.
    void fetch(int count, int needed, RowWindow& rows);

    const std::vector<ColumnInfo>& columns() const { return columns_; }
    std::vector<ColumnInfo>& columns() { return columns_; }
    // The one table a writable statement reads, else empty; its key column.
    const QString& table() const { return table_; }
    int keyColumn() const { return keyColumn_; }

private:
    void readColumns(const QString& owner);
    bool isRowIdAlias(const char* schema, const char* table, const char* column,
                      const QString& owner) const;
    bool step(); // true: a row is ready
    void startResume(const RowWindow& rows);
    void takeTypesOfFirstRow();

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    QString owner_;
    bool exhausted_ = true;
    bool released_ = false;
    bool resuming_ = false;        // re-run after a release: held keys are skipped
    std::vector<qint64> heldKeys_; // sorted: those held when the resume began
    std::vector<ColumnInfo> columns_;
    QString table_;
    int keyColumn_ = -1;
    // For reading rows again by place: the text and the values bound at open,
    // the second run and the place of the row it returns next.
    QByteArray sql_;
    std::vector<QVariant> bound_;
    sqlite3_stmt* reread_ = nullptr;
    int rereadNext_ = 0;
};

} // namespace data::detail
