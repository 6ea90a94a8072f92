#include "data/dataset/RowWindow.h"

#include <algorithm>

namespace data::detail {

namespace {
// The generation being filled and four full ones: a bounded list holds
// between four and five quarters of its window.
constexpr size_t kGenerationsKept = 5;
// Rows read again at once around one asked for.
constexpr int kLoadChunk = 64;
} // namespace

RowWindow::RowWindow()
{
    gens_.emplace_back();
}

void RowWindow::reset(int columns, int keyColumn, bool bounded, int windowRows)
{
    columns_ = columns;
    keyColumn_ = keyColumn;
    windowRows_ = windowRows;
    bounded_ = bounded && windowRows > 0;
    generationRows_ = bounded_ ? std::max(1, windowRows / 4) : 0;
    committed_ = 0;
    keys_.clear();
    keys_.shrink_to_fit();
    ptrs_.clear();
    ptrs_.shrink_to_fit();
    gens_.clear();
    gens_.emplace_back();
    looseBytes_.clear();
    looseBytes_.shrink_to_fit();
    loose_ = -1;
}

qint64 RowWindow::keyOf(RowBuffer row) const
{
    const Cell cell = cellAt(row, keyColumn_);
    return cell.tag == CellTag::Integer ? cell.integer : 0;
}

bool RowWindow::hasKey(int i) const
{
    return keyColumn_ >= 0 && i != loose_ && i >= 0 && i < int(keys_.size());
}

int RowWindow::findKey(qint64 key) const
{
    if (keyColumn_ < 0)
        return -1;
    for (int i = 0; i < committed_; ++i) {
        if (keys_[size_t(i)] == key && i != loose_)
            return i;
    }
    return -1;
}

std::vector<qint64> RowWindow::sortedKeys() const
{
    std::vector<qint64> out;
    if (keyColumn_ < 0)
        return out;
    out.reserve(size_t(committed_));
    for (int i = 0; i < committed_; ++i) {
        if (i != loose_)
            out.push_back(keys_[size_t(i)]);
    }
    std::sort(out.begin(), out.end());
    return out;
}

int RowWindow::rowsInMemory() const
{
    return int(std::count_if(ptrs_.begin(), ptrs_.end(), [](RowBuffer r) { return r != nullptr; }));
}

// A new generation; the oldest beyond those kept goes, and its rows with it,
// except the pinned one, which moves to the new generation.
void RowWindow::newGeneration() const
{
    gens_.emplace_back();
    while (gens_.size() > kGenerationsKept) {
        Generation& old = gens_.front();
        const int pinned = pinned_ ? pinned_() : -1;
        for (int pos : old.rows) {
            if (pos < 0 || pos >= int(ptrs_.size()))
                continue;
            RowBuffer row = ptrs_[size_t(pos)];
            if (!row || !old.arena->owns(row))
                continue; // stored again since, or a new row kept apart
            if (pos == pinned) {
                const size_t n = rowSize(row, columns_);
                ptrs_[size_t(pos)] = gens_.back().arena->store(std::string(row, n));
                gens_.back().rows.push_back(pos);
            } else {
                ptrs_[size_t(pos)] = nullptr;
            }
        }
        gens_.pop_front();
    }
}

void RowWindow::keep(int pos, RowBuffer row) const
{
    ptrs_[size_t(pos)] = row;
    if (!bounded_)
        return;
    // The generation whose arena holds the row answers for it.
    for (auto it = gens_.rbegin(); it != gens_.rend(); ++it) {
        if (it->arena->owns(row)) {
            it->rows.push_back(pos);
            break;
        }
    }
    if (int(gens_.back().rows.size()) >= generationRows_)
        newGeneration();
}

void RowWindow::stage(RowBuffer row, qint64 key)
{
    ptrs_.push_back(nullptr);
    if (keyColumn_ >= 0)
        keys_.push_back(key);
    keep(int(ptrs_.size()) - 1, row);
}

void RowWindow::dropStaged()
{
    ptrs_.resize(size_t(committed_));
    if (keyColumn_ >= 0)
        keys_.resize(size_t(committed_));
}

RowBuffer RowWindow::storeLoose(RowBuffer row)
{
    looseBytes_.assign(row, rowSize(row, columns_));
    return looseBytes_.data();
}

void RowWindow::shiftPlaces(const std::function<int(int)>& to) const
{
    for (Generation& g : gens_) {
        for (int& pos : g.rows) {
            if (pos >= 0)
                pos = to(pos);
        }
    }
}

void RowWindow::insert(int pos, RowBuffer row)
{
    shiftPlaces([pos](int p) { return p >= pos ? p + 1 : p; });
    if (loose_ >= pos)
        ++loose_;
    const bool keyed = keyColumn_ >= 0 && cellAt(row, keyColumn_).tag == CellTag::Integer;
    if (keyColumn_ >= 0)
        keys_.insert(keys_.begin() + pos, keyed ? keyOf(row) : 0);
    ptrs_.insert(ptrs_.begin() + pos, nullptr);
    ++committed_;
    if (keyColumn_ >= 0 && !keyed) {
        // A new row: nothing to read it again by, so it is kept apart.
        ptrs_[size_t(pos)] = storeLoose(row);
        loose_ = pos;
        return;
    }
    keep(pos, row);
}

void RowWindow::erase(int pos)
{
    const RowBuffer old = ptrs_[size_t(pos)];
    if (pos == loose_) {
        loose_ = -1;
        looseBytes_.clear();
    } else if (old) {
        for (Generation& g : gens_)
            g.arena->release(old);
    }
    if (loose_ > pos)
        --loose_;
    shiftPlaces([pos](int p) { return p == pos ? -1 : (p > pos ? p - 1 : p); });
    ptrs_.erase(ptrs_.begin() + pos);
    if (keyColumn_ >= 0)
        keys_.erase(keys_.begin() + pos);
    --committed_;
}

void RowWindow::replace(int pos, RowBuffer row)
{
    const RowBuffer old = ptrs_[size_t(pos)];
    if (old && pos != loose_) {
        for (Generation& g : gens_)
            g.arena->release(old);
    }
    if (keyColumn_ >= 0 && cellAt(row, keyColumn_).tag != CellTag::Integer) {
        ptrs_[size_t(pos)] = storeLoose(row);
        loose_ = pos;
        return;
    }
    if (pos == loose_) {
        loose_ = -1; // stored now: from here on it is read again by its key
        looseBytes_.clear();
    }
    if (keyColumn_ >= 0)
        keys_[size_t(pos)] = keyOf(row);
    keep(pos, row);
}

void RowWindow::move(int from, int to)
{
    if (from == to)
        return;
    const auto place = [from, to](int p) {
        if (p == from)
            return to;
        if (from < to && p > from && p <= to)
            return p - 1;
        if (from > to && p >= to && p < from)
            return p + 1;
        return p;
    };
    shiftPlaces(place);
    if (loose_ >= 0)
        loose_ = place(loose_);
    const RowBuffer row = ptrs_[size_t(from)];
    ptrs_.erase(ptrs_.begin() + from);
    ptrs_.insert(ptrs_.begin() + to, row);
    if (keyColumn_ >= 0) {
        const qint64 key = keys_[size_t(from)];
        keys_.erase(keys_.begin() + from);
        keys_.insert(keys_.begin() + to, key);
    }
}

void RowWindow::keysChanged()
{
    if (keyColumn_ < 0)
        return;
    for (size_t i = 0; i < ptrs_.size(); ++i) {
        if (int(i) != loose_)
            keys_[i] = keyOf(ptrs_[i]);
    }
}

RowBuffer RowWindow::at(int i) const
{
    RowBuffer row = ptrs_[size_t(i)];
    if (!row) {
        load(i);
        row = ptrs_[size_t(i)];
    }
    return row;
}

// Reads row `i` again with those of its neighbours that are not held, at most
// a chunk that cannot push `i` itself out of the window.
void RowWindow::load(int i) const
{
    if (keyColumn_ < 0) {
        loadByPlace(i);
        return;
    }
    const int total = int(ptrs_.size());
    const int chunk = std::max(1, std::min(kLoadChunk, generationRows_));
    const int lo = std::max(0, std::min(i - chunk / 2, total - chunk));
    const int hi = std::min(total, lo + chunk);
    std::vector<int> places;
    std::vector<qint64> keys;
    for (int p = lo; p < hi; ++p) {
        if (!ptrs_[size_t(p)] && p != loose_) {
            places.push_back(p);
            keys.push_back(keys_[size_t(p)]);
        }
    }
    std::vector<RowBuffer> rows;
    rows.reserve(keys.size());
    RowArena& arena = *gens_.back().arena;
    loader_(keys, arena, rows);
    Generation& gen = gens_.back();
    for (size_t k = 0; k < places.size() && k < rows.size(); ++k) {
        ptrs_[size_t(places[k])] = rows[k];
        gen.rows.push_back(places[k]);
    }
    if (int(gen.rows.size()) >= generationRows_)
        newGeneration();
}

// Reads row `i` again by its place, with the rows not held after it (or,
// walking back, before it), at most a generation's worth, into a generation
// of their own.
void RowWindow::loadByPlace(int i) const
{
    const int total = int(ptrs_.size());
    const int chunk = std::max(1, generationRows_);
    int lo = i;
    int hi = i + 1;
    while (hi < total && hi - lo < chunk && !ptrs_[size_t(hi)])
        ++hi;
    while (lo > 0 && hi - lo < chunk && !ptrs_[size_t(lo - 1)])
        --lo;
    if (!gens_.back().rows.empty() && int(gens_.back().rows.size()) + (hi - lo) > generationRows_)
        newGeneration();
    Generation& gen = gens_.back();
    std::vector<RowBuffer> rows;
    rows.reserve(size_t(hi - lo));
    placeLoader_(lo, hi - lo, *gen.arena, rows);
    for (int p = lo; p < hi; ++p) {
        const size_t k = size_t(p - lo);
        // A statement that returns fewer rows now: blank rows, never rows
        // read past the end of what came back.
        ptrs_[size_t(p)] =
            k < rows.size() ? rows[k]
                            : gen.arena->store(std::string(size_t(columns_), char(CellTag::Null)));
        gen.rows.push_back(p);
    }
    if (int(gen.rows.size()) >= generationRows_)
        newGeneration();
}

} // namespace data::detail
