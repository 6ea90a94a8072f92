#include "data/dataset/Connection.h"

#include "data/dataset/ChangeHistory.h"
#include "data/dataset/DataError.h"
#include "data/dataset/QueryDataset.h"
#include "data/dataset/StatementLimits.h"
#include "data/dataset/UnicodeLike.h"
#include "data/dataset/WaitCursor.h"

#include <sqlite3.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace data {

namespace {

bool fileMoved(sqlite3* db)
{
    int moved = 0;
    return sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
           moved != 0;
}

// When a connection in WAL mode closes, SQLite copies the log into the file
// and deletes the log by name, unless the file has moved: then it leaves
// every name alone, since another file's log may lie there now. But the log
// at the collection's name may still be this connection's own (a copy put in
// place by hand leaves it): its pages belong to the file that was opened,
// and left beside the new file they would be read as that file's and spoil
// it. So when the log there is ours (its header, salts included, is the
// same), it is copied into the file that was opened (through our descriptor,
// wherever that file is now) and emptied.
void settleOwnLogOfMovedFile(sqlite3* db)
{
    if (!fileMoved(db))
        return;
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log ||
        !log->pMethods)
        return; // no log open: rollback-journal mode
    char ours[32] = {};
    char there[32] = {};
    if (log->pMethods->xRead(log, ours, sizeof ours, 0) != SQLITE_OK)
        return;
    QFile named(QFile::decodeName(sqlite3_filename_wal(sqlite3_db_filename(db, "main"))));
    if (named.open(QIODevice::ReadOnly) &&
        named.read(there, sizeof there) == qint64(sizeof there) &&
        std::memcmp(ours, there, sizeof ours) == 0)
        sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

} // namespace

struct Connection::Impl
{
    QString name;
    QString database;
    QString driver = QStringLiteral("SQLite");
    sqlite3* db = nullptr;
    ChangeHistory* history = nullptr;
    std::vector<QueryDataset*> datasets;
    QTimer idleTimer;
    int idleInterval = kIdleReleaseMs;
    int busyTimeout = kBusyTimeoutMs;

    // The busy wait: one deadline per outermost Operation; a call outside any
    // operation gets a deadline of its own.
    int operationDepth = 0;
    qint64 deadlineMs = 0; // on busyNow()'s clock
    std::function<qint64()> busyClock;
    std::function<void(int)> busyNap;

    qint64 busyNow() const
    {
        return busyClock ? busyClock() : QDeadlineTimer::current().deadline();
    }
    void startBusyWait() { deadlineMs = busyNow() + busyTimeout; }

    [[noreturn]] void fail(const QString& text) const
    {
        throw DataError(QStringLiteral("%1: %2").arg(name, text));
    }

    static int onBusy(void* self, int count)
    {
        auto* d = static_cast<Impl*>(self);
        if (d->operationDepth == 0 && count == 0)
            d->startBusyWait();
        const qint64 left = d->deadlineMs - d->busyNow();
        if (left <= 0)
            return 0;
        // Short naps first: most locks of another program last milliseconds.
        const int nap = int(std::min<qint64>(left, count < 10 ? 2 : 20));
        if (d->busyNap)
            d->busyNap(nap);
        else
            sqlite3_sleep(nap);
        return 1;
    }
};

Connection::Connection(const QString& name, QObject* parent) : QObject(parent), d(new Impl)
{
    d->name = name;
    setObjectName(name);
    d->history = new ChangeHistory(this);
    d->idleTimer.setSingleShot(true);
    connect(&d->idleTimer, &QTimer::timeout, this, &Connection::ReleaseIdleCursors);
}

Connection::~Connection()
{
    // Datasets still attached keep a pointer to us; they are closed first.
    Close();
}

QString Connection::ConnectionName() const
{
    return d->name;
}

void Connection::SetDatabase(const QString& path)
{
    d->database = path;
}

QString Connection::Database() const
{
    return d->database;
}

void Connection::SetDriverName(const QString& name)
{
    d->driver = name;
}

QString Connection::DriverName() const
{
    return d->driver;
}

