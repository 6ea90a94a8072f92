#include "data/fData/fData.h"

#include "data/dataset/Cursor.h"

#include <sqlite3.h>

#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

data::TDataModule1* DataModule1 = nullptr;

namespace data {

namespace {

// A name in a step's or a question's text: in guillemets, on one line, at
// most 40 characters; nothing for an empty one.
QString quotedName(const QString& name)
{
    constexpr int kMaxShown = 40;
    // Only the beginning of a long text is shown, and looked at.
    QString text = name.left(kMaxShown * 25).simplified();
    if (text.isEmpty())
        return QString();
    if (text.size() > kMaxShown)
        text = text.left(kMaxShown).trimmed() + QChar(0x2026);
    return QStringLiteral(" «") + text + QStringLiteral("»");
}

// The tables of the catalogue from the top down, with their key, the column
// that names a row, the link to the level above, and how a step names a row
// ("удаление раздела").
struct TableInfo
{
    const char* table;
    const char* key;
    const char* name;
    const char* link;
    const char* genitive;
};
constexpr TableInfo kTables[] = {
    {"TB0", "NMB1", "GROUP1", nullptr, "раздела"},
    {"TB1", "NMB2", "GROUP2", "NMB1", "подраздела 1"},
    {"TB2", "NMB3", "GROUP3", "NMB2", "подраздела 2"},
    {"TB4", "NMB4", "AFORIZM", "NMB3", "афоризма"},
};

int tableLevel(const QString& table)
{
    for (int i = 0; i < int(std::size(kTables)); ++i) {
        if (table.compare(QLatin1String(kTables[i].table), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// One statement of the data module's own, its parameters bound by number.
class Statement
{
public:
    Statement(sqlite3* db, const char* sql) : db_(db)
    {
        const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
        if (rc != SQLITE_OK)
            throw DataError(detail::sqliteError(db, rc));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, qint64 value)
    {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    // The first column of the first row; nothing when there is no row.
    std::optional<QVariant> value()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE)
            return std::nullopt;
        if (rc != SQLITE_ROW)
            throw DataError(detail::sqliteError(db_, rc));
        switch (sqlite3_column_type(stmt_, 0)) {
        case SQLITE_NULL:
            return QVariant();
        case SQLITE_INTEGER:
            return QVariant(qlonglong(sqlite3_column_int64(stmt_, 0)));
        default:
            return QVariant(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, 0)),
                                  sqlite3_column_bytes(stmt_, 0)));
        }
    }
    void run()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_DONE)
            throw DataError(detail::sqliteWriteError(db_, rc));
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A column of the row `key` of the catalogue table at `level`, as stored now.
std::optional<QVariant> storedColumn(sqlite3* db, int level, const char* column, qint64 key)
{
    const QByteArray sql = QByteArray("SELECT ") + column + " FROM " + kTables[level].table +
                           " WHERE " + kTables[level].key + " = ?1";
    return Statement(db, sql.constData()).bind(1, key).value();
}

} // namespace

QString DescribeChange(sqlite3* db, const QList<ChangeHistory::RowChange>& rows)
{
    // The row highest in the catalogue names the step: a node deleted with
    // its subtree is "удаление раздела".
    const ChangeHistory::RowChange* top = nullptr;
    int topLevel = int(std::size(kTables));
    for (const ChangeHistory::RowChange& row : rows) {
        const int level = tableLevel(row.table);
        if (level >= 0 && level < topLevel) {
            top = &row;
            topLevel = level;
        }
    }
    if (!top)
        return QStringLiteral("изменение");
    const TableInfo& info = kTables[topLevel];
    const QString genitive = QString::fromUtf8(info.genitive);

    // The name and link columns by position: the changeset holds a row's
    // columns in the table's order. Looked up once per table and connection
    // handle, since every post is named here; a wrong guess after a reopen
    // could only misname a step.
    struct Columns
    {
        sqlite3* db = nullptr;
        int name = -1, link = -1;
    };
    static Columns known[std::size(kTables)];
    Columns& columns = known[topLevel];
    if (columns.db != db) {
        columns = Columns{db, -1, -1};
        sqlite3_stmt* stmt = nullptr;
        const QByteArray sql = QByteArray("SELECT * FROM ") + info.table + " LIMIT 0";
        if (db && sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK) {
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                if (qstricmp(sqlite3_column_name(stmt, i), info.name) == 0)
                    columns.name = i;
                if (info.link && qstricmp(sqlite3_column_name(stmt, i), info.link) == 0)
                    columns.link = i;
            }
        }
        sqlite3_finalize(stmt);
    }
    const int nameColumn = columns.name;
    const int linkColumn = columns.link;
    const auto at = [](const QList<QVariant>& values, int index) {
        return index >= 0 && index < values.size() ? values[index] : QVariant();
    };
    const auto changed = [top](int index) {
        return index >= 0 && index < top->changed.size() && top->changed[index];
    };

