// The pre-update hook is only declared with its switch on; Debian's
// libsqlite3 is built with it.
#ifndef SQLITE_ENABLE_PREUPDATE_HOOK
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#endif
#include <sqlite3.h>

#include "data/dataset/ChangeCapture.h"

#include <QHash>

#include <cstring>
#include <vector>

namespace data {

namespace {

// --- the changeset's encoding -------------------------------------------------
//
// A changeset is a list of tables, each a header ('T', the number of
// columns as a varint, one byte per column: its place in the PRIMARY KEY or
// 0, the name and a 0 byte) followed by its rows: the operation
// (SQLITE_INSERT, _UPDATE or _DELETE), the indirect flag, then the values.
// An insert holds the row's values after, a delete those before, an update
// two records: before (the key's columns and those changed) and after (the
// changed columns), every other column "undefined" (a 0 byte). A value is
// its type, then an integer or a double's bits as 8 bytes big-endian, a
// text or blob as a varint length and its bytes, nothing for NULL.

constexpr char kUndefined = 0;

void appendVarint(QByteArray& out, quint64 value)
{
    // SQLite's varint: 7 bits a byte, most significant first, the high bit
    // set on every byte but the last (lengths here stay far below the
    // 9-byte form).
    char groups[10];
    int n = 0;
    do {
        groups[n++] = char(value & 0x7f);
        value >>= 7;
    } while (value);
    while (n-- > 0)
        out.append(char(groups[n] | (n > 0 ? 0x80 : 0)));
}

void appendBigEndian(QByteArray& out, quint64 value)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
}

// Appends a value; false when SQLite could not give it (no memory).
bool appendValue(QByteArray& out, sqlite3_value* value)
{
    if (!value) {
        out.append(kUndefined);
        return true;
    }
    const int type = sqlite3_value_type(value);
    out.append(char(type));
    switch (type) {
    case SQLITE_INTEGER:
        appendBigEndian(out, quint64(sqlite3_value_int64(value)));
        return true;
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(value);
        quint64 bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        appendBigEndian(out, bits);
        return true;
    }
    case SQLITE_TEXT: {
        const auto* text = sqlite3_value_text(value);
        const int size = sqlite3_value_bytes(value);
        if (!text)
            return false;
        appendVarint(out, quint64(size));
        out.append(reinterpret_cast<const char*>(text), size);
        return true;
    }
    case SQLITE_BLOB: {
        const void* blob = sqlite3_value_blob(value);
        const int size = sqlite3_value_bytes(value);
        if (!blob && size > 0)
            return false;
        appendVarint(out, quint64(size));
        if (size > 0)
            out.append(static_cast<const char*>(blob), size);
        return true;
    }
    default: // SQLITE_NULL
        return true;
    }
}

quint64 readVarint(const char*& p)
{
    quint64 value = 0;
    for (int i = 0; i < 9; ++i) {
        const auto byte = static_cast<unsigned char>(*p++);
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            break;
    }
    return value;
}

quint64 readBigEndian(const char* p)
{
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}

// The size of the encoded value at p (written by appendValue).
qsizetype valueSize(const char* p)
{
    const char* q = p + 1;
    switch (*p) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return 9;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const quint64 size = readVarint(q);
        return qsizetype(q - p) + qsizetype(size);
    }
    default: // NULL, undefined
        return 1;
    }
}

// Binds the encoded value at p to parameter index of stmt.
int bindValue(sqlite3_stmt* stmt, int index, const char* p)
{
    const char* q = p + 1;
    switch (*p) {
    case SQLITE_INTEGER:
        return sqlite3_bind_int64(stmt, index, sqlite3_int64(readBigEndian(q)));
    case SQLITE_FLOAT: {
        const quint64 bits = readBigEndian(q);
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return sqlite3_bind_double(stmt, index, d);
    }
    case SQLITE_TEXT: {
        const quint64 size = readVarint(q);
        return sqlite3_bind_text(stmt, index, q, int(size), SQLITE_TRANSIENT);
    }
    case SQLITE_BLOB: {
        const quint64 size = readVarint(q);
        return sqlite3_bind_blob(stmt, index, q, int(size), SQLITE_TRANSIENT);
    }
    default:
        return sqlite3_bind_null(stmt, index);
    }
}

