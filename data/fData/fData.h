// The data module: the one connection, the six datasets every window works
// on, their data sources and the shared toolbar pictures.
#pragma once

#include <array>

#include "data/dataset/Dataset.h"
#include "data/dataset/DataSource.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <vector>

struct sqlite3;

namespace data {

// The toolbar pictures of all windows, 16 x 16, addressed by index (0..28).
class ImageList : public QObject
{
    Q_OBJECT
public:
    explicit ImageList(QObject* parent = nullptr);
    int Count() const;
    QIcon Icon(int index) const; // null icon outside 0..Count()-1
};

class TDataModule1 : public QObject
{
    Q_OBJECT
public:
    explicit TDataModule1(QObject* parent = nullptr);
    ~TDataModule1() override;

    Connection* FDConnection1;
    DataSource* DataSource1;
    DataSource* DataSource2;
    DataSource* DataSource3;
    DataSource* DataSource4;
    DataSource* DataSource5;
    QueryDataset* FDQuery1; // sections, TB0
    QueryDataset* FDQuery2; // subsections 1 of the current section, TB1
    QueryDataset* FDQuery3; // subsections 2 of the current subsection 1, TB2
    QueryDataset* FDQuery4; // aphorisms of the current subsection 2, TB4
    QueryDataset* FDQuery5; // search hits; also counts all aphorisms
    ImageList* ImageList1;
    QueryDataset* FDQuery6; // single look-ups by key
    DataSource* DataSource6;

    // The lists a user can type into, details before their masters
    // (FDQuery4, 3, 2, 1, then the search hits): the order in which pending
    // changes are stored, since storing a master row would end a detail's
    // change without asking.
    std::array<QueryDataset*, 5> EditableDetailsFirst() const;
    // Stores or drops every pending change in that order, as a move would.
    // The first failure is thrown and leaves it and the rest pending.
    void PostPendingChanges();
    // The number of aphorisms in the collection, counted by SQLite. Reuses
    // the search hits' dataset, storing a change pending in it first.
    qint64 CountAforizms();
    // Whether the collection FDConnection1 has open can be written by key:
    // the key of TB0, TB1, TB2 and TB4 (NMB1 .. NMB4) must be the table's
    // row id under its own name (a column declared INTEGER PRIMARY KEY, not
    // DESC, in a table with row ids), or a write could find another row
    // than the one meant and the key of a new row could not be read back.
    // Returns the Russian message naming the first table and column that do
    // not fit and what the program needs; empty when all fit or nothing is
    // open. A missing table is not judged here: the list that reads it
    // fails with the data layer's message. Reads the schema only.
    QString UnsuitableSchema();
};

// Stores a copy of the current aphorism of FDQuery4 in the same node and
// leaves the copy current.
void DuplicateAforizm();

// --- the history of changes ---------------------------------------------------

// Takes back the newest change to the collection, or does again the newest
// change taken back (see ChangeHistory). A change still pending in a list is
// first posted, or dropped when nothing was changed, as before any move.
// Afterwards every open list is read again and shows the row the step wrote
// (its node, then the row itself) where the row still exists, else the
// rows current before. Failures throw: DataError (the step stays to try
// again) or HistoryConflict (nothing changed, the step is dropped).
void UndoLastChange();
void RedoLastChange();

// The name of a step of the history, in Russian, from the rows it changed:
// "удаление афоризма «…»", "перемещение афоризма «…»", "переименование
// раздела «…»" ... Rows are looked up on `db` as they are now.
QString DescribeChange(sqlite3* db, const QList<ChangeHistory::RowChange>& rows);

// --- deleting a node with what it holds ----------------------------------------

// What a node of the catalogue holds: its nodes on every level below, and the
// aphorisms filed under them (or under it).
struct NodeContents
{
    qint64 subsections = 0;
    qint64 aforizms = 0;
    bool empty() const { return subsections == 0 && aforizms == 0; }
};

// The node lists by level: 1 sections (FDQuery1), 2 subsections 1 (FDQuery2),
// 3 subsections 2 (FDQuery3); null for any other level.
QueryDataset* NodeList(int level);
// What the current node of the list at `level` holds.
NodeContents CurrentNodeContents(int level);
// The question asked before such a node is deleted, e.g. "Удалить раздел
// «Юмор» с 2 подразделами и 1633 афоризмами?".
QString DeleteNodeQuestion(int level, const QString& name, const NodeContents& contents);
// Deletes the current node of the list at `level` with every node and
// aphorism under it: one transaction and one step of the history.
void DeleteNodeWithContents(int level);

} // namespace data

// The single instance, created first at start-up.
extern data::TDataModule1* DataModule1;
