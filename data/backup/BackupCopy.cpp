/*
 * Wraps SQLite's online backup API in a copy that the caller drives step by step, and reads the
 * header state that tells whether a database has changed since the last copy. The constructor
 * opens the source and the new target and starts the backup. step() then copies pages until it
 * reports Done, and only after that may finish() close the target and force it to disk. Until
 * finish() succeeds, the destructor deletes the target.
 */
#include "data/backup/BackupCopy.h"

#include "data/dataset/SqliteMessages.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace backup {

namespace {

// With a connection, this is its latest message; with none, it is the generic text of the code rc.
QString sqliteMessage(sqlite3* db, int rc)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
}

// A code of 0, as fail() passes it, means the connection's own last code; with neither a code nor
// a connection, SQLITE_ERROR is used.
QString russianSqliteMessage(sqlite3* db, int rc)
{
    return data::RussianSqliteMessage(db, rc ? rc : db ? sqlite3_errcode(db) : SQLITE_ERROR);
}

// Opens a database file that must exist; never creates one.
sqlite3* openExisting(const QString& path, int flags)
{
    sqlite3* db = nullptr;
    // NOMUTEX opens the connection without a mutex of its own, so one connection must never be
    // used by two threads at once.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                   flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // sqlite3_open_v2 may return a handle even when it fails, so its message is read before the
    // handle is closed.
    if (rc != SQLITE_OK) {
        const QString why = sqliteMessage(db, rc);
        const QString russian = russianSqliteMessage(db, rc);
        sqlite3_close_v2(db);
        throw BackupError(QStringLiteral("%1: %2").arg(path, why),
                          QStringLiteral("не удаётся открыть %1: %2").arg(path, russian));
    }
    sqlite3_extended_result_codes(db, 1);
    return db;
}

void exec(sqlite3* db, const char* sql, const QString& path)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString why = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        throw BackupError(QStringLiteral("%1: %2").arg(path, why),
                          QStringLiteral("%1: %2").arg(path, russianSqliteMessage(db, rc)));
    }
}

BackupError systemError(const QString& path, int error)
{
    return BackupError(
        QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))),
        QStringLiteral("%1: %2").arg(path, RussianSystemError(error)));
}

// Forces a file (or a folder's entries) to disk.
void syncPath(const QString& path, bool folder)
{
    // O_DIRECTORY refuses a path that is not a folder; fsync on a folder's descriptor writes out
    // its entries, such as new names.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        throw systemError(path, errno);
    const int rc = ::fsync(fd);
    // errno is saved first because close() could overwrite it.
    const int why = errno;
    ::close(fd);
    if (rc != 0)
        throw systemError(path, why);
}

} // namespace

// Line breaks in the English message become spaces so that what() stays one line; the Russian text
// is kept as given.
BackupError::BackupError(const QString& message, const QString& russian)
    : std::runtime_error(
          QString(message).replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString()),
      russian_(russian)
{}

