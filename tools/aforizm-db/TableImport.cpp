/*
 * Turns csv and json table files into TableRecords and hands each one to a callback. csv is
 * decoded in 1 MiB chunks and split by a character-level state machine; `readCsv` maps header
 * names to columns through `kExportFields` and calls `add` as each row is read. json is read
 * whole, checked as JSON and for unpaired surrogate escapes, and turned into a complete list
 * before any record is added. Both paths pass through `makeRecord`, which refuses unusable node
 * names.
 */
#include "tools/aforizm-db/TableImport.h"

#include "tools/aforizm-db/Export.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QStringList>

namespace dbtool {
namespace {

// The values index `kExportFields`, so this order must match that array's order. FieldCount sizes
// the per-record arrays.
enum Field { Section, Sub1, Sub2, Author, Text, Source, Key, FieldCount };

TableRecord makeRecord(const QString fields[FieldCount], const QString& where, int line)
{
    TableRecord record;
    record.line = line;
    record.node = {fields[Section], fields[Sub1], fields[Sub2]};
    const char* levels[] = {"section", "sub1", "sub2"};
    // A node name that is null, only blanks, or holds a CR or LF is refused. For example, "  "
    // fails as a section name because trimming leaves it empty.
    for (int level = 0; level < 3; ++level)
        if (fields[level].trimmed().isEmpty() || fields[level].contains(QLatin1Char('\n')) ||
            fields[level].contains(QLatin1Char('\r')))
            throw Failure(QStringLiteral("%1:%2: no usable %3 name (\"%4\")")
                              .arg(where)
                              .arg(line)
                              .arg(QLatin1String(levels[level]), fields[level]));
    // Author, text and source are kept as given, including null.
    record.author = fields[Author];
    record.text = fields[Text];
    record.source = fields[Source];
    return record;
}

// Reads a csv file record by record, decoding it in chunks, so that a file
// of any size takes little memory.
class CsvReader
{
public:
    explicit CsvReader(const QString& path) : file_(path), where_(path)
    {
        if (!file_.open(QIODevice::ReadOnly))
            throw Failure(QStringLiteral("%1: cannot read: %2").arg(path, file_.errorString()));
    }

