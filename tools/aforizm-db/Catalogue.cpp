/*
 * Checks that an open database has the catalogue's four tables and their columns, wraps writes in
 * a BEGIN IMMEDIATE transaction, finds or adds nodes at the three levels, and builds a new
 * database file. CatalogueWriter prepares all its statements once on one Database and caches
 * level-3 keys by their path of names, so node() runs its three find-or-add steps only on the
 * first request for a path. buildNewDatabase writes the schema and the caller's rows into a
 * temporary file beside the target, in one transaction, then sets its permissions and renames it
 * into place.
 */
#include "tools/aforizm-db/Catalogue.h"

#include "tools/schema/CatalogueSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

#include <sqlite3.h>
#include <sys/stat.h>

namespace dbtool {

// Only the listed columns are required; extra tables and columns pass. Names are compared after
// upper(), so a column declared in lower case still matches the upper-case names here.
void checkCatalogue(Database& db)
{
    struct Table
    {
        const char* name;
        QStringList columns;
    };
    const Table tables[] = {
        {"TB0", {"NMB1", "GROUP1"}},
        {"TB1", {"NMB2", "NMB1", "GROUP2"}},
        {"TB2", {"NMB3", "NMB2", "GROUP3"}},
        {"TB4", {"NMB3", "NMB4", "AUTHOR", "AFORIZM", "SOURCE"}},
    };
    // Reading the schema is the first access to the file: this is where a
    // file that is not a database is found out.
    char* error = nullptr;
    // Without a callback the row is discarded; only success matters. SQLite allocates `error`,
    // which must be released with sqlite3_free.
    if (sqlite3_exec(db.handle(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &error) !=
        SQLITE_OK) {
        QString reason = QString::fromUtf8(error ? error : sqlite3_errmsg(db.handle()));
        sqlite3_free(error);
        throw Failure(
            QStringLiteral("%1: cannot be read as a database: %2").arg(db.path(), reason));
    }
    Statement columns = db.prepare(QStringLiteral("SELECT upper(name) FROM pragma_table_info(?)"));
    for (const Table& table : tables) {
        QStringList present;
        columns.bind(1, QString::fromLatin1(table.name));
        while (columns.step())
            present.append(columns.text(0));
        columns.reset();
        if (present.isEmpty())
            throw Failure(QStringLiteral("%1: not a catalogue database: table %2 is missing")
                              .arg(db.path(), QLatin1String(table.name)));
        for (const QString& column : table.columns)
            if (!present.contains(column))
                throw Failure(
                    QStringLiteral("%1: not a catalogue database: table %2 has no column %3")
                        .arg(db.path(), QLatin1String(table.name), column));
    }
}

// IMMEDIATE takes the write lock at once, so a clash with another writer fails here rather than
// partway through the writes.
Transaction::Transaction(Database& db) : db_(db)
{
    db_.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

Transaction::~Transaction()
{
    // open_ stays true until COMMIT has succeeded, so a COMMIT that throws still leads to a
    // rollback here.
    if (open_) {
        try {
            db_.exec(QStringLiteral("ROLLBACK"));
        } catch (const Failure&) {
            // SQLite has already rolled back after the error that brought us here.
        }
    }
}

void Transaction::commit()
{
    db_.exec(QStringLiteral("COMMIT"));
    open_ = false;
}

CatalogueWriter::CatalogueWriter(Database& db)
    : db_(db), findSection_(db.prepare(
                   QStringLiteral("SELECT NMB1 FROM TB0 WHERE GROUP1 = ?2 ORDER BY NMB1 LIMIT 1"))),
      addSection_(db.prepare(QStringLiteral("INSERT INTO TB0 (GROUP1) VALUES (?2)"))),
      findSub1_(db.prepare(QStringLiteral(
          "SELECT NMB2 FROM TB1 WHERE NMB1 = ?1 AND GROUP2 = ?2 ORDER BY NMB2 LIMIT 1"))),
      addSub1_(db.prepare(QStringLiteral("INSERT INTO TB1 (NMB1, GROUP2) VALUES (?1, ?2)"))),
      findSub2_(db.prepare(QStringLiteral(
          "SELECT NMB3 FROM TB2 WHERE NMB2 = ?1 AND GROUP3 = ?2 ORDER BY NMB3 LIMIT 1"))),
      addSub2_(db.prepare(QStringLiteral("INSERT INTO TB2 (NMB2, GROUP3) VALUES (?1, ?2)"))),
      addAphorism_(db.prepare(QStringLiteral(
          "INSERT INTO TB4 (NMB3, AUTHOR, AFORIZM, SOURCE) VALUES (?1, ?2, ?3, ?4)")))
{}

// `parent` of -1 marks the top level, whose statements have no ?1 and so get no first binding.
// Every find and add statement takes the name as ?2, so the same binding index serves all three
// levels.
qint64 CatalogueWriter::findOrAdd(Statement& find, Statement& add, qint64 parent,
                                  const QString& name)
{
    if (parent >= 0)
        find.bind(1, parent);
    find.bind(2, name);
    bool found = find.step();
    // The key is read before reset(), which ends the row.
    qint64 key = found ? find.int64(0) : 0;
    find.reset();
    if (found)
        return key;
    if (parent >= 0)
        add.bind(1, parent);
    add.bind(2, name);
    add.run();
    ++nodesAdded_;
    // The rowid of the row just inserted by `add`, returned as the new node's key.
    return db_.lastInsertId();
}

qint64 CatalogueWriter::node(const NodePath& path)
{
    // The three names joined by newlines, e.g. section "A", sub1 "B", sub2 "C" give "A\nB\nC".
    QString cacheKey = path.section + QLatin1Char('\n') + path.sub1 + QLatin1Char('\n') + path.sub2;
    auto it = cache_.constFind(cacheKey);
    if (it != cache_.constEnd())
        return *it;
    // Each level's key is the parent of the next, so a newly added section leads to its subsection
    // 1 and subsection 2 being added as well, since a new parent has no children to find.
    qint64 nmb1 = findOrAdd(findSection_, addSection_, -1, path.section);
    qint64 nmb2 = findOrAdd(findSub1_, addSub1_, nmb1, path.sub1);
    qint64 nmb3 = findOrAdd(findSub2_, addSub2_, nmb2, path.sub2);
    cache_.insert(cacheKey, nmb3);
    return nmb3;
}

void CatalogueWriter::addAphorism(qint64 nmb3, const QString& author, const QString& text,
                                  const QString& source)
{
    // bind() returns the statement, so the four bindings chain; the counter rises only after run()
    // has returned.
    addAphorism_.bind(1, nmb3).bind(2, author).bind(3, text).bind(4, source);
    addAphorism_.run();
    ++aphorismsAdded_;
}

void buildNewDatabase(const QString& path, const std::function<void(Database&)>& fill, bool fast)
{
    QFileInfo target(path);
    // isSymLink() also catches a dangling link, which exists() reports as missing because it
    // follows the link.
    if (target.exists() || target.isSymLink())
        throw Failure(QStringLiteral("%1: already exists; will not overwrite it").arg(path));
    QDir folder = target.absoluteDir();
    if (!folder.exists())
        throw Failure(QStringLiteral("%1: the folder %2 does not exist")
                          .arg(path, QDir::toNativeSeparators(folder.path())));

    // The temporary file is made in the same folder so that the final rename stays within one file
    // system; e.g. /data/c.db is built as /data/.c.db.XXXXXX, with the Xs replaced by
    // QTemporaryFile.
    QTemporaryFile temp(folder.filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    if (!temp.open())
        throw Failure(QStringLiteral("%1: cannot create a file in %2: %3")
                          .arg(path, folder.path(), temp.errorString()));
    const QString tempPath = temp.fileName();
    // `temp` keeps auto-removal on, so any throw below deletes the temporary file when `temp` goes
    // out of scope.
    temp.close(); // an empty file is a valid new SQLite database

    {
        // The inner block closes the connection before the permissions are changed and the file is
        // renamed.
        Database db(tempPath, Database::Mode::OpenExisting);
        // A file only we know yet: its journal may be off (which the
        // defensive setting of our connections refuses).
        if (fast) {
            // Defensive mode must be turned off first for journal_mode OFF to be accepted; a
            // negative cache_size is in KiB, so -65536 is 64 MiB.
            sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
            db.exec(QStringLiteral("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; "
                                   "PRAGMA cache_size = -65536"));
        }
        // Declared after `db`, so it is destroyed first and rolls back while the connection is
        // still open.
        Transaction transaction(db);
        db.exec(QString::fromUtf8(aforizm::catalogueSchemaSql()));

        // Filling tables without their indexes and indexing afterwards is
        // several times faster than keeping the indexes up to date row by row.
        QStringList indexes;
        if (fast) {
            // Only indexes with SQL text are taken: automatic indexes behind UNIQUE or PRIMARY KEY
            // constraints have none and cannot be dropped.
            Statement list = db.prepare(QStringLiteral(
                "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"));
            QStringList names;
            while (list.step()) {
                names.append(list.text(0));
                indexes.append(list.text(1));
            }
            // Dropped only after the listing statement has finished stepping over sqlite_master.
            for (const QString& name : names)
                db.exec(QStringLiteral("DROP INDEX \"%1\"").arg(name));
        }
        fill(db);
        // Without `fast` the list is empty, and the indexes already exist from the schema.
        for (const QString& sql : indexes)
            db.exec(sql);
        transaction.commit();
    }

    // QTemporaryFile made the file private; give it the permissions any
    // newly created file gets.
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::chmod(QFile::encodeName(tempPath).constData(), 0666 & ~mask) != 0)
        throw Failure(QStringLiteral("%1: cannot set the file's permissions").arg(path));

    // QFile::rename never replaces an existing file, so a file that
    // appeared at `path` in the meantime is kept.
    if (!QFile::rename(tempPath, path))
        throw Failure(QStringLiteral("%1: cannot put the new database in place").arg(path));
    // Reached only after a successful rename; any earlier throw leaves auto-removal on and the
    // temporary file is deleted.
    temp.setAutoRemove(false);
}

} // namespace dbtool
