// Times what the user waits for in the main window on a real-sized MAIN.DB,
// with the window shown and painted (offscreen platform):
//   create  - the main window created: connection, four lists opened
//   node    - one row down in the section list, three lists re-read and the
//             window repainted
//   page    - one Page Down in the largest node's aphorism list, repainted,
//             all the way to its last row
// and how many rows the aphorism list held when its current row was at a
// given place (rows are fetched as the list is scrolled, not all at once).
//
//   bench_mainwindow MAIN.DB
// prints one "name value unit" line per figure.
#include "app/Application.h"
#include "app/Program.h"
#include "bench/BenchCommon.h"
#include "bench/BenchProgram.h"
#include "data/fData/fData.h"
#include "tests/support/FakeServices.h"
#include "ui/common/fCommon.h"
#include "ui/controls/DbGrid.h"
#include "ui/services/Services.h"
#include "ui/velmarisk/velmarisk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Stats
{
    double median = 0, p95 = 0, max = 0;
};

Stats stats(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() * 95 / 100], v.back()};
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_mainwindow MAIN.DB\n");
        return 2;
    }
    TApplication app(argc, argv);

    // The window looks for MAIN.DB beside the executable: put a copy of this
    // program (it carries the version) beside a link to the collection.
    QTemporaryDir dir;
    if (!bench::placeProgramBeside(dir, QString::fromLocal8Bit(argv[1])))
        return 1;
    testsupport::ScriptedDialogs dialogs; // nothing may wait for an answer here
    services::ScopedService<services::Dialogs> dialogsGuard(&dialogs);

    QElapsedTimer t;
    t.start();
    Program program;
    fmMain->show();
    QApplication::processEvents();
    std::printf("create_and_show %.1f ms\n", bench::ms(t));
    if (!dialogs.asked().isEmpty()) {
        std::fprintf(stderr, "start-up failed: %s\n", qPrintable(dialogs.asked().first().text));
        return 1;
    }

    // Moving between nodes: the section list one row at a time.
    std::vector<double> moves;
    QWidget* sections = fmMain->DBGridEh1->view();
    for (int i = 0; i < 60; ++i) {
        t.restart();
        bench::pressKey(sections, Qt::Key_Down);
        moves.push_back(bench::ms(t));
    }
    const Stats m = stats(moves);
    std::printf("section_down median %.2f ms, p95 %.2f ms, max %.2f ms (%zu moves)\n", m.median,
                m.p95, m.max, moves.size());

    // Scrolling the largest node page by page to its end.
    const bench::Node node = bench::nodeOf(DataModule1->FDQuery6, QStringLiteral("N DESC"));
    DataModule1->FDQuery1->Locate(QStringLiteral("NMB1"), node.nmb1);
    DataModule1->FDQuery2->Locate(QStringLiteral("NMB2"), node.nmb2);
    DataModule1->FDQuery3->Locate(QStringLiteral("NMB3"), node.nmb3);
    QApplication::processEvents();
    data::QueryDataset* aforizms = DataModule1->FDQuery4;
    std::printf("node_rows %d, held after opening %d\n", node.count, aforizms->RecordCount());

    QWidget* list = fmMain->DBGridEh4->view();
    list->setFocus();
    std::vector<double> pages;
    int heldAtQuarter = -1;
    while (aforizms->RecNo() < node.count - 1 && pages.size() < 100000) {
        t.restart();
        bench::pressKey(list, Qt::Key_PageDown);
        pages.push_back(bench::ms(t));
        if (qEnvironmentVariableIsSet("BENCH_TRACE") && pages.size() < 8)
            std::printf("  page %zu: row %d, held %d\n", pages.size(), aforizms->RecNo(),
                        aforizms->RecordCount());
        if (heldAtQuarter < 0 && aforizms->RecNo() >= node.count / 4)
            heldAtQuarter = aforizms->RecordCount();
    }
    const Stats p = stats(pages);
    std::printf("page_down median %.2f ms, p95 %.2f ms, max %.2f ms (%zu pages to row %d)\n",
                p.median, p.p95, p.max, pages.size(), aforizms->RecNo() + 1);
    std::printf("rows_held_at_quarter %d of %d\n", heldAtQuarter, node.count);
    return 0;
}
