// A long run of writes through the program's data module, to be killed at
// any moment by tst_crash. Every write is announced before it starts and
// reported after its Post or Delete has returned, one line each, flushed:
//   begin post              post KEY TEXT N      (a new aphorism in FDQuery4:
//                                                AUTHOR TEXT, AFORIZM TEXT N times)
//   begin edit KEY          edit KEY TEXT        (its SOURCE changed)
//   begin del KEY           del KEY              (an aphorism deleted)
//   begin dup KEY           dup NEWKEY KEY       (DuplicateAforizm of KEY)
//   begin node              node KEY TEXT        (a new level-3 node)
// After each report it waits for a line on stdin before it goes on.
// Between writes it moves the browse chain at random, as a user would.
// Each sync of a file within a commit is reported too ("sync journal",
// "sync database"), so that a kill chosen by lines read often lands while a
// commit is under way and its journal is on disk.
// Usage: crashwriter DATABASE SEED
#include "data/fData/fData.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <cstdio>

using namespace data;

namespace {

void say(const QString& line);

// A VFS over the default one that reports each xSync before it runs.
sqlite3_vfs* g_real = nullptr;
sqlite3_io_methods g_methods;

struct ReportingFile
{
    sqlite3_file base;
    sqlite3_file* real;
    bool journal;
};

sqlite3_file* real(sqlite3_file* f)
{
    return reinterpret_cast<ReportingFile*>(f)->real;
}

int reportingOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* slow = reinterpret_cast<ReportingFile*>(f);
    slow->real = reinterpret_cast<sqlite3_file*>(slow + 1);
    slow->journal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
    const int rc = g_real->xOpen(g_real, name, slow->real, flags, outFlags);
    slow->base.pMethods = slow->real->pMethods ? &g_methods : nullptr;
    return rc;
}

void installReportingSync()
{
    g_real = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs vfs = *g_real;
    vfs.zName = "reportingsync";
    vfs.szOsFile = int(sizeof(ReportingFile)) + g_real->szOsFile;
    vfs.xOpen = reportingOpen;
    g_methods.iVersion = 1; // no WAL, no memory mapping: the journal is what we want
    g_methods.xClose = [](sqlite3_file* f) {
        sqlite3_file* r = real(f);
        return r->pMethods->xClose(r);
    };
    g_methods.xRead = [](sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
        return real(f)->pMethods->xRead(real(f), p, n, at);
    };
    g_methods.xWrite = [](sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
        return real(f)->pMethods->xWrite(real(f), p, n, at);
    };
    g_methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
        return real(f)->pMethods->xTruncate(real(f), size);
    };
    g_methods.xSync = [](sqlite3_file* f, int flags) {
        say(reinterpret_cast<ReportingFile*>(f)->journal ? QStringLiteral("sync journal")
                                                         : QStringLiteral("sync database"));
        return real(f)->pMethods->xSync(real(f), flags);
    };
    g_methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
        return real(f)->pMethods->xFileSize(real(f), size);
    };
    g_methods.xLock = [](sqlite3_file* f, int lock) {
        return real(f)->pMethods->xLock(real(f), lock);
    };
    g_methods.xUnlock = [](sqlite3_file* f, int lock) {
        return real(f)->pMethods->xUnlock(real(f), lock);
    };
    g_methods.xCheckReservedLock = [](sqlite3_file* f, int* out) {
        return real(f)->pMethods->xCheckReservedLock(real(f), out);
    };
    g_methods.xFileControl = [](sqlite3_file* f, int op, void* arg) {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
    };
    g_methods.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
    g_methods.xDeviceCharacteristics = [](sqlite3_file* f) {
        return real(f)->pMethods->xDeviceCharacteristics(real(f));
    };
    sqlite3_vfs_register(&vfs, 1);
}

void say(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    // Waits for the go-ahead (a line on stdin), so that a kill right after a
    // report lands exactly there; once stdin is closed it runs freely.
    static bool free = false;
    while (!free) {
        const int c = std::getchar();
        if (c == EOF)
            free = true;
        if (c == '\n' || c == EOF)
            break;
    }
}

// Moves a list to a random row; lists below re-read.
void moveRandomly(QueryDataset* ds, QRandomGenerator& rng)
{
    ds->Last();
    if (ds->RecordCount() > 0)
        ds->MoveTo(int(rng.bounded(ds->RecordCount())));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: crashwriter DATABASE SEED\n", stderr);
        return 2;
    }
    const QString tag = QString::fromLatin1(argv[2]);
    QRandomGenerator rng(quint32(QByteArray(argv[2]).toUInt()));
    installReportingSync();

    TDataModule1 dm;
    dm.FDConnection1->SetDatabase(QString::fromLocal8Bit(argv[1]));
    dm.FDConnection1->SetIdleReleaseInterval(0);
    dm.FDQuery1->Open();
    dm.FDQuery2->Open();
    dm.FDQuery3->Open();
    dm.FDQuery4->Open();
    QueryDataset* q4 = dm.FDQuery4;

    for (int n = 0;; ++n) {
        const QString text = QStringLiteral("%1-%2").arg(tag).arg(n);
        const quint32 pick = rng.bounded(100);
        if (pick < 15) {
            moveRandomly(rng.bounded(3) == 0 ? dm.FDQuery1 : dm.FDQuery3, rng);
        } else if (pick < 55 || q4->RecordCount() == 0) {
            if (q4->Master()->RecordCount() == 0)
                continue;
            say(QStringLiteral("begin post"));
            q4->Append();
            q4->FieldByName("AUTHOR").SetAsString(text);
            // Now and then a text longer than a page, so that a write spans
            // overflow pages.
            const int repeats = rng.bounded(4) == 0 ? 2000 : 3;
            q4->FieldByName("AFORIZM").SetAsString(text.repeated(repeats));
            q4->Post();
            say(QStringLiteral("post %1 %2 %3")
                    .arg(q4->FieldByName("NMB4").AsInteger())
                    .arg(text)
                    .arg(repeats));
        } else if (pick < 70) {
            moveRandomly(q4, rng);
            const qint32 key = q4->FieldByName("NMB4").AsInteger();
            say(QStringLiteral("begin edit %1").arg(key));
            q4->Edit();
            q4->FieldByName("SOURCE").SetAsString(text);
            q4->Post();
            say(QStringLiteral("edit %1 %2").arg(key).arg(text));
        } else if (pick < 85) {
            moveRandomly(q4, rng);
            const qint32 key = q4->FieldByName("NMB4").AsInteger();
            say(QStringLiteral("begin del %1").arg(key));
            q4->Delete();
            say(QStringLiteral("del %1").arg(key));
        } else if (pick < 95) {
            moveRandomly(q4, rng);
            const qint32 key = q4->FieldByName("NMB4").AsInteger();
            say(QStringLiteral("begin dup %1").arg(key));
            DuplicateAforizm();
            say(QStringLiteral("dup %1 %2").arg(q4->FieldByName("NMB4").AsInteger()).arg(key));
        } else {
            if (dm.FDQuery2->RecordCount() == 0)
                continue;
            say(QStringLiteral("begin node"));
            dm.FDQuery3->Append();
            dm.FDQuery3->FieldByName("GROUP3").SetAsString(text);
            dm.FDQuery3->Post();
            say(QStringLiteral("node %1 %2")
                    .arg(dm.FDQuery3->FieldByName("NMB3").AsInteger())
                    .arg(text));
        }
    }
}
