// The database tool's reading of aphorism files: telling text from binary,
// picking the encoding and splitting records in either format. Any bytes
// give records or a Failure, never a crash or a sanitizer report.
//
// Input: one byte choosing the encoding (its low two bits: detected, UTF-8,
// windows-1251, an unknown name) and the format (next two bits: detected,
// fortune, export), then the file's bytes.
#include "tools/aforizm-db/Sqlite.h"
#include "tools/aforizm-db/TextImport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size == 0)
        return 0;
    static const QString encodings[] = {QString(), QStringLiteral("UTF-8"),
                                        QStringLiteral("windows-1251"), QStringLiteral("koi9")};
    const QString& encoding = encodings[bytes[0] & 3];
    const int formatPick = (bytes[0] >> 2) & 3;
    const QByteArray file(reinterpret_cast<const char*>(bytes + 1), qsizetype(size - 1));
    try {
        const QString text = dbtool::decodeText(file, encoding, QStringLiteral("input"));
        dbtool::Format format = formatPick == 1   ? dbtool::Format::Fortune
                                : formatPick == 2 ? dbtool::Format::Export
                                                  : dbtool::detectFormat(text);
        int empty = 0;
        const QList<dbtool::Record> records = format == dbtool::Format::Fortune
                                                  ? dbtool::parseFortune(text)
                                                  : dbtool::parseExport(text, &empty);
        // Records come in the order of their lines, each from a real line.
        int last = 0;
        for (const dbtool::Record& r : records) {
            if (r.line < 1 || r.line < last)
                std::abort();
            last = r.line;
        }
    } catch (const dbtool::Failure&) {
        // Not text, or not in the chosen encoding: refused with a message.
    }
    return 0;
}
