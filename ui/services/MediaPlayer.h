// A media player for the About window's music: open a MIDI file by name,
// play it, and hear back on the user-interface thread when a play ends and
// how. The program gets the FluidSynth player (FluidSynthPlayer.h) from the
// music plugin, loaded the first time a player is made; tests install a
// factory of their own through the seam below.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <stdexcept>

namespace services {

// How a play that asked for a notification ended.
enum class NotifyValue {
    Successful, // it played to the end
    Superseded, // another Play took over before the end
    Aborted,    // Stop or Close ended it
    Failure     // the player could not go on
};

// A failure of the player whose message is meant for the user; what() is
// UTF-8, like the other errors the default handler shows.
class EMediaError : public std::runtime_error
{
public:
    explicit EMediaError(const QString& message)
        : std::runtime_error(message.toUtf8().toStdString())
    {}
    QString message() const { return QString::fromUtf8(what()); }
};

class MediaPlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    QString FileName() const { return fileName_; }
    void SetFileName(const QString& name) { fileName_ = name; }

    // Opens FileName; EMediaError when it cannot be read or is no MIDI file
    // the player can play. A machine without sound output is no error: the
    // player opens and stays silent.
    virtual void Open() = 0;
    // Plays from the start, or on from where Stop left off. A play already
    // running goes on. Needs Open.
    virtual void Play() = 0;
    // Halts the play where it is.
    virtual void Stop() = 0;
    // Stops and lets go of the file and the sound output. Destroying the
    // player closes it.
    virtual void Close() = 0;

    // Whether the next Play reports its end through notified(); each Play
    // takes the request, so a loop asks again before every Play.
    bool Notify() const { return notify_; }
    void SetNotify(bool notify) { notify_ = notify; }
    // How the last reported play ended.
    services::NotifyValue NotifyValue() const { return notifyValue_; }

signals:
    // Delivered through the event loop of the player's thread, also while
    // the window that owns the player is hidden.
    void notified(services::NotifyValue value);

protected:
    // For implementations: takes the pending request of Notify.
    bool takeNotify()
    {
        const bool wanted = notify_;
        notify_ = false;
        return wanted;
    }
    // For implementations: records the value and emits notified().
    void deliver(services::NotifyValue value)
    {
        notifyValue_ = value;
        emit notified(value);
    }

private:
    QString fileName_;
    bool notify_ = false;
    services::NotifyValue notifyValue_ = services::NotifyValue::Successful;
};

// A new player owned by `parent`: the FluidSynth player on the sound device
// from the music plugin (aforizm-music.so beside the executable, else in the
// build folder), or what a test's factory makes. Without the plugin, a
// silent player (createSilentPlayer).
MediaPlayer* createMediaPlayer(QObject* parent);
// A player that opens any readable file and never sounds nor ends a play.
MediaPlayer* createSilentPlayer(QObject* parent);

using MediaPlayerFactory = std::function<MediaPlayer*(QObject* parent)>;
// Installs a factory and returns the previous one; an empty factory puts the
// FluidSynth player back.
MediaPlayerFactory setMediaPlayerFactory(MediaPlayerFactory factory);

} // namespace services
