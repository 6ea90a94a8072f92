// The main window: the three catalogue lists, the aphorism list of the
// current level-3 node, the detail panel and the toolbar of all commands.
// Every control is bound to a data source of DataModule1; the window keeps
// no data of its own.
#pragma once

#include "ui/services/Services.h"

#include <QWidget>

class QFrame;
class QToolButton;

namespace controls {
class DbEdit;
class DbGrid;
class DbMemo;
class EdgedToolBar;
} // namespace controls

// What the warning about a missing collection at `path` goes on to say: that
// the file is not there and how aforizm-db makes one.
QString MissingCollectionHint(const QString& path);

class TfmMain : public QWidget
{
    Q_OBJECT
public:
    // Builds the window and runs FormCreate; an exception there is shown by
    // the default handler and the window is still created.
    explicit TfmMain(QWidget* parent = nullptr);
    ~TfmMain() override;

    // The collection the window opens: MAIN.DB beside the executable (on a
    // file system that tells letter case apart, also main.db or the like);
    // empty when there is none.
    static QString CollectionPath();
    // Whether FormCreate found a collection whose keys the program cannot
    // write by (see TDataModule1::UnsuitableSchema), said so and closed it:
    // the program is then to end without showing the window.
    bool CollectionRefused() const { return collectionRefused_; }

    controls::EdgedToolBar* ToolBar1;
    QToolButton* tbtnEditCat;
    QToolButton* tbtnClose;
    controls::DbGrid* DBGridEh1; // sections
    controls::DbGrid* DBGridEh2; // subsections 1
    controls::DbGrid* DBGridEh3; // subsections 2
    controls::DbGrid* DBGridEh4; // aphorisms of the current subsection 2
    QWidget* ToolButton2;        // separator
    QToolButton* tbtnSortAuthorAsc;
    QToolButton* tbtnSortAuthorDesc;
    QFrame* Panel1;
    controls::DbMemo* DBMemo1; // AFORIZM
    controls::DbEdit* DBEdit1; // AUTHOR
    controls::DbEdit* DBEdit2; // SOURCE
    QWidget* ToolButton6;      // separator
    QWidget* ToolButton1;      // separator
    QToolButton* tbtbnAbout;
    QToolButton* tbtnPrint;
    services::SaveDialogOptions SaveDialog1; // set up anew by every export
    QToolButton* tbtnSeek;
    QToolButton* tbtnCopyToBuffer;
    QWidget* ToolButton5; // separator
    QToolButton* tbtAddAforizm;
    QToolButton* tbtnEditAf;
    QWidget* ToolButton3; // separator
    QToolButton* tbtDelAforizm;
    QToolButton* tbtnSortDateAsc;
    QToolButton* tbtnSortDateDesc;

    // Exports the aphorisms of the current level-3 node (ds == 0) or the
    // search hits (any other ds) through ExportAforizms (ui/export), which
    // asks all or the current one, appends them to a Windows-1251 text file
    // the user picks and opens it. File errors throw EInOutError.
    void SaveToFile(int ds);

    // Handlers. Each lets a failure escape to its caller; the toolbar and
    // the grid run them through the default exception handler.
    void FormCreate();
    void tbtnSeekClick();
    void tbtnCopyToBufferClick();
    void tbtnPrintClick();
    void tbtnSortDateAscClick();
    void tbtnSortDateDescClick();
    void tbtnSortAuthorAscClick();
    void tbtnSortAuthorDescClick();
    void tbtnEditAfClick();
    void DBGridEh4DblClick();
    void tbtAddAforizmClick();
    void tbtDelAforizmClick();
    void tbtnEditCatClick();
    void tbtbnAboutClick();
    void tbtnCloseClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildToolBar();
    void buildLists();
    void buildDetailPanel();
    void connectHandlers();
    void sortAforizms(const QString& sql);
    // Posts what is still pending in the browse and search datasets; false
    // when a post failed and the user chose to stay.
    bool postPendingChanges();

    bool collectionRefused_ = false;
};

extern TfmMain* fmMain;
