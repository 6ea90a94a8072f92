/*
 * Reads a four-number version from a file by mapping it and searching it for a version record like
 * the one this program places in its own ".fileversion" section, and formats such numbers as text.
 * The executable's path comes from Qt unless tests have set an override, kept in a function-local
 * static string. Also centres a window and takes the folder of a path.
 */
#include "ui/common/fCommon.h"

#include "ui/common/ElfVersion.h"
#include "ui/common/Version.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <QCoreApplication>
#include <QFile>

#include <cstdint>

namespace {

QString& executablePathOverride()
{
    static QString path;
    return path;
}

} // namespace

void ReadFileVersion(const QString& FileName, int& Major, int& Minor, int& Release, int& Build)
{
    // Zeroed so the numbers start defined before the search fills them.
    std::uint16_t number[4] = {};
    bool found = false;
    QFile file(FileName);
    // An empty file is never mapped and so counts as having no version.
    if (file.open(QIODevice::ReadOnly) && file.size() > 0) {
        const qint64 size = file.size();
        if (const uchar* data = file.map(0, size)) {
            found = elfversion::FindVersionRecord(data, std::uint64_t(size), number);
            // QFile::unmap takes a non-const pointer, hence the cast.
            file.unmap(const_cast<uchar*>(data));
        }
    }
    // Opening, mapping and finding the record failing all end in this one error.
    if (!found) {
        throw EFileVersionError(QStringLiteral("Ошибка версии файла ") + FileName);
    }
    Major = number[0];
    Minor = number[1];
    Release = number[2];
    Build = number[3];
}

QString VersionText(int Major, int Minor, int Release, int Build)
{
    return QStringLiteral("%1.%2.%3.%4").arg(Major).arg(Minor).arg(Release).arg(Build);
}

namespace {
// `used` and volatile keep this record in the executable although only EmbeddedVersionText reads
// it, so ReadFileVersion run on this program's own file can find it in the named section.
__attribute__((section(".fileversion"), used)) volatile const elfversion::Record embeddedVersion = {
    {'A', 'F', 'Z', 'M', 'V', 'E', 'R', '\0'},
    {AFORIZM_VERSION_MAJOR, AFORIZM_VERSION_MINOR, AFORIZM_VERSION_PATCH, AFORIZM_VERSION_TWEAK}};
} // namespace

QString EmbeddedVersionText()
{
    return VersionText(embeddedVersion.number[0], embeddedVersion.number[1],
                       embeddedVersion.number[2], embeddedVersion.number[3]);
}

QString ExecutablePath()
{
    const QString& forced = executablePathOverride();
    // An empty override means the real path.
    return forced.isEmpty() ? QCoreApplication::applicationFilePath() : forced;
}

void SetExecutablePathForTesting(const QString& path)
{
    executablePathOverride() = path;
}

void CentreOnScreen(QWidget* window)
{
    // Without a primary screen the window stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

QString FolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/home/a/b.txt" gives "/home/a"; "/b.txt" (slash at 0) and "b.txt" (no slash, -1) both give
    // "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}
