#include "tools/aforizm-db/TextImport.h"

#include "tools/aforizm-db/Sqlite.h"

#include <QFile>
#include <QStringDecoder>

namespace dbtool {
namespace {

// Splits on LF; a CR right before LF (or at the very end) belongs to the line end.
QStringList splitLines(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    // A final line end does not start another (empty) line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool isBlank(const QString& line)
{
    return line.trimmed().isEmpty();
}

// Drops blank lines at both ends and joins the rest; null when nothing is left.
QString joinText(QStringList lines)
{
    while (!lines.isEmpty() && isBlank(lines.last()))
        lines.removeLast();
    while (!lines.isEmpty() && isBlank(lines.first()))
        lines.removeFirst();
    if (lines.isEmpty())
        return {};
    return lines.join(QLatin1Char('\n'));
}

QString nullIfEmpty(const QString& text)
{
    return text.isEmpty() ? QString() : text;
}

void addRecord(QList<Record>& records, int* emptyRecords, Record record)
{
    if (record.author.isNull() && record.text.isNull()) {
        if (emptyRecords)
            ++*emptyRecords;
        return;
    }
    records.append(std::move(record));
}

} // namespace

QString decodeText(const QByteArray& input, const QString& encoding, const QString& where,
                   QString* encodingUsed, bool exportText)
{
    QByteArray bytes = input;
    while (bytes.endsWith('\x1a'))
        bytes.chop(1);

    qsizetype nul = exportText ? -1 : bytes.indexOf('\0');
    if (nul >= 0)
        throw Failure(QStringLiteral("%1: binary data (a NUL byte at offset %2), not a text file")
                          .arg(where)
                          .arg(nul));

    QString text;
    QString used;
    if (encoding.isEmpty()) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        text = utf8(bytes);
        used = QStringLiteral("UTF-8");
        if (utf8.hasError()) {
            QStringDecoder cp1251("windows-1251");
            if (!cp1251.isValid())
                throw Failure(
                    QStringLiteral("%1: the windows-1251 decoder is not available").arg(where));
            text = cp1251(bytes);
            used = QStringLiteral("windows-1251");
            if (cp1251.hasError() || text.contains(QChar::ReplacementCharacter))
                throw Failure(QStringLiteral("%1: not text: neither valid UTF-8 nor windows-1251")
                                  .arg(where));
        }
    } else {
        QStringDecoder decoder(encoding.toUtf8().constData());
        if (!decoder.isValid())
            throw Failure(QStringLiteral("unknown encoding \"%1\"").arg(encoding));
        text = decoder(bytes);
        used = encoding;
        if (decoder.hasError())
            throw Failure(QStringLiteral("%1: not valid %2 text").arg(where, encoding));
    }

    // Control characters mean binary data or a damaged file; point at the line.
    int line = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c == u'\n') {
            ++line;
            continue;
        }
        bool lineEnd = c == u'\r' && (i + 1 == text.size() || text[i + 1] == u'\n');
        if (lineEnd || c == u'\t' || (exportText && (c == u'\r' || c == 0)))
            continue;
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
            throw Failure(QStringLiteral("%1:%2: not text (control character U+%3)")
                              .arg(where)
                              .arg(line)
                              .arg(int(c), 4, 16, QLatin1Char('0')));
    }
    if (encodingUsed)
        *encodingUsed = used;
    return text;
}

Format detectFormat(const QString& text)
{
    for (const QString& line : splitLines(text))
        if (line == QLatin1String("%"))
            return Format::Fortune;
    return Format::Export;
}

QList<Record> parseFortune(const QString& text)
{
    QList<Record> records;
    QStringList lines = splitLines(text);
    QStringList current;
    int start = 1;

    auto finish = [&](int nextStart) {
        while (!current.isEmpty() && isBlank(current.last()))
            current.removeLast();
        Record record;
        record.line = start;
        if (!current.isEmpty()) {
            QString last = current.last().trimmed();
            if (last.startsWith(QLatin1String("--"))) {
                record.author = nullIfEmpty(last.mid(2).trimmed());
                current.removeLast();
            }
        }
        record.text = joinText(current);
        // An author line cut off from its text by a stray "%" belongs to
        // the record before it, if that one has no author of its own.
        if (record.text.isNull() && !record.author.isNull() && !records.isEmpty() &&
            records.last().author.isNull() && !records.last().text.isNull())
            records.last().author = record.author;
        else
            addRecord(records, nullptr, std::move(record));
        current.clear();
        start = nextStart;
    };

    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i] == QLatin1String("%"))
            finish(i + 2);
        else
            current.append(lines[i]);
    }
    finish(int(lines.size()) + 1);
    return records;
}

QList<Record> parseExport(const QString& text, int* emptyRecords, QList<int>* doubtfulLines)
{
    QList<Record> records;
    QStringList lines = splitLines(text);
    const int n = int(lines.size());
    int i = 0;
    while (i < n) {
        // One line and then a single empty line (or the end) is no record
        // the export writes: a record has at least a text line after its
        // author, and an empty text makes two empty lines. It is a further
        // paragraph of the text before, or that text's record followed by
        // one whose text begins with a line break; the first is taken.
        const bool oneLine =
            !lines[i].isEmpty() && !records.isEmpty() &&
            (i + 1 == n || (lines[i + 1].isEmpty() && (i + 2 == n || !lines[i + 2].isEmpty())));
        if (oneLine) {
            Record& before = records.last();
            before.text =
                before.text.isNull() ? lines[i] : before.text + QStringLiteral("\n\n") + lines[i];
            if (doubtfulLines)
                doubtfulLines->append(i + 1);
            i += 2;
            continue;
        }
        Record record;
        record.line = i + 1;
        record.author = isBlank(lines[i]) ? QString() : lines[i];
        ++i;
        QStringList body;
        if (i < n)
            body.append(lines[i++]); // the first text line, empty for an empty text
        while (i < n && !lines[i].isEmpty())
            body.append(lines[i++]);
        if (i < n)
            ++i; // the empty line closing the record
        record.text = body.join(QLatin1Char('\n'));
        if (isBlank(record.text))
            record.text = QString();
        addRecord(records, emptyRecords, std::move(record));
    }
    return records;
}

ParsedFile readAphorismFile(const QString& path, Format format, const QString& encoding)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("%1: cannot read: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failure(QStringLiteral("%1: cannot read: %2").arg(path, file.errorString()));

    ParsedFile parsed;
    QString text = decodeText(bytes, encoding, path, &parsed.encoding, format == Format::Export);
    parsed.format = format == Format::Auto ? detectFormat(text) : format;
    parsed.records = parsed.format == Format::Fortune
                         ? parseFortune(text)
                         : parseExport(text, &parsed.emptyRecords, &parsed.doubtfulLines);
    return parsed;
}

} // namespace dbtool
