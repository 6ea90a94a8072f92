// One-off generator of portrait.jpg, the About window's picture (not part of
// the build; the JPEG is committed): an open book with a quill and an
// inkwell on parchment, 120 x 170 pixels. The window shows only the top-left
// 100 x 151 pixels, so everything that matters lies there.
//   g++ -std=c++20 -fPIC portrait.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/portrait
//   QT_QPA_PLATFORM=offscreen /tmp/portrait portrait.jpg
//   QT_QPA_PLATFORM=offscreen /tmp/portrait portrait@2x.jpg 2
// The second run draws the same picture at twice the pixels (240 x 340) for
// screens at 200 %.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const QColor kNavy(0x00, 0x00, 0x80);
const QColor kInk(0x1c, 0x22, 0x4a);

void background(QPainter& p)
{
    QRadialGradient glow(QPointF(50, 62), 95);
    glow.setColorAt(0.0, QColor(0xfb, 0xf1, 0xd6));
    glow.setColorAt(0.6, QColor(0xec, 0xd6, 0xa4));
    glow.setColorAt(1.0, QColor(0xc9, 0xa4, 0x66));
    p.fillRect(QRectF(0, 0, 120, 170), glow);
    // A thin double rule just inside the visible part.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x8a, 0x5a, 0x2b, 160), 1.0));
    p.drawRoundedRect(QRectF(4.5, 4.5, 91, 142), 6, 6);
    p.setPen(QPen(QColor(0x8a, 0x5a, 0x2b, 90), 1.0));
    p.drawRoundedRect(QRectF(7.5, 7.5, 85, 136), 4, 4);
}

void book(QPainter& p)
{
    // Shadow under the book.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5a, 0x3a, 0x1a, 70));
    p.drawEllipse(QRectF(10, 126, 82, 12));

    // Cover, a little wider than the pages.
    QPainterPath cover;
    cover.moveTo(9, 104);
    cover.quadTo(30, 99, 50, 106);
    cover.quadTo(70, 99, 91, 104);
    cover.lineTo(91, 131);
    cover.quadTo(70, 126, 50, 133);
    cover.quadTo(30, 126, 9, 131);
    cover.closeSubpath();
    p.setBrush(QColor(0x6b, 0x1f, 0x1f));
    p.drawPath(cover);

    // Two pages curving down into the spine.
    auto page = [&](bool left) {
        const double s = left ? -1 : 1;
        QPainterPath path;
        path.moveTo(50, 104);
        path.quadTo(50 + s * 18, 95, 50 + s * 39, 100);
        path.lineTo(50 + s * 39, 126);
        path.quadTo(50 + s * 18, 121, 50, 130);
        path.closeSubpath();
        QLinearGradient paper(QPointF(50, 0), QPointF(50 + s * 39, 0));
        paper.setColorAt(0.0, QColor(0xd8, 0xcc, 0xb0));
        paper.setColorAt(0.25, QColor(0xfc, 0xf8, 0xec));
        paper.setColorAt(1.0, QColor(0xf4, 0xec, 0xd8));
        p.setBrush(paper);
        p.setPen(QPen(QColor(0x9a, 0x86, 0x66), 0.6));
        p.drawPath(path);
        // Lines of text, following the page's curve.
        p.setPen(QPen(QColor(0x55, 0x55, 0x70, 150), 0.7));
        for (int line = 0; line < 7; ++line) {
            const double y = 104 + line * 3.1;
            const double dip = 4.0 * (1.0 - line / 9.0);
            QPainterPath text;
            text.moveTo(50 + s * 5, y + dip * 0.6);
            text.quadTo(50 + s * 18, y - dip * 0.5, 50 + s * (line == 6 ? 22 : 34), y);
            p.drawPath(text);
        }
    };
    page(true);
    page(false);
}

