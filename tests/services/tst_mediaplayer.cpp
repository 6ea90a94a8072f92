// The FluidSynth player without a sound card: it renders into a WAV file one
// block at a time, driven by the test, so every end of play falls on a known
// block and nothing depends on timing. Notifications are queued events; the
// test delivers them after each block, as the event loop would.
#include "ui/services/FluidSynthPlayer.h"
#include "ui/services/MidiFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

using services::FluidSynthPlayer;
using services::NotifyValue;

namespace {

// Appends the low 16 bits of v, high byte first, as the MIDI file format stores numbers; 96
// becomes 00 60.
void be16(QByteArray& out, int v)
{
    out.append(char(v >> 8)).append(char(v));
}

// High half first, so 6 is written as 00 00 00 06.
void be32(QByteArray& out, quint32 v)
{
    be16(out, int(v >> 16));
    be16(out, int(v & 0xFFFF));
}

// Builds the 14-byte MThd chunk with a declared length of 6. Unless a format is passed, it is 1
// for several tracks and 0 for one. Rows that test refusals pass format 3 or an odd division here,
// or patch the bytes afterwards.
QByteArray header(int tracks, int division = 96, int format = -1)
{
    if (format < 0)
        format = tracks > 1 ? 1 : 0;
    QByteArray h("MThd");
    be32(h, 6);
    be16(h, format);
    be16(h, tracks);
    be16(h, division);
    return h;
}

// Exactly four bytes of id are taken, so a binary name such as 01 02 03 04 can be used. The
// declared length is the body's size at the time of the call; chopping the result afterwards makes
// the declared length overrun the file.
QByteArray chunk(const char* id, const QByteArray& body)
{
    QByteArray c(id, 4);
    be32(c, quint32(body.size()));
    return c + body;
}

// One track at 120 beats a minute and 96 ticks a beat (a tick is 1/192 s):
// a piano chord from tick 0 to `noteTicks`, the end of the track at `ticks`.
QByteArray tune(int noteTicks = 48, int ticks = 96)
{
    QByteArray t = QByteArray::fromHex("00C000"); // piano
    // Only the first note-on carries the 90 status; the next two reuse it as running status, so
    // all three keys start at tick 0.
    t += QByteArray::fromHex("00903C64 004064 004364");
    // A single byte is a valid variable-length delta only below 128. The default of 48 ticks is
    // 0.25 s.
    t += char(noteTicks); // delta, < 128
    t += QByteArray::fromHex("803C00 00804000 00804300");
    // The rest of the track is also one byte and must be under 128; with the defaults it is 96 -
    // 48 = 48 ticks.
    t += char(ticks - noteTicks);
    t += QByteArray::fromHex("FF2F00");
    // A one-track, format-0 file with a division of 96.
    return header(1) + chunk("MTrk", t);
}

// At 120 beats a minute a beat is 0.5 s; spread over 96 ticks, that is 1/192 s per tick, so the
// default 96-tick tune lasts 0.5 s.
constexpr double kSecondsPerTick = 0.5 / 96;

// The samples of a 16-bit PCM WAV file, all channels interleaved.
QVector<qint16> wavSamples(const QString& path, int* channels)
{
    QFile f(path);
    // An unreadable file, a non-RIFF/WAVE file, or a format other than 16-bit PCM all yield an
    // empty vector, which the callers' size and peak checks then see.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    if (!b.startsWith("RIFF") || b.mid(8, 4) != "WAVE")
        return {};
    // Reads n bytes little-endian, highest byte first into the accumulator, so bytes 10 27 read as
    // 0x2710.
    auto le = [&](qsizetype at, int n) {
        quint32 v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | quint8(b[at + i]);
        return v;
    };
    QVector<qint16> samples;
    // Chunks start after the 12-byte RIFF header. Each needs 8 bytes of id and size before it is
    // looked at.
    for (qsizetype pos = 12; pos + 8 <= b.size();) {
        const QByteArray id = b.mid(pos, 4);
        const qsizetype size = le(pos + 4, 4);
        if (id == "fmt ") {
            *channels = int(le(pos + 10, 2));
            if (le(pos + 8, 2) != 1 || le(pos + 22, 2) != 16)
                return {}; // not 16-bit PCM
        } else if (id == "data") {
            // Stops at the chunk's end or the file's end, whichever comes first, so a truncated
            // data chunk gives the samples that are present.
            for (qsizetype i = pos + 8; i + 1 < pos + 8 + size && i + 1 < b.size(); i += 2)
                samples.append(qint16(le(i, 2)));
        }
        // RIFF chunks are padded to even length, so a 3-byte chunk advances by 8 + 3 + 1 = 12.
        pos += 8 + size + (size & 1);
    }
    return samples;
}

// Loudest sample between two times, in seconds.
int peak(const QVector<qint16>& samples, int channels, double from, double to)
{
    // Seconds are turned into frame indices and then into interleaved indices. For example, 0.5 s
    // in stereo starts at 0.5 × rate × 2.
    const qsizetype first = qsizetype(from * FluidSynthPlayer::SampleRate()) * channels;
    // Clamped to the rendering's length, so a window past the end reads only what exists; if none
    // exists it yields 0.
    const qsizetype last =
        std::min(samples.size(), qsizetype(to * FluidSynthPlayer::SampleRate()) * channels);
    int loudest = 0;
    for (qsizetype i = std::max<qsizetype>(first, 0); i < last; ++i)
        loudest = std::max(loudest, std::abs(int(samples[i])));
    return loudest;
}

// A player rendering into a WAV file, with the notifications it gave and
// the block after which each arrived.
class Rendering
{
public:
    explicit Rendering(const QByteArray& midi)
    {
        QFile f(midiPath());
        if (!f.open(QIODevice::WriteOnly) || f.write(midi) != midi.size())
            qFatal("cannot write the MIDI file");
        f.close();
        player.SetFileName(midiPath());
        // The value and the block count are recorded before onNotify runs, so inside the handler
        // ends.size() already counts the current end.
        QObject::connect(&player, &services::MediaPlayer::notified, [this](NotifyValue v) {
            ends.append(v);
            // Notifications are delivered only after each block is counted, so this is the number
            // of blocks rendered up to and including the one in which the play ended.
            endBlocks.append(blocks);
            if (onNotify)
                onNotify(v);
        });
    }

