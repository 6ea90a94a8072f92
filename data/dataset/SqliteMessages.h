// SQLite's failures said in Russian, in words a user of the collection
// understands: what happened and, where there is one, what to do about it.
// The collection's own texts (a trigger's RAISE message) pass unchanged.
#pragma once

#include <QString>

struct sqlite3;

namespace data {

// The text for result code `rc` (extended codes understood) and SQLite's
// English message `message` for it (sqlite3_errmsg), which gives the names
// of the table, column or word concerned.
QString RussianSqliteMessage(int rc, const QString& message);

// The same for the last failure on `db`; with no connection, from the code
// alone.
QString RussianSqliteMessage(sqlite3* db, int rc);

} // namespace data
