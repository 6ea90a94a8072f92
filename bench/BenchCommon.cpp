/*
 * Gives the benchmarks their shared measures and shell commands: clocks and CPU readings, the
 * median, memory from /proc/self/status, and command lines for the sqlite3 shell. Commands are
 * built as single strings for /bin/sh, with every file name and statement quoted by shellQuoted,
 * and timedShell runs them. sameBytes and nodeOf let a benchmark check a shell's output against
 * the program's and pick the node it works on.
 */
#include "bench/BenchCommon.h"

#include "data/dataset/QueryDataset.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace bench {

double ms(const QElapsedTimer& t)
{
    // Nanoseconds over 1e6 keep the fraction of a millisecond that QElapsedTimer::elapsed() would
    // drop.
    return double(t.nsecsElapsed()) / 1e6;
}

double cpuMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    // tv_usec is microseconds, so 2 s and 500000 µs give 2000 + 500 = 2500 ms.
    const auto toMs = [](const timeval& t) { return double(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return toMs(u.ru_utime) + toMs(u.ru_stime);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // The vector is a copy, so sorting leaves the caller's order alone; for {3, 1, 4, 2} it sorts
    // to 1 2 3 4 and index 4 / 2 = 2 gives 3.
    return v[v.size() / 2];
}

long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The colon keeps a key from matching a longer one it begins; a line "VmRSS:   123456 kB"
    // gives "123456 kB" after the prefix, and its first word 123456.
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double statusMb(const char* key)
{
    const long kb = statusKb(key);
    return kb < 0 ? 0 : double(kb) / 1024.0;
}

Timing timedShell(const QString& command)
{
    // RUSAGE_CHILDREN counts only children already waited for, so the readings before and after
    // the finished command differ by what it and what the shell waited for used.
    const double cpu = cpuMs(RUSAGE_CHILDREN);
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "failed: %s\n%s", qPrintable(command),
                     p.readAllStandardError().constData());
        return {-1, -1};
    }
    const double wall = ms(t);
    return {wall, cpuMs(RUSAGE_CHILDREN) - cpu};
}

QString shellQuoted(const QString& text)
{
    QString out = text;
    // Each quote closes the quoted word, is added escaped, and opens a new one: it's becomes
    // 'it'\''s'.
    out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString sqlite3Command(const QString& db, const QString& sql, const QString& options)
{
    QString command = QStringLiteral("sqlite3 ");
    // The options stay unquoted so that several flags remain separate words.
    if (!options.isEmpty())
        command += options + QLatin1Char(' ');
    return command + shellQuoted(db) + QLatin1Char(' ') + shellQuoted(sql);
}

QString sqlite3ToCp1251(const QString& db, const QString& sql, const QString& out,
                        const QString& options)
{
    return sqlite3Command(db, sql, options) + QStringLiteral(" | iconv -f UTF-8 -t CP1251 > ") +
           shellQuoted(out);
}

QString sqlite3ExportCommand(const QString& db, const QString& select, const QString& out)
{
    // The separators go to the shell as they are, inside single quotes: a
    // command substitution would drop the line feed at their end.
    const QString sql =
        QStringLiteral("SELECT AUTHOR, replace(replace(AFORIZM, char(13, 10), char(10)), "
                       "char(10), char(13, 10)) FROM (%1)")
            .arg(select);
    // The inner replace turns CR LF into LF and the outer every LF into CR LF, so "a\r\nb\nc"
    // becomes "a\r\nb\r\nc"; author and text are then parted by CR LF and each row ends with CR LF
    // CR LF, the empty line.
    return sqlite3ToCp1251(
        db, sql, out,
        QStringLiteral("-list -nullvalue '' -separator %1 -newline %2")
            .arg(shellQuoted(QStringLiteral("\r\n")), shellQuoted(QStringLiteral("\r\n\r\n"))));
}

bool sameBytes(const QString& a, const QString& b)
{
    QProcess cmp;
    cmp.start(QStringLiteral("cmp"), {a, b});
    if (!cmp.waitForFinished(-1) || cmp.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "cmp did not run\n");
        return false;
    }
    // cmp exits 1 when the files differ and says where on standard output; other failures come on
    // standard error.
    if (cmp.exitCode() != 0) {
        std::fprintf(stderr, "%s%s", cmp.readAllStandardOutput().constData(),
                     cmp.readAllStandardError().constData());
        return false;
    }
    return true;
}

Node nodeOf(data::QueryDataset* lookup, const QString& order)
{
    Node n;
    // `order` is put into the statement as it is, so the caller gives SQL such as "N DESC".
    lookup->Open(QStringLiteral("SELECT TB0.NMB1, TB1.NMB2, TB4.NMB3, count(*) AS N FROM TB4 "
                                "JOIN TB2 ON TB2.NMB3 = TB4.NMB3 JOIN TB1 ON TB1.NMB2 = TB2.NMB2 "
                                "JOIN TB0 ON TB0.NMB1 = TB1.NMB1 GROUP BY TB4.NMB3 ORDER BY ") +
                 order + QStringLiteral(" LIMIT 1"));
    n.nmb1 = lookup->FieldByName(QStringLiteral("NMB1")).AsInteger();
    n.nmb2 = lookup->FieldByName(QStringLiteral("NMB2")).AsInteger();
    n.nmb3 = lookup->FieldByName(QStringLiteral("NMB3")).AsInteger();
    n.count = lookup->FieldByName(QStringLiteral("N")).AsInteger();
    lookup->Close();
    return n;
}

} // namespace bench