    QString midiPath() const { return dir.filePath(QStringLiteral("tune.mid")); }
    QString wavPath() const { return dir.filePath(QStringLiteral("out.wav")); }
    double seconds(int blockCount) const
    {
        // Converts a block count to seconds of audio; one block is the time resolution of every
        // end the test measures.
        return double(blockCount) * player.BlockFrames() / FluidSynthPlayer::SampleRate();
    }

    // Renders blocks, delivering queued notifications after each.
    void render(double secondsOfMusic)
    {
        // Truncates, so the music rendered can fall short of the request by up to one block.
        const int count =
            int(secondsOfMusic * FluidSynthPlayer::SampleRate() / player.BlockFrames());
        for (int i = 0; i < count; ++i) {
            player.RenderBlock();
            ++blocks;
            // Delivers queued events for the player only, standing in for the event loop once per
            // block.
            QCoreApplication::sendPostedEvents(&player);
        }
    }

    QVector<qint16> close(int* channels)
    {
        // Notifications posted by Close are delivered too, and the WAV is read only after Close.
        player.Close();
        QCoreApplication::sendPostedEvents(&player);
        return wavSamples(wavPath(), channels);
    }

    // Declared before the player, so the temporary directory exists when the player's initializer
    // asks for wavPath().
    QTemporaryDir dir;
    FluidSynthPlayer player{wavPath(), nullptr};
    QList<NotifyValue> ends;
    QList<int> endBlocks;
    // Called from the notified handler; a test uses it to play again on a successful end, which is
    // how the loops are driven.
    std::function<void(NotifyValue)> onNotify;
    int blocks = 0;
};

QString names(const QList<NotifyValue>& values)
{
    // Indexed by the enum's integer value, in this order. The comma-joined result is compared with
    // the expected strings of the data rows.
    static const char* text[] = {"Successful", "Superseded", "Aborted", "Failure"};
    QStringList list;
    for (NotifyValue v : values)
        list.append(QLatin1String(text[int(v)]));
    return list.join(u',');
}

// Catches what is written to stderr (the file descriptor, since FluidSynth
// and ALSA write there from C) while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        // Flushes stdio buffers first, so text written earlier is not captured.
        std::fflush(stderr);
        // Keeps a copy of the real stderr descriptor so finish() can restore it.
        saved_ = dup(STDERR_FILENO);
        file_.open();
        // Redirects descriptor 2 itself, so writes from C libraries that bypass Qt are caught too.
        dup2(file_.handle(), STDERR_FILENO);
    }
    QString finish()
    {
        // Flushes again before restoring, so buffered text reaches the file rather than the real
        // stderr.
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        // Writes through descriptor 2 moved the shared file offset, so reading starts again from
        // the beginning.
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

} // namespace

