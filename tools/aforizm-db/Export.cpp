/*
 * Writes the aphorisms the catalogue can reach, narrowed by a node filter, as csv, JSON, fortune
 * or plain text through a write function supplied by the caller. Node names are first loaded from
 * reachableNodes into a hash keyed by NMB3; Rows then reads TB4 in NMB4 order, each row is matched
 * to its node and formatted into Sink, which hands the output on in chunks of about a mebibyte.
 * Rows whose node is not in the hash are skipped, and counted as unreachable only when no filter
 * is set; records the line-based formats cannot give back exactly are counted as inexact.
 */
#include "tools/aforizm-db/Export.h"

#include <QByteArray>
#include <QHash>

#include <cstdio>
#include <cstring>
#include <sqlite3.h>

namespace dbtool {

// Order of the fields in the csv header and the JSON keys; "key" comes last in both.
const char* const kExportFields[7] = {"section", "sub1", "sub2", "author", "text", "source", "key"};

namespace {

// Output gathered into large chunks.
class Sink
{
public:
    // Room for one chunk plus a little overflow, since a put may carry the buffer past kChunk
    // before it is flushed.
    explicit Sink(const std::function<void(const char*, qsizetype)>& write) : write_(write)
    {
        buffer_.reserve(kChunk + 4096);
    }
    void put(const char* data, qsizetype size)
    {
        buffer_.append(data, size);
        // Flushes once the buffer reaches 1 << 20 bytes, so every chunk but the last is at least 1
        // MiB.
        if (buffer_.size() >= kChunk)
            flush();
    }
    void put(const QByteArray& bytes) { put(bytes.constData(), bytes.size()); }
    void put(char c)
    {
        buffer_.append(c);
        if (buffer_.size() >= kChunk)
            flush();
    }
    // Must be called once at the end, or the bytes still buffered are never written.
    void flush()
    {
        if (!buffer_.isEmpty())
            write_(buffer_.constData(), buffer_.size());
        buffer_.resize(0);
    }

private:
    static constexpr qsizetype kChunk = 1 << 20;
    // Held by reference: the function passed in must outlive the Sink.
    const std::function<void(const char*, qsizetype)>& write_;
    QByteArray buffer_;
};

// A field as csv writes it. The quoting rule is that of the sqlite3 shell's
// csv mode (quote unless every byte is printable ASCII other than space,
// quote, apostrophe and comma; NULL unquoted and empty, the empty text as
// ""), so the two produce the same bytes.
void putCsv(Sink& out, const char* text, qsizetype size, bool null)
{
    if (null)
        return; // an empty unquoted field; the empty text is ""
    // Example: a,b is written as "a,b", and say "hi" as "say ""hi""": each quote is written and
    // then doubled.
    bool quote = size == 0;
    for (qsizetype i = 0; i < size && !quote; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Every byte of 0x7f or above forces quoting, so any text containing non-ASCII UTF-8 is
        // quoted.
        quote = c <= ' ' || c >= 0x7f || c == '"' || c == '\'' || c == ',';
    }
    if (!quote) {
        out.put(text, size);
        return;
    }
    out.put('"');
    qsizetype from = 0;
    for (qsizetype i = 0; i < size; ++i)
        if (text[i] == '"') {
            out.put(text + from, i + 1 - from);
            out.put('"');
            from = i + 1;
        }
    out.put(text + from, size - from);
    out.put('"');
}

void putJson(Sink& out, const char* text, qsizetype size, bool null)
{
    if (null) {
        out.put("null", 4);
        return;
    }
    out.put('"');
    qsizetype from = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.put(text + from, i - from);
        from = i + 1;
        switch (c) {
        case '"':
            out.put("\\\"", 2);
            break;
        case '\\':
            out.put("\\\\", 2);
            break;
        case '\n':
            out.put("\\n", 2);
            break;
        case '\r':
            out.put("\\r", 2);
            break;
        case '\t':
            out.put("\\t", 2);
            break;
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out.put(escaped, 6);
        }
        }
    }
    out.put(text + from, size - from);
    out.put('"');
}

// Line ends of a stored text as LF, for the line-based formats.
QByteArray plainLines(const char* text, qsizetype size)
{
    // CRLF is replaced first so that it becomes a single LF; then any lone CR becomes LF, e.g.
    // "a\r\nb\rc" becomes "a\nb\nc".
    QByteArray bytes(text, size);
    if (bytes.contains('\r')) {
        bytes.replace("\r\n", "\n");
        bytes.replace('\r', '\n');
    }
    return bytes;
}

struct NodeNames
{
    QByteArray section, sub1, sub2;
};

struct Column
{
    const char* text;
    qsizetype size;
    bool null;
};

class Rows
{
public:
    explicit Rows(Database& db) : db_(db)
    {
        // Ordered by NMB4, the aphorism key, so output follows key order rather than node order.
        if (sqlite3_prepare_v2(db.handle(),
                               "SELECT NMB3, NMB4, AUTHOR, AFORIZM, SOURCE FROM TB4 ORDER BY NMB4",
                               -1, &stmt_, nullptr) != SQLITE_OK)
            db.fail(QStringLiteral("cannot read the aphorisms"));
    }
    ~Rows() { sqlite3_finalize(stmt_); }
    bool next()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            db_.fail(QStringLiteral("cannot read the aphorisms"));
        return false;
    }
    qint64 int64(int i) const { return sqlite3_column_int64(stmt_, i); }
    Column column(int i) const
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        // A NULL column yields a null pointer from sqlite3_column_text; it is replaced by "" and
        // flagged as null. sqlite3_column_bytes is called after it, so the size is the length of
        // the UTF-8 text.
        return {text ? text : "", sqlite3_column_bytes(stmt_, i), text == nullptr};
    }

