/*
 * Each helper opens its own SQLite connection through Db, runs raw SQL text or a prepared
 * statement, and converts the results into QVariants. Every failure goes through fail, which
 * throws std::runtime_error naming the path, the statement and SQLite's message. scalar, rows and
 * insert share one pattern: prepare, step, then let Finalizer release the statement, including
 * when an exception leaves early. The catalogue helpers are thin wrappers over insert, and
 * TempCollection builds its MAIN.DB through createDatabase.
 */
#include "tests/support/Fixture.h"

#include "tools/schema/CatalogueSchema.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace testsupport {
namespace {

// The statement is appended in brackets only when given, so open failures read "path: message" and
// statement failures "path: message [sql]".
[[noreturn]] void fail(const QString& path, const QString& sql, const QString& message)
{
    QString text = path + QStringLiteral(": ") + message;
    if (!sql.isEmpty())
        text += QStringLiteral(" [") + sql + QStringLiteral("]");
    throw std::runtime_error(text.toStdString());
}

// One connection for the length of one helper call.
class Db
{
public:
    Db(const QString& path, bool create) : path_(path)
    {
        // Without SQLITE_OPEN_CREATE, opening a missing file fails instead of silently making an
        // empty database, so a helper given a wrong path throws.
        int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
        int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            // sqlite3_open_v2 can hand back a handle even on failure, and its message is more
            // specific than the generic text for the code. The handle is closed here because a
            // throwing constructor never runs the destructor.
            QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_))
                                  : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_close(db_);
            fail(path, {}, message);
        }
    }
    ~Db() { sqlite3_close(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    void exec(const QString& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            // sqlite3_exec allocates the message, so it is copied into a QString first and freed
            // before fail throws.
            QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(db_));
            sqlite3_free(error);
            fail(path_, sql, message);
        }
    }

    sqlite3_stmt* prepare(const QString& sql)
    {
        sqlite3_stmt* stmt = nullptr;
        QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &stmt, nullptr) !=
            SQLITE_OK)
            error(sql);
        // Text holding only whitespace or comments prepares successfully yet yields a null
        // statement, which is rejected here.
        if (!stmt)
            fail(path_, sql, QStringLiteral("no statement"));
        return stmt;
    }

    [[noreturn]] void error(const QString& sql)
    {
        fail(path_, sql, QString::fromUtf8(sqlite3_errmsg(db_)));
    }

    sqlite3* handle() const { return db_; }

private:
    QString path_;
    sqlite3* db_ = nullptr;
};

// In each helper it is declared after the Db, so it is destroyed first and the statement is
// finalized before sqlite3_close runs.
struct Finalizer
{
    sqlite3_stmt* stmt;
    ~Finalizer() { sqlite3_finalize(stmt); }
};

QVariant columnValue(sqlite3_stmt* stmt, int column)
{
    // Dispatches on the stored type of this row's value, which SQLite keeps per value, so one
    // column can yield different QVariant types from row to row.
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qint64>(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT:
        // The byte count is passed so the whole stored text is kept, without relying on a
        // terminator.
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    case SQLITE_BLOB: {
        const char* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        return QByteArray(data, sqlite3_column_bytes(stmt, column));
    }
    default:
        return {};
    }
}