class TestMediaPlayer : public QObject
{
    Q_OBJECT
private slots:
    void loopsOnSuccessfulEndsWithoutGap();
    void endings_data();
    void endings();
    void refusesFilesItCannotPlay_data();
    void refusesFilesItCannotPlay();
    void acceptsWhatTheStandardAllows_data();
    void acceptsWhatTheStandardAllows();
    void driverOrder_data();
    void driverOrder();
    void withoutSoundDeviceOpensSilentlyWithOneLine();
    void shippedTunePlaysThroughAndLoops();
};

// The About window's loop: every successful end asks again and plays again.
// Each play sounds, each lasts the tune's length, and the next starts at
// once; when the handler stops asking, the music ends.
void TestMediaPlayer::loopsOnSuccessfulEndsWithoutGap()
{
    // The default tune: a 0.5 s play with the chord sounding for its first 0.25 s.
    Rendering r(tune());
    r.player.Open();
    QCOMPARE(r.player.DriverName(), QStringLiteral("file"));
    r.onNotify = [&](NotifyValue v) {
        // Since ends.size() already counts the current end, the ends at sizes 1 and 2 restart play
        // and the third does not: exactly three Successful.
        if (v == NotifyValue::Successful && r.ends.size() < 3) {
            r.player.SetNotify(true);
            r.player.Play();
        }
    };
    r.player.SetNotify(true);
    r.player.Play();
    // Four seconds easily holds three 0.5 s plays plus the decay after the last one.
    r.render(4.0);

    QCOMPARE(names(r.ends), QStringLiteral("Successful,Successful,Successful"));
    // 96 ticks × 1/192 s = 0.5 s.
    const double tuneSeconds = 96 * kSecondsPerTick;
    const double block = r.seconds(1);
    // An end is only known to the block it falls in, hence the tolerance of two blocks.
    QVERIFY(qAbs(r.seconds(r.endBlocks[0]) - tuneSeconds) <= 2 * block);
    for (int i = 1; i < 3; ++i) {
        const double gap = r.seconds(r.endBlocks[i] - r.endBlocks[i - 1]);
        QVERIFY2(qAbs(gap - tuneSeconds) <= 2 * block, qPrintable(QString::number(gap)));
    }

    int channels = 0;
    const QVector<qint16> samples = r.close(&channels);
    QCOMPARE(channels, 2);
    // Counts interleaved values: more than three plays' worth of frames, whatever the channel
    // count.
    QVERIFY(samples.size() > 3 * tuneSeconds * FluidSynthPlayer::SampleRate());
    // Every play starts with the chord.
    for (int i = 0; i < 3; ++i) {
        // Each replay starts in the block where the previous play was reported ended.
        const double start = i == 0 ? 0.0 : r.seconds(r.endBlocks[i - 1]);
        QVERIFY2(peak(samples, channels, start, start + 0.2) > 1000,
                 qPrintable(QString::number(i)));
    }
    // After the third end nobody asked again: the chord rings out, then silence.
    const double end = r.seconds(r.endBlocks[2]);
    // Half a second is allowed after 1.5 s for the chord to decay; below 50 counts as silence.
    QVERIFY(peak(samples, channels, end + 1.5, end + 2.0) < 50);
}

// How a play ends decides what the notification says; only the play that
// asked is reported, and only once.
void TestMediaPlayer::endings_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("silentAfter");
    QTest::newRow("played to the end") << ""
                                       << "Successful" << true;
    QTest::newRow("stopped") << "stop"
                             << "Aborted" << true;
    QTest::newRow("closed") << "close"
                            << "Aborted" << true;
    QTest::newRow("played again, asking again") << "play+notify"
                                                << "Superseded,Successful" << true;
    QTest::newRow("played again, not asking") << "play"
                                              << "Superseded" << true;
    QTest::newRow("stopped, then played on to the end") << "stop,play+notify"
                                                        << "Aborted,Successful" << true;
}

