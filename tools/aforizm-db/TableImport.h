// Reading the files that `export --format csv|json` writes (and spreadsheets
// save): one record per aphorism that names its own node.
#pragma once

#include "tools/aforizm-db/Catalogue.h"

#include <QList>
#include <QString>

#include <functional>

namespace dbtool {

struct TableRecord
{
    NodePath node;
    QString author, text, source; // null for NULL
    int line = 0;                 // where the record starts in its file (csv), or its index (json)
};

enum class TableFormat { Csv, Json };

// Reads a file and calls `add` for each record in order; throws Failure
// naming the file and line at the first fault, possibly after some records
// were added (the caller's transaction undoes them).
// csv: RFC 4180 (quoted fields may hold commas, quotes doubled, line
// breaks), a header line naming the columns in any order: section, sub1,
// sub2 and text are needed, author, source and key are optional, others are
// ignored. An empty unquoted field is NULL, "" the empty text. UTF-8 with or
// without a byte-order mark. Read in chunks: memory stays flat.
// json: an array of objects with the same members, strings or null; read
// whole.
void readTableFile(const QString& path, TableFormat format,
                   const std::function<void(const TableRecord&)>& add);

} // namespace dbtool
