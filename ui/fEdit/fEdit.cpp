#include "ui/fEdit/fEdit.h"

#include "data/fData/fData.h"
#include "ui/common/ErrorBox.h"
#include "ui/common/fCommon.h"
#include "ui/common/Looks.h"
#include "ui/common/Placement.h"
#include "ui/common/TrimControls.h"
#include "ui/common/UndoCommands.h"
#include "ui/controls/Accessibility.h"
#include "ui/controls/DbEdit.h"
#include "ui/controls/ToolBar.h"
#include "ui/services/Services.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QShowEvent>
#include <QToolButton>

LazyWindow<TfmEditAforizm> fmEditAforizm;

namespace {

constexpr int kToolBarHeight = 29;

QFont fontOf(const char* family, int pixels, bool italic = false)
{
    return PixelFont(QString::fromLatin1(family), pixels, italic);
}

// An aphorism is filed under the current level-3 node; without a stored one
// (an empty list, or a new node not saved yet) a new aphorism would belong
// nowhere.
bool hasCurrentNode()
{
    data::QueryDataset* nodes = DataModule1->FDQuery3;
    return nodes->Active() && nodes->RecNo() >= 0 &&
           !nodes->FieldByName(QStringLiteral("NMB3")).IsNull();
}

bool refuseWithoutNode()
{
    if (hasCurrentNode())
        return false;
    services::dialogs().MessageDlg(
        QStringLiteral("Афоризм сохраняется в выбранный подраздел 2, а подраздел 2 не выбран. "
                       "Выберите подраздел 2 или создайте его в окне правки каталога."),
        services::MsgKind::Information, services::Button::Ok, services::Button::Ok);
    return true;
}

} // namespace

TfmEditAforizm::TfmEditAforizm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("fmEditAforizm"));
    setWindowTitle(QStringLiteral("Правка афоризма"));
    setFont(fontOf("Segoe UI", 12));
    FillWithButtonFace(this);
    resize(593, 276);
    // Laid out in pixels from the top left: smaller would clip the lists and
    // the panel, larger leaves the layout where it is.
    setMinimumSize(size());
    OpenBesideOwner(this);

    buildPanel();
    buildToolBar();
    // Author, source, text; the toolbar takes no focus.
    setTabOrder(DBEdit1, DBEdit2);
    setTabOrder(DBEdit2, DBMemo1);
    DBMemo1->setFocus();

    const std::pair<QToolButton*, void (TfmEditAforizm::*)()> clicks[] = {
        {tbtnAdd, &TfmEditAforizm::tbtnAddClick},
        {tbtnCopy, &TfmEditAforizm::tbtnCopyClick},
        {tbtnHyphen, &TfmEditAforizm::tbtnHyphenClick},
        {tbtnClose, &TfmEditAforizm::tbtnCloseClick},
    };
    ConnectClicks(this, clicks);
    InstallUndoCommands(this, {}, [this] { takeTyping(); });
}

TfmEditAforizm::~TfmEditAforizm() = default;

void TfmEditAforizm::buildPanel()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, kToolBarHeight, 593, 247);
    Panel1->setFrameStyle(QFrame::NoFrame);
    SetGround(Panel1, QPalette::Window, kPanelColour);
    Panel1->setAutoFillBackground(true);

    auto label = [this](const char* name, const QString& text, int left, int top) {
        return Caption(Panel1, name, text, left, top, fontOf("Arial", 11), Qt::white);
    };

    DBEdit1 = new controls::DbEdit(Panel1);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setGeometry(17, 162, 200, 24);
    DBEdit1->setDataSource(DataModule1->DataSource4);
    DBEdit1->setDataField(QStringLiteral("AUTHOR"));
    DBEdit1->setFont(fontOf("Tahoma", 13, true));
    SetGround(DBEdit1, QPalette::Base, kCream);

    DBEdit2 = new controls::DbEdit(Panel1);
    DBEdit2->setObjectName(QStringLiteral("DBEdit2"));
    DBEdit2->setGeometry(17, 205, 564, 24);
    DBEdit2->setDataSource(DataModule1->DataSource4);
    DBEdit2->setDataField(QStringLiteral("SOURCE"));
    DBEdit2->setFont(fontOf("Tahoma", 13, true));
    SetGround(DBEdit2, QPalette::Base, kCream);

    Label1 = label("Label1", QStringLiteral("Источник"), 21, 191);
    Label13 = label("Label13", QStringLiteral("Автор"), 21, 149);
    Label11 = label("Label11", QStringLiteral("Афоризм"), 21, 8);

    DBMemo1 = new controls::DbMemo(Panel1);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setGeometry(17, 23, 564, 116);
    DBMemo1->setDataSource(DataModule1->DataSource4);
    DBMemo1->setDataField(QStringLiteral("AFORIZM"));
    DBMemo1->setScrollBars(Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff);
    DBMemo1->setFont(fontOf("Tahoma", 13));
    controls::nameByLabel(Label11, DBMemo1);
    controls::nameByLabel(Label13, DBEdit1);
    controls::nameByLabel(Label1, DBEdit2);
    SetGround(DBMemo1, QPalette::Base, kCream);
}