    // The fields of the next record and the line it starts on; false at the
    // end of the file. Empty and unquoted is NULL; "" is the empty text.
    bool next(QStringList& fields, int& startLine)
    {
        fields.clear();
        QString field;
        bool quoted = false, wasQuoted = false;
        startLine = line_;
        // An unquoted empty field stays a null QString, and a quoted empty one becomes a non-null
        // "". For example, `a,,""` yields "a", null, "".
        auto endField = [&] {
            fields.append(field.isEmpty() && wasQuoted ? QStringLiteral("") : field);
            field = QString();
            wasQuoted = false;
        };
        QChar c;
        // Nothing left to read means there is no further record, not an empty one.
        if (!get(c))
            return false;
        for (;;) {
            if (quoted) {
                // Inside quotes, a doubled quote is one literal quote and the second is consumed.
                // A single quote closes the field.
                if (c == QLatin1Char('"')) {
                    if (peek() == QLatin1Char('"')) {
                        field += c;
                        get(c);
                    } else {
                        quoted = false;
                    }
                } else {
                    // A line break inside quotes stays in the field but still advances the line
                    // count for messages.
                    if (c == QLatin1Char('\n'))
                        ++line_;
                    field += c;
                }
            } else if (c == QLatin1Char('"')) {
                // A quote opens a field only at the field's start. For example, `ab"c` is refused.
                if (!field.isEmpty() || wasQuoted)
                    throw Failure(QStringLiteral("%1:%2: a quote inside an unquoted field")
                                      .arg(where_)
                                      .arg(line_));
                quoted = wasQuoted = true;
            } else if (c == QLatin1Char(',')) {
                endField();
            } else if (c == QLatin1Char('\r') && peek() == QLatin1Char('\n')) {
                // the LF ends the record
            } else if (c == QLatin1Char('\n')) {
                ++line_;
                endField();
                return true;
            } else {
                // Only a comma or a line end may follow a closing quote. For example, `"a"b` is
                // refused.
                if (wasQuoted)
                    throw Failure(
                        QStringLiteral("%1:%2: text after a closing quote").arg(where_).arg(line_));
                // A CR that is not followed by LF also lands here and stays in the field.
                field += c;
            }
            if (!get(c))
                break;
        }
        // An unclosed quote is reported at the line where its record began, since the reader has
        // reached the end of the file by then.
        if (quoted)
            throw Failure(
                QStringLiteral("%1:%2: a quoted field is not closed").arg(where_).arg(startLine));
        // A last record without a final line end is still returned. With a final line end, the
        // next call finds nothing and returns false.
        endField();
        return true;
    }

private:
    bool fill()
    {
        // The loop reads again whenever a chunk yields no characters, so `get` and `peek` always
        // have one at `pos_`.
        while (pos_ >= buffer_.size()) {
            if (file_.atEnd())
                return false;
            const QByteArray bytes = file_.read(1 << 20);
            // An empty read before atEnd means the device failed.
            if (bytes.isEmpty())
                throw Failure(
                    QStringLiteral("%1: cannot read: %2").arg(where_, file_.errorString()));
            // The decoder keeps its state between calls, so a UTF-8 sequence split across two
            // chunks is still decoded whole.
            buffer_ = decoder_(bytes);
            pos_ = 0;
            if (decoder_.hasError())
                throw Failure(QStringLiteral("%1:%2: not valid UTF-8").arg(where_).arg(line_));
        }
        return true;
    }
    bool get(QChar& c)
    {
        if (!fill())
            return false;
        c = buffer_[pos_++];
        // Control characters mean binary data or a damaged file.
        if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\r') &&
            c != QLatin1Char('\t'))
            throw Failure(QStringLiteral("%1:%2: not text (control character U+%3)")
                              .arg(where_)
                              .arg(line_)
                              .arg(int(c.unicode()), 4, 16, QLatin1Char('0')));
        return true;
    }
    // At the end of the file this gives a null QChar, which matches neither a quote nor LF.
    QChar peek() { return fill() ? buffer_[pos_] : QChar(); }

    QFile file_;
    QString where_;
    QStringDecoder decoder_{QStringDecoder::Utf8};
    QString buffer_;
    qsizetype pos_ = 0;
    int line_ = 1;
};

void readCsv(const QString& where, const std::function<void(const TableRecord&)>& add)
{
    CsvReader reader(where);
    QStringList header, cells;
    int line = 0;
    if (!reader.next(header, line))
        throw Failure(QStringLiteral("%1: empty; a header line is needed").arg(where));
    int column[FieldCount];
    for (int f = 0; f < FieldCount; ++f)
        column[f] = int(header.indexOf(QLatin1String(kExportFields[f])));
    for (int f : {Section, Sub1, Sub2, Text})
        if (column[f] < 0)
            throw Failure(QStringLiteral("%1:1: the header has no column \"%2\"")
                              .arg(where, QLatin1String(kExportFields[f])));
    while (reader.next(cells, line)) {
        // A line with nothing on it, LF or CR LF, parses as one null field.
        if (cells.size() == 1 && cells[0].isNull())
            continue; // an empty line
        // Each row must have as many fields as the header. For example, 6 fields under a 7-column
        // header is a fault at that row's start line.
        if (cells.size() != header.size())
            throw Failure(QStringLiteral("%1:%2: %3 field(s) where the header has %4")
                              .arg(where)
                              .arg(line)
                              .arg(cells.size())
                              .arg(header.size()));
        QString fields[FieldCount];
        for (int f = 0; f < FieldCount; ++f)
            if (column[f] >= 0)
                fields[f] = cells[column[f]];
        add(makeRecord(fields, where, line));
    }
}

// A "\uD800" to "\uDFFF" escape that is not one half of a pair names no
// character, and stored text cannot hold it (it would become "?" without a
// word): such a file is refused, naming the line. `bytes` is valid JSON, so
// every backslash begins an escape inside a string.
void refuseLoneSurrogates(const QByteArray& bytes, const QString& where)
{
    const auto unitAt = [&](qsizetype at) {
        bool ok = false;
        // Non-hex digits give 0, which lies outside the surrogate range, so such text is passed
        // over.
        const uint unit = bytes.mid(at, 4).toUInt(&ok, 16);
        return ok ? unit : 0u;
    };
    int line = 1;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Valid JSON strings cannot hold a raw LF, so this counts the file's own lines.
        if (bytes[i] == '\n')
            ++line;
        if (bytes[i] != '\\' || i + 1 >= bytes.size())
            continue;
        if (bytes[i + 1] != 'u') {
            ++i; // \\, \" and the like
            continue;
        }
        const uint unit = unitAt(i + 2);
        const qsizetype next = i + 6;
        // `i` is left on the last hex digit, and the loop's increment steps past it.
        i = next - 1;
        if (unit < 0xD800 || unit > 0xDFFF)
            continue;
        const bool high = unit < 0xDC00;
        if (high && bytes.mid(next, 2) == "\\u") {
            const uint low = unitAt(next + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i = next + 5;
                continue;
            }
        }
        throw Failure(QStringLiteral("%1:%2: \\u%3 is half of a character (a lone surrogate) "
                                     "and names none")
                          .arg(where)
                          .arg(line)
                          .arg(unit, 4, 16, QLatin1Char('0')));
    }
}

