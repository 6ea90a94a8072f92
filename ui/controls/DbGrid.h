// A data-aware grid: an optional search bar, a table view over a dataset and
// an optional record bar with the record count and a navigator.
//
// The grid shows and moves its dataset's current row: a click or a key moves
// the dataset (MoveTo), and a move of the dataset from anywhere moves the
// grid's current row and scrolls it into view.
//
// Its parts: the table view (GridView), the cell painter (GridDelegate), the
// search bar (DbGridSearchBar), the record bar (DbGridRecordBar, with a
// DbNavigator), the find dialog (FindTextDialog); the searches are in
// DbGridSearch.cpp.
#pragma once

#include "data/dataset/DataSource.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

class QTableView;
class QModelIndex;

namespace controls {

class DatasetTableModel;
class DbGridRecordBar;
class DbGridSearchBar;
class GridView;
class GridDelegate;
class FindTextDialog;

struct GridColumn
{
    QString field;
    QString title; // empty: the field name is shown
    int width = 64;
};

class DbGrid : public QWidget
{
    Q_OBJECT
public:
    explicit DbGrid(QWidget* parent = nullptr);
    ~DbGrid() override;

    // --- binding and columns ---------------------------------------------
    void setDataSource(data::DataSource* source);
    data::DataSource* dataSource() const;
    data::QueryDataset* dataset() const;
    DatasetTableModel* model() const;
    QTableView* view() const; // for fonts and view options

    void setColumns(const QList<GridColumn>& columns);
    QList<GridColumn> columns() const;

    // --- look ---------------------------------------------------------
    void setTitleFont(const QFont& font);
    void setCellFont(const QFont& font); // also sets the record bar's font, one size smaller
    void setTitleAlignment(Qt::Alignment alignment); // centred by default
    void setGridLines(bool on);                      // on by default
    // Carries the lines between columns down below the last row; off by default.
    void setColumnLinesBelowRows(bool on);
    void setRowSelect(bool on); // whole-row selection; off by default
    // On (the default): the current cell is drawn highlighted. Off: it looks
    // like the other cells and only the focus frame marks it. Rows selected
    // whole are highlighted either way.
    void setShowFocusCell(bool on);
    bool showFocusCell() const { return showFocusCell_; }
    void setColumnsResizable(bool on);
    void setColumnsMovable(bool on);
    // Scroll bars per direction: Qt::ScrollBarAlwaysOn / AlwaysOff / AsNeeded.
    void setScrollBars(Qt::ScrollBarPolicy horizontal, Qt::ScrollBarPolicy vertical);
    // Off: dragging the vertical thumb scrolls only when it is released.
    void setThumbTracking(bool on);

    // --- row height ---------------------------------------------------
    // One text line of the cell font, and the height of a row of n lines.
    int lineHeight() const;
    int heightForLines(int lines) const;
    // Sets the height of all rows. With row sizing on, the height is snapped
    // to a whole number of text lines (at least one); without it, it is
    // taken as given. Rows higher than one line wrap at word boundaries.
    void setRowHeight(int pixels);
    int rowHeight() const;
    int rowLines() const; // whole text lines that fit a row
    int snapRowHeight(int pixels) const;
    // Lets the user drag the lower edge of a row: all rows follow, snapped.
    void setRowSizing(bool on);
    bool rowSizing() const;

    // --- editing -------------------------------------------------------
    // Read-only (the default): no in-place editing, and no key inserts or
    // deletes a row. Editable: cells edit in place; Insert starts a row
    // before the current one, the down arrow on the last row appends one,
    // Ctrl+Delete deletes the current row after a confirmation.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const;
    void setConfirmDelete(bool on); // on by default
    // Deletes the current row, asking "Удалить запись?" first when
    // confirmation is on. Returns true when the dataset's Delete ran.
    bool deleteCurrentRow();
    // Replaces the question and the delete of deleteCurrentRow, for rows
    // whose delete takes more than the row (a node with what it holds). The
    // handler asks what it needs itself and returns whether it deleted.
    void setDeleteHandler(std::function<bool()> handler);
    // Writes the text of an open cell editor into the record and closes the
    // editor. A toolbar command calls it first: its button takes no focus, so
    // the editor is still open, and what the command does to the dataset
    // would otherwise close it and lose the text.
    void commitEdit();

