#include "ui/Seek/Seek.h"

#include "data/dataset/ControlsHold.h"
#include "data/dataset/DataError.h"
#include "data/dataset/SqliteMessages.h"
#include "data/dataset/StatementGuard.h"
#include "data/dataset/StatementLimits.h"
#include "data/dataset/WaitCursor.h"
#include "data/fData/fData.h"
#include "ui/common/ErrorBox.h"
#include "ui/common/fCommon.h"
#include "ui/common/Looks.h"
#include "ui/common/TrimControls.h"
#include "ui/common/UndoCommands.h"
#include "ui/controls/Accessibility.h"
#include "ui/controls/DbEdit.h"
#include "ui/controls/DbGrid.h"
#include "ui/controls/ToolBar.h"
#include "ui/controls/TypingLimitEdit.h"
#include "ui/export/TextExport.h"
#include "ui/Seek/SeekQuery.h"
#include "ui/Seek/StopRequest.h"
#include "ui/services/Services.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QFrame>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <utility>

LazyWindow<TfmSeek> fmSeek;

namespace {

using seek::kAllAforizms;
const QString kBadQuery = QStringLiteral("Неверный запрос");
const QString kStopped = QStringLiteral("Выполнение запроса остановлено.");
// A statement whose values outgrew what one string may hold (or whose work
// outgrew SQLite's heap): nothing wrong with its text, so not kBadQuery.
const QString kTooBig = QStringLiteral("Запрос не выполнен: %1.");

QFont arial(int pixels, bool bold = false)
{
    QFont font = PixelFont(QStringLiteral("Arial"), pixels);
    font.setBold(bold);
    return font;
}

void warnBadQuery()
{
    services::dialogs().MessageDlg(kBadQuery, services::MsgKind::Warning, services::Button::Ok,
                                   services::Button::Ok);
}

// A value or a statement too big to hold, met when the statement ran or
// later when more of its rows were read: says so and returns true.
bool reportTooBig(const std::exception& error)
{
    const auto* dataError = dynamic_cast<const data::DataError*>(&error);
    if (!dataError || (dataError->SqliteCode() != data::kSqliteTooBig &&
                       dataError->SqliteCode() != data::kSqliteNoMem))
        return false;
    services::dialogs().MessageDlg(
        kTooBig.arg(data::RussianSqliteMessage(dataError->SqliteCode(), QString())),
        services::MsgKind::Warning, services::Button::Ok, services::Button::Ok);
    return true;
}

} // namespace

// --- TfmSeek ----------------------------------------------------------------

TfmSeek::TfmSeek(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fmSeek"));
    setWindowTitle(QStringLiteral("Поиск"));
    setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11));
    SetGround(this, QPalette::Window, QColor(0x80, 0x80, 0x80));
    setAutoFillBackground(true);
    resize(754, 572);
    // Laid out in pixels from the top left: smaller would clip the lists and
    // the panel, larger leaves the layout where it is.
    setMinimumSize(size());

    buildToolBar();
    Label4 =
        Caption(this, "Label4", QStringLiteral("Условия запроса"), 12, 39, arial(11), Qt::white);
    buildQueryPanel();
    buildResults();

    // The tab order: the query panel's fields, the text, the author, the
    // grid, the source, then the two image buttons.
    setTabOrder(edFirstLetter1, edAuthor1);
    setTabOrder(edAuthor1, edSQL);
    setTabOrder(edSQL, dbmSummary);
    setTabOrder(dbmSummary, DBMemo1);
    setTabOrder(DBMemo1, dbgrSeekAll);
    setTabOrder(dbgrSeekAll, DBMemo2);
    setTabOrder(DBMemo2, bbtnQuery);
    setTabOrder(bbtnQuery, bbtnSQL);
    edFirstLetter1->setFocus();

    stopRequest_ = new seek::StopRequest(this);
    connectHandlers();
    connectEnter();
}

TfmSeek::~TfmSeek() = default;

