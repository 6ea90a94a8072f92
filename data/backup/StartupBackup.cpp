#include "data/backup/StartupBackup.h"

#include "data/backup/BackupCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <system_error>
#include <unistd.h>

namespace backup {

namespace {

void reportToStderr(const QString& line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// What the user is told of a failure that is not the backup's own (a thread
// that could not start, memory).
QString russianReason(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const BackupError*>(&error))
        return failure->russian();
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("не хватает памяти");
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return RussianSystemError(system->code().value());
    return QStringLiteral("внутренняя ошибка (%1)").arg(QString::fromUtf8(error.what()));
}

// Rests for `ms`, waking early when asked to stop. False if asked to stop.
bool rest(int ms, const std::atomic<bool>& stop)
{
    using namespace std::chrono;
    const auto until = steady_clock::now() + milliseconds(ms);
    while (!stop) {
        const auto now = steady_clock::now();
        if (now >= until)
            return true;
        std::this_thread::sleep_for(
            std::min<steady_clock::duration>(until - now, milliseconds(20)));
    }
    return false;
}

// The state of the collection that the newest backup was made from, kept in
// the backup folder: the backup's file name, then SourceState::toText().
QString notePath(const QString& database)
{
    return QDir(BackupFolder(database))
        .filePath(QLatin1Char('.') + QFileInfo(database).fileName() + QStringLiteral(".state"));
}

struct Note
{
    QString backupName;
    SourceState state;
    bool valid = false;
};

Note readNote(const QString& database)
{
    Note note;
    QFile file(notePath(database));
    if (!file.open(QIODevice::ReadOnly))
        return note;
    const QStringList lines = QString::fromUtf8(file.read(4096)).split(QLatin1Char('\n'));
    if (lines.size() >= 2) {
        note.backupName = lines[0];
        note.state = SourceState::fromText(lines[1], &note.valid);
    }
    return note;
}

void writeNote(const QString& database, const QString& backupName, const SourceState& state)
{
    QSaveFile file(notePath(database));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write((backupName + QLatin1Char('\n') + state.toText() + QLatin1Char('\n')).toUtf8()) <
            0 ||
        !file.commit())
        throw BackupError(
            QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()),
            QStringLiteral("не удаётся записать %1 (%2)").arg(file.fileName(), file.errorString()));
}

// A copy under way is written under a hidden name and renamed when complete.
QString partialPath(const QString& database, const QDate& date)
{
    return QDir(BackupFolder(database))
        .filePath(QLatin1Char('.') + BackupFileName(database, date) + QStringLiteral(".part"));
}

// Copies left by a run that was killed; only called under the folder's lock.
void removeStalePartials(const QString& database)
{
    const QDir folder(BackupFolder(database));
    const QString prefix =
        QLatin1Char('.') + QFileInfo(database).completeBaseName() + QLatin1Char('-');
    const QStringList names =
        folder.entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (name.startsWith(prefix))
            QFile::remove(folder.filePath(name));
}

void renameInto(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        const int error = errno;
        throw BackupError(
            QStringLiteral("%1: %2").arg(to, QString::fromLocal8Bit(std::strerror(error))),
            QStringLiteral("не удаётся дать копии имя %1: %2").arg(to, RussianSystemError(error)));
    }
    // The new name is durable only once the folder is.
    const int fd = ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

