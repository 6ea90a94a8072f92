// A copy of a live SQLite database made with SQLite's online backup API, a
// few pages at a time, on connections of its own.
#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

struct sqlite3;
struct sqlite3_backup;

namespace backup {

// Every failure of a backup; what() is one line of UTF-8 text in English,
// for the database tool and the program's standard error, and russian()
// says the same to the user of the program.
class BackupError : public std::runtime_error
{
public:
    BackupError(const QString& message, const QString& russian);
    QString message() const { return QString::fromUtf8(what()); }
    QString russian() const { return russian_; }

private:
    QString russian_;
};

// The reason for a failed system call (an errno value) in Russian, in the
// words of a user who knows disks and folders but not system calls.
QString RussianSystemError(int error);

// Copies `source` (opened read-only, never written) to the new file `target`.
// Each step() reads a few pages under a shared lock on the source that it
// drops again before it returns, so between steps a writer of the source
// never waits for the copy; a commit that lands between steps makes SQLite
// start the copy over, so the finished copy is always one consistent state.
// An unfinished copy is removed by the destructor.
class BackupCopy
{
public:
    enum class Progress { More, SourceBusy, Done };

    BackupCopy(const QString& source, const QString& target);
    ~BackupCopy();
    BackupCopy(const BackupCopy&) = delete;
    BackupCopy& operator=(const BackupCopy&) = delete;

    // Copies up to `pages` pages. SourceBusy: a writer holds the source right
    // now; nothing was copied, try again a little later. Throws BackupError.
    Progress step(int pages);

    // Pages of the source still to copy and in all, as of the last step.
    int remaining() const;
    int pageCount() const;

    // After Done: closes the copy and forces it to disk. Throws BackupError.
    // The file stays where it is; the caller renames it into place.
    void finish();

private:
    [[noreturn]] void fail(const QString& what, const QString& russian, sqlite3* db) const;
    void close();

    QString source_, target_;
    sqlite3* from_ = nullptr;
    sqlite3* to_ = nullptr;
    sqlite3_backup* backup_ = nullptr;
    bool done_ = false;
    bool finished_ = false;
};

// What tells one state of a database from a later one: the file change
// counter of its header (bytes 24..27), which every committed write
// transaction in rollback-journal mode advances, and the number of pages.
// In WAL mode the counter does not follow each commit, so such a database
// counts as changed every time (isWal).
struct SourceState
{
    std::uint32_t changeCounter = 0;
    std::int64_t pageCount = 0;
    bool isWal = false;

    bool sameAs(const SourceState& other) const
    {
        return !isWal && !other.isWal && changeCounter == other.changeCounter &&
               pageCount == other.pageCount;
    }
    QString toText() const; // "counter pages" or "wal"
    static SourceState fromText(const QString& text, bool* ok);
};

// Reads the state of `database` on a read-only connection of its own, inside
// one short read transaction. The header is read through SQLite's own file
// handle: opening and closing the file a second time would drop the locks
// that the program's connection holds on it. Throws BackupError.
SourceState ReadSourceState(const QString& database);

} // namespace backup
