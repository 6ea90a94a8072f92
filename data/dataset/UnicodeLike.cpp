#include "data/dataset/UnicodeLike.h"

#include "data/dataset/StatementLimits.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QChar>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace data {

namespace {

// A byte that does not start a valid UTF-8 sequence reads as this plus the
// byte: above every code point, so it is never folded and equals only the
// same byte.
constexpr std::uint32_t kRawByte = 0x200000;
// Pattern tokens other than a (folded) character.
constexpr std::uint32_t kAnyRun = 0xFFFFFFFE; // "%"
constexpr std::uint32_t kAnyOne = 0xFFFFFFFF; // "_"

// Reads one character at `s`, which points into a NUL-terminated text, and
// moves past it. Only well-formed UTF-8 gives a code point: overlong forms,
// surrogates and cut-off sequences give kRawByte + their first byte and
// move by that one byte. Never reads past the terminating NUL.
inline std::uint32_t readChar(const unsigned char*& s)
{
    const std::uint32_t b0 = s[0];
    if (b0 < 0x80) {
        ++s;
        return b0;
    }
    const auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (cont(s[1])) {
            const std::uint32_t c = ((b0 & 0x1F) << 6) | (s[1] & 0x3F);
            s += 2;
            return c;
        }
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (cont(s[1]) && cont(s[2])) {
            const std::uint32_t c = ((b0 & 0x0F) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3F);
            if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
                s += 3;
                return c;
            }
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (cont(s[1]) && cont(s[2]) && cont(s[3])) {
            const std::uint32_t c = ((b0 & 0x07) << 18) | ((s[1] & 0x3Fu) << 12) |
                                    ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3F);
            if (c >= 0x10000 && c <= 0x10FFFF) {
                s += 4;
                return c;
            }
        }
    }
    ++s;
    return kRawByte + b0;
}

// Simple case folding, built once from Qt's tables: ASCII by a direct
// table, the Basic Multilingual Plane by a two-level table of differences
// (pages without a folding character share one page of zeros), the rest by
// asking Qt.
class FoldTable
{
public:
    FoldTable()
    {
        for (std::uint32_t c = 0; c < 0x80; ++c)
            ascii_[c] = c >= 'A' && c <= 'Z' ? c + 32 : c;
        zero_.fill(0);
        for (std::uint32_t hi = 0; hi < 256; ++hi) {
            std::array<std::int32_t, 256> deltas{};
            bool any = false;
            for (std::uint32_t lo = 0; lo < 256; ++lo) {
                const std::uint32_t c = hi << 8 | lo;
                deltas[lo] = std::int32_t(QChar::toCaseFolded(char32_t(c))) - std::int32_t(c);
                any = any || deltas[lo] != 0;
            }
            if (any) {
                pages_.push_back(std::make_unique<std::array<std::int32_t, 256>>(deltas));
                index_[hi] = pages_.back()->data();
            } else {
                index_[hi] = zero_.data();
            }
        }
    }

    std::uint32_t fold(std::uint32_t c) const
    {
        if (c < 0x80)
            return ascii_[c];
        if (c < 0x10000)
            return std::uint32_t(std::int32_t(c) + index_[c >> 8][c & 0xFF]);
        if (c <= 0x10FFFF)
            return std::uint32_t(QChar::toCaseFolded(char32_t(c)));
        return c;
    }

private:
    std::array<std::uint32_t, 0x80> ascii_{};
    std::array<std::int32_t, 256> zero_{};
    std::array<const std::int32_t*, 256> index_{};
    std::vector<std::unique_ptr<std::array<std::int32_t, 256>>> pages_;
};

// A LIKE pattern read once: its characters folded, "_" as kAnyOne, and
// the segments between its runs of "%".
struct Segment
{
    // Its tokens: [begin, end) in Pattern::tokens, characters and "_".
    std::uint32_t begin = 0, end = 0;
    // Of a segment between two runs of "%": its "_" before the first
    // character and after the last, and the tokens in between (the core:
    // empty, or from a character to a character), literal when it holds no
    // "_".
    std::uint32_t lead = 0, trail = 0;
    std::uint32_t coreBegin = 0, coreEnd = 0;
    bool literal = true;
    int shiftAnd = -1; // of a core with "_" that fits one word: its table
};

// The bit masks of a core with "_" inside, for a search that keeps in one
// word which of its beginnings the text read last matches (Shift-And): bit
// i of a character's mask says that the core's token i takes it.
struct ShiftAnd
{
    std::uint64_t anyOne = 0; // the places of "_"
    std::array<std::uint64_t, 0x80> ascii{};
    std::vector<std::pair<std::uint32_t, std::uint64_t>> others; // by character