Outcome copyCollection(const Options& options, const std::atomic<bool>& stop, const QString& target)
{
    const QString partial = partialPath(options.database, options.today);
    BackupCopy copy(options.database, partial); // removes the file unless finished
    for (;;) {
        if (stop)
            return Outcome::Cancelled;
        const BackupCopy::Progress progress = copy.step(options.pagesPerStep);
        if (options.afterStep)
            options.afterStep(copy.remaining(), copy.pageCount());
        if (progress == BackupCopy::Progress::Done)
            break;
        // A writer holds the source: give it the time to commit rather than
        // knocking at once again.
        const int pause =
            progress == BackupCopy::Progress::SourceBusy ? options.busyPauseMs : options.pauseMs;
        if (pause > 0 && !rest(pause, stop))
            return Outcome::Cancelled;
    }
    copy.finish();
    try {
        renameInto(partial, target);
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
    return Outcome::Made;
}

Outcome runBackup(const Options& options, const std::atomic<bool>& stop,
                  const std::function<void(const QString&)>& report)
{
    if (options.startDelayMs > 0 && !rest(options.startDelayMs, stop))
        return Outcome::Cancelled;

    const QString folder = BackupFolder(options.database);
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw BackupError(QStringLiteral("%1: cannot make the folder").arg(folder),
                          QStringLiteral("не удаётся создать папку %1%2")
                              .arg(folder, QFileInfo::exists(folder)
                                               ? QStringLiteral(": на её месте лежит файл")
                                               : QString()));

    // Two instances of the program started together: the second leaves the
    // folder to the first.
    CollectionLock folderLock;
    switch (folderLock.tryLockFile(QDir(folder).filePath(QStringLiteral(".backup.lock")),
                                   CollectionLock::Mode::Exclusive)) {
    case CollectionLock::Result::Locked:
        break;
    case CollectionLock::Result::HeldElsewhere:
        return Outcome::Busy;
    case CollectionLock::Result::Failed:
        throw BackupError(folderLock.errorString(), folderLock.russianError());
    }
    removeStalePartials(options.database);

    const QList<BackupFile> backups = ListBackups(options.database);
    if (std::any_of(backups.begin(), backups.end(),
                    [&](const BackupFile& b) { return b.date == options.today; }))
        return Outcome::AlreadyToday;

    // The state is read before the copy starts. A commit that lands while
    // the copy runs makes SQLite start the copy over, so the copy may be newer
    // than this state, never older: at worst the next day makes one backup
    // too many, never one too few.
    const SourceState state = ReadSourceState(options.database);
    if (state.pageCount == 0)
        return Outcome::Empty; // an empty file holds nothing to lose
    if (!backups.isEmpty()) {
        const Note note = readNote(options.database);
        if (note.valid && note.backupName == backups.last().fileName && note.state.sameAs(state))
            return Outcome::Unchanged;
    }

    const QString target = QDir(folder).filePath(BackupFileName(options.database, options.today));
    const Outcome copied = copyCollection(options, stop, target);
    if (copied != Outcome::Made)
        return copied;

    // The backup is made; what follows is housekeeping, and a failure in it
    // is reported without undoing the backup.
    try {
        writeNote(options.database, QFileInfo(target).fileName(), state);
        QList<BackupFile> all = ListBackups(options.database);
        const qsizetype keep = std::max(options.keep, 1);
        for (qsizetype i = 0; i + keep < all.size(); ++i) {
            QFile old(all[i].path);
            if (!old.remove())
                throw BackupError(QStringLiteral("%1: %2").arg(old.fileName(), old.errorString()),
                                  QStringLiteral("не удаётся удалить старую копию %1 (%2)")
                                      .arg(old.fileName(), old.errorString()));
        }
    } catch (const std::exception& error) {
        report(QStringLiteral("aforizm: backup %1 made, but: %2")
                   .arg(target, QString::fromUtf8(error.what())));
    }
    return Outcome::Made;
}

} // namespace

Outcome RunBackup(const Options& options, const std::atomic<bool>& stop)
{
    const auto report = options.report ? options.report : reportToStderr;
    QString reason; // for the user, in Russian
    try {
        return runBackup(options, stop, report);
    } catch (const std::exception& error) {
        reason = russianReason(error);
        report(
            QStringLiteral("aforizm: no backup of %1 was made (tried again at the next start): %2")
                .arg(options.database, QString::fromUtf8(error.what())));
    } catch (...) {
        report(QStringLiteral("aforizm: no backup of %1 was made (tried again at the next start)")
                   .arg(options.database));
    }
    if (options.failed)
        options.failed(reason);
    return Outcome::Failed;
}

StartupBackup::StartupBackup(Options options)
{
    // Held for the program's lifetime, so that the database tool does not
    // replace the collection under it. If the tool holds it right now, it is
    // restoring a backup: the thread takes the lock once the tool is done,
    // and only then looks at the collection.
    const bool waitForLock = lock_.tryLock(options.database, CollectionLock::Mode::Shared) ==
                             CollectionLock::Result::HeldElsewhere;
    thread_ = std::thread([this, waitForLock, options = std::move(options)] {
        if (waitForLock) {
            while (lock_.tryLock(options.database, CollectionLock::Mode::Shared) ==
                   CollectionLock::Result::HeldElsewhere)
                if (!rest(50, stop_)) {
                    outcome_ = Outcome::Cancelled;
                    return;
                }
        }
        outcome_ = RunBackup(options, stop_);
    });
}

StartupBackup::~StartupBackup()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

Outcome StartupBackup::wait()
{
    if (thread_.joinable())
        thread_.join();
    return outcome_;
}

std::unique_ptr<StartupBackup>
StartBackupOfCollection(const QString& database, std::function<void(const QString& reason)> failed)
{
    try {
        if (database.isEmpty() || !QFileInfo(database).isFile())
            return nullptr;
        Options options;
        options.database = QFileInfo(database).absoluteFilePath();
        options.failed = failed;
        return std::make_unique<StartupBackup>(std::move(options));
    } catch (const std::exception& error) {
        reportToStderr(QStringLiteral("aforizm: no backup of %1 was made: %2")
                           .arg(database, QString::fromUtf8(error.what())));
        if (failed)
            failed(russianReason(error));
        return nullptr;
    }
}

} // namespace backup
