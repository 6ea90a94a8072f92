// Every failure of the dataset layer is a DataError whose text is complete
// and user-facing; errors about a dataset read "<dataset name>: <text>".
#pragma once

#include <QString>

#include <stdexcept>

struct sqlite3;

namespace data {

class DataError : public std::runtime_error
{
public:
    explicit DataError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// The texts that callers and tests compare against.
inline constexpr const char* kNotInEditMode = "Dataset not in edit or insert mode";
inline constexpr const char* kEmptyDataset = "Cannot perform this operation on an empty dataset";
inline constexpr const char* kClosedDataset = "Cannot perform this operation on a closed dataset";
// How a lock held by another program is reported, whichever call met it.
inline constexpr const char* kDatabaseBusy =
    "database is locked: another program is using the file; try again";
// How a write refused because the file or its folder cannot be written is
// reported; SQLite's own texts do not say what to do about it.
inline constexpr const char* kDatabaseReadOnly =
    "attempt to write a readonly database: the database file is write-protected; nothing was "
    "stored";
inline constexpr const char* kDatabaseMoved =
    "attempt to write a readonly database: the database file was moved or deleted while the "
    "program was running; nothing was stored";
inline constexpr const char* kFolderReadOnly =
    "unable to write the database: the journal cannot be created beside the database file (is "
    "its folder write-protected?); nothing was stored";
// A journal left by a write cut short lies beside the collection, and its
// folder cannot be written: SQLite must roll the journal back before the file
// can be read, and cannot remove it afterwards (it says only "disk I/O error").
inline constexpr const char* kHotJournalReadOnlyFolder =
    "Папка коллекции доступна только для чтения, а в ней остался журнал прерванной записи: "
    "коллекцию нельзя открыть для записи. Разрешите запись в папку и откройте коллекцию снова.";

namespace detail {

// SQLite's message for the last failure on `db`; a busy or locked result
// always reads as kDatabaseBusy, a read-only one as kDatabaseReadOnly (or
// kDatabaseMoved when that is why), an I/O error over a journal that cannot
// be removed as kHotJournalReadOnlyFolder.
QString sqliteError(sqlite3* db, int rc);
// The same for a failed INSERT, UPDATE or DELETE, where failing to open a
// file means the journal could not be made: kFolderReadOnly.
QString sqliteWriteError(sqlite3* db, int rc);
inline bool isBusy(int rc)
{
    return (rc & 0xff) == 5 /* SQLITE_BUSY */ || (rc & 0xff) == 6 /* SQLITE_LOCKED */;
}

} // namespace detail
} // namespace data
