#include "ui/services/FluidSynthPlayer.h"

#include "ui/services/MidiFile.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>

#include <alsa/asoundlib.h>
#include <fluidsynth.h>

#include <cstdio>
#include <string>

namespace services {

namespace {

constexpr qint64 kLargestMidiFile = 16 * 1024 * 1024;
constexpr int kSampleRate = 44100;

// FluidSynth reports through a process-wide log that prints to stderr. Its
// messages are kept instead: the last error of each thread, for the one line
// we write when no sound output can be opened, or for an error text.
thread_local std::string lastFluidError;

void keepFluidMessage(int level, const char* message, void*)
{
    if (level <= FLUID_WARN && message)
        lastFluidError = message;
}

void installFluidLog()
{
    static const bool installed = [] {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, keepFluidMessage, nullptr);
        return true;
    }();
    Q_UNUSED(installed);
}

// ALSA prints its own complaints about a missing card straight to stderr.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void collectOption(void* data, const char*, const char* option)
{
    static_cast<QStringList*>(data)->append(QString::fromUtf8(option));
}

void warnSilent(const QString& why)
{
    const QByteArray line =
        QStringLiteral("Афоризмы: музыка звучать не будет: %1\n").arg(why).toUtf8();
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}

QString lastError(const char* fallback)
{
    return lastFluidError.empty() ? QString::fromUtf8(fallback)
                                  : QString::fromUtf8(lastFluidError.c_str());
}

} // namespace

FluidSynthPlayer::FluidSynthPlayer(QObject* parent, const QStringList& drivers)
    : MediaPlayer(parent), output_(Output::Device), drivers_(drivers)
{}

FluidSynthPlayer::FluidSynthPlayer(const QString& wavFile, QObject* parent)
    : MediaPlayer(parent), output_(Output::File), wavFile_(wavFile)
{}

FluidSynthPlayer::~FluidSynthPlayer()
{
    // Queued notifications die with the object; only the sound output's
    // thread must be gone before anything else is freed.
    release();
}

QString FluidSynthPlayer::SoundFontPath()
{
    return QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2");
}

int FluidSynthPlayer::SampleRate()
{
    return kSampleRate;
}

int FluidSynthPlayer::BlockFrames() const
{
    int frames = 64;
    if (settings_)
        fluid_settings_getint(settings_, "audio.period-size", &frames);
    return frames;
}

QStringList FluidSynthPlayer::DriverOrder(const QStringList& available)
{
    QStringList order;
    for (const char* name : {"pulseaudio", "pipewire", "alsa"}) {
        if (available.contains(QLatin1String(name)))
            order.append(QLatin1String(name));
    }
    return order;
}

