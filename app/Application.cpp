#include "app/Application.h"

#include "data/dataset/Dataset.h"
#include "ui/common/ErrorBox.h"
#include "ui/common/fCommon.h"
#include "ui/common/FixedSizeWindows.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

namespace {

void busyPointer(bool busy)
{
    if (busy) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (QGuiApplication::overrideCursor()) {
        QGuiApplication::restoreOverrideCursor();
    }
}

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationVersion(EmbeddedVersionText());
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowUnknownException();
    }
    // The event counts as handled: its handler has run as far as it could.
    return true;
}

QStringList RegisterWindowsFonts(const QString& folder)
{
    QStringList families;
    const QDir dir(folder);
    for (const char* file : {"tahoma.ttf", "tahomabd.ttf", "ms_sans_serif.ttf"}) {
        const QString path = dir.filePath(QString::fromLatin1(file));
        if (!QFile::exists(path)) {
            continue;
        }
        const int id = QFontDatabase::addApplicationFont(path);
        if (id >= 0) {
            for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
                if (!families.contains(family)) {
                    families.append(family);
                }
            }
        }
    }
    return families;
}

void InstallApplicationServices()
{
    data::WaitCursor::SetHandler(&busyPointer);
    static const QStringList registered = RegisterWindowsFonts();
    Q_UNUSED(registered);
    // Only Wayland draws a maximise button that ignores the window's flags.
    static const bool letMaximise = [] {
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            LetFixedSizeWindowsMaximise(qApp);
        return true;
    }();
    Q_UNUSED(letMaximise);
}
