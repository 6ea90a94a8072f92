// Times walks over long lists with bound controls, beside the sqlite3 shell
// piped through iconv doing the same reading and conversion:
//   export  - the main window's export of a whole node (Yes to "all"): every
//             row walked with First/Next while the node's grid, memo and
//             edits are bound, written as Windows-1251 text
//   walk    - all rows of "SELECT * FROM TB4" walked with First/Next while
//             bound to a grid and a memo in a shown window, the way the
//             program walks (WalkRows); and, for comparison, the first
//             rows walked by a plain First/Next loop
//   end     - (bench_walk --end NODE.DB) Ctrl+End in the main window's list of
//             the largest node, and Last on that node's statement (the
//             start-up order, by author) beside the sqlite3 shell running
//             the same statement to its end, in turns
// Each reports the resident memory the program had idle, with the window
// shown, and after the walk.
//
//   bench_walk NODE.DB BIG.DB
//   bench_walk --end NODE.DB [rounds]
// NODE.DB: a collection whose largest level-3 node is exported; BIG.DB: the
// collection walked. Prints one "name value unit" line per figure.
#include "app/Application.h"
#include "app/Program.h"
#include "bench/BenchCommon.h"
#include "bench/BenchProgram.h"
#include "data/dataset/Dataset.h"
#include "data/dataset/DataSource.h"
#include "data/fData/fData.h"
#include "tests/support/FakeServices.h"
#include "ui/common/fCommon.h"
#include "ui/common/WalkRows.h"
#include "ui/controls/DbEdit.h"
#include "ui/controls/DbGrid.h"
#include "ui/services/Services.h"
#include "ui/velmarisk/velmarisk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using bench::timed;
using bench::Timing;

void printMemory(const char* when)
{
    std::printf("memory %s: rss %.1f MiB, peak %.1f MiB\n", when,
                double(bench::statusKb("VmRSS")) / 1024, double(bench::statusKb("VmHWM")) / 1024);
}

// Shows the main window on the node with the most aphorisms, and the
// program's memory then; returns that node.
bench::Node showLargestNode()
{
    fmMain->show();
    QApplication::processEvents();
    const bench::Node largest = bench::nodeOf(DataModule1->FDQuery6, QStringLiteral("N DESC"));
    DataModule1->FDQuery1->Locate(QStringLiteral("NMB1"), largest.nmb1);
    DataModule1->FDQuery2->Locate(QStringLiteral("NMB2"), largest.nmb2);
    DataModule1->FDQuery3->Locate(QStringLiteral("NMB3"), largest.nmb3);
    QApplication::processEvents();
    printMemory("idle, the node shown");
    return largest;
}

void print(const char* name, const Timing& t, long rows)
{
    std::printf("%s %.2f s wall, %.2f s CPU, %.1f us/row wall\n", name, t.wall / 1e3, t.cpu / 1e3,
                t.wall * 1e3 / double(qMax(1L, rows)));
}

// The main window's export of its largest node, with the desktop answered by
// fakes: "all" confirmed, the file chosen, the opener recording.
int benchExport(const QString& database)
{
    QTemporaryDir dir;
    if (!bench::placeProgramBeside(dir, database))
        return 1;
    bench::FakeDesktop desktop;
    testsupport::ScriptedDialogs& dialogs = desktop.dialogs;

    Program program;
    showLargestNode();
    data::QueryDataset* node = DataModule1->FDQuery4;

    const QString out = dir.path() + QStringLiteral("/export.txt");
    dialogs.queue(services::Button::Yes);
    desktop.saveDialog.queue(out);
    const Timing ours = timed([] {
        fmMain->SaveToFile(0);
        QApplication::processEvents();
    });
    if (!dialogs.asked().isEmpty() && dialogs.asked().last().kind == services::MsgKind::Error) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(dialogs.asked().last().text));
        return 1;
    }
    const long rows = node->RecordCount();
    std::printf("export_rows %ld, file %.1f MB, rows in memory %d\n", rows,
                double(QFileInfo(out).size()) / 1e6, node->RowsInMemory());
    print("export", ours, rows);
    printMemory("after the export");

    // The node's statement as the list ran it, its parameter filled in.
    const qint64 nmb3 = node->FieldByName(QStringLiteral("NMB3")).AsInteger();
    QString select = node->SQL().trimmed();
    select.replace(QStringLiteral(":NMB3"), QString::number(nmb3));
    const QString shellOut = dir.path() + QStringLiteral("/shell.txt");
    const Timing shell = bench::timedShell(bench::sqlite3ExportCommand(database, select, shellOut));
    print("export_sqlite3_iconv", shell, rows);
    if (!bench::sameBytes(out, shellOut)) {
        std::printf("export: the anchor wrote other bytes than the program, no ratio\n");
        return 1;
    }
    std::printf("export_against_shell wall %.2fx, cpu %.2fx (same bytes)\n",
                ours.wall / qMax(1e-9, shell.wall), ours.cpu / qMax(1e-9, shell.cpu));
    SetExecutablePathForTesting(QString());
    return 0;
}