void TfmSeek::buildToolBar()
{
    controls::ToolBarOptions options;
    options.buttonWidth = 25;
    options.buttonHeight = 24;
    options.separatorWidth = 8;
    options.edges = Qt::TopEdge | Qt::BottomEdge;
    controls::ToolBarBuilder bar(this, *DataModule1->ImageList1, options);
    ToolBar1 = bar.toolBar();
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setGeometry(0, 0, 754, 28);

    tbtnQuery = bar.addButton("tbtnQuery", 25, QStringLiteral("Создание запроса"),
                              QKeySequence(Qt::CTRL | Qt::Key_B));
    tbtnQueryOk = bar.addButton("tbtnQueryOk", 23, QStringLiteral("Поиск по запросу"),
                                QKeySequence(Qt::Key_F5));
    ToolButton2 = bar.addSeparator("ToolButton2");
    tbtnClearField = bar.addButton("tbtnClearField", 24, QStringLiteral("Очистка полей"),
                                   QKeySequence(Qt::CTRL | Qt::Key_L));
    tbtnCopyTuBuf = bar.addButton("tbtnCopyTuBuf", 1, QStringLiteral("Копировать афоризм в буффер"),
                                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    tbtnSaveToFile =
        bar.addButton("tbtnSaveToFile", 16, QStringLiteral("Сохранить афоризмы в файле"),
                      QKeySequence(Qt::CTRL | Qt::Key_S));
    ToolButton1 = bar.addSeparator("ToolButton1");
    tbbtGoToAforizm = bar.addButton("tbbtGoToAforizm", 21, QStringLiteral("Переход к афоризму"),
                                    QKeySequence(Qt::CTRL | Qt::Key_G));
    ToolButton3 = bar.addSeparator("ToolButton3");
    tbtnExit = bar.addButton("tbtnExit", 6, QStringLiteral("Выход "), QKeySequence(Qt::Key_Escape));
}

void TfmSeek::buildQueryPanel()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 55, 742, 112);
    // A raised outer and a lowered inner edge, one pixel each.
    Panel1->setFrameStyle(QFrame::Box | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setMidLineWidth(0);
    FillWithButtonFace(Panel1);

    const QColor text = Panel1->palette().color(QPalette::WindowText);
    Label2 = Caption(Panel1, "Label2", QStringLiteral("Название (слово, строка, слово+слово)"), 55,
                     11, arial(11), text);
    Label2->setToolTip(QStringLiteral("+(AND), -(OR), _(буква)"));
    Label5 = Caption(Panel1, "Label5", QStringLiteral("Автор"), 539, 11, arial(11), text);
    Label3 = Caption(Panel1, "Label3", QStringLiteral("Запрос"), 55, 54, arial(11, true), text);

    edFirstLetter1 = new controls::TypingLimitEdit(240, Panel1);
    edFirstLetter1->setObjectName(QStringLiteral("edFirstLetter1"));
    edFirstLetter1->setGeometry(50, 25, 476, 23);
    edFirstLetter1->setFont(arial(12));

    edAuthor1 = new QLineEdit(Panel1);
    edAuthor1->setObjectName(QStringLiteral("edAuthor1"));
    edAuthor1->setGeometry(532, 25, 188, 23);
    edAuthor1->setFont(arial(12));

    edSQL = new controls::TypingLimitEdit(200, Panel1);
    edSQL->setObjectName(QStringLiteral("edSQL"));
    edSQL->setGeometry(50, 68, 670, 23);
    edSQL->setFont(arial(12));

    // The two image buttons lie over the panel's left margin.
    auto imageButton = [this](const char* name, int image, int top) {
        auto* b = new QPushButton(this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(28, top, 24, 24);
        b->setIcon(DataModule1->ImageList1->Icon(image));
        b->setIconSize(QSize(16, 16));
        b->raise();
        return b;
    };
    bbtnSQL = imageButton("bbtnSQL", 25, 80);
    bbtnSQL->setAccessibleName(QStringLiteral("Создание запроса"));
    bbtnQuery = imageButton("bbtnQuery", 9, 123);
    bbtnQuery->setAccessibleName(QStringLiteral("Поиск по запросу"));
}

void TfmSeek::buildResults()
{
    Label8 =
        Caption(this, "Label8", QStringLiteral("Найденные записи"), 14, 173, arial(11), Qt::white);

    dbgrSeekAll = new controls::DbGrid(this);
    dbgrSeekAll->setObjectName(QStringLiteral("dbgrSeekAll"));
    dbgrSeekAll->setGeometry(8, 186, 742, 213);
    dbgrSeekAll->setDataSource(DataModule1->DataSource5);
    dbgrSeekAll->setColumns({{QStringLiteral("AUTHOR"), QStringLiteral("Автор"), 123},
                             {QStringLiteral("AFORIZM"), QStringLiteral("Афоризм"), 597}});
    dbgrSeekAll->setTitleFont(arial(12));
    dbgrSeekAll->setTitleAlignment(Qt::AlignCenter);
    dbgrSeekAll->setCellFont(arial(13));
    dbgrSeekAll->setReadOnly(false);
    dbgrSeekAll->setConfirmDelete(true);
    dbgrSeekAll->setColumnsResizable(true);
    dbgrSeekAll->setGridLines(true);
    dbgrSeekAll->setSearchBarVisible(false);
    dbgrSeekAll->setRecordBarVisible(false);
    dbgrSeekAll->setScrollBars(Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOn);
    dbgrSeekAll->view()->setTabKeyNavigation(true);

    Label11 = Caption(this, "Label11", QStringLiteral("Афоризм"), 14, 407, arial(11), Qt::white);
    dbmSummary = new controls::DbMemo(this);
    dbmSummary->setObjectName(QStringLiteral("dbmSummary"));
    dbmSummary->setGeometry(8, 420, 742, 94);
    dbmSummary->setFont(arial(13));
    dbmSummary->setScrollBars(Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOn);

    Label13 = Caption(this, "Label13", QStringLiteral("Автор"), 14, 522, arial(11), Qt::white);
    Label1 = Caption(this, "Label1", QStringLiteral("Источник"), 189, 522, arial(11), Qt::white);

    auto oneLine = [this](const char* name, int left, int width) {
        auto* memo = new controls::DbMemo(this);
        memo->setObjectName(QLatin1String(name));
        memo->setGeometry(left, 535, width, 24);
        memo->setFont(arial(13));
        memo->setScrollBars(Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff);
        SetGround(memo, QPalette::Base, QColor(0xE3, 0xE3, 0xE3)); // light 3-D face
        return memo;
    };
    DBMemo1 = oneLine("DBMemo1", 8, 168);
    DBMemo2 = oneLine("DBMemo2", 182, 568);

    dbmSummary->setDataSource(DataModule1->DataSource5);
    DBMemo1->setDataSource(DataModule1->DataSource5);
    DBMemo2->setDataSource(DataModule1->DataSource5);
    controls::nameByLabel(Label2, edFirstLetter1);
    controls::nameByLabel(Label5, edAuthor1);
    controls::nameByLabel(Label3, edSQL);
    controls::nameByLabel(Label8, dbgrSeekAll);
    controls::nameByLabel(Label11, dbmSummary);
    controls::nameByLabel(Label13, DBMemo1);
    controls::nameByLabel(Label1, DBMemo2);
    dbmSummary->setDataField(QStringLiteral("AFORIZM"));
    DBMemo1->setDataField(QStringLiteral("AUTHOR"));
    DBMemo2->setDataField(QStringLiteral("SOURCE"));
}

void TfmSeek::connectHandlers()
{
    const std::pair<QAbstractButton*, void (TfmSeek::*)()> clicks[] = {
        {tbtnQuery, &TfmSeek::tbtnQueryClick},
        {bbtnSQL, &TfmSeek::bbtnSQLClick},
        {tbtnQueryOk, &TfmSeek::tbtnQueryOkClick},
        {bbtnQuery, &TfmSeek::bbtnQueryClick},
        {tbtnClearField, &TfmSeek::tbtnClearFieldClick},
        {tbtnCopyTuBuf, &TfmSeek::tbtnCopyTuBufClick},
        {tbtnSaveToFile, &TfmSeek::tbtnSaveToFileClick},
        {tbbtGoToAforizm, &TfmSeek::tbbtGoToAforizmClick},
        {tbtnExit, &TfmSeek::tbtnExitClick},
    };
    ConnectClicks(this, clicks);
    // A walk of the grid (Ctrl+End, a search of its rows) stopped by the
    // user, or a value too big met while the grid reads more hits, is told
    // as it is for the run.
    // Only a failure that is a stop is told as one: a stop met while the grid
    // painted (nothing to tell then) leaves the flag set for a while.
    dbgrSeekAll->setErrorHandler([this](const std::exception& error) {
        const auto* dataError = dynamic_cast<const data::DataError*>(&error);
        const bool stop = dataError && dataError->SqliteCode() == data::kSqliteInterrupt;
        return (stop && reportStopped()) || reportTooBig(error);
    });
    // The grid catches what its key handlers throw and shows it itself.
    connect(dbgrSeekAll, &controls::DbGrid::keyDown, this,
            [this](int& key, Qt::KeyboardModifiers shift) { dbgrSeekAllKeyDown(key, shift); });
    InstallUndoCommands(this, {dbgrSeekAll}, [this] { dbgrSeekAll->commitEdit(); });
}

void TfmSeek::connectEnter()
{
    const auto buildAndRun = [this] {
        RunHandler([this] {
            BuildQueryText();
            tbtnQueryOkClick();
        });
    };
    connect(edFirstLetter1, &QLineEdit::returnPressed, this, buildAndRun);
    connect(edAuthor1, &QLineEdit::returnPressed, this, buildAndRun);
    connect(edSQL, &QLineEdit::returnPressed, this,
            [this] { RunHandler([this] { tbtnQueryOkClick(); }); });
}

void TfmSeek::pollStop(bool& stop)
{
    stop = stopRequest_->Poll();
    if (QWidget* w = stopRequest_->TakeCloseRequest()) {
        // Closed once the statement is over and its failure handled.
        closeRequested_ = closeRequested_ || w == this;
        stopRequest_->CloseLater(w);
    }
}

void TfmSeek::ShowModal()
{
    if (isVisible())
        return;
    // The loop ends when the window is hidden, whichever way it is closed.
    class HideWatcher : public QObject
    {
    public:
        explicit HideWatcher(QEventLoop* loop) : loop_(loop) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Hide)
                loop_->quit();
            return false;
        }

    private:
        QEventLoop* loop_;
    };
    QEventLoop loop;
    HideWatcher watcher(&loop);
    installEventFilter(&watcher);
    setWindowModality(Qt::ApplicationModal);
    CentreOnScreen(this);
    show();
    loop.exec(QEventLoop::DialogExec);
    removeEventFilter(&watcher);
    setWindowModality(Qt::NonModal);
}

