// The nodes a command works on: the level-3 nodes that the catalogue reaches
// (their subsection 1 and section exist), narrowed by names given on the
// command line.
#pragma once

#include "tools/aforizm-db/Sqlite.h"

#include <QList>
#include <QString>

namespace dbtool {

// A null name matches any node; a given name matches exactly.
struct NodeFilter
{
    QString section, sub1, sub2;
};

struct Node
{
    qint64 nmb3 = 0;
    QString section, sub1, sub2;
};

// The matching nodes in key order.
QList<Node> reachableNodes(Database& db, const NodeFilter& filter);

} // namespace dbtool
