/*
 * Reads rows straight from the SQLite file and compares them with what a dataset holds. runFresh
 * is the one reader: it prepares a statement on a connection shared across calls, binds integer
 * parameters by name, and gathers each row under its key column. rowOf and problems are built on
 * it, and paramsOf supplies a detail's parameter from its master. problems runs two reads: the
 * dataset's own statement, to learn which keys it should return, and the whole table, to compare
 * values column by column.
 */
#include "tests/data/ListCheck.h"

#include <sqlite3.h>

#include <QStringList>

#include <stdexcept>

namespace listcheck {

namespace {

// One read-only connection per file, kept open between checks: it holds no
// lock while no statement of it runs.
struct Db
{
    sqlite3* db = nullptr;
    explicit Db(const QString& path)
    {
        // Static, so a run of checks on one file reuses one handle; a new path closes the old
        // handle first, and sqlite3_close accepts a null one.
        static QString openPath;
        static sqlite3* open = nullptr;
        if (openPath != path) {
            sqlite3_close(open);
            open = nullptr;
            if (sqlite3_open_v2(path.toUtf8().constData(), &open, SQLITE_OPEN_READONLY, nullptr) !=
                SQLITE_OK)
                throw std::runtime_error("cannot open " + path.toStdString());
            // Set only after a successful open, so a failed open is retried on the next call with
            // the same path.
            openPath = path;
        }
        db = open;
    }
};

QVariant columnValue(sqlite3_stmt* s, int c)
{
    // NULL and any other storage class give an invalid QVariant, which normal treats like a null
    // dataset value.
    switch (sqlite3_column_type(s, c)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(s, c));
    case SQLITE_FLOAT:
        return sqlite3_column_double(s, c);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                                 sqlite3_column_bytes(s, c));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(s, c)),
                          sqlite3_column_bytes(s, c));
    default:
        return {};
    }
}

// Values as the dataset shows them, made comparable with the file's.
QVariant normal(const QVariant& v)
{
    if (v.isNull())
        return {};
    // Both sides become qint64, so an Int 5 from the dataset and a LongLong 5 from the file
    // compare equal.
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
        return qint64(v.toLongLong());
    return v;
}

} // namespace

FileRows runFresh(const QString& path, const QString& sql, const QVariantMap& params,
                  const QString& keyName)
{
    Db db(path);
    sqlite3_stmt* s = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db.db, text.constData(), -1, &s, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db.db));
    for (int i = 1; i <= sqlite3_bind_parameter_count(s); ++i) {
        // Drops the prefix character and lowercases, so ":NMB3" looks up "nmb3", the form paramsOf
        // writes; a missing entry binds NULL.
        const QString name = QString::fromUtf8(sqlite3_bind_parameter_name(s, i) + 1).toLower();
        const QVariant v = params.value(name);
        if (v.isNull())
            sqlite3_bind_null(s, i);
        else
            sqlite3_bind_int64(s, i, v.toLongLong());
    }
    int key = -1;
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
        // Matched without regard to case; with several matches the last column wins.
        if (QString::fromUtf8(sqlite3_column_name(s, c)).compare(keyName, Qt::CaseInsensitive) == 0)
            key = c;
    }
    FileRows out;
    while (sqlite3_step(s) == SQLITE_ROW) {
        QVariantList row;
        for (int c = 0; c < sqlite3_column_count(s); ++c)
            row << columnValue(s, c);
        const qint64 k = sqlite3_column_int64(s, key);
        out.keys << k;
        // A key returned twice is listed twice in keys, while values keeps the later row.
        out.values.insert(k, row);
    }
    sqlite3_finalize(s);
    return out;
}

QVariantList rowOf(const QString& path, const QString& table, const QString& keyName, qint64 key)
{
    const FileRows r = runFresh(
        path, QStringLiteral("SELECT * FROM %1 WHERE %2 = %3").arg(table, keyName).arg(key), {},
        keyName);
    // No matching row leaves an empty list, the default of QHash::value.
    return r.values.value(key);
}

QVariantMap paramsOf(data::QueryDataset* ds, const QString& param, const QString& masterKey)
{
    data::QueryDataset* m = ds->Master();
    // Without a master the parameter is null and is bound as NULL, so "= :param" matches no row.
    return {{param.toLower(), m ? m->FieldByName(masterKey).AsVariant() : QVariant()}};
}

QString problems(data::QueryDataset* ds, const QString& path, const QString& table,
                 const QVariantMap& params, const QSet<qint64>& ownRows)
{
    // The first AutoInc field is taken as the key.
    const QString keyName = [&] {
        for (int c = 0; c < ds->FieldCount(); ++c) {
            if (ds->FieldTypeAt(c) == data::FieldType::AutoInc)
                return ds->FieldNameAt(c);
        }
        return QString();
    }();
    if (keyName.isEmpty())
        return QStringLiteral("%1: no key column").arg(ds->Name());
    const FileRows fresh = runFresh(path, ds->SQL(), params, keyName);
    const QSet<qint64> returned(fresh.keys.begin(), fresh.keys.end());
    const int k = ds->FieldIndex(keyName);
    // The whole table, not the filtered statement, so a held row that no longer matches the filter
    // is still found and compared.
    const FileRows inFile =
        runFresh(path, QStringLiteral("SELECT * FROM %1").arg(table), {}, keyName);
    QSet<qint64> held;
    QStringList out;
    for (int r = 0; r < ds->RecordCount(); ++r) {
        const qint64 key = ds->Value(r, k).toLongLong();
        if (held.contains(key))
            out << QStringLiteral("key %1 held twice").arg(key);
        held.insert(key);
        const QVariantList file = inFile.values.value(key);
        if (file.isEmpty()) {
            out << QStringLiteral("key %1 is gone from the file").arg(key);
            continue;
        }
        for (int c = 0; c < ds->FieldCount(); ++c) {
            // Compared by position, which assumes the dataset's field order matches the table's
            // SELECT * column order.
            if (normal(ds->Value(r, c)) != normal(file.value(c)))
                out << QStringLiteral("key %1: %2 is '%3', the file has '%4'")
                           .arg(key)
                           .arg(ds->FieldNameAt(c), ds->Value(r, c).toString(),
                                file.value(c).toString());
        }
        if (!returned.contains(key) && !ownRows.contains(key))
            out << QStringLiteral("key %1 held but not returned by the statement").arg(key);
    }
    // Only after the dataset has fetched everything; otherwise rows it has not yet read would be
    // reported missing.
    if (!ds->CanFetchMore()) {
        for (qint64 key : fresh.keys) {
            if (!held.contains(key))
                out << QStringLiteral("key %1 missing").arg(key);
        }
    }
    if (out.isEmpty())
        return {};
    // At most eight problems are listed: with twelve found, the first eight are joined, while the
    // counts still show the full totals.
    return QStringLiteral("%1 (%2 rows held, %3 returned): %4")
        .arg(ds->Name())
        .arg(ds->RecordCount())
        .arg(fresh.keys.size())
        .arg(out.mid(0, 8).join(QStringLiteral("; ")));
}

} // namespace listcheck
