// Times what the user waits for in the search window on a real-sized
// MAIN.DB, with the window shown and painted (offscreen platform), beside the
// sqlite3 shell doing the same reading:
//   show      - the window shown (the whole collection listed) to its first row
//   words     - "любовь+жизнь" built and run: to the first hit shown, then
//               the list scrolled to its last hit
//   sparse    - "ветер камень дерево" (4 hits, the first 4 % into the table)
//               built and run to its first hit painted, as before (the first
//               fetch waiting for 64 rows) and with the fetch's time budget
//   export    - every row of the collection written to a file (Yes to the
//               question), against sqlite3 piped through iconv -t CP1251
// and the process's memory (resident now, and peak) after each.
//
//   bench_seek MAIN.DB [out-folder]
// prints one "name value unit" line per figure. The collection is only read.
//
//   bench_seek --keyless MAIN.DB [out-folder]
// a result without a key column ("SELECT AUTHOR, AFORIZM FROM TB4 NATURAL
// JOIN TB2", every aphorism): Ctrl+End in the hits grid and the export of all
// hits, each from the result just run, with the peak and the resident memory
// over that idle state; once with the row window the program uses and once
// with every row kept (as lists without a key were kept before); the export
// beside sqlite3 | iconv writing the same bytes.
//
//   bench_seek --esc MAIN.DB [runs]
// how long after Esc is posted a statement without end stops (a run of an
// aggregate over an endless table, Ctrl+End and the export of all hits over
// endless rows): the median and the worst of `runs` (default 7) each.
#include "app/Program.h"
#include "bench/BenchCommon.h"
#include "bench/BenchProgram.h"
#include "data/fData/fData.h"
#include "tests/support/FakeServices.h"
#include "ui/common/fCommon.h"
#include "ui/controls/DbGrid.h"
#include "ui/Seek/Seek.h"
#include "ui/velmarisk/velmarisk.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using bench::cpuMs;
using bench::ms;

// VmRSS and VmHWM of this process, in MB.
QString memory()
{
    return QStringLiteral("rss %1 MB, peak %2 MB")
        .arg(bench::statusMb("VmRSS"), 0, 'f', 1)
        .arg(bench::statusMb("VmHWM"), 0, 'f', 1);
}

// The sqlite3 shell running `sql` on the collection, its output dropped.
bench::Timing shellSelect(const QString& db, const QString& sql)
{
    return bench::timedShell(bench::sqlite3Command(db, sql) + QStringLiteral(" >/dev/null"));
}

// The time of the first paint of a widget after arm().
class PaintClock : public QObject
{
public:
    explicit PaintClock(QWidget* widget) { widget->installEventFilter(this); }
    void arm()
    {
        painted_ = -1;
        clock_.start();
    }
    double painted() const { return painted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && painted_ < 0 && clock_.isValid())
            painted_ = ms(clock_);
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer clock_;
    double painted_ = -1;
};

// The peak resident memory (VmHWM) starts again from the resident memory now.
bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Ctrl+End in the hits grid, as the user presses it.
void ctrlEnd()
{
    QWidget* view = fmSeek->dbgrSeekAll->view();
    view->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::sendEvent(view, &press);
}

// The search window shown afresh with `sql` run in it.
void runFresh(const QString& sql)
{
    fmSeek->close();
    fmSeek->show();
    QApplication::processEvents();
    fmSeek->edSQL->setText(sql);
    fmSeek->tbtnQueryOk->click();
    QApplication::processEvents();
}

