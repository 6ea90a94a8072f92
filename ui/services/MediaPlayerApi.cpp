// The player's interface, shared by the program and the music plugin: its
// meta-object (the notified() signal) is compiled here.
#include "ui/services/MediaPlayer.h"
