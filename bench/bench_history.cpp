// What capturing a step of the undo history costs on a post, on a real-sized
// MAIN.DB: the same edit of one aphorism posted through the aphorism list with
// the history capturing and without, in turns, and the undo of such a step.
// The anchor is the sqlite3 shell storing the same value with one UPDATE.
//
//   bench_history MAIN.DB [repeats]     (the file is written: give a copy)
// prints one "name value unit" line per figure.
#include "bench/BenchCommon.h"
#include "data/fData/fData.h"

#include <QGuiApplication>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// CPU time of this process in ms, to the nanosecond: a post takes about a
// millisecond, below the resolution of getrusage.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Measured
{
    double wall = 0, cpu = 0;
};

template <typename Work> Measured measured(Work&& work)
{
    const double cpu = processCpuMs();
    QElapsedTimer t;
    t.start();
    work();
    return {double(t.nsecsElapsed()) / 1e6, processCpuMs() - cpu};
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_history MAIN.DB [repeats]\n");
        return 2;
    }
    const QString db = QString::fromLocal8Bit(argv[1]);
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;

    data::TDataModule1 dm;
    dm.FDConnection1->SetDatabase(db);
    dm.FDConnection1->Open();
    const bench::Node node = bench::nodeOf(dm.FDQuery6, QStringLiteral("TB4.NMB3"));
    dm.FDQuery1->Open();
    dm.FDQuery1->Locate(QStringLiteral("NMB1"), node.nmb1);
    dm.FDQuery2->Open();
    dm.FDQuery2->Locate(QStringLiteral("NMB2"), node.nmb2);
    dm.FDQuery3->Open();
    dm.FDQuery3->Locate(QStringLiteral("NMB3"), node.nmb3);
    data::QueryDataset* list = dm.FDQuery4;
    list->Open();
    const qint64 key = list->FieldByName(QStringLiteral("NMB4")).AsVariant().toLongLong();
    data::ChangeHistory* history = dm.FDConnection1->History();

    int round = 0;
    auto post = [&] {
        list->Edit();
        list->FieldByName(QStringLiteral("AFORIZM"))
            .SetAsString(QStringLiteral("Правка %1").arg(++round));
        list->Post();
    };
    std::vector<double> plainWall, plainCpu, capturedWall, capturedCpu, undoWall, shellWall;
    for (int i = 0; i < repeats; ++i) {
        history->SetCapturing(false);
        const Measured plain = measured(post);
        history->SetCapturing(true);
        const Measured captured = measured(post);
        plainWall.push_back(plain.wall);
        plainCpu.push_back(plain.cpu);
        capturedWall.push_back(captured.wall);
        capturedCpu.push_back(captured.cpu);
        undoWall.push_back(measured([] { data::UndoLastChange(); }).wall);
        // The lists let go of the file, as their idle timer would, so that
        // the shell can write.
        dm.FDConnection1->ReleaseCursors();
        if (i < 10) {
            shellWall.push_back(
                bench::timedShell(
                    bench::sqlite3Command(
                        db, QStringLiteral("UPDATE TB4 SET AFORIZM = 'Правка %1' WHERE NMB4 = %2")
                                .arg(++round)
                                .arg(key)))
                    .wall);
            // The list reads the row the shell stored: a post checks that the
            // row is still as the list read it.
            list->Refresh();
        }
    }
    const double plain = bench::median(plainWall);
    const double captured = bench::median(capturedWall);
    std::printf("node_rows %d rows\n", node.count);
    const double cpuPlain = bench::median(plainCpu), cpuCaptured = bench::median(capturedCpu);
    std::printf("post_plain %.3f ms (cpu %.3f)\n", plain, cpuPlain);
    std::printf("post_captured %.3f ms (cpu %.3f)\n", captured, cpuCaptured);
    std::printf("capture_cost_wall %.1f %%\n", plain > 0 ? (captured / plain - 1) * 100 : 0.0);
    std::printf("capture_cost_cpu %.1f %%\n",
                cpuPlain > 0 ? (cpuCaptured / cpuPlain - 1) * 100 : 0.0);
    std::printf("undo_step %.3f ms\n", bench::median(undoWall));
    std::printf("sqlite3_update %.3f ms\n", bench::median(shellWall));
    return 0;
}
