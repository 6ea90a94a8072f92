// What a statement may do on our connections, and how a long one is stopped.
//
// HardenConnection closes SQLite's dangerous corners on a connection: the
// FTS3 tokenizer function (which calls through a pointer given as an
// argument), extension loading, writes to the schema or shadow tables
// (DEFENSIVE), functions in the schema that could have side effects
// (TRUSTED_SCHEMA off). It bounds how long a single string or BLOB may grow
// (SQLITE_LIMIT_LENGTH) and sets a process-wide ceiling on SQLite's heap, so
// that no statement can take the machine's memory.
//
// StatementWatch lets the user stop a reading statement: SQLite calls back
// every few thousand steps of its virtual machine (also across the rows of a
// walk), and every kPollIntervalMs the watch asks its poll function whether
// the user wants to stop; if so that one step fails with SQLite's
// "interrupted" (SQLITE_INTERRUPT) and the next runs normally. Writes are
// never stopped or polled during: they are short and must finish.
#pragma once

#include <QElapsedTimer>
#include <QPointer>

#include <cstdint>
#include <functional>

struct sqlite3;

#include "data/dataset/Connection.h"

namespace data {

// The longest string or BLOB a statement may make or read: far beyond any
// aphorism, far below the memory of a small machine.
inline constexpr int kMaxValueBytes = 16 * 1024 * 1024;
// SQLite's heap in the whole process may not grow past this.
inline constexpr std::int64_t kSqliteHeapLimit = std::int64_t(512) * 1024 * 1024;

// Returns an SQLite result code (SQLITE_OK on success).
int HardenConnection(sqlite3* db);

class StatementWatch
{
public:
    // How often, at most, the poll function runs while a statement runs.
    static constexpr int kPollIntervalMs = 40;
    // Returns true when the running statement is to stop. It must not use
    // the connection.
    using Poll = std::function<bool()>;

    // Only one watch per connection: a second one while the first lives
    // does nothing.
    StatementWatch(Connection* connection, Poll poll);
    ~StatementWatch();
    StatementWatch(const StatementWatch&) = delete;
    StatementWatch& operator=(const StatementWatch&) = delete;

    // Whether a step was stopped since the last call; clears it.
    bool TakeStopped();
    // Whether a watch is polling inside a step of `db` right now: whatever
    // runs then must leave the connection alone.
    static bool Polling(sqlite3* db);
    // For a function of ours that may run long inside one step (SQLite's
    // progress callback does not come while a function runs): asks the
    // watch of `db`, as that callback does, whether the user wants to stop.
    // The function then fails with SQLITE_INTERRUPT. False when `db` has no
    // watch on this thread.
    static bool StopRequested(sqlite3* db);
    // How often the poll function may run at most; the default is
    // kPollIntervalMs. 0 polls at every chance: tests stop a statement at
    // a chosen point that way instead of waiting for a clock.
    static void SetPollIntervalForTesting(int ms);

private:
    static int onProgress(void* self);
    bool poll();

    QPointer<Connection> connection_;
    sqlite3* db_ = nullptr;
    Poll poll_;
    QElapsedTimer sincePoll_;
    bool polling_ = false;
    bool stopped_ = false;
};

} // namespace data
