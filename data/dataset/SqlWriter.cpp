/*
 * Builds and runs SQL text against one table: insert, update and remove quote each column by its
 * origin name and bind values as numbered parameters, and update and remove also require the cells
 * as first read to be unchanged, so a row changed elsewhere is left alone and the call reports
 * false. A Parent adds an EXISTS test so a write that sets a link column applies only while the
 * parent row exists. The reread functions and readIfReturned fetch rows by key through a RowWriter
 * into a RowArena. Each prepared statement lives for one call in a Statement, and failures throw
 * DataError prefixed with owner_.
 */
#include "data/dataset/SqlWriter.h"

#include "data/dataset/DataError.h"

#include <sqlite3.h>

#include <QStringList>

namespace data::detail {

namespace {

// Quotes an identifier for SQL text: "name" with inner quotes doubled.
QString quoted(const QString& identifier)
{
    // Example: a"b becomes "a""b", so a quote inside a name cannot close the identifier early.
    QString s = identifier;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Owns a prepared statement for the length of one write or look-up.
struct Statement
{
    // Stays null when prepare fails; sqlite3_finalize accepts null, so the destructor may run
    // after a failed prepare or a throw.
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

} // namespace

SqlWriter::SqlWriter(sqlite3* db, const QString& owner, const QString& table,
                     const std::vector<ColumnInfo>& columns, int keyColumn)
    : db_(db), owner_(owner), table_(table), columns_(columns), keyColumn_(keyColumn)
{}

void SqlWriter::fail(int rc) const
{
    // Always throws; callers rely on it never returning.
    throw DataError(QStringLiteral("%1: %2").arg(owner_, sqliteError(db_, rc)));
}

QString SqlWriter::column(int index) const
{
    return quoted(columns_[size_t(index)].origin);
}

int SqlWriter::run(const QString& text, const std::vector<QVariant>& values,
                   const Cells& cells) const
{
    Statement s;
    const QByteArray utf8 = text.toUtf8();
    int rc = sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &s.stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    // Parameters count from 1: plain values first, then the read cells, so the ?n numbers written
    // into the SQL text must follow the same order.
    int index = 1;
    for (const QVariant& value : values)
        bindVariant(s.stmt, index++, value);
    // The values as read, byte for byte: a text that is no valid UTF-8 still
    // compares equal to itself.
    for (const auto& [c, cell] : cells) {
        switch (cell.tag) {
        case CellTag::Null:
            sqlite3_bind_null(s.stmt, index);
            break;
        case CellTag::Integer:
            sqlite3_bind_int64(s.stmt, index, cell.integer);
            break;
        case CellTag::Real:
            sqlite3_bind_double(s.stmt, index, cell.real);
            break;
        case CellTag::Text:
            // SQLITE_TRANSIENT has SQLite copy the bytes, so the row block they point into need
            // not outlive the bind.
            sqlite3_bind_text(s.stmt, index, cell.bytes, int(cell.size), SQLITE_TRANSIENT);
            break;
        case CellTag::Blob:
            sqlite3_bind_blob(s.stmt, index, cell.bytes, int(cell.size), SQLITE_TRANSIENT);
            break;
        }
        ++index;
    }
    rc = sqlite3_step(s.stmt);
    // A finished write gives SQLITE_DONE; any other code, a constraint failure included, throws.
    if (rc != SQLITE_DONE)
        throw DataError(QStringLiteral("%1: %2").arg(owner_, sqliteWriteError(db_, rc)));
    // Rows changed by this statement: 0 when the WHERE or EXISTS test matched nothing.
    return sqlite3_changes(db_);
}

namespace {

// " AND EXISTS (SELECT 1 FROM parent WHERE key = ?n)": the parent named by
// the value bound as ?n.
QString parentCondition(const SqlWriter::Parent& parent, size_t param)
{
    // Reuses the link value already bound as ?n, so no new parameter is added. Example: parent
    // table t with key id and param 2 gives AND EXISTS (SELECT 1 FROM "t" WHERE "id" = ?2).
    return QStringLiteral(" AND EXISTS (SELECT 1 FROM %1 WHERE %2 = ?%3)")
        .arg(quoted(parent.table), quoted(parent.key))
        .arg(param);
}

// Where the link column's value is bound among `values` (1-based), or 0
// when the write does not set it.
size_t linkParam(const SqlWriter::Parent& parent, const SqlWriter::Values& values)
{
    // A negative column means the parent has no link to test.
    if (parent.column < 0)
        return 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].first == parent.column)
            return i + 1;
    }
    return 0;
}

} // namespace