QByteArray quoted(const QByteArray& name)
{
    return '"' + QByteArray(name).replace('"', "\"\"") + '"';
}

// What the changeset needs to know of a table, and the statement that reads
// one of its rows by its key.
struct Shape
{
    QByteArray name; // as SQLite names it to the hook
    int columns = 0;
    QByteArray pk; // per column: its place in the PRIMARY KEY, 0 if none
    std::vector<int> keyColumns;
    std::vector<QByteArray> keyNames;
    sqlite3_stmt* select = nullptr;
    int reprepares = 0; // of select when the shape was last checked

    ~Shape() { sqlite3_finalize(select); }
};

// A row the step changed: its key (the key columns' values, encoded), and
// whether it existed before the step, with its values then.
struct Row
{
    QByteArray key;
    QByteArray before; // every column, encoded; empty if it did not exist
    bool existed = false;
    bool indirect = false; // changed only by triggers or foreign key actions
};

struct TableChanges
{
    Shape* shape = nullptr;
    std::vector<Row> rows;
    QHash<QByteArray, size_t> index; // key -> rows[]
};

} // namespace

struct ChangeCapture::Impl
{
    sqlite3* db = nullptr; // of the shapes and their statements
    std::vector<std::unique_ptr<Shape>> shapes;
    std::vector<TableChanges> changes; // tables in the order first changed
    bool recording = false;
    bool failed = false;

    static void onPreupdate(void* self, sqlite3* db, int op, const char* database,
                            const char* table, sqlite3_int64, sqlite3_int64)
    {
        static_cast<Impl*>(self)->record(db, op, database, table);
    }

    void forget()
    {
        shapes.clear();
        changes.clear();
        db = nullptr;
    }