    switch (top->kind) {
    case ChangeHistory::RowChange::Insert:
        return QStringLiteral("добавление ") + genitive;
    case ChangeHistory::RowChange::Delete:
        return QStringLiteral("удаление ") + genitive +
               quotedName(at(top->before, nameColumn).toString());
    case ChangeHistory::RowChange::Update:
        break;
    }
    QString name;
    if (changed(nameColumn)) {
        name = at(top->after, nameColumn).toString();
    } else if (db) {
        try {
            name = storedColumn(db, topLevel, info.name, top->key).value_or(QVariant()).toString();
        } catch (const DataError&) {
            // Only the name of the step lacks it.
        }
    }
    if (changed(linkColumn))
        return QStringLiteral("перемещение ") + genitive + quotedName(name);
    int changedColumns = 0;
    for (const bool c : top->changed)
        changedColumns += c ? 1 : 0;
    if (topLevel < 3 && changed(nameColumn) && changedColumns == 1)
        return QStringLiteral("переименование ") + genitive + quotedName(name);
    return QStringLiteral("правка ") + genitive + quotedName(name);
}

TDataModule1::TDataModule1(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DataModule1"));

    FDConnection1 = new Connection(QStringLiteral("FCONNECT"), this);
    FDConnection1->setObjectName(QStringLiteral("FDConnection1"));
    FDConnection1->SetDriverName(QStringLiteral("SQLite"));

    FDQuery1 = new QueryDataset(QStringLiteral("FDQuery1"), FDConnection1, this);
    FDQuery2 = new QueryDataset(QStringLiteral("FDQuery2"), FDConnection1, this);
    FDQuery3 = new QueryDataset(QStringLiteral("FDQuery3"), FDConnection1, this);
    FDQuery4 = new QueryDataset(QStringLiteral("FDQuery4"), FDConnection1, this);
    FDQuery5 = new QueryDataset(QStringLiteral("FDQuery5"), FDConnection1, this);
    FDQuery6 = new QueryDataset(QStringLiteral("FDQuery6"), FDConnection1, this);

    FDQuery1->SetSQL(QStringLiteral("SELECT * FROM TB0 ORDER BY GROUP1 ASC"));
    FDQuery1->SetClientOrder({QStringLiteral("GROUP1")});

    FDQuery2->SetSQL(QStringLiteral("SELECT * FROM TB1 where TB1.nmb1 = :nmb1 ORDER BY group2"));
    FDQuery2->SetMaster(FDQuery1, QStringLiteral("NMB1"), QStringLiteral("NMB1"),
                        QStringLiteral("NMB1"));
    FDQuery2->SetClientOrder({QStringLiteral("GROUP2"), QStringLiteral("NMB1")});

    FDQuery3->SetSQL(QStringLiteral("SELECT * FROM TB2 where TB2.nmb2 = :nmb2 ORDER BY group3"));
    FDQuery3->SetMaster(FDQuery2, QStringLiteral("NMB2"), QStringLiteral("NMB2"),
                        QStringLiteral("NMB2"));
    FDQuery3->SetClientOrder({QStringLiteral("GROUP3"), QStringLiteral("NMB2")});

    FDQuery4->SetSQL(
        QStringLiteral("SELECT * FROM TB4 WHERE TB4.NMB3 = :NMB3  order by AUTHOR asc\n"));
    FDQuery4->SetMaster(FDQuery3, QStringLiteral("NMB3"), QStringLiteral("NMB3"),
                        QStringLiteral("NMB3"));
    FDQuery4->SetClientOrder({QStringLiteral("NMB3")});

    FDQuery5->SetSQL(QStringLiteral("SELECT * FROM TB4 "));

    // The catalogue's tables as the user knows them, and the node each row is
    // filed under: a row is never stored under a node that does not exist.
    const QList<TableRole> roles = {
        {QStringLiteral("TB0"), QStringLiteral("раздел"), {}, {}, {}, {}},
        {QStringLiteral("TB1"), QStringLiteral("подраздел 1"), QStringLiteral("NMB1"),
         QStringLiteral("TB0"), QStringLiteral("NMB1"), QStringLiteral("раздела")},
        {QStringLiteral("TB2"), QStringLiteral("подраздел 2"), QStringLiteral("NMB2"),
         QStringLiteral("TB1"), QStringLiteral("NMB2"), QStringLiteral("подраздела 1")},
        {QStringLiteral("TB4"), QStringLiteral("афоризм"), QStringLiteral("NMB3"),
         QStringLiteral("TB2"), QStringLiteral("NMB3"), QStringLiteral("подраздела 2")},
    };
    for (QueryDataset* ds : {FDQuery1, FDQuery2, FDQuery3, FDQuery4, FDQuery5, FDQuery6})
        ds->SetTableRoles(roles);

    DataSource1 = new DataSource(QStringLiteral("DataSource1"), FDQuery1, this);
    DataSource2 = new DataSource(QStringLiteral("DataSource2"), FDQuery2, this);
    DataSource3 = new DataSource(QStringLiteral("DataSource3"), FDQuery3, this);
    DataSource4 = new DataSource(QStringLiteral("DataSource4"), FDQuery4, this);
    DataSource5 = new DataSource(QStringLiteral("DataSource5"), FDQuery5, this);
    DataSource6 = new DataSource(QStringLiteral("DataSource6"), FDQuery6, this);

    ImageList1 = new ImageList(this);
    ImageList1->setObjectName(QStringLiteral("ImageList1"));

    FDConnection1->History()->SetNamer(&DescribeChange);

    DataModule1 = this;
}