private:
    Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace

ExportResult exportAphorisms(Database& db, const NodeFilter& filter, ExportFormat format,
                             const std::function<void(const char*, qsizetype)>& write)
{
    // Only null filter names count as absent; an empty name still filters.
    const bool everything = filter.section.isNull() && filter.sub1.isNull() && filter.sub2.isNull();
    QHash<qint64, NodeNames> names;
    for (const Node& node : reachableNodes(db, filter))
        names.insert(node.nmb3, {node.section.toUtf8(), node.sub1.toUtf8(), node.sub2.toUtf8()});

    ExportResult result;
    Sink out(write);
    if (format == ExportFormat::Csv) {
        for (int i = 0; i < 7; ++i) {
            if (i > 0)
                out.put(',');
            out.put(kExportFields[i], qsizetype(std::strlen(kExportFields[i])));
        }
        out.put("\r\n", 2);
    } else if (format == ExportFormat::Json) {
        out.put("[", 1);
    }

    Rows rows(db);
    qint64 lastNode = 0;
    const NodeNames* node = nullptr;
    char key[24];
    while (rows.next()) {
        const qint64 nmb3 = rows.int64(0);
        // The hash is looked up again only when the node changes between consecutive rows; `node`
        // being null forces a lookup on the first row and after each miss.
        if (!node || nmb3 != lastNode) {
            auto it = names.constFind(nmb3);
            node = it == names.constEnd() ? nullptr : &*it;
            lastNode = nmb3;
        }
        if (!node) {
            if (everything)
                ++result.unreachable;
            continue;
        }
        const Column author = rows.column(2), text = rows.column(3), source = rows.column(4);
        // 24 bytes hold any signed 64-bit number: at most 20 characters with the sign, plus the
        // terminator.
        const int keySize = std::snprintf(key, sizeof key, "%lld", rows.int64(1));
        switch (format) {
        case ExportFormat::Csv: {
            // A null name is written as an empty unquoted field.
            const QByteArray* groups[] = {&node->section, &node->sub1, &node->sub2};
            for (const QByteArray* group : groups) {
                putCsv(out, group->constData(), group->size(), group->isNull());
                out.put(',');
            }
            for (const Column& c : {author, text, source}) {
                putCsv(out, c.text, c.size, c.null);
                out.put(',');
            }
            out.put(key, keySize);
            out.put("\r\n", 2);
            break;
        }
        case ExportFormat::Json: {
            // The first record opens with "\n{" and later ones with ",\n{", so no comma trails:
            // two records give "[\n{…},\n{…}\n]\n", none gives "[]\n".
            out.put(result.written == 0 ? "\n{" : ",\n{", result.written == 0 ? 2 : 3);
            const Column fields[] = {
                {node->section.constData(), node->section.size(), node->section.isNull()},
                {node->sub1.constData(), node->sub1.size(), node->sub1.isNull()},
                {node->sub2.constData(), node->sub2.size(), node->sub2.isNull()},
                author,
                text,
                source};
            for (int i = 0; i < 6; ++i) {
                out.put('"');
                out.put(kExportFields[i], qsizetype(std::strlen(kExportFields[i])));
                out.put("\":", 2);
                putJson(out, fields[i].text, fields[i].size, fields[i].null);
                out.put(',');
            }
            out.put("\"key\":", 6);
            out.put(key, keySize);
            out.put('}');
            break;
        }
        case ExportFormat::Fortune: {
            const QByteArray lines = plainLines(text.text, text.size);
            const QByteArray who = QByteArray(author.text, author.size).trimmed();
            // A line holding only "%" ends a record when read back, and a
            // last line starting with "--" becomes its author.
            if (lines.startsWith("%\n") || lines.contains("\n%\n") || lines.endsWith("\n%") ||
                lines == "%" ||
                (who.isEmpty() &&
                 lines.mid(lines.lastIndexOf('\n') + 1).trimmed().startsWith("--")))
                ++result.inexact;
            out.put(lines);
            out.put('\n');
            if (!who.isEmpty()) {
                out.put("  -- ", 5);
                out.put(who);
                out.put('\n');
            }
            out.put("%\n", 2);
            break;
        }
        case ExportFormat::Text: {
            const QByteArray lines = plainLines(text.text, text.size);
            // A blank line inside the text, or a newline in the author, breaks the layout of
            // author line, text and blank line. The author line is written even when empty.
            if (lines.contains("\n\n") || QByteArray(author.text, author.size).contains('\n'))
                ++result.inexact;
            out.put(author.text, author.size);
            out.put('\n');
            out.put(lines);
            out.put("\n\n", 2);
            break;
        }
        }
        // Counts the records written in every format; skipped rows are not counted.
        ++result.written;
    }
    if (format == ExportFormat::Json)
        out.put(result.written == 0 ? "]\n" : "\n]\n", result.written == 0 ? 2 : 3);
    // Writes the remainder that stayed below the chunk size.
    out.flush();
    return result;
}

} // namespace dbtool
