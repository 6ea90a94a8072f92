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
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>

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

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_seek MAIN.DB [out-folder]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    const QString db = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();

    // The program looks for MAIN.DB beside the executable: a copy of this
    // program (it carries the version) beside a link to the collection.
    QTemporaryDir dir;
    const QString out = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.path();
    if (!bench::placeProgramBeside(dir, db))
        return 1;
    bench::FakeDesktop desktop;
    testsupport::ScriptedDialogs& dialogs = desktop.dialogs;

    Program program;
    if (!bench::showMainWindow(dialogs))
        return 1;
    data::QueryDataset* hits = DataModule1->FDQuery5;
    std::printf("after start-up: %s\n", qPrintable(memory()));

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
