/*
 * The main window of the aphorism collection. It lays out a toolbar, three catalogue grids, the
 * aphorism grid and a detail panel by pixel geometry, and binds them to DataModule1's data
 * sources. At start-up FormCreate finds MAIN.DB beside the executable, opens the connection,
 * refuses an unsuitable schema and then opens the four queries. Toolbar clicks reach handlers that
 * re-sort the aphorisms by swapping FDQuery4's SQL, open the editing windows, append or delete
 * through FDQuery4, copy through the clipboard service or export. Closing first posts every
 * pending change and can be cancelled.
 */
#include "ui/velmarisk/velmarisk.h"

#include "data/fData/fData.h"
#include "ui/common/ErrorBox.h"
#include "ui/common/fCommon.h"
#include "ui/common/Looks.h"
#include "ui/common/UndoCommands.h"
#include "ui/common/WalkRows.h"
#include "ui/controls/DbEdit.h"
#include "ui/controls/DbGrid.h"
#include "ui/controls/ToolBar.h"
#include "ui/editdb/editdb.h"
#include "ui/export/TextExport.h"
#include "ui/FAbout/FAbout.h"
#include "ui/fEdit/fEdit.h"
#include "ui/Seek/Seek.h"
#include "ui/services/Front.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QTableView>
#include <QToolButton>

TfmMain* fmMain = nullptr;