    // --- search (marks the cells containing a text, case significant) ---
    void setSearchBarVisible(bool on); // off by default
    // Built the first time it is shown or reached.
    DbGridSearchBar* searchBar();
    void setSearchText(const QString& text); // also shown in the search bar
    QString searchText() const;
    bool cellMatches(const QModelIndex& index) const;
    // Move to the next / previous cell that contains the search text,
    // starting after / before the current cell; false when there is none.
    bool findNextHit();
    bool findPreviousHit();

    // --- find dialog (Ctrl+F) -----------------------------------------
    void showFindDialog();
    FindTextDialog* findDialog() const; // null until first shown
    // Makes the next row (after the current one, wrapping round to the top)
    // whose cells contain the text current; false when no row does.
    bool findNext(const QString& text, Qt::CaseSensitivity cs = Qt::CaseInsensitive);

    // --- record bar ---------------------------------------------------
    void setRecordBarVisible(bool on); // off by default
    DbGridRecordBar* recordBar();      // built the first time it is shown or reached

    // --- failures -----------------------------------------------------
    // A failure of a key, a navigator button or a search goes to `handler`
    // first; when it returns false (or there is none) the grid shows the
    // failure's message in an error box. The window that owns the grid
    // tells in its own words what it knows better (a statement the user
    // stopped).
    void setErrorHandler(std::function<bool(const std::exception&)> handler);

    // The view's current row (-1 when none).
    int currentRow() const;
    // Moves the current row by delta rows (negative: up), fetching rows as
    // needed and stopping at the first and last row. The mouse wheel uses it.
    void moveByRows(int delta);

Q_SIGNALS:
    void doubleClicked();
    // Sent for every key before the grid acts on it; a handler that sets
    // key to 0 makes the grid ignore it.
    void keyDown(int& key, Qt::KeyboardModifiers modifiers);

private:
    void describeKeys();
    friend class GridView; // hands keys and errors to the grid
    void rebind();
    void followDataset(); // binds to the source's current dataset
    void applyColumns();
    void syncViewFromDataset();
    void onViewCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
    void onDatasetCurrentChanged(int row);
    void updateRecordCount();
    bool handleKey(int key, Qt::KeyboardModifiers modifiers); // true: consumed
    void leaveGrid();
    void reportError(const std::exception& error);
    bool moveDatasetTo(int row);
    bool searchStep(int direction);
    // The one search of the grid: the next cell in reading order (direction
    // +1) or the previous one (-1) after the cell numbered `from` (row *
    // columns + column; -1 is before the first), wrapping round, whose text
    // contains `text` under the case rule `cs`. Fetches rows as it goes;
    // invalid when no cell matches.
    QModelIndex findCell(const QString& text, Qt::CaseSensitivity cs, int from, int direction);
    bool cellContains(const QModelIndex& index, const QString& text, Qt::CaseSensitivity cs) const;
    void onFocusChanged(QWidget* old, QWidget* now);

    std::function<bool(const std::exception&)> errorHandler_;
    QPointer<data::DataSource> source_;
    QPointer<data::DataSource> boundSource_;    // whose signals the grid takes
    QPointer<data::QueryDataset> boundDataset_; // whose signals the grid takes
    DatasetTableModel* model_ = nullptr;
    GridView* view_ = nullptr;
    GridDelegate* delegate_ = nullptr;
    // The bars most grids never show are built when first needed; until then
    // the grid keeps what they would show.
    DbGridSearchBar* searchBar_ = nullptr;
    DbGridRecordBar* recordBar_ = nullptr;
    QFont recordBarFont_;
    bool hasRecordBarFont_ = false;
    FindTextDialog* findDialog_ = nullptr;
    QList<GridColumn> columns_;
    QString searchText_;
    Qt::Alignment titleAlignment_ = Qt::AlignCenter;
    bool readOnly_ = true;
    bool confirmDelete_ = true;
    std::function<bool()> deleteHandler_;
    bool rowSizing_ = false;
    bool showFocusCell_ = true;
    int rowHeight_ = 0; // 0: one text line
    bool syncing_ = false;
    bool asking_ = false; // the delete confirmation is open
    QFont titleFont_;
    bool hasTitleFont_ = false;
};

} // namespace controls
