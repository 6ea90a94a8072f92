// The aphorism editor: edits the text, author and source of the current
// aphorism of FDQuery4 beside the main window, stores new and copied
// aphorisms and joins the lines of a text. Created hidden at start-up;
// closing it only hides it. It keeps no data of its own: every control is
// bound to DataSource4, so it follows the aphorism current in the main window.
#pragma once

#include "ui/common/LazyWindow.h"

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QToolButton;

namespace controls {
class DbEdit;
class DbMemo;
class EdgedToolBar;
} // namespace controls

class TfmEditAforizm : public QWidget
{
    Q_OBJECT
public:
    explicit TfmEditAforizm(QWidget* parent = nullptr);
    ~TfmEditAforizm() override;

    QFrame* Panel1;
    controls::DbEdit* DBEdit1; // AUTHOR
    controls::DbEdit* DBEdit2; // SOURCE
    controls::EdgedToolBar* ToolBar1;
    QToolButton* tbtnAdd;
    QToolButton* tbtnCopy;
    QWidget* ToolButton2; // separator
    QWidget* ToolButton1; // separator
    QToolButton* tbtnClose;
    QLabel* Label1;  // "Источник"
    QLabel* Label13; // "Автор"
    QToolButton* tbtnHyphen;
    QLabel* Label11;           // "Афоризм"
    controls::DbMemo* DBMemo1; // AFORIZM

    // Handlers. Each lets a failure escape to its caller; the window runs
    // them through the default exception handler.
    void FormShow();
    // Stores a pending change and re-reads the list. Throws when the store
    // fails; the window then asks whether to close without saving, and stays
    // open unless told so (see closeEvent).
    void FormClose();
    void tbtnAddClick();
    void tbtnCopyClick();
    void tbtnHyphenClick();
    void tbtnCloseClick();

    // The joining of tbtnHyphenClick: the text trimmed of every character up
    // to the blank at both ends, each line break (CR LF, LF or a CR alone)
    // turned into a blank.
    static QString JoinLines(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildToolBar();
    void buildPanel();
    // Writes what the user typed into the three controls into the record.
    void takeTyping();
};

// Built the first time it is reached (app/Program); lives until the program ends.
extern LazyWindow<TfmEditAforizm> fmEditAforizm;
