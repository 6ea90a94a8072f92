// The session extension's declarations are only seen with both switches on;
// Debian's libsqlite3 is built with them.
#ifndef SQLITE_ENABLE_SESSION
#define SQLITE_ENABLE_SESSION 1
#endif
#ifndef SQLITE_ENABLE_PREUPDATE_HOOK
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#endif
#include <sqlite3.h>

#include "data/dataset/ChangeHistory.h"

#include "data/dataset/Connection.h"

#include <QVariant>

namespace data {

namespace {

// Maps a value by its storage class. A null pointer and SQL NULL both give an invalid QVariant,
// which Decode uses for columns a changeset does not record. Text is decoded from UTF-8 using its
// byte count, and integers become qlonglong.
QVariant toVariant(sqlite3_value* value)
{
    if (!value)
        return {};
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_value_int64(value)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(value));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                                          sqlite3_value_bytes(value)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_value_blob(value)),
                                   sqlite3_value_bytes(value)));
    default:
        return {};
    }
}

// Frees what SQLite allocated for a changeset.
struct SqliteBuffer
{
    void* data = nullptr;
    int size = 0;
    ~SqliteBuffer() { sqlite3_free(data); }
    // The QByteArray constructor copies the bytes, so the copy outlives the sqlite3_free in the
    // destructor.
    QByteArray bytes() const { return QByteArray(static_cast<const char*>(data), size); }
};

struct ApplyContext
{
    // Counts calls of onConflict. After a rollback, apply uses this count to tell a conflict apart
    // from any other failure.
    int conflicts = 0;
};

// Any row that is not as the step left it stops the whole apply: the step
// was made on rows that another program has changed since, and applying
// part of it, or overwriting that program's change, would corrupt both.
int onConflict(void* context, int, sqlite3_changeset_iter*)
{
    ++static_cast<ApplyContext*>(context)->conflicts;
    // Abort makes sqlite3changeset_apply undo what it has applied so far and return an error
    // instead of SQLITE_OK.
    return SQLITE_CHANGESET_ABORT;
}

} // namespace

// The history is a Qt child of the connection and is deleted with it.
ChangeHistory::ChangeHistory(Connection* connection) : QObject(connection), connection_(connection)
{}

ChangeHistory::~ChangeHistory() = default;

void ChangeHistory::Detach()
{
    capture_.Release();
}

void ChangeHistory::SetNamer(Namer namer)
{
    namer_ = std::move(namer);
}

bool ChangeHistory::CanUndo() const
{
    // done_ splits steps_: the steps before it are in effect, and those from it onward have been
    // taken back.
    return done_ > 0;
}

bool ChangeHistory::CanRedo() const
{
    return done_ < steps_.size();
}

QString ChangeHistory::UndoName() const
{
    return CanUndo() ? steps_[done_ - 1].name : QString();
}

QString ChangeHistory::RedoName() const
{
    return CanRedo() ? steps_[done_].name : QString();
}

int ChangeHistory::UndoCount() const
{
    return int(done_);
}

int ChangeHistory::RedoCount() const
{
    return int(steps_.size() - done_);
}

qint64 ChangeHistory::Bytes() const
{
    return bytes_;
}

void ChangeHistory::Clear()
{
    // changed is emitted only when steps were actually dropped.
    const bool had = !steps_.empty();
    steps_.clear();
    done_ = 0;
    bytes_ = 0;
    if (had)
        Q_EMIT changed();
}

void ChangeHistory::SetCapturing(bool on)
{
    capturing_ = on;
    // Once capturing is turned back on, the history starts again from empty.
    if (!on)
        Clear();
}

void ChangeHistory::SetLimits(int maxSteps, qint64 maxBytes)
{
    // Both limits are clamped to at least 1. Because of this, and because the byte bound requires
    // more than one step, trim never empties a non-empty history.
    maxSteps_ = std::max(maxSteps, 1);
    maxBytes_ = std::max<qint64>(maxBytes, 1);
    // New limits take effect at once on the steps already held.
    trim();
}

// --- capture ----------------------------------------------------------------

ChangeHistory::Step::Step(Connection* connection, const QString& name)
    : history_(connection ? connection->History() : nullptr)
{
    // With no connection, Step does nothing. Otherwise begin and end are always paired through
    // history_, even when capture is off.
    if (history_)
        history_->begin(name);
}