    std::uint64_t maskOf(std::uint32_t c) const
    {
        if (c < 0x80)
            return ascii[c];
        const auto at = std::lower_bound(others.begin(), others.end(),
                                         std::pair<std::uint32_t, std::uint64_t>(c, 0));
        return at != others.end() && at->first == c ? at->second : anyOne;
    }
};

struct Pattern
{
    std::uint32_t escape = 0; // 0: no ESCAPE clause
    int bytes = 0;
    bool matchesNothing = false; // ends in an escape character with nothing to escape
    bool anyRun = false;         // holds a "%"
    bool runFirst = false;       // begins with one
    bool runLast = false;        // ends with one
    std::vector<std::uint32_t> tokens;
    // For each character of a literal core, at its index in `tokens`: the
    // length of the longest proper prefix of the core that ends there too
    // (Knuth-Morris-Pratt), so a search never reads a character twice.
    std::vector<std::uint32_t> border;
    std::vector<Segment> segments;
    std::vector<ShiftAnd> shiftAnds;
};

void addShiftAnd(Pattern& out, Segment& g)
{
    ShiftAnd table;
    const auto& t = out.tokens;
    for (std::uint32_t i = g.coreBegin; i < g.coreEnd; ++i) {
        const std::uint64_t bit = std::uint64_t(1) << (i - g.coreBegin);
        const std::uint32_t c = t[i];
        if (c == kAnyOne) {
            table.anyOne |= bit;
        } else if (c < 0x80) {
            table.ascii[c] |= bit;
        } else {
            auto at = std::lower_bound(table.others.begin(), table.others.end(),
                                       std::pair<std::uint32_t, std::uint64_t>(c, 0));
            if (at == table.others.end() || at->first != c)
                at = table.others.insert(at, {c, 0});
            at->second |= bit;
        }
    }
    for (auto& mask : table.ascii)
        mask |= table.anyOne;
    for (auto& [c, mask] : table.others)
        mask |= table.anyOne;
    g.shiftAnd = int(out.shiftAnds.size());
    out.shiftAnds.push_back(std::move(table));
}

void addSegment(Pattern& out, std::uint32_t begin, std::uint32_t end)
{
    Segment g;
    g.begin = begin;
    g.end = end;
    const auto& t = out.tokens;
    std::uint32_t a = begin, b = end;
    while (a < b && t[a] == kAnyOne)
        ++a;
    while (b > a && t[b - 1] == kAnyOne)
        --b;
    g.lead = a - begin;
    g.trail = end - b;
    g.coreBegin = a;
    g.coreEnd = b;
    for (std::uint32_t i = a; i < b; ++i)
        g.literal = g.literal && t[i] != kAnyOne;
    if (!g.literal && b - a <= 64)
        addShiftAnd(out, g);
    if (g.literal && a < b) {
        out.border[a] = 0;
        std::uint32_t k = 0;
        for (std::uint32_t i = a + 1; i < b; ++i) {
            while (k > 0 && t[a + k] != t[i])
                k = out.border[a + k - 1];
            if (t[a + k] == t[i])
                ++k;
            out.border[i] = k;
        }
    }
    out.segments.push_back(g);
}

void compile(const FoldTable& table, const unsigned char* p, int bytes, std::uint32_t escape,
             Pattern& out)
{
    out.escape = escape;
    out.bytes = bytes;
    out.tokens.reserve(std::size_t(bytes));
    // An escape character equal to a wildcard takes its place: that
    // wildcard is then only the escape character.
    const std::uint32_t anyRun = escape == '%' ? 0 : '%';
    const std::uint32_t anyOne = escape == '_' ? 0 : '_';
    while (*p) {
        std::uint32_t c = readChar(p);
        if (c == anyRun) {
            out.tokens.push_back(kAnyRun);
        } else if (c == anyOne) {
            out.tokens.push_back(kAnyOne);
        } else {
            if (escape != 0 && c == escape) {
                if (!*p) {
                    out.matchesNothing = true;
                    return;
                }
                c = readChar(p);
            }
            out.tokens.push_back(table.fold(c));
        }
    }
    const auto& t = out.tokens;
    const auto n = std::uint32_t(t.size());
    out.border.assign(t.size(), 0);
    out.runFirst = n > 0 && t.front() == kAnyRun;
    out.runLast = n > 0 && t.back() == kAnyRun;
    std::uint32_t begin = 0;
    for (std::uint32_t i = 0; i <= n; ++i) {
        if (i < n && t[i] != kAnyRun)
            continue;
        out.anyRun = out.anyRun || i < n;
        if (i > begin)
            addSegment(out, begin, i);
        begin = i + 1;
    }
}