void inkwell(QPainter& p)
{
    p.setPen(QPen(QColor(0x0c, 0x10, 0x28), 0.8));
    QLinearGradient glass(QPointF(14, 0), QPointF(36, 0));
    glass.setColorAt(0.0, QColor(0x2a, 0x33, 0x6a));
    glass.setColorAt(0.35, QColor(0x55, 0x62, 0xa8));
    glass.setColorAt(1.0, QColor(0x12, 0x17, 0x38));
    p.setBrush(glass);
    p.drawRoundedRect(QRectF(14, 80, 22, 19), 4, 4);
    p.setBrush(QColor(0x22, 0x22, 0x22));
    p.drawRoundedRect(QRectF(19, 75, 12, 6), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawRoundedRect(QRectF(17, 83, 3, 12), 1.5, 1.5);
}

void quill(QPainter& p)
{
    // The quill leans from the inkwell's side up to the top right.
    p.save();
    p.translate(58, 112);
    p.rotate(-66);
    // Along +x from the nib (0,0) to the tip (100,0).
    QPainterPath vane;
    vane.moveTo(18, 0);
    vane.cubicTo(35, -16, 75, -17, 102, -2);
    vane.cubicTo(80, 4, 40, 10, 18, 0);
    QLinearGradient feather(QPointF(0, -12), QPointF(0, 8));
    feather.setColorAt(0.0, QColor(0xff, 0xff, 0xff));
    feather.setColorAt(0.6, QColor(0xe6, 0xe9, 0xf2));
    feather.setColorAt(1.0, QColor(0xb4, 0xbc, 0xd4));
    p.setBrush(feather);
    p.setPen(QPen(QColor(0x7c, 0x86, 0xa8), 0.7));
    p.drawPath(vane);
    // Barbs.
    p.setPen(QPen(QColor(0x98, 0xa2, 0xc0), 0.5));
    for (int i = 0; i < 14; ++i) {
        const double x = 24 + i * 5.5;
        const double up = -11 * std::sin((x - 18) / 84.0 * 3.14159);
        p.drawLine(QPointF(x, 0), QPointF(x + 6, up * 0.95));
        p.drawLine(QPointF(x, 0), QPointF(x + 5, -up * 0.45));
    }
    // Shaft and nib.
    p.setPen(QPen(QColor(0x8c, 0x7a, 0x5c), 1.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 0), QPointF(100, -1.5));
    QPainterPath nib;
    nib.moveTo(0, 0);
    nib.lineTo(8, -1.6);
    nib.lineTo(8, 1.6);
    nib.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPath(nib);
    p.restore();
    // A drop of ink where the nib touches the page.
    p.setBrush(kInk);
    p.drawEllipse(QPointF(58.5, 112.5), 1.3, 1.0);
}

void stars(QPainter& p)
{
    // Three small stars in the upper left, where the quill leaves room.
    auto star = [&](QPointF c, double r) {
        QPainterPath path;
        for (int i = 0; i < 10; ++i) {
            const double a = -3.14159 / 2 + i * 3.14159 / 5;
            const double radius = (i % 2 == 0) ? r : r * 0.42;
            const QPointF pt(c.x() + radius * std::cos(a), c.y() + radius * std::sin(a));
            i == 0 ? path.moveTo(pt) : path.lineTo(pt);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(kNavy.red(), kNavy.green(), kNavy.blue(), 200));
    star(QPointF(22, 26), 6);
    p.setBrush(QColor(kNavy.red(), kNavy.green(), kNavy.blue(), 150));
    star(QPointF(36, 44), 4);
    p.setBrush(QColor(kNavy.red(), kNavy.green(), kNavy.blue(), 110));
    star(QPointF(17, 52), 3);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int scale = argc == 3 ? std::atoi(argv[2]) : 1;
    if (argc < 2 || argc > 3 || scale < 1 || scale > 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.jpg [1|2]\n", argv[0]);
        return 2;
    }
    QImage image(120 * scale, 170 * scale, QImage::Format_RGB32);
    QPainter p(&image);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);
    background(p);
    stars(p);
    inkwell(p);
    book(p);
    quill(p);
    p.end();
    return image.save(QString::fromLocal8Bit(argv[1]), "JPEG", 92) ? 0 : 1;
}
