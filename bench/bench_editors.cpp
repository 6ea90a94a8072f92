// Times the catalogue editor's two walks over the collection on a real-sized
// MAIN.DB, with the main window and the editor shown (offscreen platform):
//   move  - tbtnSendClick: the first aphorism of the largest node moved to
//           the marked node, the list read again, the windows repainted
//   goto  - tbtnGotoClick: from another section back to the mark, the last
//           aphorism (by author) of the largest node, so the walk reads
//           the whole node to find it
// In turns with each, the sqlite3 shell runs the very statements the data
// layer ran (traced on its connection, parameters filled in) from a script.
// The shell reads every row of each SELECT; the data layer only the rows
// it needs.
//
//   bench_editors COPY-OF-MAIN.DB [rounds]
// The file is written to: moved aphorisms are moved back after each round,
// but pass a copy.
#include "app/Application.h"
#include "app/Program.h"
#include "bench/BenchCommon.h"
#include "bench/BenchProgram.h"
#include "data/fData/fData.h"
#include "tests/support/FakeServices.h"
#include "ui/common/fCommon.h"
#include "ui/controls/DbGrid.h"
#include "ui/editdb/editdb.h"
#include "ui/services/Services.h"
#include "ui/velmarisk/velmarisk.h"

#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

using bench::median;
using bench::ms;
using bench::Node;

// Every statement the program's connection starts while recording is on,
// with its parameters written in.
struct StatementLog
{
    bool recording = false;
    QByteArray script;
    int count = 0;
};

int traceStatement(unsigned type, void* context, void* statement, void*)
{
    auto* log = static_cast<StatementLog*>(context);
    if (type != SQLITE_TRACE_STMT || !log->recording)
        return 0;
    if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement))) {
        log->script += sql;
        log->script += ";\n";
        // Statements that SQLite runs inside another one show as comments.
        if (sql[0] != '-')
            ++log->count;
        sqlite3_free(sql);
    }
    return 0;
}

// The sqlite3 shell running a script against the file; wall time in ms.
double runShell(const QString& db, const QByteArray& script, const QString& scriptPath)
{
    // The program's half-read lists would keep the shell from writing.
    DataModule1->FDConnection1->ReleaseCursors();
    QFile file(scriptPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(".timeout 5000\n" + script) < 0)
        throw std::runtime_error("cannot write the shell script");
    file.close();
    const double wall =
        bench::timedShell(QStringLiteral("sqlite3 -batch %1 < %2 > /dev/null")
                              .arg(bench::shellQuoted(db), bench::shellQuoted(scriptPath)))
            .wall;
    if (wall < 0)
        throw std::runtime_error("the sqlite3 shell failed");
    return wall;
}

// One statement on a connection of its own, as another program would.
void execOutside(const QString& db, const QString& sql)
{
    DataModule1->FDConnection1->ReleaseCursors();
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(db).constData(), &handle, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK ||
        sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(handle));
        sqlite3_close(handle);
        throw std::runtime_error(message.toStdString());
    }
    sqlite3_close(handle);
}

