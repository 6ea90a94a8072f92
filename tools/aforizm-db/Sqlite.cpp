/*
 * Wraps one SQLite connection and the statements prepared on it, turning every failing call into a
 * Failure that starts with the database path. `Database::prepare` hands out a `Statement` that
 * owns its `sqlite3_stmt` and finalizes it on destruction. Each `Statement` keeps a pointer to its
 * `Database` and reports errors through `fail`, so it relies on that `Database` still existing.
 * Bindings and results go through QString as UTF-8, and a null QString maps to SQL NULL in both
 * directions.
 */
#include "tools/aforizm-db/Sqlite.h"

#include "data/dataset/StatementLimits.h"
#include "data/dataset/UnicodeLike.h"

#include <sqlite3.h>

namespace dbtool {

Database::Database(const QString& path, Mode mode) : path_(path)
{
    // ReadOnly opens read-only and the other modes read-write; only CreateNew adds
    // SQLITE_OPEN_CREATE, so the other two fail on a missing file.
    int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (mode == Mode::CreateNew)
        flags |= SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_, flags, nullptr);
    // sqlite3_open_v2 can hand back a handle even when it fails, so the message comes from that
    // handle when there is one. Calling sqlite3_close on a null handle does nothing.
    if (rc != SQLITE_OK) {
        QString reason =
            db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db_);
        db_ = nullptr;
        throw Failure(QStringLiteral("%1: cannot open the database: %2").arg(path, reason));
    }
    sqlite3_extended_result_codes(db_, 1);
    // The same closed corners and the same text matching as the program.
    rc = data::HardenConnection(db_);
    if (rc == SQLITE_OK)
        rc = data::RegisterUnicodeText(db_);
    // A constructor that throws runs no destructor, so the handle must be closed here before
    // throwing.
    if (rc != SQLITE_OK) {
        const QString reason = QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db_);
        db_ = nullptr;
        throw Failure(QStringLiteral("%1: cannot set up the connection: %2").arg(path, reason));
    }
    // The program may be reading the same file; give its short locks time
    // to pass instead of failing at once.
    sqlite3_busy_timeout(db_, 5000);
}

Database::~Database()
{
    // sqlite3_close_v2 accepts a null handle. If statements are still unfinalized, it defers the
    // close until they are finalized.
    sqlite3_close_v2(db_);
}

void Database::fail(const QString& what) const
{
    throw Failure(
        QStringLiteral("%1: %2: %3").arg(path_, what, QString::fromUtf8(sqlite3_errmsg(db_))));
}

void Database::exec(const QString& sql)
{
    char* error = nullptr;
    // sqlite3_exec runs every statement in the text in turn. The message it allocates must be
    // released with sqlite3_free, which accepts null.
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        QString reason = QString::fromUtf8(error ? error : sqlite3_errmsg(db_));
        sqlite3_free(error);
        throw Failure(QStringLiteral("%1: %2").arg(path_, reason));
    }
}

Statement Database::prepare(const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    QByteArray text = sql.toUtf8();
    // The byte length is passed, so the text needs no terminating NUL. Only the first statement in
    // `sql` is compiled.
    if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK)
        fail(QStringLiteral("cannot prepare \"%1\"").arg(sql));
    return Statement(*this, stmt);
}

qint64 Database::lastInsertId() const
{
    return sqlite3_last_insert_rowid(db_);
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_)
{
    // The moved-from statement is left null, and sqlite3_finalize on null does nothing, so the
    // statement is finalized once.
    other.stmt_ = nullptr;
}

Statement::~Statement()
{
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, qint64 value)
{
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        db_->fail(QStringLiteral("cannot bind a parameter"));
    return *this;
}

Statement& Statement::bind(int index, const QString& text)
{
    // A null QString binds NULL, while an empty one binds the empty text ''.
    if (text.isNull()) {
        if (sqlite3_bind_null(stmt_, index) != SQLITE_OK)
            db_->fail(QStringLiteral("cannot bind a parameter"));
        return *this;
    }
    QByteArray utf8 = text.toUtf8();
    // `utf8` dies when this returns, so bindUtf8 passes SQLITE_TRANSIENT and SQLite copies the
    // bytes at once.
    return bindUtf8(index, utf8.constData(), int(utf8.size()));
}

Statement& Statement::bindUtf8(int index, const char* text, int bytes)
{
    if (sqlite3_bind_text(stmt_, index, text, bytes, SQLITE_TRANSIENT) != SQLITE_OK)
        db_->fail(QStringLiteral("cannot bind a parameter"));
    return *this;
}

bool Statement::step()
{
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // fail is [[noreturn]], so no value is returned after it.
    db_->fail(QStringLiteral("\"%1\" failed").arg(QString::fromUtf8(sqlite3_sql(stmt_))));
}

void Statement::run()
{
    // Suits statements that return no rows: stepping until SQLITE_DONE carries out the whole
    // statement.
    while (step()) {
    }
    reset();
}

void Statement::reset()
{
    sqlite3_reset(stmt_);
    // After this every parameter is NULL until it is bound again, so one run's values cannot carry
    // over into the next.
    sqlite3_clear_bindings(stmt_);
}

qint64 Statement::int64(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

QString Statement::text(int column) const
{
    // A NULL column gives a null pointer and so a null QString. The byte count is read after
    // sqlite3_column_text so that it measures the UTF-8 form just produced.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!data)
        return {};
    return QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column));
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

} // namespace dbtool