namespace {

// FormCreate appends a space and the executable's version text to this title, giving "Афоризмы
// <version>".
const QString kDesignedTitle = QStringLiteral("Афоризмы");
// findDatabase tries this name exactly first and then ignoring case; the missing-collection
// warning and hint also use it.
const QString kDatabaseName = QStringLiteral("MAIN.DB");

// All four queries select the aphorisms whose NMB3 equals the bound :NMB3 parameter and differ
// only in the ORDER BY column and direction. The date buttons order by NMB4, the author buttons by
// AUTHOR.
const QString kSortDateAsc =
    QStringLiteral("SELECT * FROM TB4 WHERE TB4.NMB3 = :NMB3 ORDER BY NMB4 ASC");
const QString kSortDateDesc =
    QStringLiteral("SELECT * FROM TB4 WHERE TB4.NMB3 = :NMB3 ORDER BY NMB4 DESC");
const QString kSortAuthorAsc =
    QStringLiteral("SELECT * FROM TB4 WHERE TB4.NMB3 = :NMB3 ORDER BY AUTHOR ASC");
const QString kSortAuthorDesc =
    QStringLiteral("SELECT * FROM TB4 WHERE TB4.NMB3 = :NMB3 ORDER BY AUTHOR DESC");

// Every font in the window comes from here in pixel sizes, e.g. tahoma(12, true) for the italic
// author and source fields.
QFont tahoma(int pixels, bool italic = false)
{
    return PixelFont(QStringLiteral("Tahoma"), pixels, italic);
}

// MAIN.DB, or on a file system that tells letter case apart, a file whose
// name differs from it only in case (main.db). Empty when there is none.
QString findDatabase(const QString& folder)
{
    // The exact name is tried first, so the usual case costs one existence check and no directory
    // listing.
    const QString exact = folder + QLatin1Char('/') + kDatabaseName;
    if (QFileInfo::exists(exact))
        return exact;
    // Hidden and system entries are listed too, so a collection file carrying those attributes is
    // still found.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // A case-sensitive sort compares UTF-16 code units, so with several case variants the pick is
    // the same on every run. For example, "MAIN.db" comes before "main.db" because 'M' sorts
    // before 'm'.
    names.sort(Qt::CaseSensitive);
    for (const QString& name : std::as_const(names)) {
        if (name.compare(kDatabaseName, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + name;
    }
    // An empty result makes FormCreate show the missing-collection warning instead of opening
    // anything.
    return QString();
}

// Delegates to BringToFront. The edit windows are opened this way, while Seek and About run
// through ShowModal.
void showModeless(QWidget* window)
{
    BringToFront(window);
}

} // namespace

// With CustomizeWindowHint only the listed hints apply, so the window has a title, system menu,
// minimize and close buttons but no maximize button.
TfmMain::TfmMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(kDesignedTitle);
    setFont(tahoma(10));
    FillWithButtonFace(this);
    resize(728, 612);
    // Laid out in pixels from the top left: smaller would clip the lists and
    // the panel, larger leaves the layout where it is.
    setMinimumSize(size());
    // Centred after the resize, so the centring uses the final designed size.
    CentreOnScreen(this);

    // The widgets are built before the tab order, handler connections and undo commands, because
    // all of those take pointers to the widgets.
    buildToolBar();
    buildLists();
    buildDetailPanel();
    // Tab goes through the three catalogue grids from left to right, then the aphorism list, memo,
    // author and source.
    setTabOrder(DBGridEh1, DBGridEh2);
    setTabOrder(DBGridEh2, DBGridEh3);
    setTabOrder(DBGridEh3, DBGridEh4);
    setTabOrder(DBGridEh4, DBMemo1);
    setTabOrder(DBMemo1, DBEdit1);
    setTabOrder(DBEdit1, DBEdit2);
    connectHandlers();
    InstallUndoCommands(this, {DBGridEh1, DBGridEh2, DBGridEh3, DBGridEh4});

    // FormCreate runs last, once every control exists, because it opens the queries those controls
    // display.
    RunHandler([this] { FormCreate(); });
}

TfmMain::~TfmMain() = default;

void TfmMain::buildToolBar()
{
    controls::ToolBarBuilder bar(this, *DataModule1->ImageList1);
    ToolBar1 = bar.toolBar();
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    // The toolbar spans the designed width at 29 pixels high; resizeEvent later keeps it as wide
    // as the window.
    ToolBar1->setGeometry(0, 0, 728, 29);

    tbtnSeek = bar.addButton("tbtnSeek", 22, QStringLiteral("Поиск"),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    tbtnCopyToBuffer = bar.addButton("tbtnCopyToBuffer", 26, QStringLiteral("Копировать в буфер "),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    tbtnPrint = bar.addButton("tbtnPrint", 16, QStringLiteral("Сохранить афоризмы в файле"),
                              QKeySequence(Qt::CTRL | Qt::Key_S));
    ToolButton2 = bar.addSeparator("ToolButton2");
    tbtnSortDateAsc = bar.addButton("tbtnSortDateAsc", 27, QStringLiteral("Сортировка по дате"),
                                    QKeySequence(Qt::CTRL | Qt::Key_1),
                                    QStringLiteral("Сортировка по дате по возрастанию"));
    tbtnSortDateDesc = bar.addButton("tbtnSortDateDesc", 28, QStringLiteral("Сортировка по дате"),
                                     QKeySequence(Qt::CTRL | Qt::Key_2),
                                     QStringLiteral("Сортировка по дате по убыванию"));
    tbtnSortAuthorAsc = bar.addButton("tbtnSortAuthorAsc", 12,
                                      QStringLiteral("Сортировка по автору по возрастанию"),
                                      QKeySequence(Qt::CTRL | Qt::Key_3));
    tbtnSortAuthorDesc =
        bar.addButton("tbtnSortAuthorDesc", 13, QStringLiteral("Сортировка по автору по убыванию"),
                      QKeySequence(Qt::CTRL | Qt::Key_4));
    ToolButton5 = bar.addSeparator("ToolButton5");
    tbtnEditAf =
        bar.addButton("tbtnEditAf", 2, QStringLiteral("Правка афоризма"), QKeySequence(Qt::Key_F2));
    tbtAddAforizm = bar.addButton("tbtAddAforizm", 4, QStringLiteral("Добавить афоризм"),
                                  QKeySequence(Qt::CTRL | Qt::Key_N));
    tbtDelAforizm = bar.addButton("tbtDelAforizm", 5, QStringLiteral("Удалить афоризм"),
                                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete));
    ToolButton3 = bar.addSeparator("ToolButton3");
    tbtnEditCat = bar.addButton("tbtnEditCat", 14, QStringLiteral("Правка каталога"),
                                QKeySequence(Qt::CTRL | Qt::Key_K));
    ToolButton6 = bar.addSeparator("ToolButton6");
    tbtbnAbout = bar.addButton("tbtbnAbout", 15, QStringLiteral("О программе"),
                               QKeySequence(Qt::SHIFT | Qt::Key_F1));
    ToolButton1 = bar.addSeparator("ToolButton1");
    tbtnClose =
        bar.addButton("tbtnClose", 6, QStringLiteral("Выход"), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void TfmMain::buildLists()
{
    // The three catalogue grids share top 36, size 232×127 and a bare look: read-only, no scroll
    // bars, no search or record bars. Only the left edge and column differ, at 7, 247 and 488,
    // which leaves gaps of 8 and 9 pixels.
    auto catalogueList = [this](const char* name, data::DataSource* source, int left,
                                const QString& field, const QString& title, int width) {
        auto* grid = new controls::DbGrid(this);
        grid->setObjectName(QLatin1String(name));
        grid->setGeometry(left, 36, 232, 127);
        grid->setDataSource(source);
        grid->setColumns({{field, title, width}});
        grid->setTitleFont(tahoma(11));
        grid->setCellFont(tahoma(13));
        grid->setReadOnly(true);
        grid->setSearchBarVisible(false);
        grid->setRecordBarVisible(false);
        grid->setScrollBars(Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff);
        grid->setColumnLinesBelowRows(true);
        return grid;
    };
    DBGridEh1 = catalogueList("DBGridEh1", DataModule1->DataSource1, 7, QStringLiteral("GROUP1"),
                              QStringLiteral("Раздел"), 228);
    // Four pixels higher than a default row of one text line (which already
    // holds the grid line and a little air).
    DBGridEh1->setRowHeight(DBGridEh1->heightForLines(1) + 4);
    DBGridEh2 = catalogueList("DBGridEh2", DataModule1->DataSource2, 247, QStringLiteral("GROUP2"),
                              QStringLiteral("Подраздел 1"), 227);
    DBGridEh3 = catalogueList("DBGridEh3", DataModule1->DataSource3, 488, QStringLiteral("GROUP3"),
                              QStringLiteral("Подраздел 2"), 227);

    // The aphorism list starts at 172, nine pixels below the catalogue grids (36 + 127 = 163), and
    // spans the full inner width from 7 to 720.
    DBGridEh4 = new controls::DbGrid(this);
    DBGridEh4->setObjectName(QStringLiteral("DBGridEh4"));
    DBGridEh4->setGeometry(7, 172, 713, 256);
    DBGridEh4->setDataSource(DataModule1->DataSource4);
    DBGridEh4->setColumns({{QStringLiteral("AUTHOR"), QStringLiteral("Автор"), 112},
                           {QStringLiteral("AFORIZM"), QStringLiteral("Афоризм"), 578}});
    DBGridEh4->setTitleFont(tahoma(11));
    DBGridEh4->setCellFont(tahoma(13));
    DBGridEh4->setReadOnly(true);
    // Unlike the catalogue grids, it selects whole rows, always shows a vertical scroll bar, and
    // has search and record bars and resizable rows.
    DBGridEh4->setRowSelect(true);
    DBGridEh4->setScrollBars(Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOn);
    DBGridEh4->setSearchBarVisible(true);
    DBGridEh4->setRecordBarVisible(true);
    DBGridEh4->setRowSizing(true);
    // Designed like the sections' rows; snapped to one text line.
    DBGridEh4->setRowHeight(DBGridEh4->heightForLines(1) + 4);
    // The accessible name goes on the inner view, the widget a screen reader lands on.
    DBGridEh4->view()->setAccessibleName(QStringLiteral("Афоризмы"));
}

void TfmMain::buildDetailPanel()
{
    // The panel sits eight pixels below the aphorism list (172 + 256 = 428).
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(7, 436, 713, 164);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    SetGround(Panel1, QPalette::Window, kPanelColour);
    // Child widgets paint their Window background only with auto-fill on; without it kPanelColour
    // would not show.
    Panel1->setAutoFillBackground(true);

    // It is bound to DataSource4 like DBGridEh4, so the memo shows the AFORIZM field of the same
    // dataset the list shows.
    DBMemo1 = new controls::DbMemo(Panel1);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setGeometry(14, 13, 684, 102);
    DBMemo1->setDataSource(DataModule1->DataSource4);
    DBMemo1->setDataField(QStringLiteral("AFORIZM"));
    DBMemo1->setReadOnly(true);
    DBMemo1->setScrollBars(Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff);
    DBMemo1->setFont(tahoma(15));
    SetGround(DBMemo1, QPalette::Base, kCream);

    // The current aphorism's author and source, read-only.
    auto fieldEdit = [&](const char* name, const QRect& geometry, const char* field) {
        auto* edit = new controls::DbEdit(Panel1);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setGeometry(geometry);
        edit->setDataSource(DataModule1->DataSource4);
        edit->setDataField(QString::fromLatin1(field));
        edit->setReadOnly(true);
        edit->setFont(tahoma(12, true));
        SetGround(edit, QPalette::Base, kCream);
        return edit;
    };
    // Both edits end at x = 698 (188 + 11 + 499 and 14 + 684), lining up with the memo's right
    // edge.
    DBEdit1 = fieldEdit("DBEdit1", QRect(14, 127, 174, 22), "AUTHOR");
    DBEdit2 = fieldEdit("DBEdit2", QRect(199, 127, 499, 22), "SOURCE");
    // The panel has no captions; screen readers still need the fields' names.
    DBMemo1->setAccessibleName(QStringLiteral("Афоризм"));
    DBEdit1->setAccessibleName(QStringLiteral("Автор"));
    DBEdit2->setAccessibleName(QStringLiteral("Источник"));
}

void TfmMain::connectHandlers()
{
    // Each pair ties a toolbar button to the member function its click runs; ConnectClicks
    // receives the whole table.
    const std::pair<QToolButton*, void (TfmMain::*)()> clicks[] = {
        {tbtnSeek, &TfmMain::tbtnSeekClick},
        {tbtnCopyToBuffer, &TfmMain::tbtnCopyToBufferClick},
        {tbtnPrint, &TfmMain::tbtnPrintClick},
        {tbtnSortDateAsc, &TfmMain::tbtnSortDateAscClick},
        {tbtnSortDateDesc, &TfmMain::tbtnSortDateDescClick},
        {tbtnSortAuthorAsc, &TfmMain::tbtnSortAuthorAscClick},
        {tbtnSortAuthorDesc, &TfmMain::tbtnSortAuthorDescClick},
        {tbtnEditAf, &TfmMain::tbtnEditAfClick},
        {tbtAddAforizm, &TfmMain::tbtAddAforizmClick},
        {tbtDelAforizm, &TfmMain::tbtDelAforizmClick},
        {tbtnEditCat, &TfmMain::tbtnEditCatClick},
        {tbtbnAbout, &TfmMain::tbtbnAboutClick},
        {tbtnClose, &TfmMain::tbtnCloseClick},
    };
    ConnectClicks(this, clicks);
    // A double-click on the aphorism list runs DBGridEh4DblClick through RunHandler.
    connect(DBGridEh4, &controls::DbGrid::doubleClicked, this,
            [this] { RunHandler([this] { DBGridEh4DblClick(); }); });
}

void TfmMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the toolbar follows the window's width.
    ToolBar1->setGeometry(0, 0, width(), 29);
}

// --- start-up -------------------------------------------------------------

QString TfmMain::CollectionPath()
{
    // The collection is looked for only in the executable's own folder.
    return findDatabase(FolderOf(ExecutablePath()));
}

QString MissingCollectionHint(const QString& path)
{
    // The two leading newlines set the hint apart as its own paragraph after the error line. %1 is
    // the file name and %2 the full path, which appears in both commands.
    return QStringLiteral("\n\nФайла коллекции %1 нет в папке программы. Его делает программа "
                          "aforizm-db:\n"
                          "  aforizm-db sample \"%2\" — пример коллекции из пакета "
                          "fortunes-ru;\n"
                          "  aforizm-db create \"%2\" — пустая коллекция.")
        .arg(kDatabaseName, path);
}

void TfmMain::FormCreate()
{
    const QString exePath = ExecutablePath();
    int major = 0, minor = 0, release = 0, build = 0;
    ReadFileVersion(exePath, major, minor, release, build);
    // The version goes into the title before the database checks, so it shows even when no
    // collection opens.
    setWindowTitle(windowTitle() + QLatin1Char(' ') + VersionText(major, minor, release, build));

    const QString folder = FolderOf(exePath);
    const QString dbPath = CollectionPath();
    // With no collection found, the warning names the path where MAIN.DB was expected and the
    // queries stay closed.
    if (dbPath.isEmpty()) {
        const QString path = folder + QLatin1Char('/') + kDatabaseName;
        services::dialogs().MessageDlg(
            QStringLiteral("Ошибка связи с базой данных ") + path + MissingCollectionHint(path),
            services::MsgKind::Warning, services::Button::Ok, services::Button::Ok);
        return;
    }

    data::Connection* connection = DataModule1->FDConnection1;
    // A failure to open is shown with its exception text; whichever button is pressed, the schema
    // check below runs next.
    try {
        connection->Close();
        connection->SetDatabase(dbPath);
        // SQLite is linked into the program: no library folder to set.
        connection->SetDriverName(QStringLiteral("SQLite"));
        connection->Open();
    } catch (const std::exception& error) {
        services::dialogs().MessageBox(QString::fromUtf8(error.what()),
                                       QStringLiteral("Database communication error"),
                                       services::Button::Ok | services::Button::Cancel);
    }
    // A collection whose keys cannot be written by would have edits land on
    // other rows: it is refused before anything reads or writes it.
    if (const QString unsuitable = DataModule1->UnsuitableSchema(); !unsuitable.isEmpty()) {
        // The connection is closed before the error box, and collectionRefused_ records the
        // refusal.
        connection->Close();
        collectionRefused_ = true;
        services::dialogs().MessageDlg(unsuitable, services::MsgKind::Error, services::Button::Ok,
                                       services::Button::Ok);
        return;
    }

    // The queries open in grid order, from the top catalogue level down to the aphorisms.
    DataModule1->FDQuery1->Open();
    DataModule1->FDQuery2->Open();
    DataModule1->FDQuery3->Open();
    DataModule1->FDQuery4->Open();
}

// --- commands -------------------------------------------------------------

void TfmMain::tbtnSeekClick()
{
    fmSeek->ShowModal();
}

void TfmMain::tbtnCopyToBufferClick()
{
    // Taken from the controls, as the user sees them.
    services::clipboard().SetText(DBMemo1->text() + QStringLiteral("  ") + DBEdit1->text());
}

void TfmMain::tbtnPrintClick()
{
    // Index 0 selects DataSource4's dataset, the aphorisms the list shows.
    SaveToFile(0);
}

void TfmMain::sortAforizms(const QString& sql)
{
    data::QueryDataset* aforizms = DataModule1->FDQuery4;
    // Closing drops a pending change; end it as a move would, so that a sort
    // never loses what the user typed. A failed post stops the sort here.
    if (aforizms->HasPendingChange())
        aforizms->EndPendingChange();
    // The query is closed before its SQL is replaced and reopened afterwards, so the grid shows
    // the rows in the new order.
    aforizms->Close();
    aforizms->SetSQL(sql);
    aforizms->Open();
}

void TfmMain::tbtnSortDateAscClick()
{
    sortAforizms(kSortDateAsc);
}

void TfmMain::tbtnSortDateDescClick()
{
    sortAforizms(kSortDateDesc);
}

void TfmMain::tbtnSortAuthorAscClick()
{
    sortAforizms(kSortAuthorAsc);
}

void TfmMain::tbtnSortAuthorDescClick()
{
    sortAforizms(kSortAuthorDesc);
}

void TfmMain::tbtnEditAfClick()
{
    showModeless(fmEditAforizm);
}

void TfmMain::DBGridEh4DblClick()
{
    // A double-click does exactly what the edit button does.
    tbtnEditAfClick();
}

void TfmMain::tbtAddAforizmClick()
{
    // A new aphorism is filed under the current level-3 node; without one it
    // would belong nowhere, so nothing is started and the pending change of
    // the current aphorism stays as it is.
    const data::QueryDataset* nodes = DataModule1->FDQuery3;
    // An inactive query, for instance when no collection was opened, counts the same as one with
    // no rows.
    if (!nodes->Active() || nodes->RecordCount() == 0) {
        services::dialogs().MessageDlg(
            QStringLiteral("Афоризм добавляется в выбранный подраздел 2, а в этом подразделе 1 "
                           "нет ни одного подраздела 2. Выберите другой подраздел или создайте "
                           "подраздел 2 в окне правки каталога."),
            services::MsgKind::Warning, services::Button::Ok, services::Button::Ok);
        return;
    }
    // The new row is appended before the editor is shown, so the editor opens on it.
    DataModule1->FDQuery4->Append();
    showModeless(fmEditAforizm);
}

void TfmMain::tbtDelAforizmClick()
{
    // The current aphorism is deleted with no confirmation asked here.
    DataModule1->FDQuery4->Delete();
}

void TfmMain::tbtnEditCatClick()
{
    showModeless(fmEditdb);
}

void TfmMain::tbtbnAboutClick()
{
    CreateAboutBox(this)->ShowModal();
}

void TfmMain::tbtnCloseClick()
{
    close();
}

bool TfmMain::postPendingChanges()
{
    // Datasets are posted in the order EditableDetailsFirst gives. A failed post shows the error
    // and asks: Yes goes on to the next dataset, while No or a box closed otherwise (Button::None)
    // stops and returns false.
    for (data::QueryDataset* dataset : DataModule1->EditableDetailsFirst()) {
        if (!dataset->HasPendingChange())
            continue;
        try {
            dataset->EndPendingChange();
        } catch (const std::exception& error) {
            ShowException(error);
            const services::Button answer = services::dialogs().MessageDlg(
                QStringLiteral("Изменения не сохранены. Выйти из программы без сохранения?"),
                services::MsgKind::Confirmation, services::Button::Yes | services::Button::No,
                services::Button::No);
            if (answer != services::Button::Yes)
                return false;
        }
    }
    // True when every pending change was posted or the user agreed to leave without saving some.
    return true;
}

void TfmMain::closeEvent(QCloseEvent* event)
{
    // Without DataModule1 there is nothing to post, and the close goes ahead.
    if (DataModule1 && !postPendingChanges()) {
        // Ignoring the event keeps the window open with its unsaved changes still pending.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// --- export ---------------------------------------------------------------

void TfmMain::SaveToFile(int ds)
{
    // Any ds other than 0 selects DataSource5's dataset; e.g. SaveToFile(1) exports that dataset
    // through the same SaveDialog1.
    data::QueryDataset* dataset =
        (ds == 0 ? DataModule1->DataSource4 : DataModule1->DataSource5)->DataSet();
    ExportAforizms(*dataset, SaveDialog1);
}