// All rows of TB4 walked with First/Next, bound to a grid and a memo.
int benchWalk(const QString& database)
{
    data::Connection connection(QStringLiteral("FDConnection1"));
    connection.SetDriverName(QStringLiteral("SQLite"));
    connection.SetDatabase(database);
    data::QueryDataset query(QStringLiteral("FDQuery5"), &connection);
    query.SetSQL(QStringLiteral("SELECT * FROM TB4"));
    data::DataSource source(QStringLiteral("DataSource5"), &query);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new controls::DbGrid(&window);
    grid->setColumns({{QStringLiteral("AUTHOR"), QStringLiteral("Автор"), 160},
                      {QStringLiteral("AFORIZM"), QStringLiteral("Афоризм"), 400}});
    grid->setDataSource(&source);
    auto* memo = new controls::DbMemo(&window);
    memo->setDataField(QStringLiteral("AFORIZM"));
    memo->setDataSource(&source);
    layout->addWidget(grid, 1);
    layout->addWidget(memo);
    window.resize(640, 480);
    window.show();
    query.Open();
    QApplication::processEvents();

    // For comparison: the same First/Next loop without holding the controls
    // still, as far as the first few thousand rows.
    constexpr long kUnheldRows = 5000;
    long unheld = 0;
    const Timing plain = timed([&] {
        query.First();
        while (!query.Eof() && unheld < kUnheldRows) {
            ++unheld;
            query.Next();
        }
        QApplication::processEvents();
    });
    print("walk_unheld_first_rows", plain, unheld);

    long rows = 0;
    const Timing ours = timed([&] {
        rows = WalkRows(query, QStringLiteral("Обход списка..."), [] {});
        QApplication::processEvents();
    });
    std::printf("walk_rows %ld\n", rows);
    print("walk", ours, rows);
    const Timing shell = bench::timedShell(bench::sqlite3ToCp1251(
        database, QStringLiteral("SELECT * FROM TB4"), QStringLiteral("/dev/null")));
    print("walk_sqlite3_iconv", shell, rows);
    std::printf("walk_against_shell %.2fx\n", ours.wall / qMax(1e-9, shell.wall));
    return 0;
}

// Ctrl+End in the list of the largest node, then Last on its statement beside
// the sqlite3 shell.
int benchEnd(const QString& database, int rounds)
{
    QTemporaryDir dir;
    if (!bench::placeProgramBeside(dir, database))
        return 1;
    bench::FakeDesktop desktop;
    QString select;
    qint64 nmb3 = 0;
    {
        Program program;
        const bench::Node largest = showLargestNode();
        data::QueryDataset* node = DataModule1->FDQuery4;
        QWidget* list = fmMain->DBGridEh4->view();
        list->setFocus();
        const Timing end = timed([&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
            QApplication::sendEvent(list, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_End, Qt::ControlModifier);
            QApplication::sendEvent(list, &release);
            QApplication::processEvents();
        });
        std::printf("ctrl_end to row %d of %d, rows in memory %d\n", node->RecNo() + 1,
                    node->RecordCount(), node->RowsInMemory());
        print("ctrl_end", end, node->RecordCount());
        printMemory("after Ctrl+End");
        nmb3 = largest.nmb3;
        select = node->SQL().trimmed();
    }

    // Last on the node's statement in the start-up order, in turns with the
    // shell running the same statement to its end.
    data::Connection connection(QStringLiteral("FDConnection1"));
    connection.SetDriverName(QStringLiteral("SQLite"));
    connection.SetDatabase(database);
    data::QueryDataset query(QStringLiteral("FDQuery4"), &connection);
    query.SetSQL(select);
    query.SetParamValue(QStringLiteral("NMB3"), nmb3);
    QString shellSelect = select;
    shellSelect.replace(QStringLiteral(":NMB3"), QString::number(nmb3));
    std::vector<double> ours, oursCpu, shell, shellCpu;
    long rows = 0;
    for (int i = 0; i < rounds; ++i) {
        const Timing last = timed([&] {
            query.Open();
            query.Last();
        });
        rows = query.RecordCount();
        query.Close();
        const Timing anchor = bench::timedShell(bench::sqlite3Command(database, shellSelect) +
                                                QStringLiteral(" >/dev/null"));
        ours.push_back(last.wall);
        oursCpu.push_back(last.cpu);
        shell.push_back(anchor.wall);
        shellCpu.push_back(anchor.cpu);
    }
    const double cpu = bench::median(oursCpu), anchorCpu = bench::median(shellCpu);
    std::printf("last %ld rows: median %.2f s wall, %.2f s CPU; sqlite3 %.2f s wall, %.2f s CPU; "
                "cpu %.2fx (%d rounds)\n",
                rows, bench::median(ours) / 1e3, cpu / 1e3, bench::median(shell) / 1e3,
                anchorCpu / 1e3, cpu / qMax(1e-9, anchorCpu), rounds);
    printMemory("after Last");
    SetExecutablePathForTesting(QString());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: bench_walk NODE.DB BIG.DB | bench_walk --end NODE.DB [rounds]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TApplication app(argc, argv);
    if (QString::fromLatin1(argv[1]) == QLatin1String("--end")) {
        try {
            return benchEnd(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::atoi(argv[3]) : 3);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_walk: %s\n", e.what());
            return 1;
        }
    }
    const QString node = QString::fromLocal8Bit(argv[1]);
    const QString big = QString::fromLocal8Bit(argv[2]);
    try {
        if (const int failed = benchExport(node))
            return failed;
        return benchWalk(big);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_walk: %s\n", e.what());
        return 1;
    }
}
