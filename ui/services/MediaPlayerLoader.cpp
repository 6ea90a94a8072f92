#include "ui/services/MediaPlayer.h"

#include "ui/services/MusicPlugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <cstdio>
#include <utility>

namespace services {

namespace {

MediaPlayerFactory& installedFactory()
{
    static MediaPlayerFactory factory;
    return factory;
}

// What plays when the music plugin cannot be loaded: it opens a readable
// file and stays silent, as the FluidSynth player does on a machine without
// sound output; a play never ends, so nothing loops.
class SilentPlayer final : public MediaPlayer
{
public:
    using MediaPlayer::MediaPlayer;
    void Open() override
    {
        QFile file(FileName());
        if (!file.open(QIODevice::ReadOnly))
            throw EMediaError(QStringLiteral("Не удалось открыть музыкальный файл %1: %2")
                                  .arg(QDir::toNativeSeparators(FileName()), file.errorString()));
    }
    void Play() override { takeNotify(); }
    void Stop() override {}
    void Close() override {}
};

// The plugin's entry point, loaded once and kept for the program's lifetime
// (the players it made, and FluidSynth's threads, live on in it); null when
// there is none to load, which is said once on stderr.
MusicPluginEntry pluginEntry()
{
    static const MusicPluginEntry entry = [] {
        QStringList tried;
        for (const QString& path : {QCoreApplication::applicationDirPath() +
                                        QStringLiteral("/" AFORIZM_MUSIC_PLUGIN_FILE),
                                    QStringLiteral(AFORIZM_MUSIC_PLUGIN_BUILD_PATH)}) {
            if (!QFileInfo::exists(path))
                continue;
            QLibrary* library = new QLibrary(path); // never unloaded
            if (auto found = reinterpret_cast<MusicPluginEntry>(
                    library->resolve(AFORIZM_MUSIC_PLUGIN_ENTRY)))
                return found;
            tried << library->errorString();
            delete library;
        }
        const QString why = tried.isEmpty() ? QStringLiteral("нет " AFORIZM_MUSIC_PLUGIN_FILE)
                                            : tried.join(QStringLiteral("; "));
        std::fputs(
            QStringLiteral("Афоризмы: музыка звучать не будет: %1\n").arg(why).toUtf8().constData(),
            stderr);
        std::fflush(stderr);
        return MusicPluginEntry(nullptr);
    }();
    return entry;
}

} // namespace

MediaPlayer* createMediaPlayer(QObject* parent)
{
    if (const MediaPlayerFactory& factory = installedFactory())
        return factory(parent);
    if (const MusicPluginEntry entry = pluginEntry())
        return entry(parent);
    return new SilentPlayer(parent);
}

MediaPlayer* createSilentPlayer(QObject* parent)
{
    return new SilentPlayer(parent);
}

MediaPlayerFactory setMediaPlayerFactory(MediaPlayerFactory factory)
{
    return std::exchange(installedFactory(), std::move(factory));
}

} // namespace services
