/*
 * Makes players through the factory a test installed, or else a FluidSynth player on the sound
 * device; setMediaPlayerFactory swaps the factory and returns the previous one.
 */
#include "ui/services/MediaPlayer.h"

#include "ui/services/FluidSynthPlayer.h"

#include <utility>

namespace services {

namespace {

MediaPlayerFactory& installedFactory()
{
    static MediaPlayerFactory factory;
    return factory;
}

} // namespace

MediaPlayer* createMediaPlayer(QObject* parent)
{
    if (const MediaPlayerFactory& factory = installedFactory())
        return factory(parent);
    return new FluidSynthPlayer(parent);
}

MediaPlayerFactory setMediaPlayerFactory(MediaPlayerFactory factory)
{
    return std::exchange(installedFactory(), std::move(factory));
}

} // namespace services
