#include "tools/aforizm-db/Backups.h"

#include "data/backup/BackupFiles.h"
#include "tools/aforizm-db/Catalogue.h"
#include "tools/aforizm-db/Faults.h"
#include "tools/aforizm-db/Sqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dbtool {

namespace {

// errno as a reader of the message wants it: a full disk says so plainly.
QString describe(int error)
{
    const QString system = QString::fromLocal8Bit(std::strerror(error));
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("the disk is full (%1)").arg(system);
    return system;
}

void syncFolder(const QString& folder)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A new hidden file in a folder, removed again unless it is renamed into place.
class NewFile
{
public:
    NewFile(const QString& folder, const QString& name)
    {
        QByteArray pattern = QFile::encodeName(
            QDir(folder).filePath(QStringLiteral(".%1.restore-XXXXXX").arg(name)));
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0)
            throw Failure(QStringLiteral("cannot make a file in %1: %2; nothing was changed")
                              .arg(folder, describe(errno)));
        path_ = pattern;
    }
    ~NewFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.isEmpty())
            ::unlink(path_.constData());
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    int fd() const { return fd_; }
    QString path() const { return QFile::decodeName(path_); }

    // One step: `to` is either what it was or this file, never missing.
    void renameTo(const QString& to)
    {
        ::close(fd_);
        fd_ = -1;
        if (::rename(path_.constData(), QFile::encodeName(to).constData()) != 0)
            throw Failure(
                QStringLiteral("cannot move %1 to %2: %3").arg(path(), to, describe(errno)));
        path_.clear();
    }

private:
    int fd_ = -1;
    QByteArray path_;
};

// Copies the bytes of `from` (through a link, to what it points at) into
// `to` and forces them to disk. `step` names the copy for fault injection;
// `what` begins the message when writing fails ("cannot copy ...").
void copyContent(const QString& from, NewFile& to, const char* step, const QString& what)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw Failure(
            QStringLiteral("cannot read %1: %2; nothing was changed").arg(from, describe(errno)));
    auto fail = [&](const QString& message) {
        ::close(in);
        throw Failure(message);
    };
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(QStringLiteral("cannot read %1: %2; nothing was changed")
                     .arg(from, describe(errno)));
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = -1;
            if (writeFailsAt(step))
                errno = ENOSPC;
            else
                put = ::write(to.fd(), buffer.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                fail(QStringLiteral("%1: %2; nothing was changed").arg(what, describe(errno)));
            done += put;
        }
    }
    ::close(in);
    if (::fsync(to.fd()) != 0)
        throw Failure(QStringLiteral("%1: %2; nothing was changed").arg(what, describe(errno)));
}

qint64 countAphorisms(Database& db)
{
    Statement count = db.prepare(QStringLiteral("SELECT count(*) FROM TB4"));
    count.step();
    return count.int64(0);
}

// Fails when some other process is inside a transaction on the file: a
// program that does not take the lock file, or one that started before it.
// Opening the file also rolls back what a crashed program left half done.
void ensureNobodyWrites(const QString& database)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return; // unreadable: it is about to be replaced, nothing to protect
    }
    const int rc = sqlite3_exec(db, "BEGIN EXCLUSIVE; ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
        throw Failure(QStringLiteral("%1 is in use by another program; close it and run "
                                     "restore again (nothing was changed)")
                          .arg(database));
}

} // namespace

QList<BackupInfo> listBackups(const QString& database)
{
    QList<BackupInfo> list;
    for (const backup::BackupFile& file : backup::ListBackups(database)) {
        BackupInfo info;
        info.path = file.path;
        info.fileName = file.fileName;
        info.date = file.date;
        info.bytes = QFileInfo(file.path).size();
        try {
            // The check a restore makes: what is listed as usable, restores.
            info.aphorisms = checkBackup(file.path);
        } catch (const std::exception& error) {
            info.problem = QString::fromUtf8(error.what());
            // The path is in the listing already.
            if (info.problem.startsWith(file.path + QStringLiteral(": ")))
                info.problem.remove(0, file.path.size() + 2);
        }
        list.append(info);
    }
    return list;
}

qint64 checkBackup(const QString& path)
{
    Database db(path, Database::Mode::ReadOnly);
    checkCatalogue(db);
    // integrity_check lists what it finds, or fails outright when a page is
    // beyond reading; either way the backup is damaged.
    QStringList problems;
    try {
        Statement check = db.prepare(QStringLiteral("PRAGMA integrity_check"));
        while (check.step())
            problems.append(check.text(0));
    } catch (const Failure&) {
        problems = QStringList{QString::fromUtf8(sqlite3_errmsg(db.handle()))};
    }
    if (problems != QStringList{QStringLiteral("ok")})
        throw Failure(QStringLiteral("%1: the backup is damaged: %2")
                          .arg(path, problems.mid(0, 3).join(QStringLiteral("; "))));
    return countAphorisms(db);
}

