// Times the start-up backup on a real-sized collection:
//   startup_pending / startup_none - the program assembled, its main window
//       shown and painted, with a backup to make and without one, in turns
//   backup       - from startBackup() to the finished copy, less the rest
//                  the program's backup takes before it starts
//   step         - one step of the copy (the longest a post can be held up)
//   post_idle / post_during_backup - one insert through the program's
//       connection, without a backup and while one runs
//   sqlite3_backup - the sqlite3 shell's ".backup" of the same file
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

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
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
            *backupMs =
                outcome == backup::Outcome::Made ? ms(b) - backup::kProgramStartDelayMs : -1;
    }
    return painted;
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

    // The sqlite3 shell copying the same file, for comparison.
    {
        const QString target = dir.path() + QStringLiteral("/shell-copy.DB");
        QElapsedTimer t;
        t.start();
        const int rc = QProcess::execute(QStringLiteral("sqlite3"),
                                         {db, QStringLiteral(".backup '%1'").arg(target)});
        std::printf("sqlite3_backup %.0f ms%s\n", ms(t), rc == 0 ? "" : " (failed)");
    }
    return 0;
}
