// Writing a collection out in open formats, UTF-8, row by row: memory stays
// flat however many aphorisms there are.
//
//   fortune  what strfile reads: the text, the author on a last line
//            "  -- author", each record followed by a line holding "%";
//   csv      RFC 4180 with a header line; fields are quoted when they hold
//            anything but plain ASCII letters, digits and punctuation;
//   json     an array with one object per aphorism, one a line;
//   text     the author line, the text, an empty line (the program's export,
//            in UTF-8 with LF line ends).
//
// csv and json carry the fields section, sub1, sub2, author, text, source and
// key (NMB4). NULL is an empty unquoted csv field and json's null; the empty
// text is "" in both.
#pragma once

#include "tools/aforizm-db/Selection.h"

#include <QString>

#include <functional>

namespace dbtool {

enum class ExportFormat { Fortune, Csv, Json, Text };

// The column names of csv and the member names of json, in csv order.
extern const char* const kExportFields[7];

struct ExportResult
{
    qint64 written = 0;
    qint64 unreachable = 0; // aphorisms of nodes the catalogue does not reach (unfiltered export)
    qint64 inexact = 0;     // records the format cannot give back exactly (fortune, text)
};

// Writes the aphorisms of the chosen nodes in entry order (NMB4) through
// `write`, which receives chunks of bytes and throws on failure.
ExportResult exportAphorisms(Database& db, const NodeFilter& filter, ExportFormat format,
                             const std::function<void(const char*, qsizetype)>& write);

} // namespace dbtool