    // Reads the table's columns and key; false on an error.
    bool load(Shape& shape)
    {
        shape.columns = 0;
        shape.pk.clear();
        shape.keyColumns.clear();
        shape.keyNames.clear();
        char* sql = sqlite3_mprintf("PRAGMA \"main\".table_info(\"%w\")", shape.name.constData());
        if (!sql)
            return false;
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        sqlite3_free(sql);
        while (rc == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            const int place = sqlite3_column_int(stmt, 5);
            if (place > 0) {
                shape.keyColumns.push_back(shape.columns);
                shape.keyNames.emplace_back(
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
            }
            shape.pk.append(char(place));
            ++shape.columns;
        }
        if (rc == SQLITE_OK)
            rc = sqlite3_finalize(stmt);
        else
            sqlite3_finalize(stmt);
        return rc == SQLITE_OK;
    }

    Shape* shapeOf(const char* table, int columns)
    {
        Shape* shape = nullptr;
        for (const auto& s : shapes) {
            if (std::strcmp(s->name.constData(), table) == 0) {
                shape = s.get();
                break;
            }
        }
        if (shape && shape->columns == columns)
            return shape;
        if (!shape) {
            shapes.push_back(std::make_unique<Shape>());
            shape = shapes.back().get();
            shape->name = QByteArray(table);
        }
        // New, or its columns changed since it was read.
        sqlite3_finalize(shape->select);
        shape->select = nullptr;
        if (!load(*shape) || shape->columns != columns)
            return nullptr;
        return shape;
    }

    TableChanges* changesOf(const char* table, int columns)
    {
        for (TableChanges& t : changes) {
            if (std::strcmp(t.shape->name.constData(), table) == 0) {
                if (t.shape->columns != columns)
                    failed = true; // the table's columns changed during the step
                return failed ? nullptr : &t;
            }
        }
        Shape* shape = shapeOf(table, columns);
        if (!shape) {
            failed = true;
            return nullptr;
        }
        // Tables without a PRIMARY KEY (sqlite_sequence, sqlite_stat1) are
        // not recorded: a row cannot be found again without one.
        if (shape->keyColumns.empty())
            return nullptr;
        changes.push_back(TableChanges{shape, {}, {}});
        return &changes.back();
    }

    // The encoded key of the row before (old) or after the change.
    bool keyOf(const Shape& shape, bool old, QByteArray& key)
    {
        for (const int c : shape.keyColumns) {
            sqlite3_value* value = nullptr;
            const int rc =
                old ? sqlite3_preupdate_old(db, c, &value) : sqlite3_preupdate_new(db, c, &value);
            if (rc != SQLITE_OK || !appendValue(key, value))
                return false;
        }
        return true;
    }

    void record(sqlite3* hookDb, int op, const char* database, const char* table)
    {
        if (!recording || failed || hookDb != db || std::strcmp(database, "main") != 0)
            return;
        TableChanges* t = changesOf(table, sqlite3_preupdate_count(db));
        if (!t)
            return;
        const bool indirect = sqlite3_preupdate_depth(db) > 0;
        // An update of the key is the old row gone and a new one: each is
        // recorded the first time the step touches it, the old row with
        // its values.
        if (op != SQLITE_INSERT && !note(*t, true, indirect))
            failed = true;
        if (op != SQLITE_DELETE && !note(*t, false, indirect))
            failed = true;
    }

    bool note(TableChanges& t, bool old, bool indirect)
    {
        QByteArray key;
        if (!keyOf(*t.shape, old, key))
            return false;
        const auto found = t.index.constFind(key);
        if (found != t.index.constEnd()) {
            Row& row = t.rows[*found];
            row.indirect = row.indirect && indirect;
            return true;
        }
        Row row{key, {}, old, indirect};
        if (old) {
            row.before.reserve(64);
            for (int c = 0; c < t.shape->columns; ++c) {
                sqlite3_value* value = nullptr;
                if (sqlite3_preupdate_old(db, c, &value) != SQLITE_OK ||
                    !appendValue(row.before, value))
                    return false;
            }
        }
        t.index.insert(row.key, t.rows.size());
        t.rows.push_back(std::move(row));
        return true;
    }

    // Appends what the row's change is now, read from the file; false on an
    // error.
    bool appendRow(QByteArray& out, Shape& shape, const Row& row)
    {
        if (!shape.select && (!stillSame(shape) || !prepare(shape)))
            return false;
        sqlite3_stmt* select = shape.select;
        const char* p = row.key.constData();
        for (int i = 0; i < int(shape.keyColumns.size()); ++i) {
            if (bindValue(select, i + 1, p) != SQLITE_OK) {
                sqlite3_reset(select);
                return false;
            }
            p += valueSize(p);
        }
        const int rc = sqlite3_step(select);
        bool ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
        // SQLite prepared the statement again: the schema changed since the
        // shape was read, maybe the table's key with the same number of
        // columns.
        const int reprepares = sqlite3_stmt_status(select, SQLITE_STMTSTATUS_REPREPARE, 0);
        bool reshaped = false;
        if (ok && reprepares != shape.reprepares) {
            reshaped = !stillSame(shape);
            ok = !reshaped;
            shape.reprepares = reprepares;
        }
        if (rc == SQLITE_ROW && sqlite3_column_count(select) != shape.columns)
            ok = false;
        if (ok && rc == SQLITE_ROW && !row.existed) {
            out.append(char(SQLITE_INSERT));
            out.append(char(row.indirect));
            for (int c = 0; ok && c < shape.columns; ++c)
                ok = appendValue(out, sqlite3_column_value(select, c));
        } else if (ok && rc == SQLITE_ROW) {
            ok = appendUpdate(out, shape, row, select);
        } else if (ok && row.existed) {
            out.append(char(SQLITE_DELETE));
            out.append(char(row.indirect));
            out.append(row.before);
        }
        sqlite3_reset(select);
        sqlite3_clear_bindings(select);
        if (reshaped) {
            sqlite3_finalize(select);
            shape.select = nullptr;
        }
        return ok;
    }

    // Whether the table still has the shape its rows were recorded with. If
    // not, the shape is read anew for the next steps (its statement is then
    // prepared again), and the rows recorded with the old one (their keys)
    // cannot be read back.
    bool stillSame(Shape& shape)
    {
        Shape now;
        now.name = shape.name;
        if (!load(now))
            return false;
        if (now.columns == shape.columns && now.pk == shape.pk)
            return true;
        shape.columns = now.columns;
        shape.pk = now.pk;
        shape.keyColumns = now.keyColumns;
        shape.keyNames = now.keyNames;
        return false;
    }

    bool prepare(Shape& shape)
    {
        QByteArray sql = "SELECT * FROM \"main\"." + quoted(shape.name) + " WHERE ";
        for (size_t i = 0; i < shape.keyNames.size(); ++i) {
            if (i > 0)
                sql += " AND ";
            sql += quoted(shape.keyNames[i]) + " IS ?" + QByteArray::number(qsizetype(i + 1));
        }
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &shape.select, nullptr) !=
            SQLITE_OK)
            return false;
        shape.reprepares = 0;
        return true;
    }

    // An update: the columns whose value differs from the one before; none
    // is no change at all.
    bool appendUpdate(QByteArray& out, const Shape& shape, const Row& row, sqlite3_stmt* select)
    {
        QByteArray before;
        QByteArray after;
        QByteArray now;
        bool changed = false;
        const char* p = row.before.constData();
        for (int c = 0; c < shape.columns; ++c) {
            const qsizetype size = valueSize(p);
            now.clear();
            if (!appendValue(now, sqlite3_column_value(select, c)))
                return false;
            const bool differs = now.size() != size || std::memcmp(now.constData(), p, size) != 0;
            if (differs || shape.pk[c])
                before.append(p, size);
            else
                before.append(kUndefined);
            if (differs)
                after.append(now);
            else
                after.append(kUndefined);
            changed = changed || differs;
            p += size;
        }
        if (changed) {
            out.append(char(SQLITE_UPDATE));
            out.append(char(row.indirect));
            out.append(before);
            out.append(after);
        }
        return true;
    }
};

