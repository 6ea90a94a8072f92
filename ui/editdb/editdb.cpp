#include "ui/editdb/editdb.h"

#include "data/dataset/ControlsHold.h"
#include "data/fData/fData.h"
#include "ui/common/ErrorBox.h"
#include "ui/common/fCommon.h"
#include "ui/common/Looks.h"
#include "ui/common/Placement.h"
#include "ui/common/UndoCommands.h"
#include "ui/controls/DbGrid.h"
#include "ui/controls/ToolBar.h"
#include "ui/services/Services.h"

#include <QTableView>
#include <QToolButton>

LazyWindow<TfmEditdb> fmEditdb;

namespace {

constexpr int kToolBarHeight = 29;

QFont tahoma(int pixels)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    return font;
}

void inform(const QString& text)
{
    services::dialogs().MessageDlg(text, services::MsgKind::Information, services::Button::Ok,
                                   services::Button::Ok);
}

// The key of a list's current row, or null when the list is closed or empty
// or its current row is a new one not stored yet.
QVariant currentKey(data::QueryDataset* dataset, const QString& keyField)
{
    if (!dataset->Active() || dataset->RecNo() < 0)
        return {};
    return dataset->FieldByName(keyField).AsVariant();
}

qint64 currentKeyAsInteger(data::QueryDataset* dataset, const QString& keyField)
{
    return currentKey(dataset, keyField).isNull() ? 0 : dataset->FieldByName(keyField).AsLargeInt();
}

// Whether a level-3 node with this key is stored, looked up with FDQuery6.
bool nodeExists(qint64 nmb3)
{
    data::QueryDataset* lookup = DataModule1->FDQuery6;
    lookup->Close();
    lookup->SetSQL(QStringLiteral("SELECT NMB3 FROM TB2 WHERE NMB3 = :NMB3"));
    lookup->SetParamValue(QStringLiteral("NMB3"), nmb3);
    lookup->Open();
    const bool found = lookup->RecordCount() > 0;
    lookup->Close();
    return found;
}

} // namespace

TfmEditdb::TfmEditdb(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fmEditdb"));
    setWindowTitle(QStringLiteral("Правка базы данных"));
    setFont(tahoma(10));
    FillWithButtonFace(this);
    resize(741, 489);
    // Laid out in pixels from the top left: smaller would clip the lists and
    // the panel, larger leaves the layout where it is.
    setMinimumSize(size());
    OpenBesideOwner(this);

    buildToolBar();
    buildGrids();
    DBGridEh1->setFocus();

    const std::pair<QToolButton*, void (TfmEditdb::*)()> clicks[] = {
        {tbtnAd1, &TfmEditdb::tbtnAd1Click},     {tbtnDel1, &TfmEditdb::tbtnDel1Click},
        {tbtnCopy, &TfmEditdb::tbtnCopyClick},   {tbtnFirst, &TfmEditdb::tbtnFirstClick},
        {tbtnLast, &TfmEditdb::tbtnLastClick},   {tbtnMark, &TfmEditdb::tbtnMarkClick},
        {tbtnSend, &TfmEditdb::tbtnSendClick},   {tbtnGoto, &TfmEditdb::tbtnGotoClick},
        {tbtnClose, &TfmEditdb::tbtnCloseClick},
    };
    ConnectClicks(this, clicks);
    // The grid runs the handler before it acts on the key and reports a
    // failure itself.
    connect(DBGridEh1, &controls::DbGrid::keyDown, this,
            [this](int& key, Qt::KeyboardModifiers shift) { DBGridEh1KeyDown(key, shift); });
    // Ctrl+Delete in a node list takes the node's contents too, or asks.
    const std::pair<controls::DbGrid*, int> nodeGrids[] = {
        {DBGridEh1, 1}, {DBGridEh2, 2}, {DBGridEh3, 3}};
    for (const auto& [nodeGrid, level] : nodeGrids)
        nodeGrid->setDeleteHandler([this, level = level] { return deleteNode(level, true); });
    InstallUndoCommands(this, {DBGridEh1, DBGridEh2, DBGridEh3, DBGridEh4},
                        [this] { commitCellEditors(); });
}

TfmEditdb::~TfmEditdb() = default;

