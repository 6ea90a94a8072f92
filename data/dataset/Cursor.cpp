#include "data/dataset/Cursor.h"

#include "data/dataset/DataError.h"
#include "data/dataset/QueryDataset.h"

#include <sqlite3.h>

#include <algorithm>
#include <ctime>

namespace data::detail {

namespace {

FieldType typeFromDeclaration(const QString& decl)
{
    const QString t = decl.toUpper();
    if (t.contains(QLatin1String("INT")))
        return FieldType::Integer;
    if (t.contains(QLatin1String("CHAR")))
        return FieldType::String;
    if (t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT")))
        return FieldType::Memo;
    if (t.contains(QLatin1String("BLOB")))
        return FieldType::Blob;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) ||
        t.contains(QLatin1String("DOUB")) || t.contains(QLatin1String("NUM")) ||
        t.contains(QLatin1String("DEC")))
        return FieldType::Float;
    return FieldType::Unknown;
}

[[noreturn]] void fail(const QString& owner, const QString& text, int rc = 0)
{
    throw DataError(QStringLiteral("%1: %2").arg(owner, text), rc);
}

} // namespace

void bindVariant(sqlite3_stmt* stmt, int index, const QVariant& v)
{
    switch (storageClassOf(v)) {
    case CellTag::Null:
        sqlite3_bind_null(stmt, index);
        break;
    case CellTag::Integer:
        sqlite3_bind_int64(stmt, index, integerOf(v));
        break;
    case CellTag::Real:
        sqlite3_bind_double(stmt, index, v.toDouble());
        break;
    case CellTag::Blob: {
        const QByteArray b = v.toByteArray();
        sqlite3_bind_blob64(stmt, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        break;
    }
    case CellTag::Text: {
        const QByteArray t = v.toString().toUtf8();
        sqlite3_bind_text64(stmt, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
        break;
    }
    }
}

std::vector<QVariant> bindParams(sqlite3_stmt* stmt, const ParamLookup& lookup)
{
    std::vector<QVariant> bound;
    const int n = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= n; ++i) {
        const char* raw = sqlite3_bind_parameter_name(stmt, i);
        QVariant v;
        if (raw && raw[0])
            v = lookup(QString::fromUtf8(raw + 1).toLower());
        bindVariant(stmt, i, v);
        bound.push_back(v);
    }
    return bound;
}

namespace {

// Virtual-machine steps a few hundred rows of a scan take: finding a row
// cost at least this much means the rows lie far apart.
constexpr int kLongFindVmSteps = 1000;

int vmSteps(sqlite3_stmt* stmt)
{
    return sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 0);
}

qint64 threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::function<qint64()>& fetchClock()
{
    static std::function<qint64()> clock;
    return clock;
}

// Prepares `text` as a statement that reads and returns rows: one that
// would change the database is refused before it runs. A failure of
// SQLite's carries its code when `withCode`.
sqlite3_stmt* prepareQuery(sqlite3* db, const QByteArray& text, const QString& owner, bool withCode)
{
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        const QString why = sqliteError(db, rc);
        sqlite3_finalize(stmt);
        fail(owner, why, withCode ? rc : 0);
    }
    if (!stmt)
        fail(owner, QStringLiteral("The SQL text holds no statement"));
    if (sqlite3_column_count(stmt) == 0 || !sqlite3_stmt_readonly(stmt)) {
        sqlite3_finalize(stmt);
        fail(owner, QStringLiteral("The statement is not a query that returns rows"));
    }
    return stmt;
}

} // namespace

qint64 fetchClockMs()
{
    const auto& clock = fetchClock();
    return clock ? clock() : threadCpuMs();
}

Cursor::~Cursor()
{
    sqlite3_finalize(stmt_);
    sqlite3_finalize(reread_);
}

void Cursor::open(sqlite3* db, const QString& sql, const ParamLookup& params, const QString& owner)
{
    close();
    sql_.clear();
    bound_.clear();
    db_ = db;
    owner_ = owner;
    const QByteArray text = sql.toUtf8();
    stmt_ = prepareQuery(db, text, owner, false);
    try {
        readColumns(owner);
    } catch (...) {
        close();
        throw;
    }
    bound_ = bindParams(stmt_, params);
    sql_ = text;
    exhausted_ = false;
}

void Cursor::close()
{
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    endReread();
    sqlite3_finalize(reread_);
    reread_ = nullptr;
    exhausted_ = true;
    released_ = false;
    resuming_ = false;
    heldKeys_.clear();
}

void Cursor::forget()
{
    close();
    sql_.clear();
    bound_.clear();
    columns_.clear();
    table_.clear();
    keyColumn_ = -1;
}

bool Cursor::holdsLock() const
{
    return (stmt_ && !exhausted_ && !released_ && sqlite3_stmt_busy(stmt_)) || rereadOpen();
}