TDataModule1::~TDataModule1()
{
    // Datasets first, then the connection; a pending change is lost.
    FDConnection1->Close();
    if (DataModule1 == this)
        DataModule1 = nullptr;
}

void DuplicateAforizm()
{
    if (!DataModule1)
        throw DataError(QStringLiteral("DuplicateAforizm: the data module does not exist"));
    QueryDataset* ds = DataModule1->FDQuery4;
    // One step: a change still pending on the original is stored with the
    // copy, as the insert below stores it.
    const QString text = ds->Active() && ds->RecNo() >= 0
                             ? ds->FieldByName(QStringLiteral("AFORIZM")).AsString()
                             : QString();
    ChangeHistory::Step step(DataModule1->FDConnection1,
                             QStringLiteral("копирование афоризма") + quotedName(text));

    // Every column by name but the key, which the database assigns, and the
    // node link, which the new row takes from the current node.
    const int n = ds->FieldCount();
    std::vector<std::pair<QString, QVariant>> values;
    for (int i = 0; i < n; ++i) {
        const QString name = ds->FieldNameAt(i);
        if (ds->FieldTypeAt(i) == FieldType::AutoInc ||
            name.compare(QLatin1String("NMB3"), Qt::CaseInsensitive) == 0)
            continue;
        values.emplace_back(name, ds->Fields(i).AsVariant());
    }

    ds->Insert();
    ds->Edit();
    for (const auto& [name, value] : values) {
        const int i = ds->FieldIndex(name);
        if (i >= 0)
            ds->Fields(i).SetAsVariant(value);
    }
    ds->Post();
}

// --- the history of changes ---------------------------------------------------