void TfmEditdb::buildToolBar()
{
    controls::ToolBarBuilder bar(this, *DataModule1->ImageList1);
    ToolBar1 = bar.toolBar();
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setGeometry(0, 0, width(), kToolBarHeight);

    tbtnAd1 = bar.addButton("tbtnAd1", 4, QStringLiteral("Добавить раздел"),
                            QKeySequence(Qt::CTRL | Qt::Key_N));
    tbtnDel1 = bar.addButton("tbtnDel1", 5, QStringLiteral("Удалить раздел"),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete));
    ToolButton1 = bar.addSeparator("ToolButton1");
    tbtnCopy = bar.addButton("tbtnCopy", 1, QStringLiteral("Копировать афоризм"),
                             QKeySequence(Qt::CTRL | Qt::Key_D));
    ToolButton4 = bar.addSeparator("ToolButton4");
    tbtnFirst = bar.addButton("tbtnFirst", 18, QString(), QKeySequence(Qt::ALT | Qt::Key_Home),
                              QStringLiteral("Первый афоризм"));
    tbtnLast = bar.addButton("tbtnLast", 17, QString(), QKeySequence(Qt::ALT | Qt::Key_End),
                             QStringLiteral("Последний афоризм"));
    ToolButton2 = bar.addSeparator("ToolButton2");
    tbtnMark = bar.addButton("tbtnMark", 19, QStringLiteral("Отметить положение"),
                             QKeySequence(Qt::CTRL | Qt::Key_M));
    tbtnSend = bar.addButton("tbtnSend", 20, QStringLiteral("Переместить запись"),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    tbtnGoto = bar.addButton("tbtnGoto", 21, QStringLiteral("Перейти к метке"),
                             QKeySequence(Qt::CTRL | Qt::Key_G));
    ToolButton7 = bar.addSeparator("ToolButton7");
    ToolButton6 = bar.addSeparator("ToolButton6");
    tbtnClose =
        bar.addButton("tbtnClose", 6, QStringLiteral("Выход"), QKeySequence(Qt::Key_Escape));
}

void TfmEditdb::buildGrids()
{
    auto grid = [this](const char* name, data::DataSource* source, const QRect& geometry,
                       const QList<controls::GridColumn>& columns) {
        auto* g = new controls::DbGrid(this);
        g->setObjectName(QLatin1String(name));
        g->setGeometry(geometry);
        g->setDataSource(source);
        g->setColumns(columns);
        g->setTitleFont(tahoma(9));
        g->setCellFont(tahoma(13));
        g->setReadOnly(false);
        g->setConfirmDelete(true);
        g->setGridLines(true);
        g->setColumnsResizable(true);
        g->setColumnsMovable(true);
        g->setSearchBarVisible(false);
        g->setRecordBarVisible(false);
        g->setScrollBars(Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff);
        return g;
    };
    const QString nmb1 = QStringLiteral("NMB1");
    const QString nmb2 = QStringLiteral("NMB2");
    const QString nmb3 = QStringLiteral("NMB3");
    const QString nmb4 = QStringLiteral("NMB4");
    // Made in the order the keyboard visits them (left to right, then down,
    // then round to the sections again), which is also the order screen
    // readers walk them. Reordering afterwards with setTabOrder moves only
    // part of a grid: the grid hands the focus on to its view, so a grid
    // left in its place is still reached first after the last list.
    DBGridEh1 =
        grid("DBGridEh1", DataModule1->DataSource1, QRect(12, 44, 232, 125),
             {{nmb1, QString(), 34}, {QStringLiteral("GROUP1"), QStringLiteral("Раздел"), 193}});
    DBGridEh1->setShowFocusCell(false);
    DBGridEh2 = grid("DBGridEh2", DataModule1->DataSource2, QRect(255, 44, 234, 125),
                     {{nmb2, QString(), 33},
                      {nmb1, QString(), 34},
                      {QStringLiteral("GROUP2"), QStringLiteral("Подраздел 1"), 160}});
    DBGridEh3 = grid("DBGridEh3", DataModule1->DataSource3, QRect(500, 44, 232, 125),
                     {{nmb2, QString(), 34},
                      {nmb3, QString(), 32},
                      {QStringLiteral("GROUP3"), QStringLiteral("Подраздел 2"), 159}});
    DBGridEh4 = grid("DBGridEh4", DataModule1->DataSource4, QRect(12, 182, 720, 293),
                     {{nmb3, QString(), 36},
                      {nmb4, QString(), 38},
                      {QStringLiteral("AUTHOR"), QStringLiteral("Автор"), 93},
                      {QStringLiteral("AFORIZM"), QStringLiteral("Афоризмы"), 529}});
    DBGridEh4->setScrollBars(Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOn);
    DBGridEh4->setThumbTracking(false);
}

void TfmEditdb::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the toolbar follows the window's width.
    ToolBar1->setGeometry(0, 0, width(), kToolBarHeight);
}

void TfmEditdb::commitCellEditors()
{
    for (controls::DbGrid* grid : {DBGridEh1, DBGridEh2, DBGridEh3, DBGridEh4})
        grid->commitEdit();
}