qint64 SqlWriter::insert(const Values& values, const Parent& parent)
{
    QStringList names, marks;
    std::vector<QVariant> bound;
    for (const auto& [c, value] : values) {
        names << column(c);
        marks << QStringLiteral("?%1").arg(bound.size() + 1);
        bound.push_back(value);
    }
    QString text;
    if (names.isEmpty()) {
        // With no values, every column takes the table's default.
        text = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(table_));
    } else if (const size_t link = linkParam(parent, values)) {
        // INSERT … SELECT … WHERE 1 AND EXISTS(…) inserts nothing when the parent is missing;
        // "WHERE 1" gives the leading " AND" of the condition something to follow.
        text = QStringLiteral("INSERT INTO %1 (%2) SELECT %3 WHERE 1%4")
                   .arg(quoted(table_), names.join(QLatin1String(", ")),
                        marks.join(QLatin1String(", ")), parentCondition(parent, link));
    } else {
        text = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                   .arg(quoted(table_), names.join(QLatin1String(", ")),
                        marks.join(QLatin1String(", ")));
    }
    // -1: no row went in, e.g. the parent row was missing.
    if (run(text, bound) == 0)
        return -1;
    return sqlite3_last_insert_rowid(db_);
}

bool SqlWriter::update(qint64 key, const Values& values, const Cells& read, const Parent& parent)
{
    QStringList sets;
    std::vector<QVariant> bound;
    for (const auto& [c, value] : values) {
        sets << QStringLiteral("%1 = ?%2").arg(column(c)).arg(bound.size() + 1);
        bound.push_back(value);
    }
    // Nothing to set: no statement runs and the write counts as done.
    if (sets.isEmpty())
        return true;
    bound.push_back(qlonglong(key));
    // Example: two values are ?1 and ?2, the key is ?3, and the read cells follow as ?4, ?5 and
    // on, matching run, which binds cells after values.
    QString where = QStringLiteral("%1 = ?%2").arg(column(keyColumn_)).arg(bound.size());
    // IS, not =: a NULL read must still be NULL.
    for (size_t i = 0; i < read.size(); ++i)
        where +=
            QStringLiteral(" AND %1 IS ?%2").arg(column(read[i].first)).arg(bound.size() + i + 1);
    if (const size_t link = linkParam(parent, values))
        where += parentCondition(parent, link);
    const QString text = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                             .arg(quoted(table_), sets.join(QLatin1String(", ")), where);
    // False when the key is gone, a read cell no longer matches, or the parent is missing.
    return run(text, bound, read) > 0;
}

bool SqlWriter::remove(qint64 key, const Cells& read)
{
    // The key is ?1, so the read cells start at ?2.
    QString where = QStringLiteral("%1 = ?1").arg(column(keyColumn_));
    for (size_t i = 0; i < read.size(); ++i)
        where += QStringLiteral(" AND %1 IS ?%2").arg(column(read[i].first)).arg(i + 2);
    return run(QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoted(table_), where),
               {QVariant(qlonglong(key))}, read) > 0;
}

