/*
 * Checks a Standard MIDI File byte by byte without playing it. CheckMidiFile reads the fixed
 * 14-byte header, then walks the chunks in order. It hands each MTrk chunk's bytes to a
 * TrackReader, which decodes every event and sums the delta times of its track. The first fault
 * found ends the check with a reason the user can read, naming the track. Otherwise the result
 * carries the number of MTrk chunks read and the tick length of the longest track.
 */
#include "ui/services/MidiFile.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace services {

namespace {

// FluidSynth's player loads at most this many tracks and refuses the whole
// file beyond that.
constexpr int kMostTracks = 127;

// Reads four bytes as a big-endian number, the way chunk lengths are stored: 00 00 00 06 gives 6.
quint32 be32(const uchar* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// Reads one track's events; returns an error text or an empty string.
class TrackReader
{
public:
    TrackReader(const uchar* data, qsizetype size) : data_(data), size_(size) {}

    QString read()
    {
        // Zero means there is no channel status yet; meta and system exclusive events reset it, so
        // a data byte right after them is refused.
        int runningStatus = 0;
        while (pos_ < size_) {
            const std::optional<quint32> delta = varlen();
            if (!delta)
                return QStringLiteral("неверная длина паузы");
            // Deltas add up to the track's length: deltas of 96, 0 and 384 leave ticks_ at 480.
            ticks_ += *delta;
            if (pos_ >= size_)
                return QStringLiteral("событие обрывается");
            int status = data_[pos_];
            // A byte with the top bit set is a new status and is consumed; otherwise the byte
            // stays in place and is read as data.
            if (status & 0x80) {
                ++pos_;
            } else if (runningStatus != 0) {
                status = runningStatus; // the byte is the first data byte
            } else {
                return QStringLiteral("данные без байта состояния");
            }
            if (status < 0xF0) {
                runningStatus = status;
                const int kind = status & 0xF0;
                // Program change (Cx) and channel pressure (Dx) carry one data byte, and the other
                // channel messages carry two: 90 3C 40 is a note-on with a key and a velocity.
                const int dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
                if (size_ - pos_ < dataBytes)
                    return QStringLiteral("событие обрывается");
                for (int i = 0; i < dataBytes; ++i) {
                    if (data_[pos_++] & 0x80)
                        return QStringLiteral("неверные данные события");
                }
            } else if (status == 0xFF) {
                runningStatus = 0;
                if (pos_ >= size_)
                    return QStringLiteral("событие обрывается");
                const int type = data_[pos_++];
                const std::optional<quint32> length = varlen();
                // The length is compared in 64 bits, so a declared length that runs past the end
                // is refused before pos_ moves.
                if (!length || *length > quint64(size_ - pos_))
                    return QStringLiteral("событие обрывается");
                const QString error = checkMeta(type, data_ + pos_, *length);
                if (!error.isEmpty())
                    return error;
                pos_ += qsizetype(*length);
            } else if (status == 0xF0) {
                runningStatus = 0;
                const std::optional<quint32> length = varlen();
                if (!length || *length > quint64(size_ - pos_))
                    return QStringLiteral("событие обрывается");
                pos_ += qsizetype(*length);
            } else {
                // Anything else from F1 to FE, including the escaped F7 form, is refused.
                return QStringLiteral("неизвестное событие");
            }
        }
        return QString();
    }

    quint64 ticks() const { return ticks_; }

private:
    // The meta events whose length the synthesizer insists on, and a tempo
    // of zero, which would stop its clock.
    static QString checkMeta(int type, const uchar* data, quint32 length)
    {
        // Each listed meta type must have exactly this length: end of track 0, tempo 3, SMPTE
        // offset 5, time signature 4, key signature 2. Other types pass with any length.
        const struct
        {
            int type;
            quint32 length;
        } fixed[] = {{0x2F, 0}, {0x51, 3}, {0x54, 5}, {0x58, 4}, {0x59, 2}};
        for (const auto& f : fixed) {
            if (f.type == type && f.length != length)
                return QStringLiteral("неверная длина служебного события %1")
                    .arg(QString::number(type, 16).toUpper());
        }
        // This is reached only with a length of 3, so the three tempo bytes are in range.
        if (type == 0x51 && data[0] == 0 && data[1] == 0 && data[2] == 0)
            return QStringLiteral("темп равен нулю");
        return QString();
    }

    // A variable-length number of at most four bytes.
    std::optional<quint32> varlen()
    {
        quint32 value = 0;
        // Each byte gives seven bits, most significant first, and its top bit says more follow: 81
        // 00 gives 128. A fifth byte is refused, so the value is at most 0x0FFFFFFF.
        for (int i = 0; i < 4; ++i) {
            if (pos_ >= size_)
                return std::nullopt;
            const uchar c = data_[pos_++];
            value = (value << 7) | (c & 0x7F);
            if (!(c & 0x80))
                return value;
        }
        return std::nullopt;
    }

    const uchar* data_;
    qsizetype size_;
    qsizetype pos_ = 0;
    quint64 ticks_ = 0;
};

bool isAsciiId(const uchar* p)
{
    // A chunk id is accepted when all four of its bytes are printable ASCII.
    return std::all_of(p, p + 4, [](uchar c) { return c >= 0x20 && c < 0x7F; });
}

} // namespace

MidiFileCheck CheckMidiFile(const QByteArray& bytes)
{
    MidiFileCheck result;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size == 0) {
        result.error = QStringLiteral("файл пуст");
        return result;
    }
    // The 14 bytes hold the id, a header length and three 16-bit fields: format, track count and
    // division.
    if (size < 14 || !bytes.startsWith("MThd")) {
        result.error = QStringLiteral("это не файл MIDI");
        return result;
    }
    const quint32 headerLength = be32(data + 4);
    const int format = (data[8] << 8) | data[9];
    const int tracks = (data[10] << 8) | data[11];
    const int division = (data[12] << 8) | data[13];
    if (headerLength != 6) {
        result.error = QStringLiteral("неверный заголовок MIDI");
        return result;
    }
    if (format > 2) {
        result.error = QStringLiteral("формат MIDI %1 не поддерживается").arg(format);
        return result;
    }
    // The top bit of division marks SMPTE timing; when it is clear, division is ticks per quarter
    // note.
    if (division & 0x8000) {
        result.error = QStringLiteral("время в кадрах SMPTE не поддерживается");
        return result;
    }
    if (division == 0 || tracks == 0) {
        result.error = QStringLiteral("неверный заголовок MIDI");
        return result;
    }
    if (tracks > kMostTracks) {
        result.error =
            QStringLiteral("дорожек больше %1, столько не играет синтезатор").arg(kMostTracks);
        return result;
    }