int bindValue(sqlite3_stmt* stmt, int index, const QVariant& value)
{
    // Both an invalid QVariant and a typed null bind SQL NULL.
    if (!value.isValid() || value.isNull())
        return sqlite3_bind_null(stmt, index);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        // Every integral type, Bool included, binds as INTEGER; true binds 1.
        return sqlite3_bind_int64(stmt, index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, value.toDouble());
    case QMetaType::QByteArray: {
        QByteArray bytes = value.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the local array is
        // destroyed when the function returns.
        return sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                   SQLITE_TRANSIENT);
    }
    default: {
        QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(stmt, index, text.constData(), sqlite3_uint64(text.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

} // namespace

QString schemaSql()
{
    return QString::fromUtf8(aforizm::catalogueSchemaSql());
}

// The schema is built inside one transaction; if a statement throws, closing the connection rolls
// it back, so no half-built schema is committed.
void createDatabase(const QString& path)
{
    if (QFileInfo::exists(path))
        fail(path, {}, QStringLiteral("file already exists"));
    Db db(path, true);
    db.exec(QStringLiteral("BEGIN"));
    db.exec(schemaSql());
    db.exec(QStringLiteral("COMMIT"));
}

void exec(const QString& path, const QString& sql)
{
    Db db(path, false);
    db.exec(sql);
}

QVariant scalar(const QString& path, const QString& sql)
{
    Db db(path, false);
    Finalizer f{db.prepare(sql)};
    // Only the first step runs, and any further rows are dropped at finalize. SQLITE_DONE on the
    // first step means no row, giving a null QVariant.
    int rc = sqlite3_step(f.stmt);
    if (rc == SQLITE_ROW)
        return columnValue(f.stmt, 0);
    if (rc != SQLITE_DONE)
        db.error(sql);
    return {};
}

QList<QVariantList> rows(const QString& path, const QString& sql)
{
    Db db(path, false);
    Finalizer f{db.prepare(sql)};
    QList<QVariantList> result;
    int rc;
    while ((rc = sqlite3_step(f.stmt)) == SQLITE_ROW) {
        QVariantList row;
        for (int i = 0; i < sqlite3_column_count(f.stmt); ++i)
            row.append(columnValue(f.stmt, i));
        result.append(row);
    }
    if (rc != SQLITE_DONE)
        db.error(sql);
    return result;
}

qint64 insert(const QString& path, const QString& sql, const QVariantList& params)
{
    Db db(path, false);
    Finalizer f{db.prepare(sql)};
    // The count is checked before binding; e.g. three values for "VALUES (?, ?)" fail with "3
    // parameters given, statement has 2".
    if (params.size() != sqlite3_bind_parameter_count(f.stmt))
        fail(path, sql,
             QStringLiteral("%1 parameters given, statement has %2")
                 .arg(params.size())
                 .arg(sqlite3_bind_parameter_count(f.stmt)));
    for (int i = 0; i < params.size(); ++i)
        if (bindValue(f.stmt, i + 1, params[i]) != SQLITE_OK)
            db.error(sql);
    int rc;
    // Steps until done, discarding any rows the statement returns, because only completion matters
    // here.
    while ((rc = sqlite3_step(f.stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        db.error(sql);
    // This is the connection's last inserted rowid; on this fresh connection it is 0 when the
    // statement inserted nothing.
    return sqlite3_last_insert_rowid(db.handle());
}

qint64 addSection(const QString& path, const QString& name)
{
    return insert(path, QStringLiteral("INSERT INTO TB0 (GROUP1) VALUES (?)"), {name});
}

qint64 addSubsection(const QString& path, const QVariant& section, const QString& name)
{
    return insert(path, QStringLiteral("INSERT INTO TB1 (NMB1, GROUP2) VALUES (?, ?)"),
                  {section, name});
}

qint64 addNode(const QString& path, const QVariant& subsection, const QString& name)
{
    return insert(path, QStringLiteral("INSERT INTO TB2 (NMB2, GROUP3) VALUES (?, ?)"),
                  {subsection, name});
}

qint64 addAforizm(const QString& path, const QVariant& node, const QVariant& author,
                  const QVariant& text, const QVariant& source)
{
    return insert(path,
                  QStringLiteral("INSERT INTO TB4 (NMB3, AUTHOR, AFORIZM, SOURCE) "
                                 "VALUES (?, ?, ?, ?)"),
                  {node, author, text, source});
}

QList<qint64> addTwoSections(const QString& path, const QVariant& text)
{
    QList<qint64> nodes;
    // Each section gets its own subsection and node, so the two returned keys differ and each node
    // holds exactly three rows.
    for (const QString& name : {QStringLiteral("А"), QStringLiteral("Б")}) {
        const qint64 section = addSection(path, name);
        const qint64 node =
            addNode(path, addSubsection(path, section, QStringLiteral("u")), QStringLiteral("n"));
        for (int i = 0; i < 3; ++i)
            addAforizm(path, node, name + QString::number(i), text);
        nodes << node;
    }
    return nodes;
}

void addManyAforizms(const QString& path, qint64 node, int count, int letters)
{
    // The recursive CTE yields i from 1 to count. hex(zeroblob(letters)) is 2×letters zeros, and
    // each '00' pair becomes 'ый'; e.g. letters 3 gives 'ыйыйый'. The numbers are spliced into the
    // text rather than bound.
    exec(path, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                              "FROM n WHERE i < %1) "
                              "INSERT INTO TB4 (NMB3, AUTHOR, AFORIZM) SELECT %2, "
                              "'Автор ' || i, replace(hex(zeroblob(%3)), '00', 'ый') "
                              "FROM n")
                   .arg(count)
                   .arg(node)
                   .arg(letters));
}

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, which never equals a real 32-byte digest.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

TempCollection::TempCollection()
{
    // QTemporaryDir creates the folder in its constructor; its validity is checked before
    // createDatabase writes into it.
    if (!dir_.isValid())
        throw std::runtime_error("cannot create a temporary folder: " +
                                 dir_.errorString().toStdString());
    createDatabase(path());
}

QString TempCollection::dir() const
{
    return dir_.path();
}

QString TempCollection::path() const
{
    return dir_.filePath(QStringLiteral("MAIN.DB"));
}

} // namespace testsupport
