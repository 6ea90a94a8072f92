// The one connection to MAIN.DB. Opens an existing file read-write and never
// creates one. Waits a few seconds for another program's lock, once per
// operation, before it reports the database as busy.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

struct sqlite3;

namespace data {

class ChangeHistory;
class QueryDataset;

class Connection : public QObject
{
    Q_OBJECT
public:
    // How long one operation waits in all for another program's lock.
    static constexpr int kBusyTimeoutMs = 5000;
    // How long a half-read cursor may sit unused before it lets go of its
    // shared lock, so that other programs can write the file.
    static constexpr int kIdleReleaseMs = 2000;

    explicit Connection(const QString& name, QObject* parent = nullptr);
    ~Connection() override;

    QString ConnectionName() const;
    void SetDatabase(const QString& path);
    QString Database() const;
    void SetDriverName(const QString& name); // only "SQLite" is known
    QString DriverName() const;

    void Open();  // DataError when the file is missing or not a database
    void Close(); // closes every dataset on this connection first
    bool Connected() const;

    sqlite3* Handle() const; // for the dataset layer, statement checks and tests

    // Asked where a write begins. SQLITE_OK when the file this connection
    // opened is still the one at its path and may be written; otherwise the
    // code that refuses the write (detail::sqliteWriteError words it):
    // SQLITE_READONLY_DBMOVED when the file was moved, deleted or replaced
    // since it was opened, SQLITE_READONLY when it was made write-protected.
    // SQLite refuses the first by itself only in rollback-journal mode; in
    // WAL mode it would write on into a file that is gone, or into a log
    // that now lies beside another collection. A file made write-protected
    // under an open connection fails half-way through the commit instead,
    // leaving a journal that nothing can roll back.
    int WriteCheck() const;

    // The undo history of the writes made on this connection; emptied when
    // the connection closes.
    ChangeHistory* History() const;

    // Before a write: every dataset with a half-read cursor lets go of it
    // (one without a key column reads to its end first), so that no reader
    // of ours holds the shared lock and every resume is by key.
    void ReleaseCursors();
    // What the idle timer does: half-read cursors that can resume by key let
    // go of the shared lock.
    void ReleaseIdleCursors();
    // 0 turns the idle release off; the default is kIdleReleaseMs.
    void SetIdleReleaseInterval(int ms);
    // How long one operation waits for a lock; the default is kBusyTimeoutMs.
    void SetBusyTimeout(int ms);
    int BusyTimeout() const;

    // The busy wait's clock and nap, for tests that count what a wait does
    // without waiting: `now` gives milliseconds, `nap` sleeps (or pretends
    // to). Empty functions restore the real clock and sqlite3_sleep.
    void SetBusyClockForTesting(std::function<qint64()> now, std::function<void(int ms)> nap);

    // One operation of the user's: SQLite calls made while one is alive share
    // a single busy wait of kBusyTimeoutMs. Nested scopes count as one.
    class Operation
    {
    public:
        explicit Operation(Connection* connection);
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        Connection* connection_;
    };

private:
    friend class QueryDataset;
    void attach(QueryDataset* ds);
    void detach(QueryDataset* ds);
    // A dataset calls these: it holds a half-read cursor now, or it wrote a
    // row (deleted or not) that other datasets may hold or now match.
    void cursorLeftOpen();
    void rowWritten(QueryDataset* writer, const QString& table, qint64 key, bool deleted);

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace data
