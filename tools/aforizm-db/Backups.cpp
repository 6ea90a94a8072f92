#include "tools/aforizm-db/Backups.h"

#include "data/backup/BackupFiles.h"
#include "tools/aforizm-db/Catalogue.h"
#include "tools/aforizm-db/Sqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dbtool {

namespace {

QString systemError(const QString& path, int error)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

void renameFile(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw Failure(QStringLiteral("cannot move %1 to %2: %3")
                          .arg(from, to, QString::fromLocal8Bit(std::strerror(errno))));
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

// Copies `from` to a hidden new file in `folder`, forced to disk; the copy is
// removed again unless the caller renames it away.
QString copyBeside(const QString& from, const QString& folder, const QString& name,
                   QTemporaryFile& copy)
{
    copy.setFileTemplate(QDir(folder).filePath(QStringLiteral(".%1.restore-XXXXXX").arg(name)));
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("%1: %2").arg(from, source.errorString()));
    if (!copy.open())
        throw Failure(
            QStringLiteral("cannot make a file in %1: %2").arg(folder, copy.errorString()));
    QByteArray block;
    while (!(block = source.read(1 << 20)).isEmpty())
        if (copy.write(block) != block.size())
            throw Failure(QStringLiteral("%1: %2").arg(copy.fileName(), copy.errorString()));
    if (source.error() != QFileDevice::NoError)
        throw Failure(QStringLiteral("%1: %2").arg(from, source.errorString()));
    if (!copy.flush() || ::fsync(copy.handle()) != 0)
        throw Failure(systemError(copy.fileName(), errno));
    // QTemporaryFile makes the file private; a collection is an ordinary file.
    copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    return copy.fileName();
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
            Database db(file.path, Database::Mode::ReadOnly);
            checkCatalogue(db);
            char* error = nullptr;
            auto keepCount = [](void* count, int, char** values, char**) {
                *static_cast<qint64*>(count) = values[0] ? QByteArray(values[0]).toLongLong() : 0;
                return 0;
            };
            qint64 count = 0;
            if (sqlite3_exec(db.handle(), "SELECT count(*) FROM TB4", keepCount, &count, &error) !=
                SQLITE_OK) {
                info.problem = QString::fromUtf8(error ? error : sqlite3_errmsg(db.handle()));
                sqlite3_free(error);
            } else {
                info.aphorisms = count;
            }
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
    const QString folder = QFileInfo(database).absolutePath();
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
    if (QFileInfo::exists(database) &&
        QFileInfo(chosen).canonicalFilePath() == QFileInfo(database).canonicalFilePath())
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
    const bool hadCollection = QFileInfo::exists(database);
    if (hadCollection)
        ensureNobodyWrites(database);

    // Copy first: if that fails, nothing has been moved yet.
    QTemporaryFile copy;
    const QString copied = copyBeside(chosen, folder, QFileInfo(database).fileName(), copy);

    const QString backupFolder = backup::BackupFolder(database);
    if (hadCollection && !QDir().mkpath(backupFolder))
        throw Failure(QStringLiteral("%1: cannot make the folder").arg(backupFolder));
    QList<QPair<QString, QString>> moved; // undone in reverse if a later move fails
    try {
        if (hadCollection) {
            result.movedAside = backup::FreeBackupPath(database, today);
            renameFile(database, result.movedAside);
            moved.append({database, result.movedAside});
            // A journal left beside the file belongs to it: it goes along.
            for (const char* suffix : {"-journal", "-wal"}) {
                const QString from = database + QLatin1String(suffix);
                if (QFileInfo::exists(from)) {
                    renameFile(from, result.movedAside + QLatin1String(suffix));
                    moved.append({from, result.movedAside + QLatin1String(suffix)});
                }
            }
            QFile::remove(database + QStringLiteral("-shm"));
        }
        renameFile(copied, database);
    } catch (...) {
        for (auto it = moved.crbegin(); it != moved.crend(); ++it)
            ::rename(QFile::encodeName(it->second).constData(),
                     QFile::encodeName(it->first).constData());
        throw;
    }
    syncFolder(folder);
    if (hadCollection)
        syncFolder(backupFolder);
    return result;
}

} // namespace dbtool
