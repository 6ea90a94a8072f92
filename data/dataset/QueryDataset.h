// A SELECT statement with its fetched rows, a current row, edit states and
// its place in a master-detail chain. The work is split by job:
//   Cursor        the statement, fetching, releasing and resuming (Cursor.h)
//   ClientOrder   rows kept sorted by columns (ClientOrder.h)
//   SqlWriter     INSERT, UPDATE, DELETE by key and re-reading (SqlWriter.h)
//   PendingEdit   the inserted or edited row not yet posted (PendingEdit.h)
//   QueryDataset.cpp, QueryDatasetRows.cpp, QueryDatasetEdit.cpp and
//   MasterDetail.cpp  the operations
#pragma once

#include "data/dataset/Field.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace data {

class Connection;

enum class DatasetState { Inactive, Browse, Edit, Insert };

// The clock a fetch reads to stay within its time budget, in milliseconds;
// an empty function restores the default, the CPU time of the calling
// thread. For tests, which make the budget run out (or never) at will.
void SetFetchClockForTesting(std::function<qint64()> clockMs);

// How many rows a list without a client order keeps the contents of (see
// SetRowWindow); applies to lists opened from now on that set no bound of
// their own. 0 keeps every row.
void SetDefaultRowWindow(int rows);
int DefaultRowWindow();

// What a table's rows are to the user, for the messages about them, and the
// parent row a link column of the table refers to. A dataset applies the
// description of the table its statement writes to.
struct TableRole
{
    QString table;
    QString noun;        // one row, as the user calls it: "афоризм"
    QString linkColumn;  // empty: the rows have no parent
    QString parentTable; // the parent rows and their key column
    QString parentKey;
    QString parentNounGenitive; // "подраздела 2"
};

// A SELECT statement with its fetched rows and a current row.
//
// The list counts every row it has fetched (RecordCount), and a row keeps
// its place (RecNo) until a write moves it. A list without a client order
// keeps the contents of a bounded window of rows only, those read or looked
// at last, and reads a row outside it again when asked for it (so a walk
// over a million rows costs their keys and a few thousand rows): by its key
// when the statement reads one table with an INTEGER PRIMARY KEY, else by
// its place, running the statement again (Cursor.h). The row then shows what
// the file holds now. The current row stays in memory.
//
// Rows are fetched on demand (First/Next/MoveTo/FetchMore fetch as needed,
// Last fetches all). A fetch that needs only some row to go on (opening,
// Next, FetchMore, Locate) returns once it holds one new row and a small time
// budget has passed, so a statement whose rows lie far apart in the table
// shows its first ones at once; a move to a given row, Refresh and Last
// fetch every row they need. Either way a fetch ends with at least one new
// row unless the statement has no more.
//
// A dataset over a single-table SELECT writes its posted changes back to
// that table by the table's INTEGER PRIMARY KEY. A post writes only the
// columns changed, and only while each still holds in the file the value the
// list read; a delete removes the row only while it is the one shown. When
// the row was changed or deleted elsewhere meanwhile, nothing is written, the
// change stays pending (to be copied), and Cancel shows the row as the file
// holds it. The key column is the database's: an edit cannot change it.
//
// Signals come in about-to/done pairs for every structural change so that a
// Qt model can forward them; current-row and value notifications are held
// back while controls are disabled and replaced by one dataSetChanged() when
// they are enabled again.
class QueryDataset : public QObject
{
    Q_OBJECT
public:
    QueryDataset(const QString& name, Connection* connection, QObject* parent = nullptr);
    ~QueryDataset() override;

    QString Name() const;
    Connection* GetConnection() const;