namespace {

// The keys of the current rows of the four lists, top down; null where a list
// is closed, empty or on a row not stored yet.
using Place = std::array<QVariant, 4>;

Place currentPlace()
{
    const TDataModule1* dm = DataModule1;
    QueryDataset* lists[] = {dm->FDQuery1, dm->FDQuery2, dm->FDQuery3, dm->FDQuery4};
    Place place;
    for (int i = 0; i < 4; ++i) {
        QueryDataset* list = lists[i];
        const QString key = QString::fromLatin1(kTables[i].key);
        if (list->Active() && list->RecNo() >= 0 && list->FieldIndex(key) >= 0)
            place[size_t(i)] = list->FieldByName(key).AsVariant();
    }
    return place;
}

// The place of a stored row in the catalogue: its own key at its level and
// its nodes' keys above; nothing when the row is not stored.
std::optional<Place> placeOf(sqlite3* db, int level, qint64 key)
{
    Place place;
    QVariant current = qlonglong(key);
    for (int i = level; i >= 0; --i) {
        place[size_t(i)] = current;
        if (i == 0)
            break;
        const std::optional<QVariant> link =
            storedColumn(db, i, kTables[i].link, current.toLongLong());
        if (!link)
            return i == level ? std::nullopt : std::optional<Place>(place);
        if (link->isNull())
            return place;
        current = *link;
    }
    return place;
}

// Every open list reads its rows again; the lists then go to `place` level by
// level, as far as its rows are found.
void showPlace(const Place& place)
{
    const TDataModule1* dm = DataModule1;
    QueryDataset* lists[] = {dm->FDQuery1, dm->FDQuery2, dm->FDQuery3, dm->FDQuery4};
    if (dm->FDQuery1->Active())
        dm->FDQuery1->Refresh(); // the lists below follow their masters
    for (int i = 0; i < 4; ++i) {
        QueryDataset* list = lists[i];
        if (!list->Active() || place[size_t(i)].isNull())
            continue;
        if (!list->Locate(QString::fromLatin1(kTables[i].key), place[size_t(i)].toLongLong()))
            break;
    }
    QueryDataset* hits = dm->FDQuery5;
    if (hits->Active()) {
        hits->Refresh();
        if (!place[3].isNull() && hits->FieldIndex(QStringLiteral("NMB4")) >= 0)
            hits->Locate(QStringLiteral("NMB4"), place[3].toLongLong());
    }
}

void applyHistory(bool undo)
{
    if (!DataModule1)
        throw DataError(QStringLiteral("The data module does not exist"));
    TDataModule1* dm = DataModule1;
    // A change being typed is stored (or dropped) as before any other move;
    // the step taken back may then be that very change.
    dm->PostPendingChanges();
    ChangeHistory* history = dm->FDConnection1->History();
    if (!(undo ? history->CanUndo() : history->CanRedo()))
        return;
    const Place before = currentPlace();
    const QList<ChangedRow> rows = undo ? history->Undo() : history->Redo();

    // The row that names the step, where it still exists, becomes current.
    std::optional<Place> target;
    int targetLevel = int(std::size(kTables));
    for (const ChangedRow& row : rows) {
        const int level = tableLevel(row.table);
        if (row.exists && level >= 0 && level < targetLevel) {
            try {
                if (std::optional<Place> place =
                        placeOf(dm->FDConnection1->Handle(), level, row.key)) {
                    target = place;
                    targetLevel = level;
                }
            } catch (const DataError&) {
                // The lists then stay where they were.
            }
        }
    }
    showPlace(target.value_or(before));
}

} // namespace

void UndoLastChange()
{
    applyHistory(true);
}

void RedoLastChange()
{
    applyHistory(false);
}

// --- deleting a node with what it holds ----------------------------------------

QueryDataset* NodeList(int level)
{
    if (!DataModule1)
        return nullptr;
    switch (level) {
    case 1:
        return DataModule1->FDQuery1;
    case 2:
        return DataModule1->FDQuery2;
    case 3:
        return DataModule1->FDQuery3;
    default:
        return nullptr;
    }
}

