#include "data/dataset/SqlWriter.h"

#include "data/dataset/DataError.h"

#include <sqlite3.h>

#include <QStringList>

namespace data::detail {

namespace {

// Quotes an identifier for SQL text: "name" with inner quotes doubled.
QString quoted(const QString& identifier)
{
    QString s = identifier;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Owns a prepared statement for the length of one write or look-up.
struct Statement
{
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
    throw DataError(QStringLiteral("%1: %2").arg(owner_, sqliteError(db_, rc)));
}

void SqlWriter::run(const QString& text, const std::vector<QVariant>& values) const
{
    Statement s;
    const QByteArray utf8 = text.toUtf8();
    int rc = sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &s.stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    for (size_t i = 0; i < values.size(); ++i)
        bindVariant(s.stmt, int(i) + 1, values[i]);
    rc = sqlite3_step(s.stmt);
    if (rc != SQLITE_DONE)
        throw DataError(QStringLiteral("%1: %2").arg(owner_, sqliteWriteError(db_, rc)));
}

qint64 SqlWriter::insert(const Values& values)
{
    QStringList names, marks;
    std::vector<QVariant> bound;
    for (const auto& [column, value] : values) {
        names << quoted(columns_[size_t(column)].origin);
        marks << QStringLiteral("?%1").arg(bound.size() + 1);
        bound.push_back(value);
    }
    const QString text = names.isEmpty()
                             ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(table_))
                             : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(quoted(table_), names.join(QLatin1String(", ")),
                                        marks.join(QLatin1String(", ")));
    run(text, bound);
    return sqlite3_last_insert_rowid(db_);
}

bool SqlWriter::update(qint64 key, const Values& values)
{
    QStringList sets;
    std::vector<QVariant> bound;
    for (const auto& [column, value] : values) {
        sets << QStringLiteral("%1 = ?%2")
                    .arg(quoted(columns_[size_t(column)].origin))
                    .arg(bound.size() + 1);
        bound.push_back(value);
    }
    if (sets.isEmpty())
        return true;
    bound.push_back(qlonglong(key));
    const QString text = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?%4")
                             .arg(quoted(table_), sets.join(QLatin1String(", ")),
                                  quoted(columns_[size_t(keyColumn_)].origin))
                             .arg(bound.size());
    run(text, bound);
    return sqlite3_changes(db_) > 0;
}

void SqlWriter::remove(qint64 key)
{
    run(QStringLiteral("DELETE FROM %1 WHERE %2 = ?1")
            .arg(quoted(table_), quoted(columns_[size_t(keyColumn_)].origin)),
        {QVariant(qlonglong(key))});
}

bool SqlWriter::reread(qint64 key, RowWriter& writer, RowArena& arena, RowBuffer& out) const
{
    QStringList names;
    for (const ColumnInfo& c : columns_)
        names << quoted(c.origin);
    const QString text = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1")
                             .arg(names.join(QLatin1String(", ")), quoted(table_),
                                  quoted(columns_[size_t(keyColumn_)].origin));
    Statement s;
    const QByteArray utf8 = text.toUtf8();
    int rc = sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &s.stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    sqlite3_bind_int64(s.stmt, 1, key);
    rc = sqlite3_step(s.stmt);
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
    const QString text = QStringLiteral("SELECT * FROM (\n%1\n) WHERE %2 = :%3")
                             .arg(sql, quoted(columns_[size_t(keyColumn_)].name), keyParam);
    Statement s;
    const QByteArray utf8 = text.toUtf8();
    int rc = sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &s.stmt, nullptr);
    if (isBusy(rc))
        fail(rc);
    if (rc != SQLITE_OK || sqlite3_column_count(s.stmt) != int(columns_.size()))
        return 0;
    bindParams(s.stmt, [&](const QString& name) {
        return name == keyParam ? QVariant(qlonglong(key)) : params(name);
    });
    rc = sqlite3_step(s.stmt);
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