bool SqlWriter::parentExists(const Parent& parent, const QVariant& key) const
{
    // A null link names no parent, and no query is run.
    if (key.isNull())
        return false;
    const QString text = QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?1")
                             .arg(quoted(parent.table), quoted(parent.key));
    Statement s;
    const QByteArray utf8 = text.toUtf8();
    int rc = sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &s.stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    bindVariant(s.stmt, 1, key);
    rc = sqlite3_step(s.stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(rc);
    // A row means the parent exists; SQLITE_DONE means it does not.
    return rc == SQLITE_ROW;
}

void SqlWriter::prepareRowByKey(sqlite3_stmt** stmt) const
{
    QStringList names;
    for (const ColumnInfo& c : columns_)
        names << quoted(c.origin);
    // Cells come back in the order of columns_, the order cellAt indexes them by.
    const QByteArray text = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1")
                                .arg(names.join(QLatin1String(", ")), quoted(table_),
                                     quoted(columns_[size_t(keyColumn_)].origin))
                                .toUtf8();
    const int rc = sqlite3_prepare_v2(db_, text.constData(), int(text.size()), stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
}

void SqlWriter::rereadAll(const std::vector<qint64>& keys, RowWriter& writer, RowArena& arena,
                          std::vector<RowBuffer>& out) const
{
    Statement s;
    prepareRowByKey(&s.stmt);
    const int ncols = int(columns_.size());
    std::vector<RowBuffer> rows;
    rows.reserve(keys.size());
    for (const qint64 key : keys) {
        // One prepared statement serves every key; the reset below lets the next key be bound and
        // stepped.
        sqlite3_bind_int64(s.stmt, 1, key);
        const int rc = sqlite3_step(s.stmt);
        writer.clear();
        if (rc == SQLITE_ROW) {
            writer.addStatementRow(s.stmt, ncols);
        } else if (rc == SQLITE_DONE) {
            // Deleted elsewhere meanwhile: its place keeps the key, and a
            // write to it is refused as one to a row changed elsewhere.
            for (int c = 0; c < ncols; ++c) {
                if (c == keyColumn_)
                    writer.addInteger(key);
                else
                    writer.addNull();
            }
        } else {
            fail(rc);
        }
        sqlite3_reset(s.stmt);
        // take copies the scratch bytes into the arena, so the writer can be cleared for the next
        // key.
        rows.push_back(writer.take(arena));
    }
    // Appended only after every key is read: a throw partway through leaves out unchanged.
    out.insert(out.end(), rows.begin(), rows.end());
}

bool SqlWriter::reread(qint64 key, RowWriter& writer, RowArena& arena, RowBuffer& out) const
{
    Statement s;
    prepareRowByKey(&s.stmt);
    sqlite3_bind_int64(s.stmt, 1, key);
    const int rc = sqlite3_step(s.stmt);
    // False: no row has this key now, and out is left unchanged.
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW)
        fail(rc);
    writer.clear();
    writer.addStatementRow(s.stmt, int(columns_.size()));
    out = writer.take(arena);
    return true;
}

int SqlWriter::readIfReturned(const QString& sql, const ParamLookup& params, qint64 key,
                              RowWriter& writer, RowArena& arena, RowBuffer& out) const
{
    // The statement as a subquery, narrowed to the one key; SQLite pushes the
    // condition down, so this is a look-up by key. The line breaks keep a
    // trailing comment of the statement from swallowing the parenthesis.
    static const QString keyParam = QStringLiteral("aforizm_row_key");
    // Uses the column's result name, not its origin, since the outer SELECT sees the statement's
    // output columns.
    const QString text = QStringLiteral("SELECT * FROM (\n%1\n) WHERE %2 = :%3")
                             .arg(sql, quoted(columns_[size_t(keyColumn_)].name), keyParam);
    Statement s;
    const QByteArray utf8 = text.toUtf8();
    int rc = sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &s.stmt, nullptr);
    // Only a busy database throws; any other prepare failure, such as a statement that cannot be a
    // subquery, returns 0 for "cannot tell".
    if (isBusy(rc))
        fail(rc);
    // A different column count would make addStatementRow build a row with the wrong number of
    // cells.
    if (rc != SQLITE_OK || sqlite3_column_count(s.stmt) != int(columns_.size()))
        return 0;
    // The added key parameter answers with the key; every other name goes to the caller's lookup.
    bindParams(s.stmt, [&](const QString& name) {
        return name == keyParam ? QVariant(qlonglong(key)) : params(name);
    });
    rc = sqlite3_step(s.stmt);
    // -1: the statement would no longer return this row.
    if (rc == SQLITE_DONE)
        return -1;
    if (rc != SQLITE_ROW)
        fail(rc);
    writer.clear();
    writer.addStatementRow(s.stmt, int(columns_.size()));
    out = writer.take(arena);
    return 1;
}

} // namespace data::detail
