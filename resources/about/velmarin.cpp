// One-off generator of velmarin.mid, the tune the About window plays in a
// loop (not part of the build; the MIDI file is committed). A waltz of
// sixteen bars in D major for music box, harp and strings, about 27 seconds,
// whose last bar leads back into the first so that the loop has no seam.
//   g++ -std=c++20 -O1 velmarin.cpp -o /tmp/velmarin && /tmp/velmarin velmarin.mid
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kDivision = 480;   // ticks per quarter note
constexpr int kBeat = kDivision; // the waltz counts in quarters
constexpr int kBar = 3 * kBeat;  // 3/4
constexpr int kBars = 16;
constexpr int kTempo = 555556; // microseconds per quarter: 108 beats a minute

struct Event
{
    int tick;
    int order; // note-offs before note-ons at the same tick
    std::vector<std::uint8_t> bytes;
};

class Track
{
public:
    void add(int tick, std::vector<std::uint8_t> bytes, int order = 1)
    {
        events_.push_back({tick, order, std::move(bytes)});
    }
    void note(int channel, int tick, int length, int key, int velocity)
    {
        add(tick, {std::uint8_t(0x90 | channel), std::uint8_t(key), std::uint8_t(velocity)});
        add(tick + length, {std::uint8_t(0x80 | channel), std::uint8_t(key), 0}, 0);
    }
    // The chunk, with an end-of-track event at `end`.
    std::vector<std::uint8_t> chunk(int end) const
    {
        std::vector<Event> sorted = events_;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Event& a, const Event& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });
        std::vector<std::uint8_t> data;
        int now = 0;
        for (const Event& e : sorted) {
            delta(data, e.tick - now);
            now = e.tick;
            data.insert(data.end(), e.bytes.begin(), e.bytes.end());
        }
        delta(data, end - now);
        data.insert(data.end(), {0xFF, 0x2F, 0x00});
        std::vector<std::uint8_t> out = {'M', 'T', 'r', 'k'};
        be32(out, std::uint32_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }

    static void be32(std::vector<std::uint8_t>& out, std::uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(std::uint8_t(v >> shift));
    }

private:
    static void delta(std::vector<std::uint8_t>& out, int value)
    {
        std::uint8_t bytes[4];
        int n = 0;
        auto v = std::uint32_t(value);
        bytes[n++] = v & 0x7F;
        while ((v >>= 7) != 0)
            bytes[n++] = std::uint8_t(0x80 | (v & 0x7F));
        while (n > 0)
            out.push_back(bytes[--n]);
    }
    std::vector<Event> events_;
};

// Note numbers.
enum : int {
    A2 = 45,
    B2 = 47,
    D3 = 50,
    E3 = 52,
    Fs3 = 54,
    G3 = 55,
    A3 = 57,
    B3 = 59,
    Cs4 = 61,
    D4 = 62,
    E4 = 64,
    Fs4 = 66,
    G4 = 67,
    A4 = 69,
    B4 = 71,
    Cs5 = 73,
    D5 = 74,
    E5 = 76,
    Fs5 = 78,
    G5 = 79,
    A5 = 81,
    B5 = 83,
    Cs6 = 85,
    D6 = 86,
    Rest = 0
};

struct Chord
{
    int bass;
    int tones[3]; // close voicing around middle C
};

// One chord a bar: D Bm G A | D F#m G A7 | Bm G D A | G A D A7.
const Chord kChords[kBars] = {
    {D3, {Fs4, A4, D5}}, {B2, {Fs4, B4, D5}},   {G3, {G4, B4, D5}},  {A2, {E4, A4, Cs5}},
    {D3, {Fs4, A4, D5}}, {Fs3, {Fs4, A4, Cs5}}, {G3, {G4, B4, D5}},  {A2, {E4, G4, Cs5}},
    {B2, {Fs4, B4, D5}}, {G3, {G4, B4, D5}},    {D3, {Fs4, A4, D5}}, {A2, {E4, A4, Cs5}},
    {G3, {G4, B4, D5}},  {A2, {E4, A4, Cs5}},   {D3, {Fs4, A4, D5}}, {A2, {E4, G4, Cs5}},
};

