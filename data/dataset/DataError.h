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
    explicit DataError(const QString& message, int sqliteCode = 0);
    QString message() const { return QString::fromUtf8(what()); }
    // SQLite's primary result code when SQLite refused a statement's step
    // (SQLITE_TOOBIG, SQLITE_INTERRUPT, ...); 0 when it is not known.
    int SqliteCode() const { return sqliteCode_; }

private:
    int sqliteCode_ = 0;
};

// The texts that callers and tests compare against.
inline constexpr const char* kNotInEditMode = "запись не правится: нечего сохранять";
inline constexpr const char* kEmptyDataset = "список пуст: действие не к чему применить";
inline constexpr const char* kClosedDataset = "список не открыт: действие не к чему применить";
// How a lock held by another program is reported, whichever call met it.
inline constexpr const char* kDatabaseBusy =
    "коллекция занята другой программой, повторите через несколько секунд";
// How a write refused because the file or its folder cannot be written is
// reported.
inline constexpr const char* kDatabaseReadOnly =
    "файл коллекции защищён от записи; ничего не сохранено";
inline constexpr const char* kDatabaseMoved =
    "файл коллекции перемещён или удалён, пока программа работала; ничего не сохранено";
inline constexpr const char* kFolderReadOnly =
    "не удаётся создать журнал рядом с файлом коллекции (папка защищена от записи?); ничего не "
    "сохранено";
// A connection asked to open before it was given a file: MAIN.DB was not
// found at start.
inline constexpr const char* kNoDatabaseFile = "файл коллекции не задан: MAIN.DB не найден";
// A journal left by a write cut short lies beside the collection, and its
// folder cannot be written: SQLite must roll the journal back before the file
// can be read, and cannot remove it afterwards (it says only "disk I/O error").
inline constexpr const char* kHotJournalReadOnlyFolder =
    "Папка коллекции доступна только для чтения, а в ней остался журнал прерванной записи: "
    "коллекцию нельзя открыть для записи. Разрешите запись в папку и откройте коллекцию снова.";

// SqliteCode() of a value that outgrew SQLITE_LIMIT_LENGTH and of a
// statement that outgrew SQLite's heap (SQLITE_TOOBIG, SQLITE_NOMEM).
inline constexpr int kSqliteTooBig = 18;
inline constexpr int kSqliteNoMem = 7;
// SqliteCode() of a statement stopped by the user (SQLITE_INTERRUPT).
inline constexpr int kSqliteInterrupt = 9;

namespace detail {

// The Russian message for the last failure on `db` (RussianSqliteMessage); a
// busy or locked result always reads as kDatabaseBusy, a read-only one as
// kDatabaseReadOnly (or kDatabaseMoved when that is why), an I/O error over a
// journal that cannot be removed as kHotJournalReadOnlyFolder.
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