void TestMediaPlayer::endings()
{
    QFETCH(QString, action);
    QFETCH(QString, expected);
    QFETCH(bool, silentAfter);

    // The chord lasts 90 of 96 ticks, so a stop or close in mid-play cuts off audible sound.
    Rendering r(tune(90, 96)); // the chord lasts almost to the end
    r.player.Open();
    r.player.SetNotify(true);
    r.player.Play();
    // 0.1 s into a 0.5 s tune, so each action lands while a play is running.
    r.render(0.1);
    for (const QString& step : action.split(u',', Qt::SkipEmptyParts)) {
        if (step == u"stop") {
            r.player.Stop();
        } else if (step == u"close") {
            r.player.Close();
        } else {
            // "play+notify" asks for a notification on the new play; plain "play" does not.
            r.player.SetNotify(step == u"play+notify");
            r.player.Play();
        }
        r.render(0.1);
    }
    // Two more seconds lets any play still running reach its end and be reported.
    r.render(2.0);
    QCOMPARE(names(r.ends), expected);

    // In the "close" row the player was already closed by the actions, so the final close and
    // sound check are skipped.
    if (silentAfter && action != u"close") {
        int channels = 0;
        const QVector<qint16> samples = r.close(&channels);
        const double total = r.seconds(r.blocks);
        QVERIFY(peak(samples, channels, 0, 0.1) > 1000);
        QVERIFY(peak(samples, channels, total - 0.3, total) < 50);
    }
}

void TestMediaPlayer::refusesFilesItCannotPlay_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");
    // A minimal valid track: one note of 0x30 ticks, then end of track.
    const QByteArray track = QByteArray::fromHex("00903C64 30803C00 00FF2F00");
    QTest::newRow("empty") << QByteArray() << "файл пуст";
    QTest::newRow("text") << QByteArray("Лунная соната\n") << "это не файл MIDI";
    QTest::newRow("header cut short") << QByteArray("MThd\0\0\0\6\0", 9) << "это не файл MIDI";
    QByteArray longHeader = header(1);
    // Byte 7 is the low byte of the header length, so the header now declares 7 bytes instead of
    // 6.
    longHeader[7] = 7;
    QTest::newRow("header of 7 bytes") << longHeader + chunk("MTrk", track) << "неверный заголовок";
    QTest::newRow("format 3") << header(1, 96, 3) + chunk("MTrk", track) << "формат MIDI 3";
    // In the standard, a division with its top bit set selects SMPTE timing instead of ticks per
    // beat.
    QTest::newRow("SMPTE timing") << header(1, 0xE728) + chunk("MTrk", track) << "SMPTE";
    QTest::newRow("no tracks") << header(0) << "неверный заголовок";
    QByteArray many = header(128);
    for (int i = 0; i < 128; ++i)
        many += chunk("MTrk", track);
    QTest::newRow("128 tracks") << many << "дорожек больше 127";
    QTest::newRow("a track missing")
        << header(2) + chunk("MTrk", track) << "обрывается перед дорожкой 2";
    QTest::newRow("track longer than the file")
        << header(1) + chunk("MTrk", track).chopped(2) << "обрывается на дорожке 1";
    QTest::newRow("note without its velocity")
        << header(1) + chunk("MTrk", QByteArray::fromHex("00903C")) << "событие обрывается";
    QTest::newRow("data without status")
        << header(1) + chunk("MTrk", QByteArray::fromHex("003C64 00FF2F00")) << "без байта";
    QTest::newRow("data byte with the top bit")
        << header(1) + chunk("MTrk", QByteArray::fromHex("00903C94 00FF2F00")) << "неверные данные";
    // Four continuation bytes followed by a fifth: the standard allows a delta of at most four
    // bytes.
    QTest::newRow("delta of five bytes")
        << header(1) + chunk("MTrk", QByteArray::fromHex("8181818101 903C64")) << "длина паузы";
    QTest::newRow("undefined status")
        << header(1) + chunk("MTrk", QByteArray::fromHex("00F4 00FF2F00")) << "неизвестное";
    // The meta declares 0x10 bytes, but only three follow.
    QTest::newRow("meta longer than the track")
        << header(1) + chunk("MTrk", QByteArray::fromHex("00FF0310414243")) << "обрывается";
    QTest::newRow("tempo of two bytes")
        << header(1) + chunk("MTrk", QByteArray::fromHex("00FF51020100 00903C64 30803C00"))
        << "служебного события 51";
    QTest::newRow("tempo zero")
        << header(1) + chunk("MTrk", QByteArray::fromHex("00FF5103000000 00903C64 30803C00"))
        << "темп равен нулю";
    QTest::newRow("end of track with data")
        << header(1) + chunk("MTrk", QByteArray::fromHex("00903C64 30803C00 00FF2F0100"))
        << "служебного события 2F";
    QTest::newRow("escaped sysex (F7), which the synthesizer does not read")
        << header(1) + chunk("MTrk", QByteArray::fromHex("00F70190 00903C64 30803C00"))
        << "неизвестное";
    QTest::newRow("binary chunk name")
        << header(1) + chunk("\x01\x02\x03\x04", track) << "повреждён заголовок";
    // Nine pauses of the longest kind (2^28 - 1 ticks each).
    QTest::newRow("more ticks than an int holds")
        << header(1) + chunk("MTrk", QByteArray::fromHex("FFFFFF7F B00764").repeated(9))
        << "слишком длинная";
    QTest::newRow("lasts no time")
        << header(1) + chunk("MTrk", QByteArray::fromHex("00FF2F00")) << "нет музыки";
}