void FluidSynthPlayer::Open()
{
    Close();

    const QString shown = QDir::toNativeSeparators(FileName());
    QFile file(FileName());
    if (!file.open(QIODevice::ReadOnly)) {
        throw EMediaError(QStringLiteral("Не удалось открыть музыкальный файл %1: %2")
                              .arg(shown, file.errorString()));
    }
    if (file.size() > kLargestMidiFile) {
        throw EMediaError(
            QStringLiteral("Файл %1 не читается как MIDI: файл слишком велик").arg(shown));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw EMediaError(QStringLiteral("Не удалось прочитать музыкальный файл %1: %2")
                              .arg(shown, file.errorString()));
    }
    const MidiFileCheck check = CheckMidiFile(bytes);
    if (!check.error.isEmpty())
        throw EMediaError(
            QStringLiteral("Файл %1 не читается как MIDI: %2").arg(shown, check.error));

    installFluidLog();
    midi_ = bytes;
    open_ = true;
    settings_ = new_fluid_settings();
    // The player's clock is the samples rendered, so music and its end
    // follow the output exactly, whatever the output is.
    fluid_settings_setstr(settings_, "player.timing-source", "sample");
    fluid_settings_setnum(settings_, "synth.sample-rate", kSampleRate);
    // FluidSynth's default gain (0.2) leaves a General MIDI piece about
    // 20 dB below full scale; this keeps dense pieces clear of clipping.
    fluid_settings_setnum(settings_, "synth.gain", 0.4);
    if (output_ == Output::File) {
        fluid_settings_setstr(settings_, "audio.file.name", wavFile_.toLocal8Bit().constData());
        fluid_settings_setstr(settings_, "audio.file.type", "wav");
    } else if (!openDevice()) {
        // Silent from here on: nothing will ever render, so nothing is kept.
        release();
        open_ = true;
        return;
    }

    // The sound output already runs; it renders silence until the
    // synthesizer is in place with its soundfont.
    lastFluidError.clear();
    fluid_synth_t* synth = new_fluid_synth(settings_);
    if (!synth ||
        fluid_synth_sfload(synth, SoundFontPath().toLocal8Bit().constData(), 1) == FLUID_FAILED) {
        warnSilent(QStringLiteral("не загружен звуковой шрифт %1 (%2)")
                       .arg(SoundFontPath(), lastError("ошибка чтения")));
        if (synth)
            delete_fluid_synth(synth);
        release();
        open_ = true;
        return;
    }
    {
        std::lock_guard lock(mutex_);
        synth_ = synth;
    }

    if (output_ == Output::File) {
        lastFluidError.clear();
        renderer_ = new_fluid_file_renderer(synth_);
        if (!renderer_) {
            const QString why = lastError("ошибка записи");
            release();
            throw EMediaError(QStringLiteral("Не удалось открыть файл %1: %2").arg(wavFile_, why));
        }
        driverName_ = QStringLiteral("file");
    }
}

bool FluidSynthPlayer::openDevice()
{
    QStringList available;
    fluid_settings_foreach_option(settings_, "audio.driver", &available, collectOption);
    QStringList failures;
    const QStringList order = drivers_.isEmpty() ? DriverOrder(available) : drivers_;
    for (const QString& name : order) {
        if (!available.contains(name))
            continue;
        fluid_settings_setstr(settings_, "audio.driver", name.toLatin1().constData());
        lastFluidError.clear();
        const bool alsa = name == QLatin1String("alsa");
        if (alsa)
            snd_lib_error_set_handler(quietAlsa);
        driver_ = new_fluid_audio_driver2(settings_, &FluidSynthPlayer::renderCallback, this);
        if (alsa)
            snd_lib_error_set_handler(nullptr);
        if (driver_) {
            driverName_ = name;
            return true;
        }
        failures.append(name + QStringLiteral(": ") + lastError("не открылся"));
    }
    // Said once per run: every later opening finds the same machine.
    static bool said = false;
    if (!said) {
        said = true;
        warnSilent(
            failures.isEmpty()
                ? QStringLiteral("FluidSynth не знает ни PulseAudio, ни ALSA")
                : QStringLiteral("нет вывода звука (%1)").arg(failures.join(QStringLiteral("; "))));
    }
    return false;
}

int FluidSynthPlayer::renderCallback(void* data, int len, int nfx, float* fx[], int nout,
                                     float* out[])
{
    auto* self = static_cast<FluidSynthPlayer*>(data);
    std::lock_guard lock(self->mutex_);
    if (!self->synth_)
        return FLUID_OK; // still loading: the buffers hold silence
    int result;
    if (nfx == 0) {
        // Drivers without effect buffers: reverb and chorus go into the mix.
        float* mixed[4] = {out[0], out[nout > 1 ? 1 : 0], out[0], out[nout > 1 ? 1 : 0]};
        result = fluid_synth_process(self->synth_, len, 4, mixed, nout, out);
    } else {
        result = fluid_synth_process(self->synth_, len, nfx, fx, nout, out);
    }
    self->checkEnd();
    return result;
}

void FluidSynthPlayer::RenderBlock()
{
    if (!renderer_)
        return;
    std::lock_guard lock(mutex_);
    fluid_file_renderer_process_block(renderer_);
    checkEnd();
}

