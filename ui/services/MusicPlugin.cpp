// The music plugin: the FluidSynth player, made through a plain C entry point
// that the program looks up with QLibrary the first time it needs a player.
#include "ui/services/MusicPlugin.h"

#include "ui/services/FluidSynthPlayer.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT services::MediaPlayer* aforizm_music_player_v1(QObject* parent)
{
    return new services::FluidSynthPlayer(parent);
}
