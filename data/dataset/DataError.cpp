#include "data/dataset/DataError.h"

#include "data/dataset/SqliteMessages.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>

#include <unistd.h>

namespace data {
namespace {

// An I/O error met while a journal beside the database waits in a folder
// that cannot be written: the rollback of that journal is what failed.
bool hotJournalInReadOnlyFolder(sqlite3* db, int rc)
{
    if ((rc & 0xff) != SQLITE_IOERR || !db)
        return false;
    const char* file = sqlite3_db_filename(db, "main");
    if (!file || !*file)
        return false;
    const QString database = QString::fromUtf8(file);
    if (!QFileInfo::exists(database + QStringLiteral("-journal")))
        return false;
    const QByteArray folder = QFile::encodeName(QFileInfo(database).absolutePath());
    return ::access(folder.constData(), W_OK) != 0;
}

// The collection's file cannot be written (any more): made write-protected
// while it was open, a write to it fails as an I/O error.
bool fileWriteProtected(sqlite3* db)
{
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    return file && *file && ::access(file, W_OK) != 0 && errno != ENOENT;
}

} // namespace

static_assert(kSqliteTooBig == SQLITE_TOOBIG && kSqliteNoMem == SQLITE_NOMEM);

DataError::DataError(const QString& message, int sqliteCode)
    : std::runtime_error(message.toUtf8().toStdString()), sqliteCode_(sqliteCode & 0xff)
{}

QString detail::sqliteError(sqlite3* db, int rc)
{
    static_assert(SQLITE_BUSY == 5 && SQLITE_LOCKED == 6);
    if (isBusy(rc))
        return QString::fromUtf8(kDatabaseBusy);
    if (rc == SQLITE_READONLY_DBMOVED)
        return QString::fromUtf8(kDatabaseMoved);
    if (rc == SQLITE_READONLY)
        return QString::fromUtf8(kDatabaseReadOnly);
    if (hotJournalInReadOnlyFolder(db, rc))
        return QString::fromUtf8(kHotJournalReadOnlyFolder);
    return RussianSqliteMessage(db, rc);
}

QString detail::sqliteWriteError(sqlite3* db, int rc)
{
    if ((rc & 0xff) == SQLITE_CANTOPEN)
        return QString::fromUtf8(kFolderReadOnly);
    if ((rc & 0xff) == SQLITE_IOERR && fileWriteProtected(db))
        return QString::fromUtf8(kDatabaseReadOnly);
    return sqliteError(db, rc);
}

} // namespace data