struct Note
{
    int key; // Rest for silence
    int beats;
};

// The melody, bar by bar; each bar's notes fill three beats. The last bar's
// pick-up (A, C#) leads to the F# that opens the first.
const std::vector<std::vector<Note>> kMelody = {
    {{Fs5, 2}, {A5, 1}},
    {{D6, 2}, {B5, 1}},
    {{B5, 1}, {A5, 1}, {G5, 1}},
    {{E5, 3}},
    {{Fs5, 2}, {A5, 1}},
    {{Cs6, 2}, {A5, 1}},
    {{B5, 1}, {G5, 1}, {E5, 1}},
    {{A5, 2}, {G5, 1}},
    {{Fs5, 1}, {D5, 1}, {Fs5, 1}},
    {{B5, 2}, {G5, 1}},
    {{A5, 1}, {Fs5, 1}, {D5, 1}},
    {{E5, 2}, {Cs5, 1}},
    {{D5, 1}, {E5, 1}, {G5, 1}},
    {{Fs5, 1}, {E5, 1}, {Cs5, 1}},
    {{D5, 3}},
    {{Rest, 1}, {A4, 1}, {Cs5, 1}},
};

void setUp(Track& t, int channel, int program, int volume, int reverb)
{
    const auto ch = std::uint8_t(channel);
    t.add(0, {std::uint8_t(0xC0 | ch), std::uint8_t(program)});
    t.add(0, {std::uint8_t(0xB0 | ch), 7, std::uint8_t(volume)});
    t.add(0, {std::uint8_t(0xB0 | ch), 91, std::uint8_t(reverb)});
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.mid\n", argv[0]);
        return 2;
    }
    const int end = kBars * kBar;

    Track tempo;
    tempo.add(0, {0xFF, 0x51, 0x03, std::uint8_t(kTempo >> 16), std::uint8_t(kTempo >> 8),
                  std::uint8_t(kTempo)});
    tempo.add(0, {0xFF, 0x58, 0x04, 3, 2, 24, 8}); // 3/4
    tempo.add(0, {0xFF, 0x59, 0x02, 2, 0});        // D major

    Track melody; // channel 0: music box
    setUp(melody, 0, 10, 110, 60);
    int tick = 0;
    for (const auto& bar : kMelody) {
        for (const Note& n : bar) {
            const int length = n.beats * kBeat;
            if (n.key != Rest)
                melody.note(0, tick, length - 24, n.key, n.beats > 1 ? 92 : 84);
            tick += length;
        }
    }

    Track harp; // channel 1: bass on one, the chord on two and three
    setUp(harp, 1, 46, 100, 50);
    Track strings; // channel 2: the chord held through the bar, quietly
    setUp(strings, 2, 48, 70, 70);
    for (int bar = 0; bar < kBars; ++bar) {
        const Chord& c = kChords[bar];
        const int start = bar * kBar;
        harp.note(1, start, kBeat - 20, c.bass, 78);
        for (int beat = 1; beat < 3; ++beat)
            for (int tone : c.tones)
                harp.note(1, start + beat * kBeat, kBeat - 40, tone - 12, beat == 1 ? 58 : 52);
        for (int tone : c.tones)
            strings.note(2, start, kBar - 10, tone - 12, 44);
    }

    std::vector<std::uint8_t> file = {'M',
                                      'T',
                                      'h',
                                      'd',
                                      0,
                                      0,
                                      0,
                                      6,
                                      0,
                                      1,
                                      0,
                                      4,
                                      std::uint8_t(kDivision >> 8),
                                      std::uint8_t(kDivision)};
    for (const Track* t : {&tempo, &melody, &harp, &strings}) {
        const std::vector<std::uint8_t> chunk = t->chunk(end);
        file.insert(file.end(), chunk.begin(), chunk.end());
    }

    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() ||
        std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
