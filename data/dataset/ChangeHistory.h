// The history of the collection's changes for one run of the program: every
// write that goes through the connection becomes one step that can be undone
// and redone.
//
// A step is a changeset of SQLite's session extension: while a Step scope is
// alive, the connection's ChangeCapture records every row that the write
// inserts, updates or deletes, with its values before and after, whichever
// statement, dataset or trigger made the change. At the end of the outermost
// scope its changeset is the step. Undo applies the inverted
// changeset, redo the changeset itself, each in one transaction. The apply
// checks every row against the values the step left (or found): if another
// program changed or deleted such a row since, the apply stops, rolls back
// and nothing changes.
//
// Why changesets rather than before-images kept by the writer: they capture
// every column of every row any statement touches (a node deleted with its
// whole subtree is one step of a few statements), cost one pre-update hook
// call per changed row, and the conflict check on apply comes with them.
// (Why a capture of our own builds them rather than a session: see
// ChangeCapture.h.)
#pragma once

#include "data/dataset/ChangeCapture.h"
#include "data/dataset/DataError.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <deque>
#include <functional>

struct sqlite3;

namespace data {

class Connection;

// One row a step wrote: the table, the row's INTEGER PRIMARY KEY, and whether
// the row exists after the write (false: deleted).
struct ChangedRow
{
    QString table;
    qint64 key = 0;
    bool exists = true;
    friend bool operator==(const ChangedRow&, const ChangedRow&) = default;
};

// An undo or redo refused because rows of the step were changed or deleted
// by another program since. Nothing was changed.
class HistoryConflict : public DataError
{
public:
    using DataError::DataError;
};

class ChangeHistory : public QObject
{
    Q_OBJECT
public:
    // The history keeps the newest steps within both bounds; the newest
    // step is kept even when it alone is larger.
    static constexpr int kMaxSteps = 1000;
    static constexpr qint64 kMaxBytes = 64LL * 1024 * 1024;

    explicit ChangeHistory(Connection* connection);
    ~ChangeHistory() override;

    // Names a step from what it changed, given the connection (to look up
    // rows as they are now) and the rows of its changeset. The data module
    // sets one; without it every step is named "изменение".
    struct RowChange
    {
        QString table;
        enum Kind { Insert, Update, Delete } kind = Update;
        QList<QVariant> before; // the row's columns before; null where not recorded
        QList<QVariant> after;  // and after; null where not recorded
        QList<bool> changed;    // per column: a value of an update changed
        qint64 key = 0;
    };
    using Namer = std::function<QString(sqlite3* db, const QList<RowChange>& rows)>;
    void SetNamer(Namer namer);

    bool CanUndo() const;
    bool CanRedo() const;
    QString UndoName() const; // the step the next Undo takes back, empty if none
    QString RedoName() const;
    int UndoCount() const;
    int RedoCount() const;
    qint64 Bytes() const; // captured data held, undo and redo steps together
    void Clear();
    // For tests: other bounds than kMaxSteps and kMaxBytes.
    void SetLimits(int maxSteps, qint64 maxBytes);
    // For the benchmark of what capturing costs: off, writes are not
    // captured and the history is emptied (its steps could no longer apply).
    void SetCapturing(bool on);
    // The connection closes: the statements kept for it are let go.
    void Detach();

    // Take back the newest step, or do again the newest step taken back. One
    // transaction each; returns the rows the apply wrote. A failure (locked
    // file, full disk) throws DataError and leaves the step where it was,
    // to try again; a conflict throws HistoryConflict, changes nothing and
    // drops the step, which can never apply now.
    QList<ChangedRow> Undo();
    QList<ChangedRow> Redo();

    // One step of the history: every change made on the connection while the
    // outermost Step lives. Nested steps add to the outer one; the name of
    // the outermost given name wins, else the namer names it.
    class Step
    {
    public:
        explicit Step(Connection* connection, const QString& name = QString());
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

    private:
        ChangeHistory* history_;
    };

    // The rows a changeset holds, decoded (for namers and tests).
    static QList<RowChange> Decode(const QByteArray& changeset);

Q_SIGNALS:
    void changed(); // a step was added, undone, redone or dropped

private:
    struct Entry
    {
        QString name;
        QByteArray changeset;
    };
    void begin(const QString& name);
    void end();
    void push(Entry entry);
    void trim();
    // Takes the step's changeset and name by value: a step that conflicts is
    // removed from the history before its name goes into the message.
    QList<ChangedRow> apply(QByteArray changeset, QString name, bool undo);

    Connection* connection_;
    Namer namer_;
    std::deque<Entry> steps_; // oldest first
    size_t done_ = 0;         // steps_[0 .. done_) are in effect
    qint64 bytes_ = 0;
    int maxSteps_ = kMaxSteps;
    qint64 maxBytes_ = kMaxBytes;
    int depth_ = 0;
    bool capturing_ = true;
    ChangeCapture capture_; // records the outermost open step
    QString name_;
};

} // namespace data