// A key declared otherwise (INTEGER PRIMARY KEY DESC, a WITHOUT ROWID table)
// is not assigned by SQLite. SQLite names such an alias as the origin of
// "rowid".
int RowIdAlias(sqlite3* db, const char* schema, const char* table, const char* column, bool* alias)
{
    auto quote = [](const char* name) { return '"' + QByteArray(name).replace('"', "\"\"") + '"'; };
    const QByteArray text = "SELECT rowid FROM " + quote(schema) + '.' + quote(table);
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr);
    *alias = false;
    if (rc == SQLITE_OK) {
        const char* origin = sqlite3_column_origin_name(stmt, 0);
        *alias = origin && sqlite3_stricmp(origin, column) == 0;
    }
    sqlite3_finalize(stmt);
    return rc;
}

bool Cursor::isRowIdAlias(const char* schema, const char* table, const char* column,
                          const QString& owner) const
{
    bool alias = false;
    const int rc = RowIdAlias(db_, schema, table, column, &alias);
    if (isBusy(rc))
        fail(owner, sqliteError(db_, rc));
    return alias;
}

void Cursor::readColumns(const QString& owner)
{
    columns_.clear();
    table_.clear();
    keyColumn_ = -1;
    const int n = sqlite3_column_count(stmt_);
    bool oneTable = true;
    QString dbName;
    for (int c = 0; c < n; ++c) {
        ColumnInfo info;
        info.name = QString::fromUtf8(sqlite3_column_name(stmt_, c));
        const char* tbl = sqlite3_column_table_name(stmt_, c);
        const char* origin = sqlite3_column_origin_name(stmt_, c);
        const char* schema = sqlite3_column_database_name(stmt_, c);
        info.type = typeFromDeclaration(QString::fromUtf8(sqlite3_column_decltype(stmt_, c)));
        if (tbl && origin) {
            info.table = QString::fromUtf8(tbl);
            info.origin = QString::fromUtf8(origin);
            const char* declType = nullptr;
            int primaryKey = 0;
            const int rc = sqlite3_table_column_metadata(db_, schema, tbl, origin, &declType,
                                                         nullptr, nullptr, &primaryKey, nullptr);
            // A lock while reading the schema is a failure, never "no key".
            if (isBusy(rc))
                fail(owner, sqliteError(db_, rc));
            if (rc == SQLITE_OK && primaryKey && declType &&
                sqlite3_stricmp(declType, "INTEGER") == 0) {
                // A single-column INTEGER PRIMARY KEY is the row id; a
                // composite key is not.
                sqlite3_stmt* count = nullptr;
                int crc = sqlite3_prepare_v2(
                    db_, "SELECT count(*) FROM pragma_table_info(?1, ?2) WHERE pk > 0", -1, &count,
                    nullptr);
                if (crc == SQLITE_OK) {
                    sqlite3_bind_text(count, 1, tbl, -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(count, 2, schema, -1, SQLITE_TRANSIENT);
                    crc = sqlite3_step(count);
                    if (crc == SQLITE_ROW && sqlite3_column_int(count, 0) == 1)
                        info.key = true;
                }
                sqlite3_finalize(count);
                if (isBusy(crc))
                    fail(owner, sqliteError(db_, crc));
                if (info.key && !isRowIdAlias(schema, tbl, origin, owner))
                    info.key = false;
            }
            if (info.key)
                info.type = FieldType::AutoInc;
            if (c == 0) {
                table_ = info.table;
                dbName = QString::fromUtf8(schema);
            } else if (info.table != table_ || QString::fromUtf8(schema) != dbName) {
                oneTable = false;
            }
        } else {
            oneTable = false;
        }
        columns_.push_back(info);
    }
    if (oneTable && dbName == QLatin1String("main")) {
        for (int c = 0; c < n; ++c) {
            if (columns_[size_t(c)].key) {
                keyColumn_ = c;
                break;
            }
        }
    }
    if (!oneTable || keyColumn_ < 0)
        table_.clear();
}

void Cursor::release()
{
    endReread();
    if (!holdsLock())
        return;
    sqlite3_reset(stmt_);
    released_ = true;
    resuming_ = false;
    heldKeys_.clear();
}

void Cursor::startResume(const RowWindow& rows)
{
    // Eight bytes a row, sorted, rather than a hash set of a million keys.
    heldKeys_ = rows.sortedKeys();
    resuming_ = true;
    released_ = false;
}

bool Cursor::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    // Reset at once: a finished statement must not hold the shared lock.
    sqlite3_reset(stmt_);
    if (rc == SQLITE_DONE) {
        exhausted_ = true;
        resuming_ = false;
        heldKeys_ = {};
        return false;
    }
    // The cursor is gone. A statement with a key column starts again at the
    // next fetch and skips by key; one without cannot (it would list its
    // rows twice), and one the user stopped is not to go on: their rows end
    // here, with the failure.
    exhausted_ = keyColumn_ < 0 || (rc & 0xFF) == SQLITE_INTERRUPT;
    released_ = !exhausted_;
    resuming_ = false;
    fail(owner_, sqliteError(db_, rc), rc);
}

