/*
 * Builds and recognises the dated names of a collection's backups, and takes the flock() lock by
 * which the program and the database tool keep out of each other's way. BackupFileName and
 * ListBackups must agree on one name shape, built from the collection's name split at its last
 * dot. CollectionLock holds one open descriptor per held lock, and it drops that descriptor before
 * each new attempt and on destruction.
 */
#include "data/backup/BackupFiles.h"

#include "data/backup/BackupCopy.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace backup {

namespace {

// "MAIN.DB" -> {"MAIN", ".DB"}; a name without a dot has no suffix.
struct NameParts
{
    QString stem, suffix;
};

NameParts nameParts(const QString& database)
{
    const QString name = QFileInfo(database).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name whose only dot comes first, such as ".DB", and a name with no dot are kept whole as
    // the stem; "a.b.DB" splits at its last dot into "a.b" and ".DB".
    if (dot <= 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

} // namespace

QString BackupFolder(const QString& database)
{
    return QFileInfo(database).absoluteDir().filePath(QStringLiteral("backup"));
}

QString BackupFileName(const QString& database, const QDate& date, int serial)
{
    const NameParts parts = nameParts(database);
    QString name = parts.stem + QLatin1Char('-') + date.toString(QStringLiteral("yyyy-MM-dd"));
    // A serial of 1 or less adds no number, so the first backup of a day has the plain dated name.
    if (serial > 1)
        name += QLatin1Char('-') + QString::number(serial);
    return name + parts.suffix;
}

QList<BackupFile> ListBackups(const QString& database)
{
    const NameParts parts = nameParts(database);
    // Stem and suffix are escaped so that their dots match only dots; the serial has no leading
    // zero and at most four digits, so it runs from 1 to 9999.
    const QRegularExpression pattern(
        QLatin1Char('^') + QRegularExpression::escape(parts.stem) +
        QStringLiteral("-(\\d{4}-\\d{2}-\\d{2})(?:-([1-9]\\d{0,3}))?") +
        QRegularExpression::escape(parts.suffix) + QLatin1Char('$'));

    QList<BackupFile> found;
    const QDir folder(BackupFolder(database));
    const QFileInfoList entries =
        folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QRegularExpressionMatch match = pattern.match(entry.fileName());
        if (!match.hasMatch())
            continue;
        const QDate date = QDate::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd"));
        // The pattern accepts impossible dates such as 2026-13-40; QDate rejects them here.
        if (!date.isValid())
            continue;
        const int serial = match.captured(2).isEmpty() ? 1 : match.captured(2).toInt();
        found.append({entry.absoluteFilePath(), entry.fileName(), date, serial});
    }
    // Name order would not do here: it puts serial 10 before serial 2, and the unnumbered first
    // backup after its numbered ones.
    std::sort(found.begin(), found.end(), [](const BackupFile& a, const BackupFile& b) {
        return a.date != b.date ? a.date < b.date : a.serial < b.serial;
    });
    return found;
}

QString FreeBackupPath(const QString& database, const QDate& date)
{
    const QDir folder(BackupFolder(database));
    // Tries serial 1, 2, and so on, and returns the first name not yet taken.
    for (int serial = 1;; ++serial) {
        const QString path = folder.filePath(BackupFileName(database, date, serial));
        if (!QFileInfo::exists(path))
            return path;
    }
}

CollectionLock::~CollectionLock()
{
    unlock();
}

QString CollectionLock::LockPath(const QString& database)
{
    // Beside the file itself: every path that reaches it (a link to it, a
    // link to its folder, the real path) must meet the same lock.
    QString real = QFileInfo(database).absoluteFilePath();
    // Follows a chain of symbolic links to the file they lead to, stopping after 40 hops so that a
    // loop of links cannot run forever.
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo link(real);
        const QString target = link.isSymLink() ? link.symLinkTarget() : QString();
        if (target.isEmpty())
            break;
        real = target;
    }
    const QFileInfo file(real);
    // Canonicalising the folder resolves links anywhere in its path; if the folder does not exist,
    // the result is empty and the path is kept as it is.
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    if (!folder.isEmpty())
        real = QDir(folder).filePath(file.fileName());
    return real + QStringLiteral(".lock");
}

CollectionLock::Result CollectionLock::tryLock(const QString& database, Mode mode)
{
    return tryLockFile(LockPath(database), mode);
}

CollectionLock::Result CollectionLock::tryLockFile(const QString& lockFile, Mode mode)
{
    // Any lock this object held is dropped first, so after a HeldElsewhere or Failed result it
    // holds none.
    unlock();
    error_.clear();
    russianError_.clear();
    const QByteArray path = QFile::encodeName(lockFile);
    // Close-on-exec: a process the program starts (a file opener) must not
    // keep holding the lock after the program has ended.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail(QFile::decodeName(path), errno);
        return Result::Failed;
    }
    // LOCK_NB makes flock fail at once with EWOULDBLOCK instead of waiting; shared locks coexist,
    // while an exclusive lock conflicts with every other lock.
    const int operation = (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int why = errno;
        ::close(fd);
        if (why == EWOULDBLOCK)
            return Result::HeldElsewhere;
        fail(QFile::decodeName(path), why);
        return Result::Failed;
    }
    // The descriptor stays open because the lock lasts only as long as the descriptor does.
    fd_ = fd;
    return Result::Locked;
}

void CollectionLock::fail(const QString& lockFile, int error)
{
    error_ = QStringLiteral("%1: %2").arg(lockFile, QString::fromLocal8Bit(std::strerror(error)));
    russianError_ = QStringLiteral("не удаётся занять файл блокировки %1: %2")
                        .arg(lockFile, RussianSystemError(error));
}

void CollectionLock::unlock()
{
    if (fd_ >= 0) {
        ::close(fd_); // closing the only descriptor releases the flock
        fd_ = -1;
    }
}

} // namespace backup