void TfmSeek::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return; // shown again by the window system, not by the program
    edFirstLetter1->setFocus();
    RunHandler([this] { FormShow(); });
    // Whatever runs on the connection while the window is shown (a run, a
    // walk of the grid to the end, an export) can be stopped.
    if (!watch_) {
        watch_ = std::make_unique<data::StatementWatch>(DataModule1->FDConnection1, [this] {
            bool stop = false;
            pollStop(stop);
            return stop;
        });
    }
}

void TfmSeek::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    watch_.reset();
    closeRequested_ = false;
}

void TfmSeek::closeEvent(QCloseEvent* event)
{
    try {
        storePendingHit();
    } catch (const std::exception& error) {
        ShowException(error);
        if (!ConfirmCloseWithoutSaving()) {
            event->ignore();
            return;
        }
        DataModule1->FDQuery5->Cancel();
    }
    QWidget::closeEvent(event);
    // The hits are read again when the window is next shown; the rest of a
    // half-read result must not hold the file (nor be read to its end by
    // the next write) meanwhile.
    DataModule1->FDQuery5->EndCursor();
}

void TfmSeek::storePendingHit()
{
    data::QueryDataset* hits = DataModule1->FDQuery5;
    if (hits->HasPendingChange())
        hits->EndPendingChange();
}

