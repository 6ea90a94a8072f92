#include "tools/aforizm-db/TableImport.h"

#include "tools/aforizm-db/Export.h"
#include "tools/aforizm-db/TextImport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace dbtool {
namespace {

enum Field { Section, Sub1, Sub2, Author, Text, Source, Key, FieldCount };

TableRecord makeRecord(const QString fields[FieldCount], const QString& where, int line)
{
    TableRecord record;
    record.line = line;
    record.node = {fields[Section], fields[Sub1], fields[Sub2]};
    const char* levels[] = {"section", "sub1", "sub2"};
    for (int level = 0; level < 3; ++level)
        if (fields[level].trimmed().isEmpty() || fields[level].contains(QLatin1Char('\n')) ||
            fields[level].contains(QLatin1Char('\r')))
            throw Failure(QStringLiteral("%1:%2: no usable %3 name (\"%4\")")
                              .arg(where)
                              .arg(line)
                              .arg(QLatin1String(levels[level]), fields[level]));
    record.author = fields[Author];
    record.text = fields[Text];
    record.source = fields[Source];
    return record;
}

QList<TableRecord> parseCsv(const QString& text, const QString& where)
{
    // Split into records of fields, remembering the line each record starts on.
    QList<QStringList> rows;
    QList<int> rowLines;
    QStringList row;
    QString field;
    bool quoted = false, wasQuoted = false;
    int line = 1, rowLine = 1;
    const qsizetype n = text.size();
    auto endField = [&] {
        // Empty and unquoted is NULL; "" is the empty text.
        row.append(field.isEmpty() && wasQuoted ? QStringLiteral("") : field);
        field.clear();
        wasQuoted = false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            if (!field.isEmpty() || wasQuoted)
                throw Failure(
                    QStringLiteral("%1:%2: a quote inside an unquoted field").arg(where).arg(line));
            quoted = wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            endField();
        } else if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) {
            continue; // the LF ends the record
        } else if (c == QLatin1Char('\n')) {
            endField();
            rows.append(row);
            rowLines.append(rowLine);
            row.clear();
            rowLine = ++line;
        } else {
            if (wasQuoted)
                throw Failure(
                    QStringLiteral("%1:%2: text after a closing quote").arg(where).arg(line));
            field += c;
        }
    }
    if (quoted)
        throw Failure(
            QStringLiteral("%1:%2: a quoted field is not closed").arg(where).arg(rowLine));
    if (!field.isEmpty() || wasQuoted || !row.isEmpty()) {
        endField();
        rows.append(row);
        rowLines.append(rowLine);
    }

    if (rows.isEmpty())
        throw Failure(QStringLiteral("%1: empty; a header line is needed").arg(where));
    int column[FieldCount];
    for (int f = 0; f < FieldCount; ++f)
        column[f] = int(rows[0].indexOf(QLatin1String(kExportFields[f])));
    for (int f : {Section, Sub1, Sub2, Text})
        if (column[f] < 0)
            throw Failure(QStringLiteral("%1:1: the header has no column \"%2\"")
                              .arg(where, QLatin1String(kExportFields[f])));

    QList<TableRecord> records;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList& cells = rows[r];
        if (cells.size() == 1 && cells[0].isNull())
            continue; // an empty line
        if (cells.size() != rows[0].size())
            throw Failure(QStringLiteral("%1:%2: %3 field(s) where the header has %4")
                              .arg(where)
                              .arg(rowLines[r])
                              .arg(cells.size())
                              .arg(rows[0].size()));
        QString fields[FieldCount];
        for (int f = 0; f < FieldCount; ++f)
            if (column[f] >= 0)
                fields[f] = cells[column[f]];
        records.append(makeRecord(fields, where, rowLines[r]));
    }
    return records;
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
    QList<TableRecord> records;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const int number = int(i) + 1;
        if (!array[i].isObject())
            throw Failure(QStringLiteral("%1: item %2 is not an object").arg(where).arg(number));
        const QJsonObject object = array[i].toObject();
        QString fields[FieldCount];
        for (int f = 0; f < Key; ++f) {
            const QJsonValue value = object.value(QLatin1String(kExportFields[f]));
            if (!value.isString() && !value.isNull() && !value.isUndefined())
                throw Failure(QStringLiteral("%1: item %2: \"%3\" is neither text nor null")
                                  .arg(where)
                                  .arg(number)
                                  .arg(QLatin1String(kExportFields[f])));
            fields[f] = value.isString() && value.toString().isEmpty() ? QStringLiteral("")
                                                                       : value.toString();
            if (fields[f].contains(QChar(0)))
                throw Failure(
                    QStringLiteral("%1: item %2: a NUL character").arg(where).arg(number));
        }
        records.append(makeRecord(fields, where + QStringLiteral(": item"), number));
    }
    return records;
}

} // namespace

QList<TableRecord> readTableFile(const QString& path, TableFormat format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("%1: cannot read: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failure(QStringLiteral("%1: cannot read: %2").arg(path, file.errorString()));
    if (format == TableFormat::Json)
        return parseJson(bytes, path);
    return parseCsv(decodeText(bytes, QStringLiteral("UTF-8"), path), path);
}

} // namespace dbtool
