#include "data/dataset/StatementLimits.h"

#include "data/dataset/Connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace data {

namespace {

// Connections with a watch, and those whose watch polls inside a step
// right now (one thread: the program's).
std::vector<sqlite3*>& watched()
{
    static std::vector<sqlite3*> handles;
    return handles;
}

std::vector<sqlite3*>& polling()
{
    static std::vector<sqlite3*> handles;
    return handles;
}

bool holds(const std::vector<sqlite3*>& handles, sqlite3* db)
{
    return db && std::find(handles.begin(), handles.end(), db) != handles.end();
}

// SQLite counts the steps of its virtual machine per statement; a callback
// this often costs nothing measurable and comes many times a second.
constexpr int kProgressSteps = 1000;

} // namespace

int HardenConnection(sqlite3* db)
{
    const struct
    {
        int option;
        int value;
    } settings[] = {
        {SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0},
        {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
        {SQLITE_DBCONFIG_DEFENSIVE, 1},
        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
    };
    for (const auto& s : settings) {
        int now = -1;
        const int rc = sqlite3_db_config(db, s.option, s.value, &now);
        if (rc != SQLITE_OK)
            return rc;
        if (now != s.value)
            return SQLITE_ERROR;
    }
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    // Process-wide; whoever set a ceiling first (a test, say) keeps it.
    if (sqlite3_hard_heap_limit64(-1) == 0)
        sqlite3_hard_heap_limit64(kSqliteHeapLimit);
    return SQLITE_OK;
}

StatementWatch::StatementWatch(Connection* connection, Poll poll)
{
    sqlite3* db = connection ? connection->Handle() : nullptr;
    if (!db || holds(watched(), db))
        return;
    watched().push_back(db);
    connection_ = connection;
    db_ = db;
    poll_ = std::move(poll);
    sincePoll_.start();
    sqlite3_progress_handler(db_, kProgressSteps, &StatementWatch::onProgress, this);
}

StatementWatch::~StatementWatch()
{
    if (!db_)
        return;
    // The connection may have been closed (and its handle freed) meanwhile.
    if (connection_ && connection_->Handle() == db_)
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    auto& handles = watched();
    handles.erase(std::find(handles.begin(), handles.end(), db_));
}

bool StatementWatch::TakeStopped()
{
    const bool was = stopped_;
    stopped_ = false;
    return was;
}

bool StatementWatch::Polling(sqlite3* db)
{
    return holds(polling(), db);
}

int StatementWatch::onProgress(void* self)
{
    auto* w = static_cast<StatementWatch*>(self);
    // A poll that leads back into SQLite on this connection (it must not)
    // is not polled again; a write is left to finish.
    if (w->polling_ || sqlite3_txn_state(w->db_, nullptr) == SQLITE_TXN_WRITE)
        return 0;
    if (w->sincePoll_.elapsed() < kPollIntervalMs)
        return 0;
    w->polling_ = true;
    polling().push_back(w->db_);
    bool stop = false;
    try {
        stop = w->poll_ && w->poll_();
    } catch (...) {
        // Whatever failed in the poll must not unwind through SQLite.
        stop = true;
    }
    polling().pop_back();
    w->polling_ = false;
    w->sincePoll_.restart();
    if (stop)
        w->stopped_ = true;
    return stop ? 1 : 0;
}

} // namespace data
