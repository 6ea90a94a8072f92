// Keeps a dataset's rows sorted by columns on the client: the user's locale
// collation (Russian where none is set), letter case significant, stable.
#pragma once

#include "data/dataset/RowBuffer.h"

#include <vector>

namespace data::detail {

class ClientOrder
{
public:
    // The column indexes to sort by; empty: keep the statement's order.
    void setColumns(std::vector<int> columns) { columns_ = std::move(columns); }
    bool active() const { return !columns_.empty(); }

    void sort(std::vector<RowBuffer>& rows) const;
    // Where `row` belongs: its own index when it already stands between its
    // neighbours, else the index after every other row that sorts before it
    // or equal to it (counted without the row itself).
    int placeOf(const std::vector<RowBuffer>& rows, int row) const;

private:
    std::vector<int> columns_;
};

} // namespace data::detail