// Matches a text against a pattern. Each segment between runs of "%" is
// placed at its leftmost place after the one before (which leaves the most
// room to those after), found by a search that reads each character of the
// text once for a segment of characters alone, and at most as often as the
// segment is long when "_" lies inside it; a segment that must end the text
// is compared with its end. So the work grows with the text, not with the
// product of text and pattern. Every kCheckEvery characters read it asks
// whether the user wants the statement to stop.
class Matcher
{
public:
    Matcher(const FoldTable& table, sqlite3* db) : table_(table), db_(db) {}

    bool matches(const Pattern& p, const unsigned char* s)
    {
        const auto& segs = p.segments;
        if (!p.anyRun)
            return segs.empty() ? !*s : compareAt(p, segs[0].begin, segs[0].end, s) && !*s;
        std::size_t first = 0;
        std::size_t last = segs.size();
        if (!p.runFirst) {
            if (!compareAt(p, segs[0].begin, segs[0].end, s))
                return false;
            first = 1;
        }
        if (!p.runLast)
            --last; // there is a segment after the last run: it ends the text
        for (std::size_t i = first; i < last; ++i) {
            if (!find(p, segs[i], s))
                return false;
        }
        return p.runLast || matchesEnd(p, segs[last], s);
    }

    bool stopped() const { return stopped_; }

private:
    static constexpr int kCheckEvery = 1 << 16;

    // True when the matching is to end: the user asked the statement to stop.
    bool tick()
    {
        if (--budget_ > 0)
            return false;
        budget_ = kCheckEvery;
        stopped_ = stopped_ || StatementWatch::StopRequested(db_);
        return stopped_;
    }

    // Reads the next character of `s`, folded.
    std::uint32_t next(const unsigned char*& s) const
    {
        const std::uint32_t b = *s;
        if (b < 0x80) {
            ++s;
            return table_.fold(b);
        }
        return table_.fold(readChar(s));
    }

    // Moves past the next `n` characters; false if the text ends first.
    bool skip(std::uint32_t n, const unsigned char*& s)
    {
        for (; n > 0; --n) {
            if (!*s || tick())
                return false;
            readChar(s);
        }
        return true;
    }

    // Whether tokens [begin, end) match the text at `s`; moves past them.
    bool compareAt(const Pattern& p, std::uint32_t begin, std::uint32_t end,
                   const unsigned char*& s)
    {
        for (std::uint32_t i = begin; i < end; ++i) {
            if (!*s || tick())
                return false;
            const std::uint32_t c = next(s);
            if (p.tokens[i] != kAnyOne && p.tokens[i] != c)
                return false;
        }
        return true;
    }

    // Moves past the next occurrence of the character `want`.
    bool seek(std::uint32_t want, const unsigned char*& s)
    {
        for (;;) {
            if (!*s || tick())
                return false;
            if (next(s) == want)
                return true;
        }
    }

    // A segment with runs of "%" on both sides, placed at its leftmost place
    // at or after `s`; `s` moves past it.
    bool find(const Pattern& p, const Segment& g, const unsigned char*& s)
    {
        if (!skip(g.lead, s))
            return false;
        if (g.coreBegin < g.coreEnd &&
            !(g.literal ? findLiteral(p, g, s) : findWithAnyOne(p, g, s)))
            return false;
        return skip(g.trail, s);
    }

    bool findLiteral(const Pattern& p, const Segment& g, const unsigned char*& s)
    {
        const std::uint32_t* core = p.tokens.data() + g.coreBegin;
        const std::uint32_t* border = p.border.data() + g.coreBegin;
        const std::uint32_t length = g.coreEnd - g.coreBegin;
        std::uint32_t matched = 0;
        for (;;) {
            if (matched == 0) {
                if (!seek(core[0], s))
                    return false;
                matched = 1;
            } else {
                if (!*s || tick())
                    return false;
                const std::uint32_t c = next(s);
                while (matched > 0 && core[matched] != c)
                    matched = border[matched - 1];
                if (core[matched] == c)
                    ++matched;
            }
            if (matched == length)
                return true;
        }
    }

    // A core with "_" inside. One that fits a word is searched reading
    // each character once; a longer one is tried at each place its first
    // character occurs.
    bool findWithAnyOne(const Pattern& p, const Segment& g, const unsigned char*& s)
    {
        if (g.shiftAnd >= 0) {
            const ShiftAnd& table = p.shiftAnds[std::size_t(g.shiftAnd)];
            const std::uint64_t whole = std::uint64_t(1) << (g.coreEnd - g.coreBegin - 1);
            std::uint64_t state = 0;
            for (;;) {
                if (state == 0) {
                    if (!seek(p.tokens[g.coreBegin], s))
                        return false;
                    state = 1;
                    continue;
                }
                if (!*s || tick())
                    return false;
                state = ((state << 1) | 1) & table.maskOf(next(s));
                if (state & whole)
                    return true;
            }
        }
        for (;;) {
            if (!seek(p.tokens[g.coreBegin], s))
                return false;
            const unsigned char* rest = s;
            if (compareAt(p, g.coreBegin + 1, g.coreEnd, rest)) {
                s = rest;
                return true;
            }
            if (stopped_)
                return false;
        }
    }

