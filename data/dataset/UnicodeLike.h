// Text functions of SQLite that know every alphabet.
//
// SQLite's own LIKE, lower() and upper() fold the 26 ASCII letters only, so
// a Russian word typed in lower case misses every occurrence that begins
// with a capital. RegisterUnicodeText replaces them on one connection:
//
// - like(pattern, text) and like(pattern, text, escape), which is what
//   "text LIKE pattern [ESCAPE escape]" calls, compare letters under
//   Unicode simple case folding (Qt's QChar::toCaseFolded) and otherwise
//   keep SQLite's rules: "%" any run of characters, "_" exactly one
//   character (a code point), the escape character and its errors, NULL
//   gives NULL, a pattern longer than SQLITE_LIMIT_LIKE_PATTERN_LENGTH is
//   refused with SQLite's own message. Bytes that are not valid UTF-8
//   (in a BLOB, say) are compared byte for byte: each such byte is one
//   character equal to itself only, never folded. Its work grows with the
//   length of the text (times the length of a segment that holds "_"
//   between other characters), never with the product of text and
//   pattern, and a call on a long text can be stopped by the user
//   (StatementWatch): it then fails with SQLITE_INTERRUPT.
// - lower(x) and upper(x) map case by Unicode (QString::toLower/toUpper);
//   a value that is not valid UTF-8 gets SQLite's ASCII-only mapping.
//
// GLOB and "=" stay exact. The statement text does not change: the
// functions replace the operators by name.
#pragma once

struct sqlite3;

namespace data {

// Returns an SQLite result code (SQLITE_OK on success).
int RegisterUnicodeText(sqlite3* db);

} // namespace data
