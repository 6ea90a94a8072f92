// Times the start-up backup on a real-sized collection:
//   startup_pending / startup_none - the program assembled, its main window
//       shown and painted, with a backup to make and without one, in turns
//   backup       - from startBackup() to the finished copy
//   step         - one step of the copy (the longest a post can be held up)
//   post_idle / post_during_backup - one insert through the program's
//       connection, without a backup and while one runs
//   backup / sqlite3 .backup - the program's backup beside its window, in
//       turns with the sqlite3 shell's ".backup" of the same file (the copies
//       compared with cmp first), and the longest an event posted to the
//       window's thread every 5 ms waited meanwhile
//
//   bench_backup MAIN.DB [rounds]
// works on a copy of MAIN.DB (the file itself is only read) and prints one
// "name value unit" line per figure.
#include "app/Application.h"
#include "app/Program.h"
#include "bench/BenchCommon.h"
#include "data/backup/BackupCopy.h"
#include "data/backup/BackupFiles.h"
#include "data/backup/StartupBackup.h"
#include "data/dataset/Dataset.h"
#include "data/fData/fData.h"
#include "tests/support/FakeServices.h"
#include "ui/common/fCommon.h"
#include "ui/velmarisk/velmarisk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bench::ms;

struct Stats
{
    double median = 0, max = 0;
};

Stats stats(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back()};
}

class PaintWatch : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Leaves a backup to make at the next start: today's backup becomes one of
// an earlier day (a rename: no large file is deleted just before a start)
// and the note of what it was made from goes.
void makePending(const QString& db, int daysBack)
{
    const QDir folder(backup::BackupFolder(db));
    const QDate today = QDate::currentDate();
    QFile::rename(folder.filePath(backup::BackupFileName(db, today)),
                  folder.filePath(backup::BackupFileName(db, today.addDays(-daysBack))));
    QFile::remove(folder.filePath(QStringLiteral(".MAIN.DB.state")));
}