RestoreResult restoreBackup(const QString& databaseArg, const QString& backupArg,
                            const QDate& today)
{
    const QString database = QFileInfo(databaseArg).absoluteFilePath();
    // A collection that is a link to a file elsewhere is replaced where the
    // link points; the link itself stays as it is.
    QString target = database;
    const QFileInfo databaseInfo(database);
    if (databaseInfo.isSymLink())
        target =
            databaseInfo.exists() ? databaseInfo.canonicalFilePath() : databaseInfo.symLinkTarget();
    const QString folder = QFileInfo(target).absolutePath();
    if (!QFileInfo(folder).isDir())
        throw Failure(QStringLiteral("%1: no such folder").arg(folder));

    // The backup: as given, or by its name in the backup folder.
    QString chosen = backupArg;
    if (!QFileInfo(chosen).isFile()) {
        const QString inFolder = QDir(backup::BackupFolder(database)).filePath(backupArg);
        if (QFileInfo(backupArg).fileName() != backupArg || !QFileInfo(inFolder).isFile())
            throw Failure(QStringLiteral("%1: no such backup").arg(backupArg));
        chosen = inFolder;
    }
    chosen = QFileInfo(chosen).absoluteFilePath();
    if (QFileInfo::exists(target) &&
        QFileInfo(chosen).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        throw Failure(QStringLiteral("%1 is the collection itself").arg(backupArg));

    RestoreResult result;
    result.restoredFrom = chosen;
    result.aphorisms = checkBackup(chosen);

    // The program holds this lock shared for as long as it runs; held here
    // exclusively, it also keeps a program from starting on the file while
    // it is being replaced.
    backup::CollectionLock lock;
    switch (lock.tryLock(database, backup::CollectionLock::Mode::Exclusive)) {
    case backup::CollectionLock::Result::Locked:
        break;
    case backup::CollectionLock::Result::HeldElsewhere:
        throw Failure(QStringLiteral("%1 is open in the program Афоризмы; close the program and "
                                     "run restore again (nothing was changed)")
                          .arg(database));
    case backup::CollectionLock::Result::Failed:
        throw Failure(lock.errorString());
    }
    struct stat status = {};
    const bool hadCollection = ::stat(QFile::encodeName(target).constData(), &status) == 0;
    if (hadCollection)
        ensureNobodyWrites(target);
    const mode_t mode = hadCollection ? (status.st_mode & 07777) : 0644;

    // The order keeps a complete collection in place at every moment: the
    // new file is made and forced to disk beside the old one, a copy of the
    // old one is made safe in the backup folder, and only then does one
    // rename put the new file over the old.
    NewFile replacement(folder, QFileInfo(target).fileName());
    copyContent(chosen, replacement, "copy-backup",
                QStringLiteral("cannot copy the backup into %1").arg(folder));
    if (::fchmod(replacement.fd(), mode) != 0)
        throw Failure(
            QStringLiteral("%1: %2; nothing was changed").arg(replacement.path(), describe(errno)));
    reachedStep("copied");

    if (hadCollection) {
        const QString backupFolder = backup::BackupFolder(database);
        if (!QDir().mkpath(backupFolder))
            throw Failure(QStringLiteral("%1: cannot make the folder; nothing was changed")
                              .arg(backupFolder));
        result.movedAside = backup::FreeBackupPath(database, today);
        const QString keptName = QFileInfo(result.movedAside).fileName();
        NewFile kept(backupFolder, keptName);
        const QString keepFailed =
            QStringLiteral("cannot keep a copy of the collection in %1").arg(backupFolder);
        copyContent(target, kept, "copy-collection", keepFailed);
        if (::fchmod(kept.fd(), mode) != 0)
            throw Failure(
                QStringLiteral("%1: %2; nothing was changed").arg(keepFailed, describe(errno)));
        // A journal left beside the file belongs to it: a copy goes along.
        for (const char* suffix : {"-journal", "-wal"}) {
            const QString journal = target + QLatin1String(suffix);
            if (!QFileInfo::exists(journal))
                continue;
            NewFile keptJournal(backupFolder, keptName + QLatin1String(suffix));
            copyContent(journal, keptJournal, "copy-collection", keepFailed);
            keptJournal.renameTo(result.movedAside + QLatin1String(suffix));
        }
        kept.renameTo(result.movedAside);
        syncFolder(backupFolder);
        reachedStep("kept");

        // Beside the new file the old journals would be taken for its own.
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
            const QByteArray journal = QFile::encodeName(target + QLatin1String(suffix));
            if (::unlink(journal.constData()) != 0 && errno != ENOENT)
                throw Failure(QStringLiteral("cannot remove %1: %2; the collection was not "
                                             "replaced")
                                  .arg(QFile::decodeName(journal), describe(errno)));
        }
        reachedStep("cleared");
    }

    replacement.renameTo(target);
    reachedStep("replaced");
    syncFolder(folder);
    return result;
}

} // namespace dbtool
