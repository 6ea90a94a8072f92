// The music plugin's one entry point: a function, looked up by this name,
// that makes a new FluidSynth player owned by `parent`. Program and plugin
// are built together; the name carries the interface's version, so a plugin
// of another build of a different interface is not taken.
#pragma once

class QObject;

namespace services {
class MediaPlayer;
}

#define AFORIZM_MUSIC_PLUGIN_ENTRY "aforizm_music_player_v1"
using MusicPluginEntry = services::MediaPlayer* (*)(QObject* parent);

// The plugin's file name; looked for beside the executable first.
#define AFORIZM_MUSIC_PLUGIN_FILE "aforizm-music.so"