void TfmEditAforizm::buildToolBar()
{
    controls::ToolBarBuilder bar(this, *DataModule1->ImageList1);
    ToolBar1 = bar.toolBar();
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setGeometry(0, 0, width(), kToolBarHeight);

    tbtnAdd =
        bar.addButton("tbtnAdd", 4, QStringLiteral("Добавить"), QKeySequence(Qt::CTRL | Qt::Key_N));
    tbtnCopy = bar.addButton("tbtnCopy", 1, QStringLiteral("Копировать"),
                             QKeySequence(Qt::CTRL | Qt::Key_D));
    ToolButton2 = bar.addSeparator("ToolButton2");
    tbtnHyphen = bar.addButton("tbtnHyphen", 11, QString(), QKeySequence(Qt::CTRL | Qt::Key_J),
                               QStringLiteral("Убрать переносы строк"));
    ToolButton1 = bar.addSeparator("ToolButton1");
    tbtnClose =
        bar.addButton("tbtnClose", 6, QStringLiteral("Выход"), QKeySequence(Qt::Key_Escape));
}

void TfmEditAforizm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The toolbar spans the width; the panel fills the rest.
    ToolBar1->setGeometry(0, 0, width(), kToolBarHeight);
    Panel1->setGeometry(0, kToolBarHeight, width(), qMax(0, height() - kToolBarHeight));
}

void TfmEditAforizm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only when the window goes from hidden to shown, not when the window
    // system restores it from the task bar.
    if (!event->spontaneous())
        RunHandler([this] { FormShow(); });
}

void TfmEditAforizm::closeEvent(QCloseEvent* event)
{
    try {
        FormClose();
    } catch (const std::exception& error) {
        // The aphorism could not be stored. Some stores can never succeed
        // (the row was deleted elsewhere, the file is write-protected), so
        // the user may drop the change; by default the window and what was
        // typed stay, to be corrected or copied elsewhere.
        ShowException(error);
        if (!ConfirmCloseWithoutSaving()) {
            event->ignore();
            return;
        }
        DataModule1->FDQuery4->Cancel();
    }
    QWidget::closeEvent(event);
}

void TfmEditAforizm::FormShow()
{
    data::QueryDataset* aforizms = DataModule1->FDQuery4;
    // On an empty list Edit starts a new aphorism; without a node it could
    // never be stored, and the window could then not be closed.
    if (aforizms->RecordCount() > 0 || hasCurrentNode())
        aforizms->Edit();
    DBMemo1->setFocus();
}

void TfmEditAforizm::FormClose()
{
    data::QueryDataset* aforizms = DataModule1->FDQuery4;
    if (aforizms->HasPendingChange()) {
        aforizms->Post();
        aforizms->Refresh();
    }
}

void TfmEditAforizm::tbtnAddClick()
{
    if (refuseWithoutNode())
        return;
    data::QueryDataset* aforizms = DataModule1->FDQuery4;
    aforizms->Edit();
    aforizms->Insert();
    aforizms->Post();
}

void TfmEditAforizm::takeTyping()
{
    DBMemo1->link()->writeBack();
    DBEdit1->link()->writeBack();
    DBEdit2->link()->writeBack();
}

void TfmEditAforizm::tbtnCopyClick()
{
    if (refuseWithoutNode())
        return;
    // The copy carries what the user sees, typing not yet in the record too.
    takeTyping();
    data::DuplicateAforizm();
}

QString TfmEditAforizm::JoinLines(const QString& text)
{
    // The trim comes first, so that line breaks at the ends leave no blank.
    // CR LF, LF and a CR alone (old Mac line ends) are each one line break.
    QString result = TrimControls(text);
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char(' '));
    result.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return result;
}

void TfmEditAforizm::tbtnHyphenClick()
{
    data::Field field = DataModule1->FDQuery4->FieldByName(QStringLiteral("AFORIZM"));
    // Untouched, the memo shows the stored value; that value is taken as it
    // is, since the memo cannot show a lone carriage return.
    const QString shown = DBMemo1->link()->isDirty() ? DBMemo1->text() : field.AsString();
    field.SetAsString(JoinLines(shown));
}

void TfmEditAforizm::tbtnCloseClick()
{
    close();
}