namespace {

// The statements by level of the node: the keys of its level-3 nodes, of
// every node below it, and the deletes of those rows, children first.
struct SubtreeSql
{
    const char* aforizms;
    const char* subsections;
    std::vector<const char*> deletes;
};

const SubtreeSql& subtreeSql(int level)
{
    static const SubtreeSql sql[] = {
        {"SELECT count(*) FROM TB4 WHERE NMB3 IN (SELECT NMB3 FROM TB2 WHERE NMB2 IN "
         "(SELECT NMB2 FROM TB1 WHERE NMB1 = ?1))",
         "SELECT (SELECT count(*) FROM TB1 WHERE NMB1 = ?1) + (SELECT count(*) FROM TB2 WHERE "
         "NMB2 IN (SELECT NMB2 FROM TB1 WHERE NMB1 = ?1))",
         {"DELETE FROM TB4 WHERE NMB3 IN (SELECT NMB3 FROM TB2 WHERE NMB2 IN "
          "(SELECT NMB2 FROM TB1 WHERE NMB1 = ?1))",
          "DELETE FROM TB2 WHERE NMB2 IN (SELECT NMB2 FROM TB1 WHERE NMB1 = ?1)",
          "DELETE FROM TB1 WHERE NMB1 = ?1"}},
        {"SELECT count(*) FROM TB4 WHERE NMB3 IN (SELECT NMB3 FROM TB2 WHERE NMB2 = ?1)",
         "SELECT count(*) FROM TB2 WHERE NMB2 = ?1",
         {"DELETE FROM TB4 WHERE NMB3 IN (SELECT NMB3 FROM TB2 WHERE NMB2 = ?1)",
          "DELETE FROM TB2 WHERE NMB2 = ?1"}},
        {"SELECT count(*) FROM TB4 WHERE NMB3 = ?1",
         "SELECT 0",
         {"DELETE FROM TB4 WHERE NMB3 = ?1"}},
    };
    return sql[level - 1];
}

// The key of the current node of a node list; fails without a stored one.
qint64 currentNodeKey(int level)
{
    QueryDataset* list = NodeList(level);
    if (!list)
        throw DataError(QStringLiteral("No node list at level %1").arg(level));
    const QString key = QString::fromLatin1(kTables[level - 1].key);
    if (!list->Active() || list->RecNo() < 0 || list->FieldByName(key).IsNull())
        throw DataError(QString::fromLatin1(kEmptyDataset));
    return list->FieldByName(key).AsVariant().toLongLong();
}

// "с 1 подразделом", "с 5 подразделами": after «с» the noun is in the
// instrumental, singular after a number ending in 1 (but not 11).
QString withCount(qint64 n, const char* singular, const char* plural)
{
    const bool one = n % 10 == 1 && n % 100 != 11;
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(one ? singular : plural));
}

} // namespace

NodeContents CurrentNodeContents(int level)
{
    const qint64 key = currentNodeKey(level);
    sqlite3* db = DataModule1->FDConnection1->Handle();
    Connection::Operation operation(DataModule1->FDConnection1);
    const SubtreeSql& sql = subtreeSql(level);
    NodeContents contents;
    contents.aforizms = Statement(db, sql.aforizms).bind(1, key).value().value_or(0).toLongLong();
    contents.subsections =
        Statement(db, sql.subsections).bind(1, key).value().value_or(0).toLongLong();
    return contents;
}

QString DeleteNodeQuestion(int level, const QString& name, const NodeContents& contents)
{
    static const char* const nodes[] = {"раздел", "подраздел 1", "подраздел 2"};
    QStringList parts;
    if (contents.subsections > 0)
        parts << withCount(contents.subsections, "подразделом", "подразделами");
    if (contents.aforizms > 0)
        parts << withCount(contents.aforizms, "афоризмом", "афоризмами");
    QString text = QStringLiteral("Удалить ") + QString::fromUtf8(nodes[qBound(1, level, 3) - 1]) +
                   quotedName(name);
    if (!parts.isEmpty())
        text += QStringLiteral(" с ") + parts.join(QStringLiteral(" и "));
    return text + QLatin1Char('?');
}

void DeleteNodeWithContents(int level)
{
    const qint64 key = currentNodeKey(level);
    const TDataModule1* dm = DataModule1;
    QueryDataset* list = NodeList(level);
    // Changes typed below are stored first (they are deleted with the rest
    // then, and come back with it).
    for (QueryDataset* dataset : {dm->FDQuery4, dm->FDQuery3, dm->FDQuery2, dm->FDQuery1}) {
        if (dataset->HasPendingChange())
            dataset->EndPendingChange();
        if (dataset == list)
            break;
    }
    Connection* connection = dm->FDConnection1;
    sqlite3* db = connection->Handle();
    ChangeHistory::Step step(connection);
    if (const int refused = connection->WriteCheck(); refused != SQLITE_OK)
        throw DataError(detail::sqliteWriteError(db, refused));
    connection->ReleaseCursors();
    Connection::Operation operation(connection);
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw DataError(detail::sqliteWriteError(db, rc));
    try {
        for (const char* sql : subtreeSql(level).deletes)
            Statement(db, sql).bind(1, key).run();
        // The node itself through its list, which lets the other lists follow.
        list->Delete();
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw DataError(detail::sqliteWriteError(db, rc));
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        // The lists may already show the node gone: they read the file again.
        try {
            if (dm->FDQuery1->Active())
                dm->FDQuery1->Refresh();
        } catch (const DataError&) {
            // The lists catch up at their next operation.
        }
        throw;
    }
    if (dm->FDQuery5->Active())
        dm->FDQuery5->Refresh(); // hits under the node are gone
}