// --- handlers ---------------------------------------------------------------

void TfmSeek::FormShow()
{
    edAuthor1->clear();
    edFirstLetter1->clear();
    edSQL->setText(kAllAforizms);
    // The whole collection, fetched as the grid scrolls.
    data::QueryDataset* hits = DataModule1->FDQuery5;
    hits->Open(kAllAforizms);
    hits->First();
}

QString TfmSeek::QueryText(const QString& words, const QString& author)
{
    return seek::QueryText(words, author);
}

void TfmSeek::BuildQueryText()
{
    edSQL->setText(QueryText(edFirstLetter1->text(), edAuthor1->text()));
}

void TfmSeek::tbtnQueryClick()
{
    BuildQueryText();
}

void TfmSeek::bbtnSQLClick()
{
    BuildQueryText();
}

void TfmSeek::tbtnQueryOkClick()
{
    q = edSQL->text();
    if (TrimControls(q).isEmpty()) {
        warnBadQuery();
        return;
    }
    // An edit of the current hit is stored before its list is replaced; a
    // failure of that is the data layer's, not the statement's, and keeps it.
    storePendingHit();
    data::QueryDataset* hits = DataModule1->FDQuery5;
    if (watch_)
        watch_->TakeStopped();
    try {
        const data::WaitCursor busy;
        // Rows are fetched as the grid shows them: the first hits appear as
        // soon as SQLite finds them.
        data::OpenReadOnly(hits, q);
        hits->First();
    } catch (const data::DataError& error) {
        // Stopped by the user: not a wrong statement.
        if (reportStopped() || reportTooBig(error))
            return;
        warnBadQuery();
    } catch (...) {
        if (!reportStopped())
            warnBadQuery();
    }
}