QList<TableRecord> parseJson(const QByteArray& bytes, const QString& where)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw Failure(QStringLiteral("%1: not valid JSON at byte %2: %3")
                          .arg(where)
                          .arg(error.offset)
                          .arg(error.errorString()));
    if (!document.isArray())
        throw Failure(QStringLiteral("%1: an array of aphorisms was expected").arg(where));
    // This runs after the JSON parse succeeds, which the scan relies on because every backslash
    // then begins an escape.
    refuseLoneSurrogates(bytes, where);
    QList<TableRecord> records;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const int number = int(i) + 1;
        if (!array[i].isObject())
            throw Failure(QStringLiteral("%1: item %2 is not an object").arg(where).arg(number));
        const QJsonObject object = array[i].toObject();
        QString fields[FieldCount];
        // Only the members before Key are read, so fields[Key] stays null.
        for (int f = 0; f < Key; ++f) {
            const QJsonValue value = object.value(QLatin1String(kExportFields[f]));
            if (!value.isString() && !value.isNull() && !value.isUndefined())
                throw Failure(QStringLiteral("%1: item %2: \"%3\" is neither text nor null")
                                  .arg(where)
                                  .arg(number)
                                  .arg(QLatin1String(kExportFields[f])));
            // A missing or null member gives a null QString. An empty string is forced to a
            // non-null "" so that it stays distinct from null.
            fields[f] = value.isString() && value.toString().isEmpty() ? QStringLiteral("")
                                                                       : value.toString();
            if (fields[f].contains(QChar(0)))
                throw Failure(
                    QStringLiteral("%1: item %2: a NUL character").arg(where).arg(number));
        }
        // Messages then read like "file: item:3: no usable section name".
        records.append(makeRecord(fields, where + QStringLiteral(": item"), number));
    }
    return records;
}

} // namespace

void readTableFile(const QString& path, TableFormat format,
                   const std::function<void(const TableRecord&)>& add)
{
    // csv records reach `add` as they are read, so a fault can come after some were added. A json
    // file is fully parsed and checked before the first `add`.
    if (format == TableFormat::Csv) {
        readCsv(path, add);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("%1: cannot read: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll gives no error of its own, so the device's error state is checked.
    if (file.error() != QFileDevice::NoError)
        throw Failure(QStringLiteral("%1: cannot read: %2").arg(path, file.errorString()));
    for (const TableRecord& record : parseJson(bytes, path))
        add(record);
}

} // namespace dbtool
