#include "data/dataset/StatementLimits.h"

#include "data/dataset/Connection.h"

#include <QByteArray>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace data {

namespace {

// The watches, and the connections whose watch polls inside a step right
// now. A watch belongs to the thread that made it (the program's); another
// thread running statements of its own sees none.
std::vector<StatementWatch*>& watches()
{
    static thread_local std::vector<StatementWatch*> all;
    return all;
}

std::vector<sqlite3*>& polling()
{
    static thread_local std::vector<sqlite3*> handles;
    return handles;
}

bool holds(const std::vector<sqlite3*>& handles, sqlite3* db)
{
    return db && std::find(handles.begin(), handles.end(), db) != handles.end();
}

int pollIntervalMs = StatementWatch::kPollIntervalMs;

// SQLite counts the steps of its virtual machine per statement; a callback
// this often costs nothing measurable and comes many times a second.
constexpr int kProgressSteps = 1000;

// SQLite's printf() (and format(), the same function) gives up on a result
// longer than SQLITE_LIMIT_LENGTH without saying so: it returns NULL as if
// the format had produced nothing, where every other function fails with
// "string or blob too big". Ours has the same text and the same rules (it
// is SQLite's own, run on a private in-memory connection with the caller's
// limit) and reports a result that does not fit as too big.
class BoundedPrintf
{
public:
    ~BoundedPrintf()
    {
        for (sqlite3_stmt* stmt : statements_)
            sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }

    static void call(sqlite3_context* ctx, int argc, sqlite3_value** argv)
    {
        try {
            static_cast<BoundedPrintf*>(sqlite3_user_data(ctx))->format(ctx, argc, argv);
        } catch (const std::bad_alloc&) {
            sqlite3_result_error_nomem(ctx);
        }
    }