// Columns without a declared type take the type of their first value, read
// here before a bounded list may drop the row.
void Cursor::takeTypesOfFirstRow()
{
    for (size_t c = 0; c < columns_.size(); ++c) {
        ColumnInfo& info = columns_[c];
        if (info.type != FieldType::Unknown)
            continue;
        switch (sqlite3_column_type(stmt_, int(c))) {
        case SQLITE_INTEGER:
            info.type = FieldType::Integer;
            break;
        case SQLITE_FLOAT:
            info.type = FieldType::Float;
            break;
        case SQLITE_TEXT:
            info.type = FieldType::String;
            break;
        case SQLITE_BLOB:
            info.type = FieldType::Blob;
            break;
        default:
            break;
        }
    }
}

bool Cursor::rereadOpen() const
{
    return reread_ && sqlite3_stmt_busy(reread_);
}

void Cursor::endReread()
{
    if (reread_)
        sqlite3_reset(reread_);
    rereadNext_ = 0;
}

void Cursor::readAt(int from, int count, RowArena& arena, std::vector<RowBuffer>& out)
{
    if (!db_ || sql_.isEmpty())
        fail(owner_, QStringLiteral("The dataset has no statement to read its rows again by"));
    const int ncols = int(columns_.size());
    if (!reread_) {
        reread_ = prepareQuery(db_, sql_, owner_, true);
        for (size_t i = 0; i < bound_.size(); ++i)
            bindVariant(reread_, int(i) + 1, bound_[i]);
        rereadNext_ = 0;
    }
    if (from < rereadNext_)
        endReread();
    const qint64 end = qint64(from) + std::max(count, 0);
    while (rereadNext_ < end) {
        const int rc = sqlite3_step(reread_);
        if (rc == SQLITE_ROW) {
            // The schema may have changed since the open (SQLite prepares the
            // statement again then): rows of another shape are not read into
            // this list.
            if (sqlite3_column_count(reread_) != ncols) {
                sqlite3_finalize(reread_);
                reread_ = nullptr;
                rereadNext_ = 0;
                fail(owner_,
                     QStringLiteral("устройство коллекции изменилось после запуска запроса; "
                                    "запустите его снова"),
                     SQLITE_SCHEMA);
            }
            if (rereadNext_ >= from)
                out.push_back(arena.storeStatementRow(reread_, ncols));
            ++rereadNext_;
            continue;
        }
        // The result ends sooner now, or the run failed (was stopped): the
        // next read starts it anew.
        sqlite3_reset(reread_);
        rereadNext_ = 0;
        if (rc == SQLITE_DONE)
            return;
        fail(owner_, sqliteError(db_, rc), rc);
    }
}

void Cursor::fetch(int count, int needed, RowWindow& rows)
{
    if (!stmt_ || exhausted_ || count == 0)
        return;
    const int before = rows.staged();
    const int ncols = int(columns_.size());
    const qint64 start = needed >= 0 ? fetchClockMs() : 0;
    try {
        if (released_)
            startResume(rows);
        // The clock is a system call, so it is looked at once the rows needed
        // are there, then every 16 rows while rows come quickly, but after
        // every row that took SQLite long to find (hits far apart), so that
        // such a row is handed over at once. The statement's count of
        // virtual-machine steps tells a long find without a system call.
        int rowsSinceClock = 0;
        int stepsAtClock = vmSteps(stmt_);
        while (count < 0 || rows.staged() - before < count) {
            if (!step())
                break;
            const qint64 key = keyColumn_ >= 0 ? sqlite3_column_int64(stmt_, keyColumn_) : 0;
            // One run returns a row once: only the keys held before it are
            // skipped.
            if (resuming_ && std::binary_search(heldKeys_.begin(), heldKeys_.end(), key))
                continue; // held already, in its place
            if (rows.empty() && rows.staged() == 0)
                takeTypesOfFirstRow();
            rows.stage(rows.fetchArena().storeStatementRow(stmt_, ncols), key);
            const int read = rows.staged() - before;
            if (needed < 0 || read < needed)
                continue;
            const int steps = vmSteps(stmt_);
            if (read > needed && ++rowsSinceClock < 16 && steps - stepsAtClock < kLongFindVmSteps)
                continue;
            rowsSinceClock = 0;
            stepsAtClock = steps;
            if (fetchClockMs() - start >= kFetchBudgetMs)
                break;
        }
    } catch (...) {
        // Rows read before a failure that the next fetch meets again are
        // handed over; a failure that ends the rows is reported at once.
        if (rows.staged() == before || exhausted_)
            throw;
    }
}

} // namespace data::detail

void data::SetFetchClockForTesting(std::function<qint64()> clockMs)
{
    detail::fetchClock() = std::move(clockMs);
}