    // --- set-up ---------------------------------------------------------
    void SetSQL(const QString& text); // replaces the text; the dataset must be closed
    QString SQL() const;
    // Makes this dataset a detail of `master`: its parameter `paramName` takes
    // the master's `masterKeyField`, and a new row gets `linkColumn` from it.
    void SetMaster(QueryDataset* master, const QString& masterKeyField, const QString& paramName,
                   const QString& linkColumn);
    QueryDataset* Master() const;
    // Keeps fetched rows sorted by these columns (locale collation, case
    // significant, stable). Needs all rows, so such a dataset fetches all.
    void SetClientOrder(const QStringList& columns);
    // Descriptions of the tables this dataset may write to (see TableRole).
    void SetTableRoles(const QList<TableRole>& roles);
    // Value of a named parameter (name without ':', letter case ignored).
    void SetParamValue(const QString& name, const QVariant& value);
    // How many rows this list keeps the contents of when it has no client
    // order; -1: DefaultRowWindow(), 0: every row. Applies from the next open
    // or re-query.
    void SetRowWindow(int rows);
    // How many rows have their contents in memory now.
    int RowsInMemory() const;

    // --- open and close -------------------------------------------------
    void Open();                   // no-op when open; opens the connection if closed
    void Open(const QString& sql); // Close, replace the text (empty keeps it), Open
    void Close();                  // drops rows; a pending change is discarded
    bool Active() const;
    DatasetState State() const;

    // --- moving -----------------------------------------------------------
    void First();
    void Last(); // fetches all remaining rows
    void Next(); // on the last row: sets Eof and stays
    void Prior();
    void MoveTo(int row); // 0-based index among fetched rows (used by grids)
    bool Eof() const;
    bool Bof() const;
    int RecNo() const;       // 0-based current row, -1 when there is none
    int RecordCount() const; // rows fetched so far; 0 when closed
    bool Locate(const QString& column, qint64 value);

    // --- fields -----------------------------------------------------------
    int FieldCount() const;
    Field Fields(int index);
    Field FieldByName(const QString& name);    // DataError when absent
    int FieldIndex(const QString& name) const; // -1 when absent
    QString FieldNameAt(int index) const;
    FieldType FieldTypeAt(int index) const;

    // Value of a fetched row for a view; the current row shows its pending
    // change. Does not move the cursor.
    QVariant Value(int row, int column) const;

    // --- editing ----------------------------------------------------------
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void Refresh();
    void EndPendingChange(); // posted if modified, dropped if not
    bool Modified() const;
    // Open and in Edit or Insert: a row typed into and not yet stored or dropped.
    bool HasPendingChange() const;

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const;

    // --- on-demand fetching ---------------------------------------------
    bool CanFetchMore() const;
    void FetchMore(int count = 256);

    // Lets go of a half-read cursor (see Connection::ReleaseCursors): the
    // next fetch runs the statement again and skips every row whose key the
    // dataset holds. A statement without a key column reads to its end
    // instead. A second run that read rows again by place lets go too.
    void ReleaseCursor();
    // Stops reading a half-read statement: the rows held stay (and can be
    // edited), the rest of the result is dropped, the shared lock is let go.
    void EndCursor();
    // True while the statement is half read, or a second run of it that read
    // rows again by place waits for the next ones, and holds SQLite's shared
    // lock.
    bool HoldsCursor() const;

Q_SIGNALS:
    // Structural changes, always emitted.
    void aboutToReset(); // open, close, re-query, refresh
    void reset();
    void rowsAboutToBeFetched(int first, int last);
    void rowsFetched(int first, int last);
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowAboutToBeMoved(int from, int to); // to: index the row ends up at
    void rowMoved(int from, int to);
    // Visible changes, held back while controls are disabled.
    void currentChanged(int row);
    void rowChanged(int row);      // values of a fetched row changed
    void fieldChanged(int column); // a value of the pending change was set
    void stateChanged(data::DatasetState state);
    void dataSetChanged(); // after EnableControls: show everything anew
    // Emitted before a post or when a pending change is ended: bound controls
    // write the text they still hold into the record.
    void updateRecord();

private:
    friend class Field;
    friend class Connection;
    void setPendingValue(int column, const QVariant& value);
    void releaseIdleCursor();
    // Another dataset of the connection wrote the row `key` of `table`.
    void followWrite(const QString& table, qint64 key, bool deleted);

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace data
