// The search window, shown modally from the main window. Created hidden at
// start-up; closing it only hides it.
//
// It searches the whole collection: the words and author fields are turned
// into a statement over TB4 (BuildQueryText), or the user types a statement
// of their own; a run lists the hits in FDQuery5, whose grid and text
// controls edit the hits in place. From a hit the user copies its text,
// writes the hits to a file, or jumps to its place in the catalogue.
#pragma once

#include "ui/common/LazyWindow.h"
#include "ui/controls/TypingLimitEdit.h"

#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <memory>

class QFrame;
class QLabel;
class QToolButton;
class QPushButton;

namespace data {
class StatementWatch;
}
namespace seek {
class StopRequest;
}

namespace controls {
class DbGrid;
class DbMemo;
class EdgedToolBar;
} // namespace controls

class TfmSeek : public QWidget
{
    Q_OBJECT
public:
    explicit TfmSeek(QWidget* parent = nullptr);
    ~TfmSeek() override;

    // Shows the window application-modal and returns when it is hidden.
    void ShowModal();

    // The statement for a words field and an author field (see
    // BuildQueryText). Depends on the two texts alone.
    static QString QueryText(const QString& words, const QString& author);

    controls::EdgedToolBar* ToolBar1;
    QToolButton* tbtnExit;
    QToolButton* tbtnQuery;
    QWidget* ToolButton2; // separator
    QLabel* Label4;
    QLabel* Label8;
    QFrame* Panel1;
    QLabel* Label5;
    QLabel* Label11;
    QLineEdit* edAuthor1;
    controls::DbMemo* dbmSummary; // AFORIZM of the current hit
    QLabel* Label13;
    controls::DbMemo* DBMemo1; // AUTHOR
    QToolButton* tbtnClearField;
    controls::DbGrid* dbgrSeekAll;
    QLabel* Label1;
    controls::DbMemo* DBMemo2; // SOURCE
    controls::TypingLimitEdit* edSQL;
    QLabel* Label3;
    QToolButton* tbtnQueryOk;
    QWidget* ToolButton3; // separator
    QToolButton* tbtnCopyTuBuf;
    QToolButton* tbtnSaveToFile;
    QPushButton* bbtnQuery;
    QPushButton* bbtnSQL;
    QLabel* Label2;
    controls::TypingLimitEdit* edFirstLetter1;
    QWidget* ToolButton1; // separator
    QToolButton* tbbtGoToAforizm;

    // Handlers. Each lets a failure escape to its caller, except the run,
    // which answers every failure with "Неверный запрос"; the controls run
    // them through the default exception handler.
    void FormShow();
    void tbtnQueryClick();
    void bbtnSQLClick();
    void tbtnQueryOkClick();
    void bbtnQueryClick();
    void tbtnClearFieldClick();
    void tbtnCopyTuBufClick();
    void tbtnSaveToFileClick();
    void tbbtGoToAforizmClick();
    void tbtnExitClick();
    void dbgrSeekAllKeyDown(int& key, Qt::KeyboardModifiers shift);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolBar();
    void buildQueryPanel();
    void buildResults();
    void connectHandlers();
    // Reads the words and author fields and writes the statement into edSQL.
    void BuildQueryText();
    // Stores an edit of a hit still pending in the grid or the text
    // controls; a failure leaves it pending and is raised.
    void storePendingHit();

    // Enter in a field: the words and author fields build and run, the
    // statement field runs.
    void connectEnter();
    // Esc or a close stops a statement that runs while the window is shown.
    void pollStop(bool& stop);
    // After a failure on the hits: when the user stopped the statement (a
    // run, a walk of the grid to the end, the export of all hits), says so
    // once and returns true; false for any other failure.
    bool reportStopped();

    QString q; // the statement text of the last run
    seek::StopRequest* stopRequest_ = nullptr;
    std::unique_ptr<data::StatementWatch> watch_;
    bool closeRequested_ = false;
};

// Built the first time it is reached (app/Program); lives until the program ends.
extern LazyWindow<TfmSeek> fmSeek;
