// The backup the program makes of its collection when it starts: into the
// folder "backup" beside MAIN.DB, as MAIN-YYYY-MM-DD.DB, at most one a day and
// only when the collection changed since the newest backup; the newest seven
// are kept. It runs on a thread of its own, in small steps, and reports a
// failure as one line on standard error and once to the program, which tells
// the user (the next start tries again). The thread copies with connections
// of its own, in large steps one right after the other: the source is locked
// only inside a step, so the program's reads never wait and its writes wait
// at most one step.
#pragma once

#include "data/backup/BackupFiles.h"

#include <QDate>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace backup {

enum class Outcome {
    Made,         // a new backup was written (and older ones beyond `keep` deleted)
    AlreadyToday, // there is a backup of today already
    Unchanged,    // the collection is as it was at the newest backup
    Empty,        // the collection is an empty file: nothing to keep
    Busy,         // another instance of the program is making the backup
    Cancelled,    // stopped before the end; the half-made copy was removed
    Failed,       // reported; nothing left behind, MAIN.DB untouched
};

struct Options
{
    QString database;                   // the collection, e.g. <exe folder>/MAIN.DB
    QDate today = QDate::currentDate(); // the date the new backup is named after
    int keep = 7;                       // backups kept; older ones are deleted
    int pagesPerStep = 2048;            // pages copied under one lock of the source
    int pauseMs = 0;                    // rest between two steps
    int busyPauseMs = 2;                // rest after a step that found a writer at work
    int startDelayMs = 0;               // rest before the first step
    // Where a failure goes (one line, no line break). By default: stderr.
    std::function<void(const QString&)> report;
    // Called once, on the backup's thread and after `report`, when no backup
    // could be made (Outcome::Failed), with what went wrong in Russian, for
    // the user (it names the file or folder; `report` has it in English).
    std::function<void(const QString& reason)> failed;
    // Called after every step with the pages still to copy and in all; for
    // tests that want to act in the middle of a copy.
    std::function<void(int remaining, int total)> afterStep;
};

// The whole job on the calling thread: decide, copy, rename, prune. `stop`
// is looked at between steps.
Outcome RunBackup(const Options& options, const std::atomic<bool>& stop);

// The program's side: holds the collection's lock for as long as it lives
// (see CollectionLock) and runs RunBackup on a thread of its own. Destroying
// it stops a copy still under way (within one step), removes the half-made
// file and releases the lock.
class StartupBackup
{
public:
    explicit StartupBackup(Options options);
    ~StartupBackup();
    StartupBackup(const StartupBackup&) = delete;
    StartupBackup& operator=(const StartupBackup&) = delete;

    // Waits for the backup to end and says how it ended.
    Outcome wait();
    // Asks the backup to stop after its current step.
    void stop() { stop_ = true; }

private:
    CollectionLock lock_;
    std::atomic<bool> stop_{false};
    Outcome outcome_ = Outcome::Failed;
    std::thread thread_;
};

// The one call the program makes once its main window is shown: starts the
// backup of `database` (the file the program opened) at once, beside the
// window. Returns null, and does nothing, when there is no such file. Never
// throws. `failed` is Options::failed; it is also called, on the calling
// thread, when the backup cannot even be started.
std::unique_ptr<StartupBackup>
StartBackupOfCollection(const QString& database,
                        std::function<void(const QString& reason)> failed = {});

} // namespace backup