void TfmEditdb::endPendingChange(data::QueryDataset* dataset)
{
    if (dataset->HasPendingChange())
        dataset->EndPendingChange();
}

// --- add and delete on the focused list ------------------------------------

namespace {

struct ListLevel
{
    controls::DbGrid* grid;
    data::QueryDataset* dataset;
    QString nameColumn;
    QString linkColumn;          // empty for the sections
    data::QueryDataset* master;  // the list above, or null
    const char* noMasterMessage; // shown when the list above has no stored current row
};

} // namespace

void TfmEditdb::tbtnAd1Click()
{
    const data::TDataModule1* dm = DataModule1;
    const ListLevel levels[] = {
        {DBGridEh1, dm->FDQuery1, QStringLiteral("GROUP1"), QString(), nullptr, nullptr},
        {DBGridEh2, dm->FDQuery2, QStringLiteral("GROUP2"), QStringLiteral("NMB1"), dm->FDQuery1,
         "Подраздел 1 добавляется к текущему разделу, а его нет (список разделов пуст или новый "
         "раздел ещё не сохранён). Сначала добавьте раздел."},
        {DBGridEh3, dm->FDQuery3, QStringLiteral("GROUP3"), QStringLiteral("NMB2"), dm->FDQuery2,
         "Подраздел 2 добавляется к текущему подразделу 1, а его нет (список подразделов 1 пуст "
         "или новый подраздел 1 ещё не сохранён). Сначала добавьте подраздел 1."},
        {DBGridEh4, dm->FDQuery4, QStringLiteral("AUTHOR"), QStringLiteral("NMB3"), dm->FDQuery3,
         "Афоризм добавляется к текущему подразделу 2, а его нет (список подразделов 2 пуст или "
         "новый подраздел 2 ещё не сохранён). Сначала добавьте подраздел 2."},
    };
    QWidget* focused = focusWidget();
    for (const ListLevel& level : levels) {
        if (focused != level.grid->view())
            continue;
        // A row under no node would belong nowhere: nothing is stored.
        if (level.master && currentKey(level.master, level.linkColumn).isNull()) {
            inform(QString::fromUtf8(level.noMasterMessage));
            return;
        }
        // The master's key is read before the new row exists: a failure
        // then leaves no half-made row behind to be stored at the next move.
        const qint64 masterKey =
            level.master ? level.master->FieldByName(level.linkColumn).AsLargeInt() : 0;
        data::QueryDataset* ds = level.dataset;
        ds->Edit();
        ds->Insert();
        try {
            ds->FieldByName(level.nameColumn).SetAsString(QStringLiteral(".."));
            if (level.master)
                ds->FieldByName(level.linkColumn).SetAsLargeInt(masterKey);
        } catch (...) {
            ds->Cancel();
            throw;
        }
        level.grid->setFocus();
        ds->Post();
        // The user goes on with the new row's name: the key is the database's.
        QTableView* view = level.grid->view();
        const QList<controls::GridColumn> columns = level.grid->columns();
        for (int c = 0; c < columns.size(); ++c) {
            if (columns[c].field == level.nameColumn && ds->RecNo() >= 0)
                view->setCurrentIndex(view->model()->index(ds->RecNo(), c));
        }
        return;
    }
}

void TfmEditdb::tbtnDel1Click()
{
    const data::TDataModule1* dm = DataModule1;
    const std::pair<controls::DbGrid*, data::QueryDataset*> lists[] = {
        {DBGridEh1, dm->FDQuery1},
        {DBGridEh2, dm->FDQuery2},
        {DBGridEh3, dm->FDQuery3},
        {DBGridEh4, dm->FDQuery4},
    };
    QWidget* focused = focusWidget();
    int level = 0;
    for (const auto& [grid, dataset] : lists) {
        ++level;
        if (focused != grid->view())
            continue;
        if (level <= 3)
            deleteNode(level, false);
        else
            dataset->Delete();
        return;
    }
}

bool TfmEditdb::deleteNode(int level, bool confirmEmpty)
{
    static const char* const nameColumns[] = {"GROUP1", "GROUP2", "GROUP3"};
    static const char* const keyColumns[] = {"NMB1", "NMB2", "NMB3"};
    data::QueryDataset* list = data::NodeList(level);
    const auto ask = [](const QString& question) {
        return services::dialogs().MessageDlg(question, services::MsgKind::Confirmation,
                                              services::Button::Yes | services::Button::No,
                                              services::Button::No) == services::Button::Yes;
    };
    // A new row not stored yet holds nothing; the list's own delete drops it
    // (and reports an empty list).
    if (currentKey(list, QString::fromLatin1(keyColumns[level - 1])).isNull()) {
        list->Delete();
        return true;
    }
    const data::NodeContents contents = data::CurrentNodeContents(level);
    if (contents.empty()) {
        if (confirmEmpty && !ask(QStringLiteral("Удалить запись?")))
            return false;
        list->Delete();
        return true;
    }
    const QString name = list->FieldByName(QString::fromLatin1(nameColumns[level - 1])).AsString();
    if (!ask(data::DeleteNodeQuestion(level, name, contents)))
        return false;
    data::DeleteNodeWithContents(level);
    return true;
}

