#include "desktop/DesktopIntegration.h"

#include <QApplication>
#include <QEvent>
#include <QImageReader>
#include <QLibraryInfo>
#include <QPixmap>
#include <QPointer>
#include <QTranslator>

// The resource lives in a static library, so it is registered by hand.
static void registerIconResource()
{
    Q_INIT_RESOURCE(appicon);
}

namespace {

// Our pictures are PNG files: read as such, without showing each file to
// every image plugin first, which would load them all (and the SVG and JPEG
// libraries) into the program.
QPixmap readPng(const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// Watches the program's windows until the first is exposed, then lets it be
// drawn and gives the application its icon right after.
class IconAfterFirstPaint : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && watched->isWindowType()) {
            qApp->removeEventFilter(this);
            QMetaObject::invokeMethod(
                qApp, [] { QApplication::setWindowIcon(desktop::ApplicationIcon()); },
                Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }
};

} // namespace

namespace desktop {

bool InstallQtRussianTranslation()
{
    // Owned by the application object; the guard forgets it with it.
    static QPointer<QTranslator> installed;
    if (installed)
        return true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

QIcon ApplicationIcon()
{
    registerIconResource();
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(readPng(QStringLiteral(":/appicon/aforizm-%1.png").arg(size)));
    return icon;
}

void InstallDesktopIntegration(IconTiming icon)
{
    // No application display name: Qt would append it to every window's
    // title on X11 ("Афоризмы 1.0.0.1 — Афоризмы"), and the titles are fixed.
    // The desktop entry's Name carries the Russian name instead. The
    // application name is also the X11 window class (StartupWMClass).
    QCoreApplication::setApplicationName(QStringLiteral("Aforizm"));
    QCoreApplication::setOrganizationName(QStringLiteral("Aforizm"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("aforizm.ru"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(AppId));
    if (icon == IconTiming::Now)
        QApplication::setWindowIcon(ApplicationIcon());
    else
        qApp->installEventFilter(new IconAfterFirstPaint(qApp));
    InstallQtRussianTranslation();
}

} // namespace desktop