    static void destroy(void* self) { delete static_cast<BoundedPrintf*>(self); }

private:
    void format(sqlite3_context* ctx, int argc, sqlite3_value** argv)
    {
        if (argc < 1)
            return; // NULL, as SQLite's
        const unsigned char* format = sqlite3_value_text(argv[0]);
        if (!format) {
            if (sqlite3_value_type(argv[0]) != SQLITE_NULL)
                sqlite3_result_error_nomem(ctx);
            return;
        }
        if (repeatsPastLimit(
                format, argc, argv,
                sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1))) {
            sqlite3_result_error_toobig(ctx);
            return;
        }
        sqlite3_stmt* stmt = statement(argc);
        if (!stmt) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
        sqlite3_reset(stmt); // should a call before have been cut short
        sqlite3_limit(db_, SQLITE_LIMIT_LENGTH,
                      sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1));
        for (int i = 1; i < argc; ++i)
            sqlite3_bind_value(stmt, i + 1, argv[i]);
        sqlite3_bind_value(stmt, 1, argv[0]);
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_NULL) {
            // Either the format produced nothing at all ("", "%n") or the
            // result did not fit. The same format behind one more character
            // tells them apart: it gives that character alone in the first
            // case, and does not fit either in the second.
            const QByteArray marked = QByteArray("x") + reinterpret_cast<const char*>(format);
            sqlite3_reset(stmt);
            sqlite3_bind_text(stmt, 1, marked.constData(), int(marked.size()), SQLITE_STATIC);
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_NULL)
                rc = SQLITE_TOOBIG;
            else if (rc == SQLITE_ROW)
                rc = SQLITE_DONE; // NULL, as SQLite's
        }
        if (rc == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            const int bytes = sqlite3_column_bytes(stmt, 0); // after the text, as SQLite asks
            sqlite3_result_text64(ctx, text, sqlite3_uint64(bytes), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if (rc == SQLITE_TOOBIG) {
            sqlite3_result_error_toobig(ctx);
        } else if (rc == SQLITE_NOMEM) {
            sqlite3_result_error_nomem(ctx);
        } else if (rc != SQLITE_DONE) {
            sqlite3_result_error(ctx, sqlite3_errmsg(db_), -1);
            sqlite3_result_error_code(ctx, rc);
        }
        // Let the arguments and the result go now, not at the next call.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }

    // Whether the format repeats a character ("%.1000000000c") at least
    // `limit` times. Such a result cannot fit, and SQLite's printf would
    // spend a step per repetition (seconds, and no Esc reaches into one
    // function call) before giving up. The format is read as SQLite reads
    // it: flags, width, precision, length, conversion; each "*" and each
    // conversion but "%%" and "%n" take the next argument; an unknown
    // conversion ends the formatting.
    static bool repeatsPastLimit(const unsigned char* f, int argc, sqlite3_value** argv, int limit)
    {
        int next = 1;
        const auto intArgument = [&] {
            return next < argc ? int(sqlite3_value_int64(argv[next++])) : 0;
        };
        const auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
        while (*f) {
            if (*f++ != '%')
                continue;
            while (*f && std::strchr("-+ #!0,", *f))
                ++f;
            if (*f == '*') {
                intArgument();
                ++f;
            } else {
                while (digit(*f))
                    ++f;
            }
            long long precision = -1;
            if (*f == '.') {
                ++f;
                if (*f == '*') {
                    const int p = intArgument(); // negative counts as its size
                    precision = p >= 0 ? p : p >= -2147483647 ? -(long long)p : -1;
                    ++f;
                } else {
                    unsigned px = 0;
                    while (digit(*f))
                        px = px * 10 + unsigned(*f++ - '0');
                    precision = px & 0x7fffffff;
                }
            }
            if (*f == 'l' && *++f == 'l')
                ++f;
            const unsigned char conversion = *f;
            if (!conversion)
                break;
            ++f;
            if (conversion == 'c' && precision >= limit)
                return true;
            if (conversion == '%' || conversion == 'n')
                continue;
            if (!std::strchr("diuxXofeEgGszqQwpcr", conversion))
                return false;
            ++next;
        }
        return false;
    }

    // "SELECT printf(?1, ..., ?argc)", prepared once per count of arguments.
    sqlite3_stmt* statement(int argc)
    {
        if (!db_ &&
            sqlite3_open_v2(":memory:", &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return nullptr;
        if (size_t(argc) >= statements_.size())
            statements_.resize(size_t(argc) + 1, nullptr);
        sqlite3_stmt*& stmt = statements_[size_t(argc)];
        if (!stmt) {
            QByteArray text = "SELECT printf(?1";
            for (int i = 2; i <= argc; ++i)
                text += ",?" + QByteArray::number(i);
            text += ')';
            sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &stmt, nullptr);
        }
        return stmt;
    }

    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
};

int registerBoundedPrintf(sqlite3* db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    for (const char* name : {"printf", "format"}) {
        const int rc =
            sqlite3_create_function_v2(db, name, -1, flags, new BoundedPrintf, &BoundedPrintf::call,
                                       nullptr, nullptr, &BoundedPrintf::destroy);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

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
    return registerBoundedPrintf(db);
}

StatementWatch::StatementWatch(Connection* connection, Poll poll)
{
    sqlite3* db = connection ? connection->Handle() : nullptr;
    auto& all = watches();
    if (!db || std::any_of(all.begin(), all.end(), [db](auto* w) { return w->db_ == db; }))
        return;
    all.push_back(this);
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
    auto& all = watches();
    all.erase(std::find(all.begin(), all.end(), this));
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

void StatementWatch::SetPollIntervalForTesting(int ms)
{
    pollIntervalMs = std::max(ms, 0);
}

bool StatementWatch::poll()
{
    // A poll that leads back into SQLite on this connection (it must not)
    // is not polled again; a write is left to finish.
    if (polling_ || sqlite3_txn_state(db_, nullptr) == SQLITE_TXN_WRITE)
        return false;
    if (sincePoll_.elapsed() < pollIntervalMs)
        return false;
    polling_ = true;
    polling().push_back(db_);
    bool stop = false;
    try {
        stop = poll_ && poll_();
    } catch (...) {
        // Whatever failed in the poll must not unwind through SQLite.
        stop = true;
    }
    polling().pop_back();
    polling_ = false;
    sincePoll_.restart();
    if (stop)
        stopped_ = true;
    return stop;
}

int StatementWatch::onProgress(void* self)
{
    return static_cast<StatementWatch*>(self)->poll() ? 1 : 0;
}

bool StatementWatch::StopRequested(sqlite3* db)
{
    for (StatementWatch* w : watches()) {
        if (w->db_ == db)
            return w->poll();
    }
    return false;
}

} // namespace data
