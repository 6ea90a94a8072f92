#include "data/dataset/UnicodeLike.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QChar>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <new>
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

// A LIKE pattern read once: its characters folded, its wildcards as tokens.
struct Pattern
{
    std::uint32_t escape = 0; // 0: no ESCAPE clause
    int bytes = 0;
    bool matchesNothing = false; // ends in an escape character with nothing to escape
    std::vector<std::uint32_t> tokens;
};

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
}

// Whether the whole NUL-terminated text `s` matches the tokens. A "%" is
// tried at every place only until a later "%" is reached: a failure after
// the last one reached cannot be mended by moving an earlier one, so the
// work stays bounded by the product of the lengths.
bool matches(const FoldTable& table, const std::uint32_t* t, const std::uint32_t* end,
             const unsigned char* s)
{
    const std::uint32_t* runT = nullptr; // the character after the last "%" reached
    const unsigned char* runS = nullptr; // where its next try starts
    for (;;) {
        if (t != end && *t == kAnyRun) {
            // A run of "%" and "_": every "_" takes one character.
            do {
                if (*t == kAnyOne) {
                    if (!*s)
                        return false;
                    readChar(s);
                }
                ++t;
            } while (t != end && (*t == kAnyRun || *t == kAnyOne));
            if (t == end)
                return true;
            runT = t;
        } else {
            if (t == end) {
                if (!*s)
                    return true;
            } else {
                if (!*s)
                    return false;
                const std::uint32_t c = table.fold(readChar(s));
                if (*t == kAnyOne || *t == c) {
                    ++t;
                    continue;
                }
            }
            if (!runT)
                return false;
            s = runS;
        }
        // Find the next place where the character after the "%" occurs.
        const std::uint32_t want = *runT;
        for (;;) {
            if (!*s)
                return false;
            const std::uint32_t b = *s;
            if (b < 0x80) {
                ++s;
                if (table.fold(b) == want)
                    break;
            } else if (table.fold(readChar(s)) == want) {
                break;
            }
        }
        runS = s;
        t = runT + 1;
    }
}

void destroyPattern(void* p)
{
    delete static_cast<Pattern*>(p);
}

void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const auto& table = *static_cast<const FoldTable*>(sqlite3_user_data(ctx));
    const unsigned char* pattern = sqlite3_value_text(argv[0]);
    const unsigned char* text = sqlite3_value_text(argv[1]);
    // Long patterns are refused as SQLite refuses them (they cost time
    // growing with the product of the lengths).
    const int bytes = sqlite3_value_bytes(argv[0]);
    if (bytes >
        sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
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
    const bool hit =
        !kept->matchesNothing &&
        matches(table, kept->tokens.data(), kept->tokens.data() + kept->tokens.size(), text);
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
