// Statements that a user types run read-only.
//
// The search window runs whatever SQL the user types into its statement
// field. Such a statement must never change the collection, hold a
// transaction open (which would hold back the commit of every later post),
// or attach or create a file. SQLite decides this, not a scan of the text:
// an authorizer that allows nothing but reading while the statement is
// prepared, together with sqlite3_stmt_readonly (which alone would let BEGIN
// and the PRAGMAs that change a setting of the connection through). The
// same authorizer lets a statement call only the functions that reading
// needs: nothing that loads code or reaches past SQL.
#pragma once

#include "data/dataset/Connection.h"
#include "data/dataset/DataError.h"
#include "data/dataset/QueryDataset.h"

#include <QString>

namespace data {

// While an object lives, every statement prepared on the connection may only
// read: a statement that would write, create, drop, alter, attach, detach,
// begin or end a transaction, set a PRAGMA, or call a function outside the
// reading ones fails to prepare with SQLite's "not authorized". Only one may
// live per connection at a time.
class ReadOnlyStatements
{
public:
    explicit ReadOnlyStatements(Connection* connection);
    ~ReadOnlyStatements();
    ReadOnlyStatements(const ReadOnlyStatements&) = delete;
    ReadOnlyStatements& operator=(const ReadOnlyStatements&) = delete;

    // Prepares every statement of `sql` in turn (a text may hold several,
    // separated by semicolons) and throws DataError, prefixed with `name`,
    // unless each one prepares and only reads. Runs nothing.
    void Check(const QString& sql, const QString& name) const;

private:
    sqlite3* db_;
};

// Opens `dataset` with SQL text that a user typed: the text is checked as
// above, then opened (the dataset in turn refuses a statement that returns
// no rows or is not read-only). A refused text leaves the dataset closed and
// raises DataError; the database is not touched.
void OpenReadOnly(QueryDataset* dataset, const QString& sql);

} // namespace data
