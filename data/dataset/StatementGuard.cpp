#include "data/dataset/StatementGuard.h"

#include "data/dataset/SqliteMessages.h"

#include <sqlite3.h>

#include <QByteArray>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

namespace data {

namespace {

// PRAGMAs whose argument names what to report on (a table, an index, a
// number of errors to list); they never change anything.
constexpr std::string_view kReportsOnArgument[] = {
    "foreign_key_check", "foreign_key_list", "index_info", "index_list", "index_xinfo",
    "integrity_check",   "quick_check",      "table_info", "table_list", "table_xinfo",
};

// PRAGMAs that only report when given no argument. With an argument most of
// them set a value of the connection or the file, so they are allowed bare
// only. Those that act even without an argument (wal_checkpoint, optimize,
// incremental_vacuum, shrink_memory ...) are not listed and so refused.
constexpr std::string_view kReportsBare[] = {
    "analysis_limit",
    "application_id",
    "auto_vacuum",
    "automatic_index",
    "busy_timeout",
    "cache_size",
    "cache_spill",
    "cell_size_check",
    "checkpoint_fullfsync",
    "collation_list",
    "compile_options",
    "count_changes",
    "data_version",
    "database_list",
    "defer_foreign_keys",
    "empty_result_callbacks",
    "encoding",
    "foreign_keys",
    "freelist_count",
    "full_column_names",
    "fullfsync",
    "function_list",
    "hard_heap_limit",
    "ignore_check_constraints",
    "journal_mode",
    "journal_size_limit",
    "legacy_alter_table",
    "locking_mode",
    "max_page_count",
    "mmap_size",
    "module_list",
    "page_count",
    "page_size",
    "pragma_list",
    "query_only",
    "read_uncommitted",
    "recursive_triggers",
    "reverse_unordered_selects",
    "schema_version",
    "secure_delete",
    "short_column_names",
    "soft_heap_limit",
    "synchronous",
    "temp_store",
    "threads",
    "user_version",
    "wal_autocheckpoint",
};

// Functions a reading statement may call: SQLite's core scalar, aggregate,
// window, date and time, JSON and mathematical functions (our own "like",
// "lower" and "upper" replace the core ones under the same names). Not
// listed, and so refused: extension loading, the FTS3 tokenizer function
// (it calls through a pointer given as an argument), the full-text and
// R-tree helpers, the error log, and whatever a later SQLite or another
// module adds until someone decides otherwise.
constexpr std::string_view kReadingFunctions[] = {
    "->",
    "->>",
    "abs",
    "acos",
    "acosh",
    "asin",
    "asinh",
    "atan",
    "atan2",
    "atanh",
    "avg",
    "ceil",
    "ceiling",
    "changes",
    "char",
    "coalesce",
    "cos",
    "cosh",
    "count",
    "cume_dist",
    "current_date",
    "current_time",
    "current_timestamp",
    "date",
    "datetime",
    "degrees",
    "dense_rank",
    "exp",
    "first_value",
    "floor",
    "format",
    "glob",
    "group_concat",
    "hex",
    "ifnull",
    "iif",
    "instr",
    "json",
    "json_array",
    "json_array_length",
    "json_extract",
    "json_group_array",
    "json_group_object",
    "json_insert",
    "json_object",
    "json_patch",
    "json_quote",
    "json_remove",
    "json_replace",
    "json_set",
    "json_type",
    "json_valid",
    "julianday",
    "lag",
    "last_insert_rowid",
    "last_value",
    "lead",
    "length",
    "like",
    "likelihood",
    "likely",
    "ln",
    "log",
    "log10",
    "log2",
    "lower",
    "ltrim",
    "max",
    "min",
    "mod",
    "nth_value",
    "ntile",
    "nullif",
    "percent_rank",
    "pi",
    "pow",
    "power",
    "printf",
    "quote",
    "radians",
    "random",
    "randomblob",
    "rank",
    "replace",
    "round",
    "row_number",
    "rtrim",
    "sign",
    "sin",
    "sinh",
    "soundex",
    "sqlite_compileoption_get",
    "sqlite_compileoption_used",
    "sqlite_source_id",
    "sqlite_version",
    "sqrt",
    "strftime",
    "substr",
    "substring",
    "sum",
    "tan",
    "tanh",
    "time",
    "total",
    "total_changes",
    "trim",
    "trunc",
    "typeof",
    "unicode",
    "unixepoch",
    "unlikely",
    "upper",
    "zeroblob",
};

bool listed(const auto& list, const char* name)
{
    if (!name)
        return false;
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return std::find(std::begin(list), std::end(list), std::string_view(lower)) != std::end(list);
}

// Everything not named here is denied: new action codes of a later SQLite
// are refused until someone decides otherwise.
int authorizeReading(void*, int action, const char* arg1, const char* arg2, const char*,
                     const char*)
{
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_UPDATE:
        // Using a table-valued PRAGMA function (pragma_table_info(...)) asks
        // for this on the schema table's columns while it sets the function
        // up, and writes nothing. A real UPDATE of the schema table writes
        // and fails sqlite3_stmt_readonly.
        return arg1 && (sqlite3_stricmp(arg1, "sqlite_master") == 0 ||
                        sqlite3_stricmp(arg1, "sqlite_temp_master") == 0)
                   ? SQLITE_OK
                   : SQLITE_DENY;
    case SQLITE_FUNCTION:
        return listed(kReadingFunctions, arg2) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_PRAGMA:
        if (listed(kReportsOnArgument, arg1))
            return SQLITE_OK;
        return !arg2 && listed(kReportsBare, arg1) ? SQLITE_OK : SQLITE_DENY;
    default:
        return SQLITE_DENY;
    }
}

sqlite3* openHandle(Connection* connection)
{
    if (!connection)
        throw DataError(QStringLiteral("The dataset has no connection"));
    if (!connection->Connected())
        connection->Open();
    return connection->Handle();
}

} // namespace

ReadOnlyStatements::ReadOnlyStatements(Connection* connection) : db_(openHandle(connection))
{
    sqlite3_set_authorizer(db_, authorizeReading, nullptr);
}

ReadOnlyStatements::~ReadOnlyStatements()
{
    sqlite3_set_authorizer(db_, nullptr, nullptr);
}

void ReadOnlyStatements::Check(const QString& sql, const QString& name) const
{
    const auto fail = [&name](const QString& text) {
        throw DataError(QStringLiteral("%1: %2").arg(name, text));
    };
    const QByteArray text = sql.toUtf8();
    const char* rest = text.constData();
    const char* const end = rest + text.size();
    while (rest < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db_, rest, int(end - rest), &stmt, &tail);
        if (rc != SQLITE_OK) {
            const QString why = RussianSqliteMessage(db_, rc);
            sqlite3_finalize(stmt);
            fail(why);
        }
        // Blanks or comments alone give no statement.
        const bool reads = !stmt || sqlite3_stmt_readonly(stmt);
        sqlite3_finalize(stmt);
        if (!reads)
            fail(QStringLiteral("здесь можно только читать: запрос не должен менять коллекцию"));
        if (!tail || tail <= rest)
            break;
        rest = tail;
    }
}

void OpenReadOnly(QueryDataset* dataset, const QString& sql)
{
    try {
        ReadOnlyStatements guard(dataset->GetConnection());
        guard.Check(sql, dataset->Name());
    } catch (...) {
        // As if the open had failed: the old rows are gone either way.
        dataset->Close();
        throw;
    }
    // The same text on the same schema prepares to the same statement; the
    // dataset's own look-ups around it (column metadata) are not the user's.
    dataset->Open(sql);
}

} // namespace data
