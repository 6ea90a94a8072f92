// Where the dated backups of a collection lie and what they are called, and
// the lock by which a running program tells the database tool that it has
// the collection open. Shared by the program and by aforizm-db.
#pragma once

#include <QDate>
#include <QList>
#include <QString>

namespace backup {

// One dated backup: "MAIN-2026-12-12.DB" for the collection "MAIN.DB", or
// "MAIN-2026-12-12-2.DB" for a second one of the same day (the database tool
// adds those when it moves a collection aside).
struct BackupFile
{
    QString path;
    QString fileName;
    QDate date;
    int serial = 1;
};

// The folder "backup" beside the collection.
QString BackupFolder(const QString& database);

// The file name of a backup of `database` made on `date`.
QString BackupFileName(const QString& database, const QDate& date, int serial = 1);

// The backups of `database` in its backup folder, oldest first (by date, then
// serial). Other files in the folder are not backups and are never listed.
QList<BackupFile> ListBackups(const QString& database);

// The first free name for a backup made on `date` (serial 1, 2, ...), as a
// full path in the backup folder.
QString FreeBackupPath(const QString& database, const QDate& date);

// A lock file beside the collection ("MAIN.DB.lock"; beside the file a
// symbolic link leads to, whichever path names it), locked with flock():
// the program holds it shared for as long as it runs, the database tool takes
// it exclusively before it replaces the file. The kernel drops the lock when
// its holder ends, however it ends, so a crashed program leaves nothing
// stuck; the file itself stays and means nothing on its own.
class CollectionLock
{
public:
    enum class Mode { Shared, Exclusive };
    enum class Result { Locked, HeldElsewhere, Failed };

    CollectionLock() = default;
    ~CollectionLock();
    CollectionLock(const CollectionLock&) = delete;
    CollectionLock& operator=(const CollectionLock&) = delete;

    static QString LockPath(const QString& database);

    // Never waits. HeldElsewhere: another holder's lock conflicts with `mode`.
    // Failed: the lock file cannot be made or opened (errorString() says why).
    Result tryLock(const QString& database, Mode mode);
    // The same on any lock file.
    Result tryLockFile(const QString& lockFile, Mode mode);
    void unlock();
    bool isLocked() const { return fd_ >= 0; }
    QString errorString() const { return error_; }
    // The same in Russian.
    QString russianError() const { return russianError_; }

private:
    void fail(const QString& lockFile, int error);

    int fd_ = -1;
    QString error_;
    QString russianError_;
};

} // namespace backup