    qsizetype pos = 14;
    quint64 longest = 0;
    // The header's track count counts only MTrk chunks, so the loop runs until that many are read,
    // however many other chunks lie between them.
    while (result.tracks < tracks) {
        if (size - pos < 8) {
            result.error =
                QStringLiteral("файл обрывается перед дорожкой %1").arg(result.tracks + 1);
            return result;
        }
        const uchar* id = data + pos;
        const quint32 length = be32(data + pos + 4);
        pos += 8;
        if (!isAsciiId(id)) {
            result.error = QStringLiteral("повреждён заголовок дорожки %1").arg(result.tracks + 1);
            return result;
        }
        if (length > quint64(size - pos)) {
            result.error = QStringLiteral("файл обрывается на дорожке %1").arg(result.tracks + 1);
            return result;
        }
        if (std::equal(id, id + 4, "MTrk")) {
            TrackReader reader(data + pos, qsizetype(length));
            const QString error = reader.read();
            if (!error.isEmpty()) {
                result.error =
                    QStringLiteral("дорожка %1 повреждена: %2").arg(result.tracks + 1).arg(error);
                return result;
            }
            longest = std::max(longest, reader.ticks());
            ++result.tracks;
        }
        // Chunks of other kinds are skipped, as the standard asks.
        pos += qsizetype(length);
    }
    // A file whose tracks hold only zero deltas lasts no time, and it is refused.
    if (longest == 0) {
        result.error = QStringLiteral("в файле нет музыки");
        return result;
    }
    if (longest > quint64(std::numeric_limits<int>::max())) {
        // The synthesizer counts ticks in an int.
        result.error = QStringLiteral("музыка слишком длинная");
        return result;
    }
    result.ticks = qint64(longest);
    return result;
}

} // namespace services