void FluidSynthPlayer::checkEnd()
{
    if (!running_ || !player_)
        return;
    // The total is known once the player has loaded the file, at its first
    // tick; the play has ended when the last tick has been rendered.
    const int total = fluid_player_get_total_ticks(player_);
    if (total > 0 && fluid_player_get_current_tick(player_) >= total) {
        running_ = false;
        post(play_, NotifyValue::Successful);
    } else if (fluid_player_get_status(player_) == FLUID_PLAYER_DONE) {
        // Done before its end: the synthesizer could not load the file.
        running_ = false;
        post(play_, NotifyValue::Failure);
    }
}

void FluidSynthPlayer::post(std::uint64_t play, services::NotifyValue value)
{
    QMetaObject::invokeMethod(
        this, [this, play, value] { notifyPlay(play, value); }, Qt::QueuedConnection);
}

void FluidSynthPlayer::notifyPlay(std::uint64_t play, services::NotifyValue value)
{
    // Only the play that asked, and only if nothing has ended its request.
    if (!notifyPending_ || play != notifyPlay_)
        return;
    notifyPending_ = false;
    deliver(value);
}

void FluidSynthPlayer::Play()
{
    if (!open_)
        throw EMediaError(QStringLiteral("Музыкальный файл не открыт"));
    const bool wanted = takeNotify();
    if (notifyPending_) {
        // The earlier request is answered at once: another play took over.
        notifyPending_ = false;
        QMetaObject::invokeMethod(
            this, [this] { deliver(NotifyValue::Superseded); }, Qt::QueuedConnection);
    }
    if (!synth_)
        return; // silent: no sound output

    bool started = true;
    std::uint64_t play;
    {
        std::lock_guard lock(mutex_);
        if (running_) {
            // Already playing: it goes on.
        } else if (paused_ && player_) {
            started = fluid_player_play(player_) == FLUID_OK;
            running_ = started;
            paused_ = false;
        } else {
            // From the start: a fresh player on the same synthesizer. Notes
            // still sounding from the last play ring out into the new one.
            if (player_)
                delete_fluid_player(player_);
            paused_ = false;
            ++play_;
            player_ = new_fluid_player(synth_);
            started = player_ &&
                      fluid_player_add_mem(player_, midi_.constData(), size_t(midi_.size())) ==
                          FLUID_OK &&
                      fluid_player_play(player_) == FLUID_OK;
            running_ = started;
        }
        play = play_;
    }
    if (wanted) {
        notifyPending_ = true;
        notifyPlay_ = play;
    }
    if (!started)
        post(play, NotifyValue::Failure);
}

void FluidSynthPlayer::Stop()
{
    if (notifyPending_) {
        notifyPending_ = false;
        QMetaObject::invokeMethod(
            this, [this] { deliver(NotifyValue::Aborted); }, Qt::QueuedConnection);
    }
    std::lock_guard lock(mutex_);
    if (running_ && player_) {
        fluid_player_stop(player_);
        running_ = false;
        paused_ = true;
    }
}

void FluidSynthPlayer::Close()
{
    if (!open_)
        return;
    if (notifyPending_) {
        notifyPending_ = false;
        QMetaObject::invokeMethod(
            this, [this] { deliver(NotifyValue::Aborted); }, Qt::QueuedConnection);
    }
    release();
}

void FluidSynthPlayer::release()
{
    // The output first: deleting the driver waits for its thread, which may
    // be waiting for mutex_, so the lock is not held here.
    if (driver_) {
        delete_fluid_audio_driver(driver_);
        driver_ = nullptr;
    }
    if (renderer_) {
        delete_fluid_file_renderer(renderer_);
        renderer_ = nullptr;
    }
    std::lock_guard lock(mutex_);
    if (player_) {
        delete_fluid_player(player_);
        player_ = nullptr;
    }
    if (synth_) {
        delete_fluid_synth(synth_);
        synth_ = nullptr;
    }
    if (settings_) {
        delete_fluid_settings(settings_);
        settings_ = nullptr;
    }
    running_ = false;
    paused_ = false;
    open_ = false;
    driverName_.clear();
    midi_.clear();
}

} // namespace services
