// The program's LIKE (letters of every alphabet folded) beside SQLite's own
// (ASCII letters only), in one process on the same collection, the two
// connections taking turns: each of the search window's statements read to
// its end, and to its first hit; and the sqlite3 shell (SQLite's own LIKE)
// reading the same statement to its end, as the anchor. Last, the worst a
// long text and a long pattern can do, on the folding LIKE alone.
//
//   bench_like MAIN.DB [repeats]
// prints one line per statement with the CPU medians and their ratio; the
// collection is opened read-only.
#include "bench/BenchCommon.h"
#include "data/dataset/StatementLimits.h"
#include "data/dataset/UnicodeLike.h"
#include "ui/Seek/SeekQuery.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

sqlite3* open(const char* path, bool folding)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", path, sqlite3_errmsg(db));
        std::exit(1);
    }
    if (folding) {
        data::HardenConnection(db);
        data::RegisterUnicodeText(db);
    }
    return db;
}

// Steps `sql` to its end (or its first row), reading each row's text as the
// grid would; returns the rows.
long run(sqlite3* db, const QByteArray& sql, bool firstOnly)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    long rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i)
            sqlite3_column_bytes(stmt, i);
        if (firstOnly)
            break;
    }
    sqlite3_finalize(stmt);
    return rows;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_like MAIN.DB [repeats]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    sqlite3* builtin = open(argv[1], false);
    sqlite3* folding = open(argv[1], true);

    const QString cases[][2] = {
        {QStringLiteral("любовь"), QString()},
        {QStringLiteral("любовь+жизнь"), QString()},
        {QStringLiteral("жизнь"), QStringLiteral("ильин")},
    };
    // Warm the page cache once through each.
    run(builtin, "SELECT count(*) FROM TB4 WHERE AFORIZM LIKE '%x%'", false);
    for (const auto& c : cases) {
        const QString statement = seek::QueryText(c[0], c[1]);
        const QByteArray sql = statement.toUtf8();
        std::vector<double> cpuBuiltin, cpuFolding, wallFirstBuiltin, wallFirstFolding;
        long hitsBuiltin = 0, hitsFolding = 0;
        for (int i = 0; i < repeats; ++i) {
            bench::Timing t = bench::timed([&] { hitsBuiltin = run(builtin, sql, false); });
            cpuBuiltin.push_back(t.cpu);
            t = bench::timed([&] { hitsFolding = run(folding, sql, false); });
            cpuFolding.push_back(t.cpu);
            wallFirstBuiltin.push_back(bench::timed([&] { run(builtin, sql, true); }).wall);
            wallFirstFolding.push_back(bench::timed([&] { run(folding, sql, true); }).wall);
        }
        const bench::Timing shell =
            bench::timedShell(bench::sqlite3Command(QString::fromLocal8Bit(argv[1]), statement) +
                              QStringLiteral(" >/dev/null"));
        const double b = bench::median(cpuBuiltin), f = bench::median(cpuFolding);
        std::printf("%s\n  built-in LIKE: %ld hits, %.0f ms CPU; folding LIKE: %ld hits, %.0f ms "
                    "CPU; ratio %.2f; first hit %.2f ms / %.2f ms wall\n",
                    qPrintable(statement), hitsBuiltin, b, hitsFolding, f, b > 0 ? f / b : 0.0,
                    bench::median(wallFirstBuiltin), bench::median(wallFirstFolding));
        std::printf("  sqlite3 shell: %.0f ms CPU (%.0f ms wall)\n", shell.cpu, shell.wall);
    }
    // The worst the search's patterns could do to a LIKE that tries each
    // "%" at every place: a long run of one letter against a long part of it
    // (SQLite's own LIKE, alike here, takes minutes; not run).
    const QByteArray worst = "SELECT (printf('%.*c', 2000000, 'a') LIKE '%' || "
                             "printf('%.*c', 40000, 'a') || 'b')";
    std::vector<double> cpuWorst;
    for (int i = 0; i < repeats; ++i)
        cpuWorst.push_back(bench::timed([&] { run(folding, worst, false); }).cpu);
    std::printf("%s\n  folding LIKE: %.1f ms CPU\n", worst.constData(), bench::median(cpuWorst));
    sqlite3_close(builtin);
    sqlite3_close(folding);
    return 0;
}