    // The last segment, which must end the text, somewhere at or after `s`.
    bool matchesEnd(const Pattern& p, const Segment& g, const unsigned char* s)
    {
        std::uint32_t left = 0;
        for (const unsigned char* t = s; *t; ++left) {
            if (tick())
                return false;
            readChar(t);
        }
        const std::uint32_t length = g.end - g.begin;
        return left >= length && skip(left - length, s) && compareAt(p, g.begin, g.end, s);
    }

    const FoldTable& table_;
    sqlite3* db_;
    int budget_ = kCheckEvery;
    bool stopped_ = false;
};

void destroyPattern(void* p)
{
    delete static_cast<Pattern*>(p);
}

void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const auto& table = *static_cast<const FoldTable*>(sqlite3_user_data(ctx));
    const unsigned char* pattern = sqlite3_value_text(argv[0]);
    const unsigned char* text = sqlite3_value_text(argv[1]);
    sqlite3* db = sqlite3_context_db_handle(ctx);
    // Long patterns are refused as SQLite refuses them.
    const int bytes = sqlite3_value_bytes(argv[0]);
    if (bytes > sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    std::uint32_t escape = 0;
    if (argc == 3) {
        const unsigned char* e = sqlite3_value_text(argv[2]);
        if (!e)
            return; // NULL
        const unsigned char* after = e;
        if (*e)
            escape = readChar(after);
        if (!*e || *after) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
    }
    if (!pattern || !text)
        return; // NULL

    // A constant pattern is read once per statement and kept with it.
    auto* kept = static_cast<Pattern*>(sqlite3_get_auxdata(ctx, 0));
    std::unique_ptr<Pattern> fresh;
    if (!kept || kept->escape != escape || kept->bytes != bytes) {
        try {
            fresh = std::make_unique<Pattern>();
            compile(table, pattern, bytes, escape, *fresh);
        } catch (const std::bad_alloc&) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
        kept = fresh.get();
    }
    Matcher matcher(table, db);
    const bool hit = !kept->matchesNothing && matcher.matches(*kept, text);
    if (matcher.stopped()) {
        sqlite3_result_error(ctx, "interrupted", -1);
        sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
        return;
    }
    sqlite3_result_int(ctx, hit ? 1 : 0);
    // SQLite may free it at once; nothing uses it after this.
    if (fresh)
        sqlite3_set_auxdata(ctx, 0, fresh.release(), destroyPattern);
}

bool validUtf8(const unsigned char* z, int n)
{
    const unsigned char* const end = z + n;
    // The value is NUL-terminated after its n bytes: reading never passes
    // its end, even for a NUL inside it.
    while (z < end) {
        if (readChar(z) >= kRawByte)
            return false;
    }
    return true;
}

template <bool Upper> void caseFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const unsigned char* z = sqlite3_value_text(argv[0]);
    if (!z)
        return; // NULL
    const int n = sqlite3_value_bytes(argv[0]);
    try {
        QByteArray out;
        if (validUtf8(z, n)) {
            const QString s = QString::fromUtf8(reinterpret_cast<const char*>(z), n);
            out = (Upper ? s.toUpper() : s.toLower()).toUtf8();
        } else {
            // Not text: map the ASCII letters only and keep every other byte.
            out = QByteArray(reinterpret_cast<const char*>(z), n);
            for (char& c : out) {
                if (Upper && c >= 'a' && c <= 'z')
                    c = char(c - 32);
                else if (!Upper && c >= 'A' && c <= 'Z')
                    c = char(c + 32);
            }
        }
        sqlite3_result_text64(ctx, out.constData(), sqlite3_uint64(out.size()), SQLITE_TRANSIENT,
                              SQLITE_UTF8);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    }
}

const FoldTable& foldTable()
{
    static const FoldTable table;
    return table;
}

} // namespace

int RegisterUnicodeText(sqlite3* db)
{
    void* table = const_cast<FoldTable*>(&foldTable());
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    struct Entry
    {
        const char* name;
        int args;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
    };
    const Entry entries[] = {
        {"like", 2, likeFunction},
        {"like", 3, likeFunction},
        {"lower", 1, caseFunction<false>},
        {"upper", 1, caseFunction<true>},
    };
    for (const Entry& e : entries) {
        const int rc = sqlite3_create_function_v2(db, e.name, e.args, flags, table, e.fn, nullptr,
                                                  nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

} // namespace data
