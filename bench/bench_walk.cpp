// Times walks over long lists with bound controls, beside the sqlite3 shell
// piped through iconv doing the same reading and conversion:
//   export  - the main window's export of a whole node (Yes to "all"): every
//             row walked with First/Next while the node's grid, memo and
//             edits are bound, written as Windows-1251 text
//   walk    - all rows of "SELECT * FROM TB4" walked with First/Next while
//             bound to a grid and a memo in a shown window, the way the
//             program walks (WalkRows); and, for comparison, the first
//             rows walked by a plain First/Next loop
//
//   bench_walk NODE.DB BIG.DB
// NODE.DB: a collection whose largest level-3 node is exported; BIG.DB: the
// collection walked. Prints one "name value unit" line per figure.
#include "app/Application.h"
#include "app/Program.h"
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
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall and CPU time of a piece of work done in this process.
struct Timing
{
    double wall = 0, cpu = 0;
};
template <typename Work> Timing timed(Work work)
{
    QElapsedTimer t;
    const double cpu = cpuSeconds(RUSAGE_SELF);
    t.start();
    work();
    return {double(t.nsecsElapsed()) / 1e9, cpuSeconds(RUSAGE_SELF) - cpu};
}

// The same for a shell command; its CPU time is that of its children.
Timing timedShell(const QString& command)
{
    QElapsedTimer t;
    const double cpu = cpuSeconds(RUSAGE_CHILDREN);
    t.start();
    const int status = std::system(command.toLocal8Bit().constData());
    const Timing result{double(t.nsecsElapsed()) / 1e9, cpuSeconds(RUSAGE_CHILDREN) - cpu};
    if (status != 0)
        std::fprintf(stderr, "command failed (%d): %s\n", status, qPrintable(command));
    return result;
}

QString quoted(const QString& path)
{
    return QLatin1Char('\'') + QString(path).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
           QLatin1Char('\'');
}

void print(const char* name, const Timing& t, long rows)
{
    std::printf("%s %.2f s wall, %.2f s CPU, %.1f us/row wall\n", name, t.wall, t.cpu,
                t.wall * 1e6 / double(qMax(1L, rows)));
}

// The main window's export of its largest node, with the desktop answered by
// fakes: "all" confirmed, the file chosen, the opener recording.
int benchExport(const QString& database)
{
    QTemporaryDir dir;
    const QString exe = dir.path() + QStringLiteral("/aforizm");
    if (!QFile::copy(QCoreApplication::applicationFilePath(), exe) ||
        !QFile::link(QFileInfo(database).absoluteFilePath(),
                     dir.path() + QStringLiteral("/MAIN.DB"))) {
        std::fprintf(stderr, "cannot prepare %s\n", qPrintable(dir.path()));
        return 1;
    }
    SetExecutablePathForTesting(exe);
    testsupport::ScriptedDialogs dialogs;
    testsupport::ScriptedSaveFileDialog saveDialog;
    testsupport::RecordingFileOpener opener;
    services::ScopedService<services::Dialogs> dialogsGuard(&dialogs);
    services::ScopedService<services::SaveFileDialog> saveGuard(&saveDialog);
    services::ScopedService<services::FileOpener> openerGuard(&opener);

    Program program;
    fmMain->show();
    QApplication::processEvents();
    data::QueryDataset* node = DataModule1->FDQuery4;

    const QString out = dir.path() + QStringLiteral("/export.txt");
    dialogs.queue(services::Button::Yes);
    saveDialog.queue(out);
    const Timing ours = timed([] {
        fmMain->SaveToFile(0);
        QApplication::processEvents();
    });
    if (!dialogs.asked().isEmpty() && dialogs.asked().last().kind == services::MsgKind::Error) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(dialogs.asked().last().text));
        return 1;
    }
    const long rows = node->RecordCount();
    std::printf("export_rows %ld, file %.1f MB\n", rows, double(QFileInfo(out).size()) / 1e6);
    print("export", ours, rows);

    const qint64 nmb3 = node->FieldByName(QStringLiteral("NMB3")).AsInteger();
    const Timing shell = timedShell(
        QStringLiteral("sqlite3 -separator '\n' %1 'SELECT AUTHOR, AFORIZM, \"\" FROM TB4 "
                       "WHERE NMB3 = %2' | iconv -t CP1251 > %3")
            .arg(quoted(database))
            .arg(nmb3)
            .arg(quoted(dir.path() + QStringLiteral("/shell.txt"))));
    print("export_sqlite3_iconv", shell, rows);
    std::printf("export_against_shell %.2fx\n", ours.wall / qMax(1e-9, shell.wall));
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
    const Timing shell =
        timedShell(QStringLiteral("sqlite3 %1 'SELECT * FROM TB4' | iconv -t CP1251 > /dev/null")
                       .arg(quoted(database)));
    print("walk_sqlite3_iconv", shell, rows);
    std::printf("walk_against_shell %.2fx\n", ours.wall / qMax(1e-9, shell.wall));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_walk NODE.DB BIG.DB\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TApplication app(argc, argv);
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