int keyless(const QString& db, const QString& out, bench::FakeDesktop& desktop)
{
    testsupport::ScriptedDialogs& dialogs = desktop.dialogs;
    data::QueryDataset* hits = DataModule1->FDQuery5;
    const QString sql = QStringLiteral("SELECT AUTHOR, AFORIZM FROM TB4 NATURAL JOIN TB2");
    const QString file = out + QStringLiteral("/bench_seek_keyless.txt");
    const QString shellFile = out + QStringLiteral("/bench_seek_keyless_sqlite3.txt");
    double exportCpu = 0;
    // The program's window first: a list that kept every row leaves memory
    // behind that would blur the figures after it.
    for (const int window : {-1, 0}) {
        const char* how = window < 0 ? "window" : "every_row";
        hits->SetRowWindow(window);
        runFresh(sql);
        double idle = bench::statusMb("VmRSS");
        if (!resetPeak())
            std::printf("(the peak memory cannot be reset: peaks are the process's)\n");
        bench::Timing end = bench::timed([] {
            ctrlEnd();
            QApplication::processEvents();
        });
        std::printf("keyless_%s_ctrl_end %.1f ms wall, %.1f ms CPU (%d rows, %d in memory); "
                    "peak +%.1f MiB, resident +%.1f MiB over idle %.1f MiB\n",
                    how, end.wall, end.cpu, hits->RecordCount(), hits->RowsInMemory(),
                    bench::statusMb("VmHWM") - idle, bench::statusMb("VmRSS") - idle, idle);
        // Back from the end: rows no longer held are read again by place
        // (a second run of the statement up to them).
        const int rows = hits->RecordCount();
        for (const int row : {rows - 10000, rows / 2, 100}) {
            const bench::Timing back = bench::timed([hits, row] {
                hits->MoveTo(row);
                QApplication::processEvents();
            });
            std::printf("keyless_%s_back_to_row_%d %.1f ms wall, %.1f ms CPU (%d in memory)\n", how,
                        row, back.wall, back.cpu, hits->RowsInMemory());
        }

        runFresh(sql);
        idle = bench::statusMb("VmRSS");
        resetPeak();
        QFile::remove(file);
        dialogs.clear();
        dialogs.queue(services::Button::Yes);
        desktop.saveDialog.queue(file);
        bench::Timing exported = bench::timed([] {
            fmSeek->tbtnSaveToFile->click();
            QApplication::processEvents();
        });
        std::printf("keyless_%s_export %.1f ms wall, %.1f ms CPU (%d rows, %d in memory, %lld "
                    "bytes); peak +%.1f MiB, resident +%.1f MiB over idle %.1f MiB\n",
                    how, exported.wall, exported.cpu, hits->RecordCount(), hits->RowsInMemory(),
                    QFileInfo(file).size(), bench::statusMb("VmHWM") - idle,
                    bench::statusMb("VmRSS") - idle, idle);
        if (dialogs.asked().size() != 1) {
            std::fprintf(stderr, "export asked: %s\n", qPrintable(dialogs.asked().last().text));
            return 1;
        }
        if (window < 0)
            exportCpu = exported.cpu;
    }
    const bench::Timing shell = bench::timedShell(bench::sqlite3ExportCommand(db, sql, shellFile));
    if (!bench::sameBytes(file, shellFile)) {
        std::printf("keyless export: the anchor wrote other bytes than the window, no ratio\n");
        return 1;
    }
    std::printf("sqlite3_iconv_keyless_export %.1f ms wall, %.1f ms CPU (%lld bytes); ratio "
                "CPU %.2f\n",
                shell.wall, shell.cpu, QFileInfo(shellFile).size(), exportCpu / shell.cpu);
    QFile::remove(file);
    QFile::remove(shellFile);
    fmSeek->close();
    return 0;
}