ChangeCapture::ChangeCapture() : d(std::make_unique<Impl>()) {}

ChangeCapture::~ChangeCapture()
{
    Release();
}

void ChangeCapture::Begin(sqlite3* db)
{
    if (d->recording)
        End(nullptr);
    if (db != d->db) {
        d->forget();
        d->db = db;
    }
    d->changes.clear();
    d->failed = false;
    d->recording = true;
    sqlite3_preupdate_hook(db, &Impl::onPreupdate, d.get());
}

bool ChangeCapture::Recording() const
{
    return d->recording;
}

bool ChangeCapture::End(QByteArray* changeset)
{
    if (!d->recording)
        return false;
    d->recording = false;
    sqlite3_preupdate_hook(d->db, nullptr, nullptr);
    std::vector<TableChanges> changes;
    changes.swap(d->changes);
    if (d->failed || !changeset)
        return false;
    changeset->clear();

    qsizetype rows = 0;
    for (const TableChanges& t : changes)
        rows += qsizetype(t.rows.size());
    if (rows == 0)
        return true;
    // Rows of one step are read in one transaction, as they are at one time.
    const bool ownTransaction = rows > 1 && sqlite3_get_autocommit(d->db);
    if (ownTransaction && sqlite3_exec(d->db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    bool ok = true;
    for (TableChanges& t : changes) {
        const qsizetype header = changeset->size();
        changeset->append('T');
        appendVarint(*changeset, quint64(t.shape->columns));
        changeset->append(t.shape->pk);
        changeset->append(t.shape->name);
        changeset->append('\0');
        const qsizetype empty = changeset->size();
        for (const Row& row : t.rows) {
            if (!d->appendRow(*changeset, *t.shape, row)) {
                ok = false;
                break;
            }
        }
        if (!ok)
            break;
        if (changeset->size() == empty)
            changeset->truncate(header); // no row of it changed in the end
    }
    if (ownTransaction)
        sqlite3_exec(d->db, "COMMIT", nullptr, nullptr, nullptr);
    if (!ok)
        changeset->clear();
    // Kept in the history, which counts its size: no spare room from growing.
    changeset->squeeze();
    return ok;
}

void ChangeCapture::Release()
{
    if (d->recording)
        End(nullptr);
    d->forget();
}

} // namespace data