QString RussianSystemError(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("на диске нет свободного места");
    case EDQUOT:
        return QStringLiteral("исчерпана дисковая квота");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав доступа");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case ENOENT:
        return QStringLiteral("файл или папка не найдены");
    case ENOTDIR:
        return QStringLiteral("часть пути — файл, а не папка");
    case EISDIR:
        return QStringLiteral("на месте файла — папка");
    case EEXIST:
        return QStringLiteral("такой файл уже есть");
    case EIO:
        return QStringLiteral("ошибка чтения или записи: диск или носитель недоступен");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
    case ENOMEM:
        return QStringLiteral("не хватает памяти");
    default:
        return QStringLiteral("системная ошибка %1 (%2)")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

BackupCopy::BackupCopy(const QString& source, const QString& target)
    : source_(source), target_(target)
{
    // This check sits outside the try block: if the target already exists, this throw must not
    // reach the catch below, which would delete that file.
    if (QFileInfo::exists(target))
        throw BackupError(QStringLiteral("%1: already exists").arg(target),
                          QStringLiteral("файл %1 уже существует").arg(target));
    try {
        // No busy handler on the source: a step that meets a writer returns at
        // once and the caller tries again later, so the copy never queues in
        // front of the program's own writes.
        from_ = openExisting(source, SQLITE_OPEN_READONLY);
        to_ = openExisting(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // The copy is private until it is renamed into place: no journal, and
        // one sync at the end instead of one per step.
        exec(to_, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF", target);
        // The backup object uses both connections until it is finished, which is why close()
        // finishes it before closing them.
        backup_ = sqlite3_backup_init(to_, "main", from_, "main");
        // sqlite3_backup_init leaves its error on the destination connection, so the message is
        // read from to_.
        if (!backup_)
            fail(QStringLiteral("cannot start the copy"),
                 QStringLiteral("не удаётся начать копирование"), to_);
    } catch (...) {
        close();
        QFile::remove(target_);
        throw;
    }
}

BackupCopy::~BackupCopy()
{
    // finished_ is set only once the copy has reached the disk, so an earlier failure or a
    // destruction mid-copy deletes the partial target.
    close();
    if (!finished_)
        QFile::remove(target_);
}

void BackupCopy::close()
{
    // Each handle is nulled after it is released, so a second call, as from finish() and then the
    // destructor, does nothing more.
    if (backup_) {
        sqlite3_backup_finish(backup_);
        backup_ = nullptr;
    }
    sqlite3_close_v2(to_);
    to_ = nullptr;
    sqlite3_close_v2(from_);
    from_ = nullptr;
}

void BackupCopy::fail(const QString& what, const QString& russian, sqlite3* db) const
{
    throw BackupError(
        QStringLiteral("%1: %2: %3").arg(target_, what, sqliteMessage(db, 0)),
        QStringLiteral("%1: %2: %3").arg(target_, russian, russianSqliteMessage(db, 0)));
}

BackupCopy::Progress BackupCopy::step(int pages)
{
    if (done_)
        return Progress::Done;
    if (!backup_)
        throw BackupError(QStringLiteral("%1: the copy was abandoned").arg(target_),
                          QStringLiteral("%1: копирование прервано").arg(target_));
    // A negative count would make sqlite3_backup_step copy every remaining page in one call,
    // holding the source for the whole copy, so a count of zero or less becomes 1.
    const int rc = sqlite3_backup_step(backup_, pages > 0 ? pages : 1);
    // Only the low byte, the primary code, chooses the case, so extended codes such as
    // SQLITE_BUSY_SNAPSHOT are handled as SQLITE_BUSY.
    switch (rc & 0xff) {
    case SQLITE_OK:
        return Progress::More;
    case SQLITE_DONE:
        done_ = true;
        return Progress::Done;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Progress::SourceBusy;
    default:
        throw BackupError(QStringLiteral("%1: copying %2 failed: %3")
                              .arg(target_, source_, QString::fromUtf8(sqlite3_errstr(rc))),
                          QStringLiteral("%1: не удалось скопировать %2: %3")
                              .arg(target_, source_, data::RussianSqliteMessage(to_, rc)));
    }
}

int BackupCopy::remaining() const
{
    return backup_ ? sqlite3_backup_remaining(backup_) : 0;
}

int BackupCopy::pageCount() const
{
    return backup_ ? sqlite3_backup_pagecount(backup_) : 0;
}

void BackupCopy::finish()
{
    // A copy that step() has not reported Done is refused, so an incomplete target is never synced
    // and kept.
    if (!done_)
        throw BackupError(QStringLiteral("%1: the copy is not complete").arg(target_),
                          QStringLiteral("%1: копия не закончена").arg(target_));
    if (finished_)
        return;
    const int rc = sqlite3_backup_finish(backup_);
    backup_ = nullptr;
    if (rc != SQLITE_OK)
        fail(QStringLiteral("finishing the copy failed"),
             QStringLiteral("не удаётся закончить копию"), to_);
    // sqlite3_close, unlike close_v2, fails instead of deferring the close, so a target that
    // cannot close cleanly is reported; on failure to_ stays set and close() deals with it later.
    if (sqlite3_close(to_) != SQLITE_OK)
        fail(QStringLiteral("closing the copy failed"), QStringLiteral("не удаётся закрыть копию"),
             to_);
    to_ = nullptr;
    // With synchronous OFF, nothing has been synced so far; this single fsync, after the
    // connection is closed, writes the whole file out before it counts as finished.
    syncPath(target_, false);
    finished_ = true;
    close();
}

QString SourceState::toText() const
{
    // A WAL state is written as "wal" alone: it has no counter worth comparing, and fromText reads
    // it back as not ok.
    if (isWal)
        return QStringLiteral("wal");
    return QStringLiteral("%1 %2").arg(changeCounter).arg(pageCount);
}

SourceState SourceState::fromText(const QString& text, bool* ok)
{
    SourceState state;
    // Exactly two numbers are needed: "17 42" gives counter 17 and 42 pages with ok true, while
    // "wal", one number, three parts or a negative counter leave ok false.
    const QStringList parts = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool counterOk = false, pagesOk = false;
    if (parts.size() == 2) {
        state.changeCounter = parts[0].toUInt(&counterOk);
        state.pageCount = parts[1].toLongLong(&pagesOk);
    }
    if (ok)
        *ok = counterOk && pagesOk;
    return state;
}

SourceState ReadSourceState(const QString& database)
{
    sqlite3* db = openExisting(database, SQLITE_OPEN_READONLY);
    // Waiting here holds no writer up: a writer about to commit blocks new
    // readers, and this connection is the one that waits.
    sqlite3_busy_timeout(db, 2000);
    SourceState state;
    try {
        // Reading the schema takes the shared lock and keeps it until COMMIT,
        // so the header and the page count below belong to one state.
        exec(db, "BEGIN; SELECT count(*) FROM sqlite_master", database);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &stmt, nullptr) != SQLITE_OK ||
            sqlite3_step(stmt) != SQLITE_ROW) {
            sqlite3_finalize(stmt);
            throw BackupError(QStringLiteral("%1: %2").arg(database, sqliteMessage(db, 0)),
                              QStringLiteral("не удаётся прочитать %1: %2")
                                  .arg(database, russianSqliteMessage(db, 0)));
        }
        state.pageCount = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);

        // An empty file (no page yet) has no header to read.
        if (state.pageCount > 0) {
            // SQLITE_FCNTL_FILE_POINTER yields the sqlite3_file that SQLite already opened for
            // "main", so the header is read without opening the file a second time.
            sqlite3_file* file = nullptr;
            if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
                !file || !file->pMethods)
                throw BackupError(QStringLiteral("%1: cannot reach the file").arg(database),
                                  QStringLiteral("нет доступа к файлу %1").arg(database));
            unsigned char header[100];
            if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK)
                throw BackupError(
                    QStringLiteral("%1: cannot read the header").arg(database),
                    QStringLiteral("не удаётся прочитать заголовок файла %1").arg(database));
            // The counter is stored big-endian: bytes 00 00 01 02 give 258.
            state.changeCounter = (std::uint32_t(header[24]) << 24) |
                                  (std::uint32_t(header[25]) << 16) |
                                  (std::uint32_t(header[26]) << 8) | std::uint32_t(header[27]);
            // Bytes 18 and 19 are the file format's write and read versions; a 2 in either marks
            // WAL mode.
            state.isWal = header[18] == 2 || header[19] == 2;
        }
        // COMMIT ends the read transaction and drops the shared lock; if it fails, exec throws
        // into the catch below, which still closes the connection.
        exec(db, "COMMIT", database);
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    sqlite3_close_v2(db);
    return state;
}

} // namespace backup
