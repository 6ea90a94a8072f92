// The program's pictures on a screen at 200 %: the whole test runs with
// QT_SCALE_FACTOR=2, so every widget paints at a device pixel ratio of 2, as
// on such a screen. A picture is sharp there only if it was drawn for the
// finer grid: the tests tell such a picture from an enlarged 16 x 16 one.
#include "data/fData/fData.h"
#include "ui/controls/DbNavigator.h"
#include "ui/controls/ToolBar.h"
#include "ui/FAbout/FAbout.h"
#include "ui/services/MediaPlayer.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QImage argb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The picture as a low-resolution one would show at twice the size.
QImage enlarged(const QImage& image)
{
    return argb(image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

// Mean difference per channel (0..255) between two pictures of one size.
double meanDifference(const QImage& a, const QImage& b)
{
    const QImage x = argb(a), y = argb(b);
    qint64 sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            sum += qAbs(qRed(p[col]) - qRed(q[col])) + qAbs(qGreen(p[col]) - qGreen(q[col])) +
                   qAbs(qBlue(p[col]) - qBlue(q[col])) + qAbs(qAlpha(p[col]) - qAlpha(q[col]));
        }
    }
    return double(sum) / (4.0 * x.width() * x.height());
}

class SilentPlayer : public services::MediaPlayer
{
public:
    using MediaPlayer::MediaPlayer;
    void Open() override {}
    void Play() override {}
    void Stop() override {}
    void Close() override {}
};

} // namespace

class TestScaling : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void toolbarPicturesHaveA2xDrawing_data();
    void toolbarPicturesHaveA2xDrawing();
    void toolbarPaintsThe2xDrawing();
    void navigatorPicturesAreDrawnAt2x();
    void aboutPictureIsDrawnFromItsFineRendering();
};

void TestScaling::initTestCase()
{
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
}

void TestScaling::toolbarPicturesHaveA2xDrawing_data()
{
    QTest::addColumn<int>("index");
    data::ImageList images;
    for (int i = 0; i < images.Count(); ++i)
        QTest::addRow("%02d", i) << i;
}

// Every picture of the image list: at ratio 1 the 16 x 16 file as it always
// was; at ratio 2 a true 32 x 32 drawing, not the 16 x 16 one enlarged, of
// the same thing.
void TestScaling::toolbarPicturesHaveA2xDrawing()
{
    QFETCH(int, index);
    data::ImageList images;
    const QIcon icon = images.Icon(index);

    const QPixmap one = icon.pixmap(QSize(16, 16), 1.0);
    QCOMPARE(one.size(), QSize(16, 16));
    const QImage file(QStringLiteral(":/icons/%1.png").arg(index, 2, 10, QLatin1Char('0')));
    QCOMPARE(argb(one.toImage()), argb(file));

    const QPixmap two = icon.pixmap(QSize(16, 16), 2.0);
    QCOMPARE(two.size(), QSize(32, 32)); // device pixels
    QCOMPARE(two.devicePixelRatio(), 2.0);
    const QImage fine = two.toImage();
    QVERIFY(argb(fine) != enlarged(one.toImage()));
    // Reduced to 16 x 16 it is nearer to its own small picture than to any
    // other: the two files of an index show the same thing.
    const QImage reduced = fine.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int nearest = -1;
    double best = 1e9;
    for (int other = 0; other < images.Count(); ++other) {
        const QImage small = images.Icon(other).pixmap(QSize(16, 16), 1.0).toImage();
        const double d = meanDifference(reduced, small);
        if (d < best) {
            best = d;
            nearest = other;
        }
    }
    QCOMPARE(nearest, index);
}

// A toolbar button on the 200 % screen paints exactly what it paints with
// only the 32 x 32 drawing, and not what it paints with only the 16 x 16 one.
void TestScaling::toolbarPaintsThe2xDrawing()
{
    data::ImageList images;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    controls::ToolBarBuilder builder(&window, images);
    QToolButton* button = builder.addButton(22, QStringLiteral("Поиск"));
    layout->addWidget(builder.toolBar());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QImage shown = button->grab().toImage();
    QCOMPARE(shown.devicePixelRatio(), 2.0);
    QCOMPARE(shown.size(), QSize(46, 44));

    button->setIcon(QIcon(QPixmap(QStringLiteral(":/icons/22@2x.png"))));
    const QImage fineOnly = button->grab().toImage();
    button->setIcon(QIcon(QPixmap(QStringLiteral(":/icons/22.png"))));
    const QImage coarseOnly = button->grab().toImage();
    QCOMPARE(argb(shown), argb(fineOnly));
    QVERIFY(argb(shown) != argb(coarseOnly));
}

void TestScaling::navigatorPicturesAreDrawnAt2x()
{
    controls::DbNavigator navigator;
    for (auto kind : {controls::DbNavigator::First, controls::DbNavigator::Prior,
                      controls::DbNavigator::Next, controls::DbNavigator::Last}) {
        const QIcon icon = navigator.button(kind)->icon();
        const QPixmap one = icon.pixmap(QSize(12, 12), 1.0);
        const QPixmap two = icon.pixmap(QSize(12, 12), 2.0);
        QCOMPARE(one.size(), QSize(12, 12));
        QCOMPARE(two.size(), QSize(24, 24));
        QVERIFY(argb(two.toImage()) != enlarged(one.toImage()));
    }
}

// The About picture, 120 x 170 and shown from its top-left corner in a
// 100 x 151 frame, comes from its 240 x 340 rendering at the same logical
// size: the frame shows that rendering's top-left 200 x 302 pixels.
void TestScaling::aboutPictureIsDrawnFromItsFineRendering()
{
    const auto previous =
        services::setMediaPlayerFactory([](QObject* parent) { return new SilentPlayer(parent); });
    {
        TfmAboutBx box(nullptr);
        const QPixmap picture = box.Image1->pixmap();
        QCOMPARE(picture.devicePixelRatio(), 2.0);
        QCOMPARE(picture.size(), QSize(240, 340));
        const QImage shown = box.Image1->grab().toImage();
        QCOMPARE(shown.size(), QSize(200, 302));
        QCOMPARE(shown.convertToFormat(QImage::Format_RGB32),
                 picture.toImage().copy(0, 0, 200, 302).convertToFormat(QImage::Format_RGB32));
        const QImage coarse(QStringLiteral(":/about/portrait.jpg"));
        QVERIFY(picture.toImage().convertToFormat(QImage::Format_RGB32) !=
                enlarged(coarse).convertToFormat(QImage::Format_RGB32));
    }
    services::setMediaPlayerFactory(previous);
}

int main(int argc, char** argv)
{
    // Before the application exists: the scale factor is read once.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestScaling test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scaling.moc"
