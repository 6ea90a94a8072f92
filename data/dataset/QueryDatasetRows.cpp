// QueryDataset: the statement's run and the rows it holds: running and
// abandoning the query, fetching, and changing single rows with the signals
// that tell views about it.
#include "data/dataset/QueryDatasetImpl.h"

#include <algorithm>
#include <exception>

namespace data {

using detail::Cell;
using detail::CellTag;
using detail::RowBuffer;

// --- statement and rows -----------------------------------------------------

detail::ParamLookup QueryDataset::Impl::paramLookup() const
{
    return [this](const QString& pname) -> QVariant {
        if (master && pname == paramName.toLower())
            return master->d->currentKeyOf(masterKeyField);
        return params.value(pname);
    };
}

void QueryDataset::Impl::dropRows()
{
    rows.clear();
}

namespace {
int& defaultWindowRows()
{
    static int rows = detail::kDefaultWindowRows;
    return rows;
}
} // namespace

void SetDefaultRowWindow(int rows)
{
    defaultWindowRows() = std::max(rows, 0);
}

int DefaultRowWindow()
{
    return defaultWindowRows();
}

void QueryDataset::Impl::setUpRows()
{
    const int window = windowRows >= 0 ? windowRows : defaultWindowRows();
    rows.reset(int(cursor.columns().size()), cursor.keyColumn(), !order.active(), window);
    rows.setPinnedRow([this] { return cur; });
    rows.setLoader([this](const std::vector<qint64>& keys, detail::RowArena& into,
                          std::vector<RowBuffer>& out) {
        Connection::Operation operation(conn);
        sqlWriter().rereadAll(keys, loadWriter, into, out);
    });
    rows.setPlaceLoader(
        [this](int from, int count, detail::RowArena& into, std::vector<RowBuffer>& out) {
            Working working(conn);
            cursor.readAt(from, count, into, out);
            // The second run waits where it stopped for the next rows; the
            // idle release lets it go.
            if (conn && cursor.rereadOpen())
                conn->cursorLeftOpen();
        });
}

RowBuffer QueryDataset::Impl::nullRow()
{
    writer.clear();
    for (size_t i = 0; i < cursor.columns().size(); ++i)
        writer.addNull();
    return writer.take(arena());
}

// The columns the rows are kept sorted by. A detail's link column is the same
// in all its rows and orders nothing: a detail ordered by it alone keeps the
// statement's order and can fetch its rows on demand.
void QueryDataset::Impl::applyClientOrder()
{
    std::vector<int> cols;
    for (const QString& c : clientOrderNames) {
        if (master && c.compare(linkColumn, Qt::CaseInsensitive) == 0)
            continue;
        const int i = q->FieldIndex(c);
        if (i >= 0)
            cols.push_back(i);
    }
    order.setColumns(std::move(cols));
}

// Runs the statement from the start and fetches the first rows (all of them
// when a client order needs them). Callers emit the reset pair around it.
void QueryDataset::Impl::runQuery(int atLeast)
{
    cursor.close();
    dropRows();
    cur = -1;
    edit.clear();
    if (!conn)
        fail(QStringLiteral("The dataset has no connection"));
    Working working(conn);
    if (!conn->Connected())
        conn->Open();
    cursor.open(db(), sql, paramLookup(), name);
    applyClientOrder();
    setUpRows();
    if (order.active()) {
        fetchAll(false);
        order.sort(rows.all());
        rows.keysChanged();
    } else {
        // Refresh asks for as many rows as the list held, to find its row
        // again; opening needs only a first one.
        fetch(std::max(kFetchBatch, atLeast), false, std::max(atLeast, 1));
    }
    cur = rows.empty() ? -1 : 0;
    eof = rows.empty();
    bof = true;
}

void QueryDataset::Impl::abandonQuery()
{
    cursor.close();
    dropRows();
    cur = -1;
    eof = bof = true;
    edit.clear();
    Q_EMIT q->reset();
}

int QueryDataset::Impl::fetch(int count, bool announce, int needed)
{
    if (!cursor.canFetchMore() || count == 0)
        return 0;
    Working working(conn);
    // Rows read before a failure that ends the rows (the user stopped a
    // walk to the end, say) are kept, then the failure is reported.
    std::exception_ptr failure;
    try {
        cursor.fetch(count, needed, rows);
    } catch (...) {
        failure = std::current_exception();
    }
    afterFetch();
    const int added = rows.staged();
    if (added == 0) {
        if (failure)
            std::rethrow_exception(failure);
        return 0;
    }
    const int first = rows.size();
    const int last = first + added - 1;
    if (announce)
        Q_EMIT q->rowsAboutToBeFetched(first, last);
    rows.commit();
    if (announce)
        Q_EMIT q->rowsFetched(first, last);
    if (failure)
        std::rethrow_exception(failure);
    return added;
}

void QueryDataset::Impl::afterFetch()
{
    if (conn && cursor.holdsLock() && cursor.resumable())
        conn->cursorLeftOpen();
}

void QueryDataset::Impl::replaceRow(int row, RowBuffer fresh)
{
    rows.replace(row, fresh);
}

void QueryDataset::Impl::removeRow(int row)
{
    Q_EMIT q->rowAboutToBeRemoved(row);
    rows.erase(row);
    Q_EMIT q->rowRemoved(row);
    if (row < cur) {
        --cur; // the same row, one place up
        emitCurrent();
        return;
    }
    if (row > cur)
        return;
    if (row >= rows.size())
        fetch(kFetchBatch, true);
    const int next = row < rows.size() ? row : rows.size() - 1;
    eof = rows.empty();
    bof = next <= 0;
    setCurrent(next, true);
}

void QueryDataset::Impl::appendRow(RowBuffer fresh)
{
    const int row = rows.size();
    Q_EMIT q->rowAboutToBeInserted(row);
    rows.insert(row, fresh);
    Q_EMIT q->rowInserted(row);
    placeRow(row);
    if (cur < 0) {
        eof = false;
        bof = true;
        setCurrent(0, true);
    }
}

// Moves a stored row to its place in the client order; the current row
// follows it.
void QueryDataset::Impl::placeRow(int row)
{
    if (!order.active())
        return;
    const int target = order.placeOf(rows.all(), row);
    if (target == row)
        return;
    Q_EMIT q->rowAboutToBeMoved(row, target);
    rows.move(row, target);
    if (cur == row)
        cur = target;
    else if (row < cur && target >= cur)
        --cur;
    else if (row > cur && target <= cur)
        ++cur;
    Q_EMIT q->rowMoved(row, target);
    emitCurrent();
}

int QueryDataset::Impl::findKey(qint64 key) const
{
    const int row = rows.findKey(key);
    // A new row not yet stored has no key yet.
    if (row == cur && edit.kind() == Pending::Insert)
        return -1;
    return row;
}

} // namespace data