std::array<QueryDataset*, 5> TDataModule1::EditableDetailsFirst() const
{
    return {FDQuery4, FDQuery3, FDQuery2, FDQuery1, FDQuery5};
}

void TDataModule1::PostPendingChanges()
{
    for (QueryDataset* dataset : EditableDetailsFirst()) {
        if (dataset->HasPendingChange())
            dataset->EndPendingChange();
    }
}

qint64 TDataModule1::CountAforizms()
{
    QueryDataset* q = FDQuery5;
    if (q->HasPendingChange())
        q->EndPendingChange();
    q->Close();
    q->SetSQL(QStringLiteral("SELECT COUNT(*) FROM TB4"));
    q->Open();
    q->First();
    return q->Fields(0).AsVariant().toLongLong();
}

namespace {

// Why `key` of `table` is no key to write by, in words that end the
// sentence "в таблице TB4 ключ NMB4 должен быть INTEGER PRIMARY KEY
// (псевдоним rowid), ..."; empty when it is the table's row id. A lock met
// on the way throws.
QString keyFault(sqlite3* db, const char* table, const char* key)
{
    const auto busy = [db](int rc) {
        if (detail::isBusy(rc))
            throw DataError(detail::sqliteError(db, rc));
    };
    const char* declared = nullptr;
    int primaryKey = 0;
    int rc = sqlite3_table_column_metadata(db, "main", table, key, &declared, nullptr, nullptr,
                                           &primaryKey, nullptr);
    busy(rc);
    if (rc != SQLITE_OK)
        return QStringLiteral("а такого столбца в таблице нет");

    // A table without row ids has no row id column at all.
    bool alias = false;
    rc = detail::RowIdAlias(db, "main", table, key, &alias);
    busy(rc);
    if (alias)
        return QString();
    if (rc != SQLITE_OK)
        return QStringLiteral("а таблица объявлена WITHOUT ROWID");
    if (!primaryKey)
        return QStringLiteral("а он не первичный ключ таблицы");
    if (!declared || sqlite3_stricmp(declared, "INTEGER") != 0)
        return QStringLiteral("а его тип «%1»").arg(QString::fromUtf8(declared ? declared : ""));
    // A single INTEGER PRIMARY KEY that is not the row id: declared DESC, or
    // one column of a key of several.
    return QStringLiteral("а он объявлен иначе (PRIMARY KEY DESC или часть составного ключа)");
}

} // namespace

QString TDataModule1::UnsuitableSchema()
{
    sqlite3* db = FDConnection1->Handle();
    if (!db)
        return QString();
    for (const TableInfo& t : kTables) {
        // A missing table is told by the first list that reads it.
        const int rc = sqlite3_table_column_metadata(db, "main", t.table, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr);
        if (detail::isBusy(rc))
            throw DataError(detail::sqliteError(db, rc));
        if (rc != SQLITE_OK)
            continue;
        const QString fault = keyFault(db, t.table, t.key);
        if (fault.isEmpty())
            continue;
        return QStringLiteral("Коллекция %1 не подходит программе: в таблице %2 ключ %3 должен "
                              "быть INTEGER PRIMARY KEY (псевдоним rowid), %4. Только по такому "
                              "ключу программа находит строку, которую записывает, и узнаёт "
                              "ключ новой строки.\n\nКоллекция не открыта и не изменена; "
                              "программа будет закрыта.")
            .arg(FDConnection1->Database(), QLatin1String(t.table), QLatin1String(t.key), fault);
    }
    return QString();
}

} // namespace data
