// A check of a Standard MIDI File before it is handed to the synthesizer,
// so that a file which cannot be played is reported when it is opened, with
// a reason a user can read, instead of failing silently later.
#pragma once

#include <QByteArray>
#include <QString>

namespace services {

struct MidiFileCheck
{
    QString error;    // why the file cannot be played; empty when it can
    int tracks = 0;   // MTrk chunks read
    qint64 ticks = 0; // length of the longest track, in ticks
};

// Walks the header and every event of every track as the synthesizer will
// read them: chunk and event lengths must stay inside the file, running
// status must follow a channel message, the meta events it reads must have
// their fixed lengths (and a tempo above zero), escaped (F7) and other
// system events are not allowed, the timing must be in ticks per quarter
// note, and there may be no more than 127 tracks. A file that lasts no time
// at all is refused too, since playing it in a loop would never rest.
MidiFileCheck CheckMidiFile(const QByteArray& bytes);

} // namespace services
