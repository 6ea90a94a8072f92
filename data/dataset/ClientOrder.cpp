/*
 * Sorts rows on the client by a list of column indexes, and finds where one row belongs among rows
 * that are otherwise in order. Cells compare the way SQLite ranks storage classes: NULL before
 * numbers, numbers before text, text before blobs. Text compares through a QCollator of the user's
 * locale, and blobs compare byte by byte. Both sort and placeOf build a fresh collator for each
 * call and share compareRows, which returns the result of the first column whose cells differ.
 */
#include "data/dataset/ClientOrder.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace data::detail {

namespace {

QCollator makeCollator()
{
    // The collection is Russian: a machine without a configured locale still
    // sorts names in Russian alphabetical order (Ё beside Е, not after Я).
    QLocale locale;
    // A C or unspecified locale falls back to Russian as spoken in Russia; any other configured
    // language is used as it is.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        locale = QLocale(QLocale::Russian, QLocale::Russia);
    QCollator collator(locale);
    // Case is significant, so names that differ only in case never compare equal and never depend
    // on the stable sort for their order.
    collator.setCaseSensitivity(Qt::CaseSensitive);
    collator.setNumericMode(false);
    return collator;
}

// NULL first, then numbers, then text, then blobs, as SQLite orders them.
int rank(CellTag t)
{
    switch (t) {
    case CellTag::Null:
        return 0;
    case CellTag::Integer:
    case CellTag::Real:
        return 1;
    case CellTag::Text:
        return 2;
    case CellTag::Blob:
        return 3;
    }
    // No listed tag reaches this return; any other value ranks after blobs.
    return 4;
}

int compareCells(const Cell& x, const Cell& y, const QCollator& coll)
{
    if (rank(x.tag) != rank(y.tag))
        return rank(x.tag) < rank(y.tag) ? -1 : 1;
    switch (rank(x.tag)) {
    case 1: {
        if (x.tag == CellTag::Integer && y.tag == CellTag::Integer)
            return x.integer < y.integer ? -1 : (x.integer > y.integer ? 1 : 0);
        // Integers and reals compare as doubles, so Integer 2 against Real 2.5 compares 2.0 with
        // 2.5 and gives -1.
        const double dx = x.tag == CellTag::Integer ? double(x.integer) : x.real;
        const double dy = y.tag == CellTag::Integer ? double(y.integer) : y.real;
        return dx < dy ? -1 : (dx > dy ? 1 : 0);
    }
    case 2:
        return coll.compare(QString::fromUtf8(x.bytes, qsizetype(x.size)),
                            QString::fromUtf8(y.bytes, qsizetype(y.size)));
    case 3: {
        // The common prefix decides first; a blob that is a prefix of the other sorts first, so
        // "ab" comes before "abc".
        const int r = std::memcmp(x.bytes, y.bytes, std::min(x.size, y.size));
        if (r != 0)
            return r;
        return x.size < y.size ? -1 : (x.size > y.size ? 1 : 0);
    }
    default:
        return 0;
    }
}

int compareRows(const std::vector<int>& cols, const QCollator& coll, RowBuffer a, RowBuffer b)
{
    for (int c : cols) {
        const int r = compareCells(cellAt(a, c), cellAt(b, c), coll);
        if (r != 0)
            return r;
    }
    return 0;
}

} // namespace

void ClientOrder::sort(std::vector<RowBuffer>& rows) const
{
    if (columns_.empty() || rows.size() < 2)
        return;
    const QCollator coll = makeCollator();
    // The sort is stable, so rows whose sort columns are all equal keep the order the statement
    // returned them in.
    std::stable_sort(rows.begin(), rows.end(), [&](RowBuffer a, RowBuffer b) {
        return compareRows(columns_, coll, a, b) < 0;
    });
}

int ClientOrder::placeOf(const std::vector<RowBuffer>& rows, int row) const
{
    const int n = int(rows.size());
    if (columns_.empty() || n < 2)
        return row;
    const QCollator coll = makeCollator();
    const auto at = [&](int i) { return rows[size_t(i)]; };
    // If the row is not above its predecessor and not above its successor, it stays where it is
    // and the scan below is skipped.
    if ((row == 0 || compareRows(columns_, coll, at(row - 1), at(row)) <= 0) &&
        (row == n - 1 || compareRows(columns_, coll, at(row), at(row + 1)) <= 0))
        return row;
    // The count of other rows that sort at or before the row, stopping at the first that sorts
    // after it. This relies on the other rows being sorted. For example, with keys [1,3,5,2] and
    // row 3: key 1 counts, key 3 stops the scan, and the result is 1.
    int target = 0;
    for (int i = 0; i < n; ++i) {
        if (i == row)
            continue;
        if (compareRows(columns_, coll, at(i), at(row)) > 0)
            break;
        ++target;
    }
    return target;
}

} // namespace data::detail
