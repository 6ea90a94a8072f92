// The media player over FluidSynth: a synthesizer with Debian's General MIDI
// soundfont plays the file, either on the sound device or, for tests, into a
// WAV file at the caller's pace.
//
// The synthesizer is driven by its own output (the player's timing follows
// the samples rendered), and the end of a play is noticed right after a
// block is rendered: on the sound device's thread, which posts the
// notification to this object's thread, or in RenderBlock for file output.
// So a play ends as soon as its last tick has sounded, without the grace
// time FluidSynth's own player waits before it calls itself done, and the
// loop of the About window has no gap.
#pragma once

#include "ui/services/MediaPlayer.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <mutex>

struct _fluid_hashtable_t;
struct _fluid_synth_t;
struct _fluid_audio_driver_t;
struct _fluid_file_renderer_t;
struct _fluid_player_t;

namespace services {

class FluidSynthPlayer final : public MediaPlayer
{
    Q_OBJECT
public:
    // Plays on the sound device: the first of `drivers` that opens, or of
    // DriverOrder when none are given.
    explicit FluidSynthPlayer(QObject* parent = nullptr, const QStringList& drivers = {});
    // Renders into the WAV file `wavFile` block by block through RenderBlock
    // instead; nothing plays on its own.
    FluidSynthPlayer(const QString& wavFile, QObject* parent);
    ~FluidSynthPlayer() override;

    void Open() override;
    void Play() override;
    void Stop() override;
    void Close() override;

    // File output only: renders the next block of samples (64 frames) and
    // notices the end of a play. Does nothing when not open.
    void RenderBlock();
    // Frames a RenderBlock adds, and the output's sample rate.
    int BlockFrames() const;
    static int SampleRate();

    // The audio driver in use: "file" for file output, empty while closed
    // or when no sound output could be opened (the player then stays silent).
    QString DriverName() const { return driverName_; }

    // The General MIDI soundfont the synthesizer loads.
    static QString SoundFontPath();
    // The audio drivers to try, best first, out of those FluidSynth offers:
    // the desktop's sound server (PulseAudio, which PipeWire also serves,
    // then PipeWire's own), then ALSA. JACK (which may start a server of its
    // own), OSS, SDL and the file driver are never tried.
    static QStringList DriverOrder(const QStringList& available);

private:
    enum class Output { Device, File };

    static int renderCallback(void* data, int len, int nfx, float* fx[], int nout, float* out[]);
    bool openDevice();    // false, and said once on stderr, when no output opens
    void restartPlayer(); // needs mutex_
    void checkEnd();      // needs mutex_; called after every rendered block
    void post(std::uint64_t play, services::NotifyValue value);
    void notifyPlay(std::uint64_t play, services::NotifyValue value);
    void release();

    const Output output_;
    const QString wavFile_;
    const QStringList drivers_;
    QString driverName_;
    QByteArray midi_; // the opened file, handed to each new play

    // Shared with the rendering thread, under mutex_ (settings_ is not
    // touched there, but freed under it with the rest).
    std::mutex mutex_;
    _fluid_hashtable_t* settings_ = nullptr;
    _fluid_synth_t* synth_ = nullptr; // null until its soundfont is loaded
    _fluid_player_t* player_ = nullptr;
    std::uint64_t play_ = 0; // number of the current play
    bool running_ = false;   // the current play has not ended
    bool paused_ = false;    // Stop halted it; Play goes on from there

    // This object's thread only.
    _fluid_audio_driver_t* driver_ = nullptr;
    _fluid_file_renderer_t* renderer_ = nullptr;
    bool open_ = false;
    bool notifyPending_ = false; // the play numbered notifyPlay_ asked to be reported
    std::uint64_t notifyPlay_ = 0;
};

} // namespace services