void Connection::Open()
{
    if (d->db)
        return;
    if (d->driver.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) != 0)
        d->fail(QStringLiteral("неизвестный драйвер «%1»").arg(d->driver));
    if (d->database.isEmpty())
        d->fail(QString::fromUtf8(kNoDatabaseFile));

    WaitCursor busy;
    Operation operation(this);
    sqlite3* db = nullptr;
    // Read-write only: a wrong path must fail instead of creating an empty file.
    const QByteArray path = QFileInfo(d->database).absoluteFilePath().toUtf8();
    // The connection is used from one thread only: no per-call mutex.
    const int rc = sqlite3_open_v2(path.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString why = detail::sqliteError(db, rc);
        sqlite3_close_v2(db);
        d->fail(QStringLiteral("%1 (%2)").arg(why, d->database));
    }
    sqlite3_busy_handler(db, &Impl::onBusy, d.get());
    sqlite3_extended_result_codes(db, 1);
    // Typed statements must not reach SQLite's dangerous corners, and text
    // compares by letters of every alphabet.
    int setup = HardenConnection(db);
    if (setup == SQLITE_OK)
        setup = RegisterUnicodeText(db);
    if (setup != SQLITE_OK) {
        const QString why = detail::sqliteError(db, setup);
        sqlite3_close_v2(db);
        d->fail(QStringLiteral("%1 (%2)").arg(why, d->database));
    }

    // SQLite reads the file lazily; reading the schema now tells a file that
    // is not a database from one that is.
    const int check =
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (check != SQLITE_OK) {
        const QString why = detail::sqliteError(db, check);
        sqlite3_close_v2(db);
        d->fail(QStringLiteral("%1 (%2)").arg(why, d->database));
    }
    d->db = db;
}

void Connection::Close()
{
    d->idleTimer.stop();
    const auto datasets = d->datasets;
    for (QueryDataset* ds : datasets)
        ds->Close();
    // The steps were made on this file; another one may be opened next.
    d->history->Clear();
    d->history->Detach();
    if (d->db) {
        settleOwnLogOfMovedFile(d->db);
        sqlite3_close_v2(d->db);
        d->db = nullptr;
    }
}

bool Connection::Connected() const
{
    return d->db != nullptr;
}

sqlite3* Connection::Handle() const
{
    return d->db;
}

int Connection::WriteCheck() const
{
    if (!d->db)
        return SQLITE_OK; // the write itself says that there is no file
    if (fileMoved(d->db))
        return SQLITE_READONLY_DBMOVED;
    const char* file = sqlite3_db_filename(d->db, "main");
    if (file && *file && ::access(file, W_OK) != 0)
        return errno == ENOENT ? SQLITE_READONLY_DBMOVED : SQLITE_READONLY;
    return SQLITE_OK;
}

ChangeHistory* Connection::History() const
{
    return d->history;
}

void Connection::ReleaseCursors()
{
    d->idleTimer.stop();
    const auto datasets = d->datasets;
    for (QueryDataset* ds : datasets)
        ds->ReleaseCursor();
}

void Connection::ReleaseIdleCursors()
{
    // Not while a statement of ours waits for its step to go on.
    if (StatementWatch::Polling(d->db)) {
        cursorLeftOpen();
        return;
    }
    const auto datasets = d->datasets;
    for (QueryDataset* ds : datasets)
        ds->releaseIdleCursor();
}

void Connection::SetIdleReleaseInterval(int ms)
{
    d->idleInterval = std::max(ms, 0);
    if (d->idleInterval == 0)
        d->idleTimer.stop();
}

void Connection::SetBusyTimeout(int ms)
{
    d->busyTimeout = std::max(ms, 0);
}

int Connection::BusyTimeout() const
{
    return d->busyTimeout;
}

void Connection::SetBusyClockForTesting(std::function<qint64()> now, std::function<void(int)> nap)
{
    d->busyClock = std::move(now);
    d->busyNap = std::move(nap);
}

void Connection::cursorLeftOpen()
{
    if (d->idleInterval > 0)
        d->idleTimer.start(d->idleInterval);
}

void Connection::rowWritten(QueryDataset* writer, const QString& table, qint64 key, bool deleted)
{
    // A dataset may close others while it reacts; work on guarded copies.
    std::vector<QPointer<QueryDataset>> others;
    for (QueryDataset* ds : d->datasets) {
        if (ds != writer)
            others.emplace_back(ds);
    }
    for (const auto& ds : others) {
        if (ds)
            ds->followWrite(table, key, deleted);
    }
}

void Connection::attach(QueryDataset* ds)
{
    d->datasets.push_back(ds);
}

void Connection::detach(QueryDataset* ds)
{
    d->datasets.erase(std::remove(d->datasets.begin(), d->datasets.end(), ds), d->datasets.end());
}

Connection::Operation::Operation(Connection* connection) : connection_(connection)
{
    if (connection_ && connection_->d->operationDepth++ == 0)
        connection_->d->startBusyWait();
}

Connection::Operation::~Operation()
{
    if (connection_)
        --connection_->d->operationDepth;
}

} // namespace data
