// Times opening the About window on a real-sized MAIN.DB (offscreen
// platform), beside the sqlite3 shell counting the same table:
//   count   - the aphorisms counted on FDQuery5, as the window's opener does
//   open    - the whole opening: window made and filled, shown, closed
//             (without music: no velmarin.mid beside the program)
//   music   - the same with velmarin.mid beside the program: the player
//             loads its soundfont and opens the sound output (on a machine
//             without sound it stays silent)
//   sqlite3 - `sqlite3 -readonly DB 'SELECT COUNT(*) FROM TB4'`, run in turns
// and the memory the process holds before and after.
//
//   bench_about MAIN.DB [repeats]
#include "app/Application.h"
#include "app/Program.h"
#include "bench/BenchCommon.h"
#include "bench/BenchProgram.h"
#include "data/fData/fData.h"
#include "tests/support/FakeServices.h"
#include "ui/common/fCommon.h"
#include "ui/FAbout/FAbout.h"
#include "ui/services/Services.h"
#include "ui/velmarisk/velmarisk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Runs the shell; returns its wall time with the process start, and the
// query's own time as the shell's timer reports it.
double sqliteCount(const QString& db, QByteArray* out, double* queryMs)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), db});
    p.write(".timer on\nSELECT COUNT(*) FROM TB4;\n");
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const double wall = bench::ms(t);
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    *out = lines.value(0).trimmed();
    // "Run Time: real 0.002 user 0.001 sys 0.000"
    const QList<QByteArray> words = lines.value(1).simplified().split(' ');
    *queryMs = words.size() > 3 ? words[3].toDouble() * 1000 : 0;
    return wall;
}

// Opens the About window as the About button does and closes it as soon
// as it shows.
double openAbout()
{
    QElapsedTimer t;
    t.start();
    fmMain->tbtbnAbout->click();
    return bench::ms(t);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_about MAIN.DB [repeats]\n");
        return 2;
    }
    TApplication app(argc, argv);
    const QString db = QDir().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    // The window looks for MAIN.DB and the music beside the executable: put
    // a copy of this program (it carries the version) beside a link to the
    // collection. Opening the About window only reads the collection.
    QTemporaryDir dir;
    if (!bench::placeProgramBeside(dir, db))
        return 1;
    testsupport::ScriptedDialogs dialogs;
    services::ScopedService<services::Dialogs> dialogsGuard(&dialogs);
    services::QtDialogHooks::setBeforeExec([](QWidget& window) {
        QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
    });

    Program program;
    if (!bench::showMainWindow(dialogs))
        return 1;
    const double rssStart = bench::statusMb("VmRSS"), hwmStart = bench::statusMb("VmHWM");

    std::vector<double> count, shell, shellQuery, open;
    qint64 counted = 0;
    QByteArray shellCounted;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer t;
        t.start();
        counted = CountAforizms();
        count.push_back(bench::ms(t));
        double query = 0;
        shell.push_back(sqliteCount(db, &shellCounted, &query));
        shellQuery.push_back(query);
        open.push_back(openAbout());
    }
    const double rssOpen = bench::statusMb("VmRSS"), hwmOpen = bench::statusMb("VmHWM");

    if (!QFile::copy(QStringLiteral(AFORIZM_BINARY_DIR "/velmarin.mid"),
                     dir.path() + QStringLiteral("/velmarin.mid"))) {
        std::fprintf(stderr, "cannot copy velmarin.mid\n");
        return 1;
    }
    std::vector<double> music;
    for (int i = 0; i < repeats; ++i)
        music.push_back(openAbout());
    const double rssMusic = bench::statusMb("VmRSS"), hwmMusic = bench::statusMb("VmHWM");

    if (!dialogs.asked().isEmpty()) {
        std::fprintf(stderr, "an opening failed: %s\n", qPrintable(dialogs.asked().first().text));
        return 1;
    }
    std::printf("aphorisms %lld (sqlite3: %s)\n", counted, shellCounted.constData());
    std::printf("count median %.1f ms over %d\n", bench::median(count), repeats);
    std::printf("sqlite3 median %.1f ms with the process start, %.1f ms its query\n",
                bench::median(shell), bench::median(shellQuery));
    std::printf("open median %.1f ms\n", bench::median(open));
    std::printf("open_with_music median %.1f ms\n", bench::median(music));
    std::printf("memory before: RSS %.1f MB, peak %.1f MB\n", rssStart, hwmStart);
    std::printf("memory after %d openings: RSS %.1f MB, peak %.1f MB\n", repeats, rssOpen, hwmOpen);
    std::printf("memory after %d more with music: RSS %.1f MB, peak %.1f MB\n", repeats, rssMusic,
                hwmMusic);
    services::QtDialogHooks::setBeforeExec({});
    return 0;
}