// --- the aphorism list ------------------------------------------------------

void TfmEditdb::tbtnCopyClick()
{
    commitCellEditors();
    data::DuplicateAforizm();
}

void TfmEditdb::tbtnFirstClick()
{
    commitCellEditors();
    DataModule1->FDQuery4->First();
}

void TfmEditdb::tbtnLastClick()
{
    commitCellEditors();
    DataModule1->FDQuery4->Last();
}

// --- the mark -----------------------------------------------------------------

void TfmEditdb::tbtnMarkClick()
{
    // All four keys are read before any is kept: a failure leaves the mark
    // as it was, never half of a new one.
    const data::TDataModule1* dm = DataModule1;
    const qint64 nmb4 = currentKeyAsInteger(dm->FDQuery4, QStringLiteral("NMB4"));
    const qint64 nmb3 = currentKeyAsInteger(dm->FDQuery3, QStringLiteral("NMB3"));
    const qint64 nmb2 = currentKeyAsInteger(dm->FDQuery2, QStringLiteral("NMB2"));
    const qint64 nmb1 = currentKeyAsInteger(dm->FDQuery1, QStringLiteral("NMB1"));
    Pos4 = nmb4;
    Pos3 = nmb3;
    Pos2 = nmb2;
    Pos1 = nmb1;
}

void TfmEditdb::tbtnSendClick()
{
    commitCellEditors();
    // An aphorism must stay filed under a stored node.
    if (Pos3 == 0) {
        inform(QStringLiteral("Положение не отмечено, и запись некуда переместить. Выберите "
                              "подраздел 2 и нажмите «Отметить положение»."));
        return;
    }
    if (!nodeExists(Pos3)) {
        inform(QStringLiteral("Отмеченного подраздела 2 (номер %1) больше нет: он удалён. Запись "
                              "не перемещена; отметьте положение заново.")
                   .arg(Pos3));
        return;
    }
    data::QueryDataset* aforizms = DataModule1->FDQuery4;
    aforizms->Edit();
    aforizms->FieldByName(QStringLiteral("NMB3")).SetAsLargeInt(Pos3);
    aforizms->Post();
    aforizms->Close();
    aforizms->Open();
}

void TfmEditdb::tbtnGotoClick()
{
    commitCellEditors();
    const data::TDataModule1* dm = DataModule1;
    auto notFound = [](const QString& text, qint64 key) { inform(text + QString::number(key)); };

    if (!dm->FDQuery1->Locate(QStringLiteral("NMB1"), Pos1))
        notFound(QStringLiteral("Ошибка поиска в разделе - "), Pos1);

    dm->FDQuery2->Open();
    if (!dm->FDQuery2->Locate(QStringLiteral("NMB2"), Pos2))
        notFound(QStringLiteral("Ошибка поиска в подразделе 1 - "), Pos2);

    // Closing a list would drop what was typed into it: end it as a move
    // would. A failed store stops the walk here and keeps the change.
    endPendingChange(dm->FDQuery4);
    endPendingChange(dm->FDQuery3);
    dm->FDQuery3->Close();
    dm->FDQuery3->Open();
    if (!dm->FDQuery3->Locate(QStringLiteral("NMB3"), Pos3))
        notFound(QStringLiteral("Ошибка поиска в подразделе 2 - "), Pos3);

    endPendingChange(dm->FDQuery4);
    dm->FDQuery4->Close();
    dm->FDQuery4->Open();
    if (!dm->FDQuery4->Locate(QStringLiteral("NMB4"), Pos4))
        notFound(QStringLiteral("Ошибка поиска афоризма - "), Pos4);
}

void TfmEditdb::DBGridEh1KeyDown(int& key, Qt::KeyboardModifiers)
{
    if (key != Qt::Key_Down)
        return;
    data::QueryDataset* sections = DataModule1->FDQuery1;
    data::ControlsHold quiet(*sections);
    sections->Next();
    if (sections->Eof())
        key = 0;
    else
        sections->Prior();
    quiet.Release();
}

void TfmEditdb::tbtnCloseClick()
{
    close();
}
