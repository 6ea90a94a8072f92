/*
 * Runs one joined query that walks each TB2 row up through TB1 to TB0, so a level-3 row whose
 * parent rows are missing is left out, and returns each row with its three names.
 */
#include "tools/aforizm-db/Selection.h"

namespace dbtool {

QList<Node> reachableNodes(Database& db, const NodeFilter& filter)
{
    Statement select = db.prepare(
        QStringLiteral("SELECT TB2.NMB3, TB0.GROUP1, TB1.GROUP2, TB2.GROUP3 FROM TB2 "
                       "JOIN TB1 ON TB1.NMB2 = TB2.NMB2 JOIN TB0 ON TB0.NMB1 = TB1.NMB1 "
                       "WHERE (?1 IS NULL OR TB0.GROUP1 = ?1) AND (?2 IS NULL OR TB1.GROUP2 = ?2) "
                       "AND (?3 IS NULL OR TB2.GROUP3 = ?3) ORDER BY TB2.NMB3"));
    // A null QString binds NULL, which makes `?n IS NULL` true so that level is not narrowed; an
    // empty but non-null name binds '' and matches only an empty name.
    select.bind(1, filter.section).bind(2, filter.sub1).bind(3, filter.sub2);
    QList<Node> nodes;
    while (select.step())
        nodes.append({select.int64(0), select.text(1), select.text(2), select.text(3)});
    return nodes;
}

} // namespace dbtool
