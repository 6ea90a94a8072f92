#include "ui/FAbout/FAbout.h"

#include "data/fData/fData.h"
#include "ui/common/ErrorBox.h"
#include "ui/common/fCommon.h"
#include "ui/common/Looks.h"
#include "ui/services/MediaPlayer.h"
#include "ui/services/Services.h"

#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

TfmAboutBx* fmAboutBx = nullptr;

namespace {

const QColor kNavy(0x00, 0x00, 0x80);

// A line along the top edge of its rectangle, lowered like a groove: a dark
// line with a light one under it.
class TopLineBevel : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(0, 0, width() - 1, 0);
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(0, 1, width() - 1, 1);
    }
};

QFrame* panel(QWidget* parent, const char* name, QFrame::Shadow shadow, int lineWidth,
              const QRect& geometry)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameStyle(QFrame::Panel | shadow);
    frame->setLineWidth(lineWidth);
    frame->setGeometry(geometry);
    return frame;
}

QLabel* label(QWidget* parent, const char* name, const QRect& geometry, const QString& family,
              int pixels, bool bold, const QColor& colour)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    l->setTextFormat(Qt::PlainText);
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    l->setFont(font);
    SetColour(l, QPalette::WindowText, colour);
    return l;
}

// The picture for a screen of the given pixel density. From 200 % on, the
// same picture rendered at twice the pixels is drawn at the same logical size,
// so it stays sharp; below, the picture is drawn pixel for pixel.
QPixmap portrait(qreal devicePixelRatio)
{
    if (devicePixelRatio > 1.0) {
        QPixmap fine(QStringLiteral(":/about/portrait@2x.jpg"));
        if (!fine.isNull()) {
            fine.setDevicePixelRatio(2.0);
            return fine;
        }
    }
    return QPixmap(QStringLiteral(":/about/portrait.jpg"));
}

} // namespace

TfmAboutBx::TfmAboutBx(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    Q_INIT_RESOURCE(about);
    setObjectName(QStringLiteral("fmAboutBx"));
    setWindowTitle(QStringLiteral("О программе"));
    setFixedSize(382, 199);
    setSizeGripEnabled(false);

    // The titles are navy and the lines black whatever the desktop's colours:
    // under a dark palette the window takes a light face they read on.
    SetGround(this, QPalette::Window, ReadableGround(kNavy, palette().color(QPalette::Button)));
    QFont font(QStringLiteral("System"));
    font.setPixelSize(16);
    setFont(font);

    Panel1 = panel(this, "Panel1", QFrame::Raised, 1, QRect(0, 0, 382, 199));
    lbTitle1 = label(Panel1, "lbTitle1", QRect(129, 40, 253, 53), QStringLiteral("Times New Roman"),
                     32, true, kNavy);
    Panel2 = panel(Panel1, "Panel2", QFrame::Sunken, 1, QRect(147, 134, 216, 41));
    lbText2 = label(Panel2, "lbText2", QRect(3, 23, 211, 16), QStringLiteral("Arial"), 10, false,
                    Qt::black);
    lbText1 = label(Panel2, "lbText1", QRect(3, 6, 212, 19), QStringLiteral("Arial"), 12, false,
                    Qt::black);
    lbTitle2 = label(Panel1, "lbTitle2", QRect(130, 80, 254, 22), QStringLiteral("Times New Roman"),
                     17, true, kNavy);
    Panel3 = panel(Panel1, "Panel3", QFrame::Sunken, 2, QRect(22, 21, 104, 155));
    Bevel1 = new TopLineBevel(Panel1);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setGeometry(147, 108, 216, 5);

    MediaPlayer1 = services::createMediaPlayer(this);
    MediaPlayer1->setObjectName(QStringLiteral("MediaPlayer1"));
    connect(MediaPlayer1, &services::MediaPlayer::notified, this, [this] { MediaPlayer1Notify(); });

    // The picture at its own size from the top-left corner; the label's
    // bounds clip what does not fit.
    Image1 = new QLabel(Panel3);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(2, 2, 100, 151);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setScaledContents(false);
    Image1->setPixmap(portrait(Image1->devicePixelRatioF()));

    // The texts as designed; the opener replaces all four.
    lbTitle1->setText(QStringLiteral("Афоризмы"));
    lbTitle2->setText(QStringLiteral("Избранные краткие мысли"));
    lbText1->setText(QStringLiteral("Версия"));
    lbText2->setText(AboutAuthorLine());

    CentreOnScreen(this);
}

TfmAboutBx::~TfmAboutBx()
{
    if (fmAboutBx == this)
        fmAboutBx = nullptr;
}

int TfmAboutBx::ShowModal()
{
    setWindowModality(Qt::ApplicationModal);
    services::QtDialogHooks::beforeExec(*this);
    return exec();
}

void TfmAboutBx::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A failure while showing is reported like any other, and the window
    // still opens.
    try {
        FormShow();
    } catch (const std::exception& e) {
        ShowException(e);
    }
}

namespace {
// The About window whose music plays now: one music at a time, so a newer
// window's music replaces an older one's instead of sounding over it.
QPointer<TfmAboutBx> musicWindow;
} // namespace

void TfmAboutBx::FormShow()
{
    if (!IsMusic || !QFileInfo(FileMusic).isFile())
        return;
    if (musicWindow && musicWindow != this)
        musicWindow->MediaPlayer1->Close();
    musicWindow = this;
    MediaPlayer1->SetFileName(FileMusic);
    MediaPlayer1->Open();
    MediaPlayer1->SetNotify(true);
    MediaPlayer1->Play();
}

void TfmAboutBx::MediaPlayer1Notify()
{
    if (MediaPlayer1->NotifyValue() != services::NotifyValue::Successful || musicWindow != this)
        return;
    MediaPlayer1->SetNotify(true);
    MediaPlayer1->Play();
}

QString AboutAuthorLine()
{
    return QStringLiteral("© Проект «Афоризмы», 2026");
}

qint64 CountAforizms()
{
    return DataModule1->CountAforizms();
}

TfmAboutBx* CreateAboutBox(QWidget* owner)
{
    fmAboutBx = new TfmAboutBx(owner);
    fmAboutBx->lbTitle1->setText(QStringLiteral("Афоризмы"));
    fmAboutBx->lbTitle2->setText(QStringLiteral("Избранные краткие мысли"));
    fmAboutBx->lbText2->setText(AboutAuthorLine());

    const QString exe = ExecutablePath();
    int major = 0, minor = 0, release = 0, build = 0;
    ReadFileVersion(exe, major, minor, release, build);
    const QString version = VersionText(major, minor, release, build);
    const qint64 count = CountAforizms();
    fmAboutBx->lbText1->setText(QStringLiteral("Версия: ") + version +
                                QStringLiteral("  Афоризмы: ") + QString::number(count));

    fmAboutBx->IsMusic = true;
    fmAboutBx->FileMusic = QFileInfo(exe).absolutePath() + QStringLiteral("/velmarin.mid");
    return fmAboutBx;
}