// From Esc posted (150 ms of event-loop time after `work` starts) to `work`
// returned with the statement stopped, in ms; -1 when it was not stopped.
double escToStop(testsupport::ScriptedDialogs& dialogs, const std::function<void()>& work)
{
    QElapsedTimer sinceEsc;
    QTimer::singleShot(150, [&sinceEsc] {
        sinceEsc.start();
        QCoreApplication::postEvent(
            fmSeek->dbgrSeekAll->view(),
            new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    work();
    const double took = sinceEsc.isValid() ? ms(sinceEsc) : -1;
    const bool stopped =
        !dialogs.asked().isEmpty() &&
        dialogs.asked().last().text == QStringLiteral("Выполнение запроса остановлено.");
    return stopped ? took : -1;
}

int escTimes(int runs, bench::FakeDesktop& desktop, const QString& out)
{
    testsupport::ScriptedDialogs& dialogs = desktop.dialogs;
    const QString endless =
        QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) ");
    const QString rows = endless + QStringLiteral("SELECT x AS AUTHOR, 'текст ' || x AS AFORIZM "
                                                  "FROM c");
    const QString file = out + QStringLiteral("/bench_seek_esc.txt");
    struct Kind
    {
        const char* name;
        std::function<void()> work;
    };
    const Kind kinds[] = {
        {"run_of_an_aggregate",
         [&] {
             fmSeek->edSQL->setText(endless + QStringLiteral("SELECT count(*) FROM c"));
             fmSeek->tbtnQueryOk->click();
         }},
        {"ctrl_end", [] { ctrlEnd(); }},
        {"export_of_all_hits",
         [&] {
             dialogs.queue(services::Button::Yes);
             desktop.saveDialog.queue(file);
             fmSeek->tbtnSaveToFile->click();
         }},
    };
    for (const Kind& kind : kinds) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            runFresh(rows);
            dialogs.clear();
            const double took = escToStop(dialogs, kind.work);
            if (took < 0) {
                std::fprintf(stderr, "%s: not stopped by Esc\n", kind.name);
                return 1;
            }
            times.push_back(took);
            QApplication::processEvents();
        }
        data::QueryDataset* hits = DataModule1->FDQuery5;
        std::printf("esc_to_stop_%s median %.1f ms, worst %.1f ms (%d runs; the last read %d "
                    "rows, %d in memory; %s)\n",
                    kind.name, bench::median(times), *std::max_element(times.begin(), times.end()),
                    runs, hits->RecordCount(), hits->RowsInMemory(), qPrintable(memory()));
    }
    QFile::remove(file);
    fmSeek->close();
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QString mode;
    if (argc > 1 && (qstrcmp(argv[1], "--keyless") == 0 || qstrcmp(argv[1], "--esc") == 0)) {
        mode = QString::fromLatin1(argv[1]);
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_seek [--keyless | --esc] MAIN.DB [out-folder | runs]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    const QString db = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();

    // The program looks for MAIN.DB beside the executable: a copy of this
    // program (it carries the version) beside a link to the collection.
    QTemporaryDir dir;
    const QString out =
        argc > 2 && mode != QLatin1String("--esc") ? QString::fromLocal8Bit(argv[2]) : dir.path();
    if (!bench::placeProgramBeside(dir, db))
        return 1;
    bench::FakeDesktop desktop;
    testsupport::ScriptedDialogs& dialogs = desktop.dialogs;

    Program program;
    if (!bench::showMainWindow(dialogs))
        return 1;
    data::QueryDataset* hits = DataModule1->FDQuery5;
    std::printf("after start-up: %s\n", qPrintable(memory()));
    if (mode == QLatin1String("--keyless"))
        return keyless(db, out, desktop);
    if (mode == QLatin1String("--esc"))
        return escTimes(argc > 2 ? std::max(1, atoi(argv[2])) : 7, desktop, out);

    // Shown: the whole collection listed, first row painted.
    QElapsedTimer t;
    t.start();
    fmSeek->show();
    QApplication::processEvents();
    std::printf("show_to_first_row %.1f ms (rows held %d); %s\n", ms(t), hits->RecordCount(),
                qPrintable(memory()));

    // Built and run.
    const QString words = QStringLiteral("любовь+жизнь");
    fmSeek->edFirstLetter1->setText(words);
    fmSeek->tbtnQuery->click();
    const QString statement = fmSeek->edSQL->text();
    t.restart();
    fmSeek->tbtnQueryOk->click();
    QApplication::processEvents();
    std::printf("words_to_first_hit %.1f ms (rows held %d, first key %d); %s\n", ms(t),
                hits->RecordCount(), hits->FieldByName(QStringLiteral("NMB4")).AsInteger(),
                qPrintable(memory()));
    t.restart();
    const double lastCpuBefore = cpuMs(RUSAGE_SELF);
    hits->Last();
    QApplication::processEvents();
    std::printf("words_to_last_hit %.1f ms wall, %.1f ms CPU (%d hits); %s\n", ms(t),
                cpuMs(RUSAGE_SELF) - lastCpuBefore, hits->RecordCount(), qPrintable(memory()));
    const bench::Timing shellFirst = shellSelect(db, statement + QStringLiteral(" LIMIT 1"));
    const bench::Timing shellAll = shellSelect(db, statement);
    std::printf("sqlite3_words_first %.1f ms, all %.1f ms wall, %.1f ms CPU\n", shellFirst.wall,
                shellAll.wall, shellAll.cpu);

    // A few hits far apart: to the first one painted. The first fetch used to
    // wait for 64 rows (the whole table here); a clock that never moves gives
    // that behaviour back for comparison.
    PaintClock paint(fmSeek->dbgrSeekAll->view()->viewport());
    fmSeek->edFirstLetter1->setText(QStringLiteral("ветер камень дерево"));
    fmSeek->tbtnQuery->click();
    const QString sparse = fmSeek->edSQL->text();
    for (const bool budget : {false, true}) {
        if (!budget)
            data::SetFetchClockForTesting([] { return qint64(0); });
        paint.arm();
        const double cpu0 = cpuMs(RUSAGE_SELF);
        QElapsedTimer run;
        run.start();
        fmSeek->tbtnQueryOk->click();
        const double heldMs = ms(run);
        const int held = hits->RecordCount();
        const double heldCpu = cpuMs(RUSAGE_SELF) - cpu0;
        // The first paint; the grid then fetches on for more rows to show.
        QApplication::processEvents();
        std::printf("sparse_to_first_hit_%s %.1f ms painted; first fetch %.1f ms wall, %.1f ms "
                    "CPU (rows held %d, first key %d)\n",
                    budget ? "now" : "before", paint.painted(), heldMs, heldCpu, held,
                    held ? hits->Value(0, hits->FieldIndex(QStringLiteral("NMB4"))).toInt() : 0);
        data::SetFetchClockForTesting({});
    }
    const double cpu1 = cpuMs(RUSAGE_SELF);
    t.restart();
    hits->Last();
    std::printf("sparse_to_last_hit %.1f ms wall, %.1f ms CPU (%d hits)\n", ms(t),
                cpuMs(RUSAGE_SELF) - cpu1, hits->RecordCount());
    const bench::Timing sparseFirst = shellSelect(db, sparse + QStringLiteral(" LIMIT 1"));
    const bench::Timing sparseAll = shellSelect(db, sparse);
    std::printf("sqlite3_sparse_first %.1f ms wall, %.1f ms CPU; all %.1f ms wall, %.1f ms CPU\n",
                sparseFirst.wall, sparseFirst.cpu, sparseAll.wall, sparseAll.cpu);

    // Every row written to a file, from a fresh showing (the whole collection).
    fmSeek->close();
    fmSeek->show();
    QApplication::processEvents();
    const QString file = out + QStringLiteral("/bench_seek_export.txt");
    QFile::remove(file);
    dialogs.queue(services::Button::Yes);
    desktop.saveDialog.queue(file);
    t.restart();
    const double cpuBefore = cpuMs(RUSAGE_SELF);
    fmSeek->tbtnSaveToFile->click();
    QApplication::processEvents();
    const double exportMs = ms(t);
    const double exportCpu = cpuMs(RUSAGE_SELF) - cpuBefore;
    std::printf("export_all %.1f ms wall, %.1f ms CPU (%d rows, %lld bytes); %s\n", exportMs,
                exportCpu, hits->RecordCount(), QFileInfo(file).size(), qPrintable(memory()));
    if (dialogs.asked().size() != 1) {
        std::fprintf(stderr, "export asked: %s\n", qPrintable(dialogs.asked().last().text));
        return 1;
    }
    const QString shellFile = out + QStringLiteral("/bench_seek_sqlite3.txt");
    // The file as the window writes it: CR LF between author and text, an
    // empty line between aphorisms.
    const bench::Timing shellExport =
        bench::timedShell(bench::sqlite3ExportCommand(db, hits->SQL(), shellFile));
    if (!bench::sameBytes(file, shellFile)) {
        std::printf("export: the anchor wrote other bytes than the window, no ratio\n");
        return 1;
    }
    std::printf("sqlite3_iconv_export %.1f ms wall, %.1f ms CPU (%lld bytes); ratio wall %.2f, "
                "CPU %.2f\n",
                shellExport.wall, shellExport.cpu, QFileInfo(shellFile).size(),
                exportMs / shellExport.wall, exportCpu / shellExport.cpu);
    QFile::remove(file);
    QFile::remove(shellFile);
    fmSeek->close();
    return 0;
}
