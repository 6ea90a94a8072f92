// What the benchmarks share: clocks (wall and CPU), the median, this
// process's memory, the sqlite3 shell (alone or piped through iconv) timed
// beside the program, and a node looked up by its size. Qt Core and the
// dataset layer only; the program's side is in BenchProgram.h.
#pragma once

#include <QElapsedTimer>
#include <QString>

#include <sys/resource.h>

#include <vector>

namespace data {
class QueryDataset;
}

namespace bench {

// Milliseconds since the timer started.
double ms(const QElapsedTimer& t);

// CPU time (user + system) used so far by this process (RUSAGE_SELF) or its
// finished children (RUSAGE_CHILDREN), in ms: on a shared machine the wall
// time says more about the neighbours.
double cpuMs(int who);

// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> v);

// A line of /proc/self/status ("VmRSS", "VmHWM") in kB; -1 if unreadable.
long statusKb(const char* key);
// The same in MB (0 if unreadable).
double statusMb(const char* key);

// Wall and CPU time of a piece of work, in ms.
struct Timing
{
    double wall = 0, cpu = 0;
};

// Times work() done in this process.
template <typename Work> Timing timed(Work&& work)
{
    const double cpu = cpuMs(RUSAGE_SELF);
    QElapsedTimer t;
    t.start();
    work();
    const double wall = ms(t);
    return {wall, cpuMs(RUSAGE_SELF) - cpu};
}

// Runs a command line with /bin/sh and times it; the CPU time is that of
// everything it ran. A command that fails is reported on stderr with what it
// wrote there, and gives -1 for both.
Timing timedShell(const QString& command);

// A word for /bin/sh: the text in single quotes.
QString shellQuoted(const QString& text);

// "sqlite3 [options] DB SQL", each quoted for the shell but the options.
QString sqlite3Command(const QString& db, const QString& sql, const QString& options = QString());
// The same piped through iconv from UTF-8 to Windows-1251 into `out`, the
// way the program writes its text files.
QString sqlite3ToCp1251(const QString& db, const QString& sql, const QString& out,
                        const QString& options = QString());

// The rows of `select` (a statement over TB4) as the program's export writes
// them, into `out`: for each row its author, its text and an empty line, every
// line ended by CR LF (the text's own line breaks too), in Windows-1251; the
// sqlite3 shell piped through iconv.
QString sqlite3ExportCommand(const QString& db, const QString& select, const QString& out);

// Whether two files hold the same bytes, by cmp; where they first differ is
// said on stderr. A benchmark reports no ratio to an anchor whose output
// differs from the program's.
bool sameBytes(const QString& a, const QString& b);

// A level-3 node, the keys of its ancestors and its aphorisms' count.
struct Node
{
    qint32 nmb1 = 0, nmb2 = 0, nmb3 = 0, count = 0;
};

// The first node by `order` (over TB0.NMB1, TB1.NMB2, TB4.NMB3 and N, the
// count), read through `lookup`, which is closed again.
Node nodeOf(data::QueryDataset* lookup, const QString& order);

} // namespace bench
