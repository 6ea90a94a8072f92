// The catalogue editor: the three node lists and the aphorism list, all
// editable in place, with commands to add and delete rows, copy an aphorism,
// mark a place in the catalogue, move an aphorism to the marked node and go
// back to the mark. Created hidden at start-up; closing it only hides it.
#pragma once

#include "ui/common/LazyWindow.h"

#include <QString>
#include <QWidget>

#include <array>

class QToolButton;

namespace data {
class QueryDataset;
}

namespace controls {
class DbGrid;
class EdgedToolBar;
} // namespace controls

class TfmEditdb : public QWidget
{
    Q_OBJECT
public:
    explicit TfmEditdb(QWidget* parent = nullptr);
    ~TfmEditdb() override;

    controls::EdgedToolBar* ToolBar1;
    QToolButton* tbtnAd1;
    QToolButton* tbtnDel1;
    QWidget* ToolButton1; // separator
    QToolButton* tbtnClose;
    controls::DbGrid* DBGridEh3; // subsections 2
    controls::DbGrid* DBGridEh2; // subsections 1
    controls::DbGrid* DBGridEh1; // sections
    controls::DbGrid* DBGridEh4; // aphorisms of the current subsection 2
    QWidget* ToolButton6;        // separator
    QWidget* ToolButton4;        // separator
    QToolButton* tbtnCopy;
    QWidget* ToolButton2; // separator
    QToolButton* tbtnFirst;
    QToolButton* tbtnLast;
    QToolButton* tbtnMark;
    QWidget* ToolButton7; // separator
    QToolButton* tbtnSend;
    QToolButton* tbtnGoto;

    // Handlers. Each lets a failure escape to its caller; the window runs
    // them through the default exception handler.
    void tbtnAd1Click();
    void tbtnDel1Click();
    void tbtnCopyClick();
    void tbtnFirstClick();
    void tbtnLastClick();
    void tbtnMarkClick();
    void tbtnSendClick();
    void tbtnGotoClick();
    void tbtnCloseClick();
    // Keeps the sections list from starting a new row below its last one:
    // sets key to 0 when the down arrow would run past the end.
    void DBGridEh1KeyDown(int& key, Qt::KeyboardModifiers shift);

    // The mark: NMB1, NMB2, NMB3 and NMB4 current at the last tbtnMarkClick
    // (0 before the first, and for a list that was empty).
    std::array<qint64, 4> Mark() const { return {Pos1, Pos2, Pos3, Pos4}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildToolBar();
    void buildGrids();
    // The grids' cell editors still open write their text into the record.
    void commitCellEditors();
    // Ends a pending change of the dataset as a move would: posted if
    // changed, dropped if not.
    static void endPendingChange(data::QueryDataset* dataset);
    // Deletes the current row of a node list (level 1..3): a node that holds
    // subsections or aphorisms only after a question naming them, and then
    // with all of them; an empty one at once, or after "Удалить запись?"
    // when confirmEmpty. Returns whether it deleted.
    bool deleteNode(int level, bool confirmEmpty);

    qint64 Pos1 = 0;
    qint64 Pos2 = 0;
    qint64 Pos3 = 0;
    qint64 Pos4 = 0;
};

// Built the first time it is reached (app/Program); lives until the program ends.
extern LazyWindow<TfmEditdb> fmEditdb;