void removeBackups(const QString& db)
{
    QDir folder(backup::BackupFolder(db));
    for (const QString& name :
         folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (name != QLatin1String(".backup.lock"))
            folder.remove(name);
}

// One start of the program: assembled, shown, backup started, painted.
// Returns the milliseconds to the first paint; with `waitForBackup` also the
// milliseconds the backup took.
double startProgram(bool waitForBackup, double* backupMs)
{
    QElapsedTimer t;
    t.start();
    Program program;
    PaintWatch watch;
    fmMain->installEventFilter(&watch);
    fmMain->show();
    QElapsedTimer b;
    b.start();
    backup::StartupBackup* running = program.startBackup();
    while (!watch.painted)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double painted = ms(t);
    fmMain->removeEventFilter(&watch);
    if (running && waitForBackup) {
        const backup::Outcome outcome = running->wait();
        if (backupMs)
            *backupMs = outcome == backup::Outcome::Made ? ms(b) : -1;
    }
    return painted;
}

// Posts an event to the window's thread every few milliseconds and keeps
// the longest any of them waited to be delivered.
class EventProbe : public QObject
{
public:
    EventProbe()
    {
        clock_.start();
        connect(&timer_, &QTimer::timeout, this, [this] { post(); });
        timer_.start(5);
    }
    double longestMs() const { return longest_; }
    int delivered() const { return delivered_; }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        longest_ = std::max(longest_, double(clock_.nsecsElapsed() - postedAt_) / 1e6);
        ++delivered_;
        return true;
    }

private:
    void post()
    {
        postedAt_ = clock_.nsecsElapsed();
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 postedAt_ = 0;
    double longest_ = 0;
    int delivered_ = 0;
};

// One backup started as the program starts it, while the window's event
// loop runs with the probe: its wall and CPU time (the whole process's, the
// window idle), and the longest wait of an event.
struct Beside
{
    bench::Timing timing;
    double longestWaitMs = 0;
    int events = 0;
    bool made = false;
};

Beside backupBesideWindow(const QString& db)
{
    Beside result;
    removeBackups(db);
    ::sync();
    EventProbe probe;
    QEventLoop loop;
    const double cpu = bench::cpuMs(RUSAGE_SELF);
    QElapsedTimer t;
    t.start();
    std::unique_ptr<backup::StartupBackup> running = backup::StartBackupOfCollection(db);
    std::thread waiter([&] {
        result.made = running && running->wait() == backup::Outcome::Made;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    waiter.join();
    result.timing = {ms(t), bench::cpuMs(RUSAGE_SELF) - cpu};
    result.longestWaitMs = probe.longestMs();
    result.events = probe.delivered();
    return result;
}

// Inserts through the program's own connection (the busy timeout the data
// layer set); the time each takes.
std::vector<double> posts(int count, int gapMs)
{
    std::vector<double> took;
    sqlite3* db = DataModule1->FDConnection1->Handle();
    for (int i = 0; i < count; ++i) {
        QElapsedTimer t;
        t.start();
        if (sqlite3_exec(db, "INSERT INTO TB4 (NMB3, AUTHOR) VALUES (1, 'bench')", nullptr, nullptr,
                         nullptr) != SQLITE_OK)
            std::fprintf(stderr, "post failed: %s\n", sqlite3_errmsg(db));
        took.push_back(ms(t));
        QThread::msleep(gapMs);
    }
    return took;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_backup MAIN.DB [rounds]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    TApplication app(argc, argv);

    // A copy of the collection beside a copy of this program (it carries the
    // version), as the program finds it.
    QTemporaryDir dir;
    const QString exe = dir.path() + QStringLiteral("/aforizm");
    const QString db = dir.path() + QStringLiteral("/MAIN.DB");
    if (!QFile::copy(QCoreApplication::applicationFilePath(), exe) ||
        !QFile::copy(QString::fromLocal8Bit(argv[1]), db)) {
        std::fprintf(stderr, "cannot prepare %s\n", qPrintable(dir.path()));
        return 1;
    }
    SetExecutablePathForTesting(exe);
    testsupport::ScriptedDialogs dialogs;
    services::ScopedService<services::Dialogs> dialogsGuard(&dialogs);
    std::printf("collection %.0f MB\n", double(QFileInfo(db).size()) / 1048576.0);

    // Start-up with a backup to make and without one, in turns.
    std::vector<double> pending, none, backups;
    startProgram(true, nullptr); // warm-up: caches, fonts; leaves today's backup
    // Each start begins with the disk settled (the last copy written out),
    // and the two kinds take turns at going first.
    int daysBack = 0;
    auto startPending = [&] {
        makePending(db, ++daysBack);
        ::sync();
        double took = -1;
        pending.push_back(startProgram(true, &took));
        backups.push_back(took);
    };
    auto startNone = [&] {
        ::sync();
        none.push_back(startProgram(true, nullptr));
    };
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            startPending();
            startNone();
        } else {
            startNone(); // today's backup is there from the warm-up or the last round
            startPending();
        }
    }
    const Stats p = stats(pending), n = stats(none), b = stats(backups);
    std::printf("startup_pending median %.1f ms, max %.1f ms (%d starts)\n", p.median, p.max,
                rounds);
    std::printf("startup_none median %.1f ms, max %.1f ms (%d starts)\n", n.median, n.max, rounds);
    std::printf("backup median %.0f ms, max %.0f ms\n", b.median, b.max);
    if (!dialogs.asked().isEmpty())
        std::printf("boxes shown: %lld (expected none)\n", qlonglong(dialogs.asked().size()));

    // The steps of a copy, each timed on its own: the source is locked only
    // inside a step, so this is the longest a post can be held up.
    {
        const int pages = backup::Options().pagesPerStep;
        const QString target = dir.path() + QStringLiteral("/steps.DB");
        std::vector<double> steps;
        {
            backup::BackupCopy copy(db, target);
            for (;;) {
                QElapsedTimer t;
                t.start();
                const backup::BackupCopy::Progress progress = copy.step(pages);
                steps.push_back(ms(t));
                if (progress == backup::BackupCopy::Progress::Done)
                    break;
            }
        }
        const Stats s = stats(steps);
        std::printf("step median %.2f ms, max %.2f ms (%zu steps of %d pages)\n", s.median, s.max,
                    steps.size(), pages);
    }

    // Posts through the program's connection, without and during a backup.
    {
        Program program;
        fmMain->show();
        QApplication::processEvents();
        const Stats idle = stats(posts(20, 20));
        removeBackups(db);
        backup::StartupBackup* running = program.startBackup();
        QThread::msleep(200); // well into the copy
        const Stats busy = stats(posts(20, 20));
        const backup::Outcome outcome = running->wait();
        std::printf("post_idle median %.2f ms, max %.2f ms\n", idle.median, idle.max);
        std::printf("post_during_backup median %.2f ms, max %.2f ms (backup %s)\n", busy.median,
                    busy.max, outcome == backup::Outcome::Made ? "made" : "not made");
    }

    // The program's backup beside its window and the sqlite3 shell's
    // ".backup" of the same file, in turns; the two copies must hold the
    // same pages (the header's first 100 bytes carry counters of their own).
    {
        Program program;
        fmMain->show();
        QApplication::processEvents();
        const QString shellCopy = dir.path() + QStringLiteral("/shell-copy.DB");
        std::vector<double> wall, cpu, shellWall, shellCpu, waits;
        int events = 0;
        bool same = true;
        for (int round = 0; round < rounds; ++round) {
            QFile::remove(shellCopy);
            ::sync();
            const bench::Timing shell = bench::timedShell(
                QStringLiteral("sqlite3 %1 %2")
                    .arg(bench::shellQuoted(db),
                         bench::shellQuoted(QStringLiteral(".backup '%1'").arg(shellCopy))));
            const Beside mine = backupBesideWindow(db);
            if (!mine.made || shell.wall < 0) {
                std::fprintf(stderr, "a backup failed\n");
                return 1;
            }
            const QList<backup::BackupFile> made = backup::ListBackups(db);
            same = same && !made.isEmpty() &&
                   QProcess::execute(QStringLiteral("cmp"),
                                     {QStringLiteral("-s"), QStringLiteral("-i"),
                                      QStringLiteral("100"), made.last().path, shellCopy}) == 0;
            wall.push_back(mine.timing.wall);
            cpu.push_back(mine.timing.cpu);
            shellWall.push_back(shell.wall);
            shellCpu.push_back(shell.cpu);
            waits.push_back(mine.longestWaitMs);
            events += mine.events;
        }
        if (!same) {
            std::printf("backup_vs_sqlite3: the copies differ (cmp), no ratio\n");
            return 1;
        }
        const double w = bench::median(wall), c = bench::median(cpu), sw = bench::median(shellWall),
                     sc = bench::median(shellCpu);
        std::printf("backup wall %.0f ms, cpu %.0f ms; sqlite3 .backup wall %.0f ms, cpu %.0f ms; "
                    "ratio wall %.2fx, cpu %.2fx (medians of %d, copies equal)\n",
                    w, c, sw, sc, w / sw, c / sc, rounds);
        std::printf("window during backup: longest event wait median %.1f ms, max %.1f ms "
                    "(%d events)\n",
                    bench::median(waits), *std::max_element(waits.begin(), waits.end()), events);
    }
    return 0;
}