// A file that cannot be played is refused when it is opened, with a message
// that names it and says why; the player stays closed.
void TestMediaPlayer::refusesFilesItCannotPlay()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    Rendering r(file);
    try {
        r.player.Open();
        QFAIL("opened");
    } catch (const services::EMediaError& e) {
        QVERIFY2(e.message().contains(r.midiPath()), qPrintable(e.message()));
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
    }
    // After a refused Open, Play throws as well.
    QVERIFY_THROWS_EXCEPTION(services::EMediaError, r.player.Play());
}

void TestMediaPlayer::acceptsWhatTheStandardAllows_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("ticks");
    // After a delta of 0x30, "40 00" reuses the 90 status: a note-on with velocity 0 at tick 48,
    // the end of the music.
    QTest::newRow("running status")
        << header(1) + chunk("MTrk", QByteArray::fromHex("00903C64 304000 00FF2F00")) << qint64(48);
    QTest::newRow("unknown chunk skipped")
        << header(1) + chunk("XFIH", "anything") +
               chunk("MTrk", QByteArray::fromHex("00903C64 30803C00"))
        << qint64(48);
    QByteArray most = header(127);
    for (int i = 0; i < 127; ++i)
        most += chunk("MTrk", QByteArray::fromHex("00903C64 30803C00 00FF2F00"));
    QTest::newRow("127 tracks") << most << qint64(48);
    QTest::newRow("two tracks, the longer counts")
        << header(2) + chunk("MTrk", QByteArray::fromHex("00903C64 30803C00 00FF2F00")) +
               chunk("MTrk", QByteArray::fromHex("8100904064 00804000 00FF2F00"))
        << qint64(128);
    QTest::newRow("sysex and a two-byte delta")
        << header(1) + chunk("MTrk", QByteArray::fromHex("00F0037E7FF7 8140C005 00FF2F00"))
        << qint64(192);
}

void TestMediaPlayer::acceptsWhatTheStandardAllows()
{
    QFETCH(QByteArray, file);
    QFETCH(qint64, ticks);
    // An empty error string means the file is accepted; ticks is the length the player would play.
    const services::MidiFileCheck check = services::CheckMidiFile(file);
    QCOMPARE(check.error, QString());
    QCOMPARE(check.ticks, ticks);
}

