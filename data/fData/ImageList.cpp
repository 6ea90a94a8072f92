#include "data/fData/fData.h"

#include <QFile>
#include <QImageReader>
#include <QPixmap>

// Outside any namespace: the macro declares the resource's init function.
static void initIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace data {

namespace {

constexpr int kImageCount = 29;

// Read as PNG, without showing the file to every image plugin first, which
// would load them all (and the SVG and JPEG libraries) into the program.
QPixmap readPng(const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

QString imagePath(int index, const char* suffix)
{
    return QStringLiteral(":/icons/%1%2.png")
        .arg(index, 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(suffix));
}

} // namespace

ImageList::ImageList(QObject* parent) : QObject(parent)
{
    initIconResources();
}

int ImageList::Count() const
{
    return kImageCount;
}

QIcon ImageList::Icon(int index) const
{
    if (index < 0 || index >= kImageCount) {
        return QIcon();
    }
    // Each picture exists at 16 x 16 and, drawn anew rather than enlarged,
    // at 32 x 32 for screens at 200 %; the icon picks one by the device pixel
    // ratio it is painted at. Pixmaps rather than files: QIcon::addFile would
    // also add the @2x file under the small size, and the icon could then
    // draw a reduced copy of it where the 16 x 16 picture belongs.
    QPixmap fine = readPng(imagePath(index, "@2x"));
    fine.setDevicePixelRatio(2.0);
    QIcon icon;
    icon.addPixmap(readPng(imagePath(index, "")));
    icon.addPixmap(fine);
    return icon;
}

} // namespace data