// Makes a node current in all lists, as the user's clicks would.
void goTo(const Node& n)
{
    const data::TDataModule1* dm = DataModule1;
    dm->FDQuery1->Locate(QStringLiteral("NMB1"), n.nmb1);
    dm->FDQuery2->Locate(QStringLiteral("NMB2"), n.nmb2);
    dm->FDQuery3->Locate(QStringLiteral("NMB3"), n.nmb3);
    QApplication::processEvents();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_editors COPY-OF-MAIN.DB [rounds]\n");
        return 2;
    }
    TApplication app(argc, argv);
    const QString db = QDir().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    constexpr int kPerRound = 20;

    QTemporaryDir dir;
    if (!bench::placeProgramBeside(dir, db))
        return 1;
    testsupport::ScriptedDialogs dialogs; // nothing may wait for an answer here
    services::ScopedService<services::Dialogs> dialogsGuard(&dialogs);
    const QString script = dir.path() + QStringLiteral("/statements.sql");

    try {
        Program program;
        fmMain->show();
        fmEditdb->show();
        QApplication::processEvents();
        if (!dialogs.asked().isEmpty())
            throw std::runtime_error(dialogs.asked().first().text.toStdString());
        const data::TDataModule1* dm = DataModule1;
        StatementLog log;
        sqlite3_trace_v2(dm->FDConnection1->Handle(), SQLITE_TRACE_STMT, &traceStatement, &log);

        const Node largest = bench::nodeOf(dm->FDQuery6, QStringLiteral("N DESC"));
        // The mark for moves: a small node in another section.
        const Node target =
            bench::nodeOf(dm->FDQuery6, QStringLiteral("TB0.NMB1 = %1, N ASC").arg(largest.nmb1));
        std::printf("largest node %d: %d aphorisms; move target node %d: %d aphorisms\n",
                    largest.nmb3, largest.count, target.nmb3, target.count);
        const double shellStart = runShell(db, QByteArray(), script);

        // --- move ------------------------------------------------------------
        std::vector<double> ours, shell;
        int statementsPerMove = 0;
        for (int r = 0; r < rounds; ++r) {
            goTo(target);
            fmEditdb->tbtnMarkClick();
            goTo(largest);
            QStringList moved;
            log.script.clear();
            log.count = 0;
            for (int i = 0; i < kPerRound; ++i) {
                moved << dm->FDQuery4->FieldByName(QStringLiteral("NMB4")).AsString();
                log.recording = true;
                QElapsedTimer t;
                t.start();
                fmEditdb->tbtnSendClick();
                QApplication::processEvents();
                ours.push_back(ms(t));
                log.recording = false;
            }
            statementsPerMove = log.count / kPerRound;
            if (r == 0 && qEnvironmentVariableIsSet("BENCH_TRACE"))
                std::printf("%s", log.script.left(log.script.size() / kPerRound).constData());
            const QString back = QStringLiteral("UPDATE TB4 SET NMB3 = %1 WHERE NMB4 IN (%2)")
                                     .arg(largest.nmb3)
                                     .arg(moved.join(QLatin1Char(',')));
            execOutside(db, back);
            shell.push_back((runShell(db, log.script, script) - shellStart) / kPerRound);
            execOutside(db, back);
            dm->FDQuery4->Close();
            dm->FDQuery4->Open();
        }
        std::printf("move: %.2f ms median per move (%d moves); sqlite3 shell, same %d "
                    "statements: %.2f ms per move (median of %d rounds, %.1f ms shell "
                    "start-up taken off)\n",
                    median(ours), int(ours.size()), statementsPerMove, median(shell), rounds,
                    shellStart);

        // --- go to mark --------------------------------------------------------
        goTo(largest);
        dm->FDQuery4->Last();
        fmEditdb->tbtnMarkClick();
        ours.clear();
        shell.clear();
        int statementsPerWalk = 0;
        for (int r = 0; r < rounds; ++r) {
            log.script.clear();
            log.count = 0;
            for (int i = 0; i < kPerRound; ++i) {
                goTo(target);
                log.recording = true;
                QElapsedTimer t;
                t.start();
                fmEditdb->tbtnGotoClick();
                QApplication::processEvents();
                ours.push_back(ms(t));
                log.recording = false;
            }
            statementsPerWalk = log.count / kPerRound;
            if (r == 0 && qEnvironmentVariableIsSet("BENCH_TRACE"))
                std::printf("%s", log.script.left(log.script.size() / kPerRound).constData());
            shell.push_back((runShell(db, log.script, script) - shellStart) / kPerRound);
        }
        std::printf("goto: %.2f ms median per walk (%d walks, %d rows held at the end); sqlite3 "
                    "shell, same %d statements: %.2f ms per walk (median of %d rounds)\n",
                    median(ours), int(ours.size()), dm->FDQuery4->RecordCount(), statementsPerWalk,
                    median(shell), rounds);
        // --- the down arrow in the sections list ---------------------------------
        // It probes the next row first (a move there and back), so each press
        // re-reads the lists below three times.
        dm->FDQuery1->First();
        QApplication::processEvents();
        std::vector<double> downs;
        QWidget* sections = fmEditdb->DBGridEh1->view();
        sections->setFocus();
        for (int i = 0; i < 60 && !dm->FDQuery1->Eof(); ++i) {
            QElapsedTimer t;
            t.start();
            bench::pressKey(sections, Qt::Key_Down);
            downs.push_back(ms(t));
        }
        std::printf("section_down in the catalogue editor: %.2f ms median (%d presses)\n",
                    median(downs), int(downs.size()));

        if (!dialogs.asked().isEmpty())
            throw std::runtime_error(dialogs.asked().first().text.toStdString());
        sqlite3_trace_v2(dm->FDConnection1->Handle(), 0, nullptr, nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_editors: %s\n", e.what());
        return 1;
    }
    return 0;
}