void TestMediaPlayer::driverOrder_data()
{
    QTest::addColumn<QStringList>("available");
    QTest::addColumn<QStringList>("order");
    // As the rows show, pulseaudio is preferred, then pipewire, then alsa; file, jack, oss and
    // sdl2 are never chosen.
    QTest::newRow("Debian 12") << QStringList{"alsa", "file", "jack", "oss", "pulseaudio", "sdl2"}
                               << QStringList{"pulseaudio", "alsa"};
    QTest::newRow("with PipeWire") << QStringList{"alsa", "pipewire", "pulseaudio"}
                                   << QStringList{"pulseaudio", "pipewire", "alsa"};
    QTest::newRow("nothing usable") << QStringList{"file", "jack"} << QStringList{};
}

void TestMediaPlayer::driverOrder()
{
    QFETCH(QStringList, available);
    QFETCH(QStringList, order);
    QCOMPARE(FluidSynthPlayer::DriverOrder(available), order);
}

// On a machine without sound (like the build machine) the player opens
// silently, Play reports nothing, and the reason is written to stderr once
// per run, not once per opening. Where a sound server answers there is
// nothing to check here.
void TestMediaPlayer::withoutSoundDeviceOpensSilentlyWithOneLine()
{
    QTemporaryDir dir;
    const QString midi = dir.filePath(QStringLiteral("tune.mid"));
    QFile f(midi);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(tune());
    f.close();

    // Two players, not Rendering, so each looks for a real output, and the reason can be checked
    // to appear once across two openings.
    FluidSynthPlayer first;
    FluidSynthPlayer second;
    first.SetFileName(midi);
    second.SetFileName(midi);
    StderrCapture capture;
    first.Open();
    second.Open();
    const QString written = capture.finish();
    // A driver name means real output was found; then nothing may be written, and the remaining
    // checks do not apply.
    if (!first.DriverName().isEmpty()) {
        QVERIFY2(written.isEmpty(), qPrintable(written));
        QSKIP("a sound output is available here");
    }
    // One line for two openings.
    QCOMPARE(written.count(u'\n'), 1);
    QVERIFY2(written.startsWith(QStringLiteral("Афоризмы: музыка звучать не будет")),
             qPrintable(written));
    QSignalSpy notified(&first, &services::MediaPlayer::notified);
    first.SetNotify(true);
    // Even with notify set, delivering the posted events produces no notification.
    first.Play();
    QCoreApplication::sendPostedEvents(&first);
    QCOMPARE(notified.count(), 0);
}

// The music the program ships: sixteen bars of 3/4 at 108 beats a minute,
// heard from start to end, and again.
void TestMediaPlayer::shippedTunePlaysThroughAndLoops()
{
    // The path comes from the environment; if AFORIZM_SOURCE_DIR is unset the open fails and so
    // does the test.
    QFile shipped(qEnvironmentVariable("AFORIZM_SOURCE_DIR") +
                  QStringLiteral("/resources/about/velmarin.mid"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QByteArray midi = shipped.readAll();
    // 16 bars × 3 beats × 480 ticks a beat = 23,040 ticks.
    QCOMPARE(services::CheckMidiFile(midi).ticks, qint64(16 * 3 * 480));

    Rendering r(midi);
    r.player.Open();
    // The first end restarts play once, but the second end would come at about 53 s, past the 30 s
    // rendered, so one Successful is expected.
    r.onNotify = [&](NotifyValue v) {
        if (v == NotifyValue::Successful && r.ends.size() < 2) {
            r.player.SetNotify(true);
            r.player.Play();
        }
    };
    r.player.SetNotify(true);
    r.player.Play();
    r.render(30.0);
    QCOMPARE(names(r.ends), QStringLiteral("Successful"));
    // 48 beats at 108 a minute: 48 × 60 / 108 ≈ 26.67 s.
    const double length = 16 * 3 * 60.0 / 108;
    QVERIFY(qAbs(r.seconds(r.endBlocks[0]) - length) < 0.05);
    int channels = 0;
    const QVector<qint16> samples = r.close(&channels);
    // Thirty one-second windows, including the restart at about 26.7 s, so a gap at the loop point
    // would fail.
    for (double second = 0; second < 30; second += 1.0) // no bar falls silent
        QVERIFY2(peak(samples, channels, second, second + 1.0) > 1000,
                 qPrintable(QString::number(second)));
}

// Runs under a QCoreApplication; no widgets or display are needed.
QTEST_GUILESS_MAIN(TestMediaPlayer)
#include "tst_mediaplayer.moc"