ChangeHistory::Step::~Step()
{
    if (history_)
        history_->end();
}

void ChangeHistory::begin(const QString& name)
{
    // depth_ counts open Steps, and only the outermost starts a capture. A nested Step fills in
    // the name only while the outer one has none.
    if (depth_++ > 0) {
        if (name_.isEmpty())
            name_ = name;
        return;
    }
    name_ = name;
    sqlite3* db = connection_->Handle();
    // depth_ was still raised, so end stays balanced; it then finds nothing recording and returns.
    if (!db || !capturing_)
        return;
    capture_.Begin(db);
}

void ChangeHistory::end()
{
    // depth_ drops on every end, but only the end of the outermost Step with a running capture
    // goes on to build a step.
    if (--depth_ > 0 || !capture_.Recording())
        return;
    QByteArray changeset;
    if (!capture_.End(&changeset)) {
        // The write went on uncaptured; it cannot be undone, and neither can
        // what came before it, whose rows it may have changed.
        Clear();
        return;
    }
    if (changeset.isEmpty())
        return; // nothing was written (a failed write, or one that changed nothing)
    Entry entry{name_, std::move(changeset)};
    if (entry.name.isEmpty()) {
        // The namer receives the open handle and the decoded rows of this very changeset.
        entry.name = namer_ ? namer_(connection_->Handle(), Decode(entry.changeset))
                            : QStringLiteral("изменение");
    }
    push(std::move(entry));
}

void ChangeHistory::push(Entry entry)
{
    // A new step ends the way back to the steps taken back.
    while (steps_.size() > done_) {
        // bytes_ always equals the sum of the changeset sizes in steps_, so each drop subtracts
        // its own size.
        bytes_ -= steps_.back().changeset.size();
        steps_.pop_back();
    }
    bytes_ += entry.changeset.size();
    steps_.push_back(std::move(entry));
    // After a push, every step is in effect and nothing is left to redo.
    done_ = steps_.size();
    trim();
    Q_EMIT changed();
}

void ChangeHistory::trim()
{
    // The oldest go first; a step still in effect before one taken back.
    while (steps_.size() > size_t(maxSteps_) || (bytes_ > maxBytes_ && steps_.size() > 1)) {
        // When every remaining step has been taken back, trimming from the front would make done_
        // negative, so the newest undone step goes instead.
        if (done_ == 0) {
            // Only steps taken back are left: the one furthest from now goes.
            bytes_ -= steps_.back().changeset.size();
            steps_.pop_back();
            continue;
        }
        bytes_ -= steps_.front().changeset.size();
        steps_.pop_front();
        // The front step was in effect, so one fewer step lies before done_.
        --done_;
    }
}

// --- undo and redo ------------------------------------------------------------

QList<ChangedRow> ChangeHistory::Undo()
{
    if (!CanUndo())
        return {};
    // The newest step still in effect. If apply throws, done_ is left unchanged, except when a
    // conflict removes the step.
    const size_t index = done_ - 1;
    QList<ChangedRow> rows = apply(steps_[index].changeset, steps_[index].name, true);
    done_ = index;
    Q_EMIT changed();
    return rows;
}

QList<ChangedRow> ChangeHistory::Redo()
{
    if (!CanRedo())
        return {};
    const size_t index = done_;
    QList<ChangedRow> rows = apply(steps_[index].changeset, steps_[index].name, false);
    // For example, with three steps and done_ 1, redo applies steps_[1] and done_ becomes 2.
    done_ = index + 1;
    Q_EMIT changed();
    return rows;
}

