// Writing into the catalogue: checking that a file is a catalogue database,
// finding or adding nodes by their names, adding aphorisms, and building a
// new database file so that it appears only when complete.
#pragma once

#include "tools/aforizm-db/Sqlite.h"

#include <QHash>
#include <QString>

#include <functional>

namespace dbtool {

// Throws Failure unless `db` is an SQLite database holding TB0, TB1, TB2 and
// TB4 with the columns the program reads.
void checkCatalogue(Database& db);

// One BEGIN IMMEDIATE ... COMMIT; rolled back unless commit() was called.
class Transaction
{
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& db_;
    bool open_ = true;
};

// A level-3 node named by its path of names.
struct NodePath
{
    QString section, sub1, sub2;
};

class CatalogueWriter
{
public:
    explicit CatalogueWriter(Database& db);

    // The key of the level-3 node with these names, adding whichever of the
    // three nodes is missing. Names are compared exactly; when two siblings
    // share a name the older one (smaller key) is used.
    qint64 node(const NodePath& path);

    void addAphorism(qint64 nmb3, const QString& author, const QString& text,
                     const QString& source = {});

    int nodesAdded() const { return nodesAdded_; }
    qint64 aphorismsAdded() const { return aphorismsAdded_; }

private:
    qint64 findOrAdd(Statement& find, Statement& add, qint64 parent, const QString& name);

    Database& db_;
    Statement findSection_, addSection_, findSub1_, addSub1_, findSub2_, addSub2_;
    Statement addAphorism_;
    QHash<QString, qint64> cache_; // "section\nsub1\nsub2" -> NMB3
    int nodesAdded_ = 0;
    qint64 aphorismsAdded_ = 0;
};

// Builds a new catalogue database at `path`: the schema, then `fill`, all in
// a temporary file beside `path` that is renamed to `path` only when
// everything succeeded. Refuses an existing `path`; leaves nothing behind on
// failure. `fast` trades durability for speed while the file is private
// (no journal, no syncs) and builds the indexes after `fill`.
void buildNewDatabase(const QString& path, const std::function<void(Database&)>& fill,
                      bool fast = false);

} // namespace dbtool