bool TfmSeek::reportStopped()
{
    if (!watch_ || !watch_->TakeStopped())
        return false;
    // A close asked for meanwhile follows at once, without a message.
    if (!closeRequested_)
        services::dialogs().MessageDlg(kStopped, services::MsgKind::Information,
                                       services::Button::Ok, services::Button::Ok);
    return true;
}

void TfmSeek::bbtnQueryClick()
{
    tbtnQueryOkClick();
}

void TfmSeek::tbtnClearFieldClick()
{
    edAuthor1->clear();
    edFirstLetter1->clear();
    edSQL->clear();
}

void TfmSeek::tbtnCopyTuBufClick()
{
    // What the control shows, typing not yet stored included.
    services::clipboard().SetText(dbmSummary->text());
}

void TfmSeek::tbtnSaveToFileClick()
{
    if (watch_)
        watch_->TakeStopped();
    try {
        ExportAforizms(*DataModule1->DataSource5->DataSet());
    } catch (const std::exception& error) {
        // The export took back what it wrote; a stop is no error, and a hit
        // too big is told as it is for the run.
        if (!reportStopped() && !reportTooBig(error))
            throw;
    } catch (...) {
        if (!reportStopped())
            throw;
    }
}

void TfmSeek::tbtnExitClick()
{
    close();
}

void TfmSeek::tbbtGoToAforizmClick()
{
    data::TDataModule1* dm = DataModule1;
    data::QueryDataset* look = dm->FDQuery6;
    // The hit's own edit first: its key is read from the stored row.
    storePendingHit();

    const qint64 nmb4 = dm->FDQuery5->FieldByName(QStringLiteral("NMB4")).AsLargeInt();
    look->Open(QStringLiteral("select * from TB4 where NMB4=") + QString::number(nmb4));
    const qint64 nmb3 = look->FieldByName(QStringLiteral("NMB3")).AsLargeInt();
    look->Open(QStringLiteral("select * from TB2 where NMB3=") + QString::number(nmb3));
    const qint64 nmb2 = look->FieldByName(QStringLiteral("NMB2")).AsLargeInt();
    look->Open(QStringLiteral("select * from TB1 where NMB2=") + QString::number(nmb2));
    const qint64 nmb1 = look->FieldByName(QStringLiteral("NMB1")).AsLargeInt();

    // Closing the sections would drop a change still pending in them, and
    // the editors may hold one in any list of the chain: store those first,
    // details before their masters.
    dm->PostPendingChanges();

    dm->FDQuery1->Close();
    dm->FDQuery1->Open();
    dm->FDQuery1->Locate(QStringLiteral("NMB1"), nmb1);
    dm->FDQuery2->Locate(QStringLiteral("NMB2"), nmb2);
    dm->FDQuery3->Locate(QStringLiteral("NMB3"), nmb3);
    dm->FDQuery4->Locate(QStringLiteral("NMB4"), nmb4);
    close();
}

void TfmSeek::dbgrSeekAllKeyDown(int& key, Qt::KeyboardModifiers)
{
    if (key != Qt::Key_Down)
        return;
    // Probe whether a row follows, unseen by the controls: on the last row
    // the key is swallowed, so the grid appends no empty row.
    data::QueryDataset* hits = DataModule1->FDQuery5;
    data::ControlsHold hold(*hits);
    hits->Next();
    if (hits->Eof())
        key = 0;
    else
        hits->Prior();
    hold.Release();
}