QList<ChangedRow> ChangeHistory::apply(QByteArray changeset, QString name, bool undo)
{
    const QString what = undo ? QStringLiteral("Отменить") : QStringLiteral("Повторить");
    sqlite3* db = connection_->Handle();
    // An apply is refused while a Step is open on the history, just as when there is no handle.
    if (!db || depth_ > 0)
        throw DataError(
            QStringLiteral("%1 «%2» нельзя: нет связи с базой данных.").arg(what, name));

    // Redo applies the stored changeset. Undo applies its inverse, which turns inserts into
    // deletes, deletes into inserts, and swaps each update's old and new values.
    QByteArray bytes = changeset;
    if (undo) {
        SqliteBuffer inverted;
        if (sqlite3changeset_invert(int(changeset.size()), changeset.constData(), &inverted.size,
                                    &inverted.data) != SQLITE_OK)
            throw DataError(
                QStringLiteral("%1 «%2» не удалось: не хватает памяти.").arg(what, name));
        bytes = inverted.bytes();
    }

    // Builds the error from the connection's message for rc, so the message names the failure of
    // the call that set rc.
    auto failed = [&](int rc) {
        return DataError(QStringLiteral("%1 «%2» не удалось: %3. Ничего не изменено; шаг остался "
                                        "в истории, его можно повторить.")
                             .arg(what, name, detail::sqliteWriteError(db, rc)));
    };
    // The write check comes before any lock is taken, so a refused write never opens a
    // transaction.
    if (const int refused = connection_->WriteCheck(); refused != SQLITE_OK)
        throw failed(refused);
    // No cursor of ours may hold the shared lock the commit needs, nor read
    // rows while they change.
    connection_->ReleaseCursors();
    // One Operation gives BEGIN, the apply and COMMIT a single busy deadline.
    Connection::Operation operation(connection_);
    // The write lock is taken up front, and the apply and the commit run inside this one
    // transaction, so one ROLLBACK takes back everything.
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw failed(rc);
    ApplyContext context;
    rc = sqlite3changeset_apply(db, int(bytes.size()), const_cast<char*>(bytes.constData()),
                                nullptr, &onConflict, &context);
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) {
            QList<ChangedRow> rows;
            // The rows are decoded from the changeset actually applied. Undoing an insert
            // therefore decodes as a delete and reports the row with exists false.
            for (const RowChange& change : Decode(bytes))
                rows.append({change.table, change.key, change.kind != RowChange::Delete});
            return rows;
        }
    }
    // The error is built before ROLLBACK so that it carries the message of the call that failed.
    const DataError error = failed(rc);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    // Without a conflict the step stays where it was, so the same undo or redo can be tried again.
    if (context.conflicts == 0)
        throw error;

    // The rows are no longer as the step left them: it can never apply.
    const size_t index = undo ? done_ - 1 : done_;
    bytes_ -= steps_[index].changeset.size();
    steps_.erase(steps_.begin() + qsizetype(index));
    if (undo)
        --done_;
    Q_EMIT changed();
    throw HistoryConflict(QStringLiteral("%1 «%2» нельзя: эти записи с тех пор изменены или "
                                         "удалены другой программой. Ничего не изменено; шаг "
                                         "убран из истории.")
                              .arg(what, name));
}

QList<ChangeHistory::RowChange> ChangeHistory::Decode(const QByteArray& changeset)
{
    QList<RowChange> rows;
    sqlite3_changeset_iter* it = nullptr;
    if (sqlite3changeset_start(&it, int(changeset.size()),
                               const_cast<char*>(changeset.constData())) != SQLITE_OK)
        return rows;
    while (sqlite3changeset_next(it) == SQLITE_ROW) {
        const char* table = nullptr;
        int columns = 0;
        int op = 0;
        int indirect = 0;
        if (sqlite3changeset_op(it, &table, &columns, &op, &indirect) != SQLITE_OK)
            break;
        unsigned char* pk = nullptr;
        // pk points to one flag per column, set for the primary-key columns; the column count is
        // not asked for again.
        sqlite3changeset_pk(it, &pk, nullptr);
        RowChange row;
        row.table = QString::fromUtf8(table);
        row.kind = op == SQLITE_INSERT   ? RowChange::Insert
                   : op == SQLITE_DELETE ? RowChange::Delete
                                         : RowChange::Update;
        for (int c = 0; c < columns; ++c) {
            sqlite3_value* before = nullptr;
            sqlite3_value* after = nullptr;
            if (op != SQLITE_INSERT)
                sqlite3changeset_old(it, c, &before);
            if (op != SQLITE_DELETE)
                sqlite3changeset_new(it, c, &after);
            row.before.append(toVariant(before));
            row.after.append(toVariant(after));
            // Inserts and deletes mark every column as changed. An update marks only the columns
            // whose new value is recorded, since an update's unchanged columns carry no new value.
            row.changed.append(op != SQLITE_UPDATE || after != nullptr);
            if (pk && pk[c])
                row.key = toVariant(op == SQLITE_INSERT ? after : before).toLongLong();
        }
        rows.append(std::move(row));
    }
    // The iterator is finalized after a normal end and after a break alike.
    sqlite3changeset_finalize(it);
    return rows;
}

} // namespace data
