#include "data/dataset/DataError.h"

#include "data/dataset/SqliteMessages.h"

#include <sqlite3.h>

namespace data {

DataError::DataError(const QString& message) : std::runtime_error(message.toUtf8().toStdString()) {}

QString detail::sqliteError(sqlite3* db, int rc)
{
    static_assert(SQLITE_BUSY == 5 && SQLITE_LOCKED == 6);
    if (isBusy(rc))
        return QString::fromUtf8(kDatabaseBusy);
    if (rc == SQLITE_READONLY_DBMOVED)
        return QString::fromUtf8(kDatabaseMoved);
    if (rc == SQLITE_READONLY)
        return QString::fromUtf8(kDatabaseReadOnly);
    return RussianSqliteMessage(db, rc);
}

QString detail::sqliteWriteError(sqlite3* db, int rc)
{
    if ((rc & 0xff) == SQLITE_CANTOPEN)
        return QString::fromUtf8(kFolderReadOnly);
    return sqliteError(db, rc);
}

} // namespace data
