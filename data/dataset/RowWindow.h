// The rows a dataset holds, by their place in the list.
//
// A list whose statement has a key column and no client order keeps the key
// of every row it has fetched (eight bytes a row) but the contents of a
// bounded window of rows only: those read or looked at last. A row outside
// the window is read again by its key when someone asks for it, a chunk of
// its neighbours with it. So a walk over a million rows, or a move to the
// last one, costs the keys and a few thousand rows, not the text of them all.
// The current row is never dropped: a pending change stands on it as read.
//
// A list without a key column keeps the same window and reads a row outside
// it again by its place in the result (Cursor::readAt), a chunk of a quarter
// of the window at once, since each such read may have to run the statement
// from its start. A list kept in a client order holds every row it fetched:
// it needs all its values to sort (a catalogue level, a few hundred names).
//
// Rows are stored in generations of arenas; the window drops its oldest
// generation when there are more than it keeps. A row pointer handed out
// stays valid until a quarter of the window has been stored since.
#pragma once

#include "data/dataset/RowBuffer.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace data::detail {

// How many rows a bounded list keeps the contents of.
constexpr int kDefaultWindowRows = 4096;

class RowWindow
{
public:
    // Reads the rows with `keys` as the file holds them into `arena`, one
    // row per key in `out` (a row that is gone comes back with its key and
    // null cells). Throws DataError.
    using Loader = std::function<void(const std::vector<qint64>& keys, RowArena& arena,
                                      std::vector<RowBuffer>& out)>;
    // Reads `count` rows from place `from` of the result into `arena`,
    // appended to `out`; fewer when the result ends sooner (the places left
    // over show blank rows). Throws DataError.
    using PlaceLoader =
        std::function<void(int from, int count, RowArena& arena, std::vector<RowBuffer>& out)>;

    RowWindow();

    // Forgets every row. `keyColumn` < 0: rows have no key and are read
    // again by place; `windowRows` <= 0 or not `bounded`: every row is kept.
    void reset(int columns, int keyColumn, bool bounded, int windowRows);
    void clear() { reset(columns_, keyColumn_, bounded_, windowRows_); }
    void setLoader(Loader loader) { loader_ = std::move(loader); }
    void setPlaceLoader(PlaceLoader loader) { placeLoader_ = std::move(loader); }
    // The row that must stay in memory (the current row), -1 for none.
    void setPinnedRow(std::function<int()> pinned) { pinned_ = std::move(pinned); }

    bool bounded() const { return bounded_; }
    int size() const { return committed_; }
    bool empty() const { return committed_ == 0; }

    // The row `i` (staged rows included), read again when it is not held.
    // Throws DataError when that read fails.
    RowBuffer at(int i) const;
    // Whether row `i` has a key (every row of a keyed list but a new one not
    // yet stored), and the key.
    bool hasKey(int i) const;
    qint64 keyAt(int i) const { return keys_[size_t(i)]; }
    // The place of the row with this key, -1 when the list does not hold it.
    int findKey(qint64 key) const;
    // The keys held, sorted (for a resume that skips them).
    std::vector<qint64> sortedKeys() const;
    // How many rows have their contents in memory (for tests and benchmarks).
    int rowsInMemory() const;

    // --- fetching: rows are staged, then committed or dropped together ----
    RowArena& fetchArena() { return *gens_.back().arena; }
    // A row stored in fetchArena(); `key` is ignored without a key column.
    void stage(RowBuffer row, qint64 key);
    int staged() const { return int(ptrs_.size()) - committed_; }
    void commit() { committed_ = int(ptrs_.size()); }
    void dropStaged();

    // --- single rows; `row` was stored in arena() -----------------------
    RowArena& arena() { return *gens_.back().arena; }
    void insert(int pos, RowBuffer row);
    void erase(int pos);
    void replace(int pos, RowBuffer row);
    void move(int from, int to);

    // Every row, for a list that holds them all (sorting by a client order);
    // keysChanged() after reordering them.
    std::vector<RowBuffer>& all() { return ptrs_; }
    void keysChanged();

private:
    struct Generation
    {
        std::unique_ptr<RowArena> arena = std::make_unique<RowArena>();
        std::vector<int> rows; // places of the rows stored in it
    };
    void keep(int pos, RowBuffer row) const; // the row at `pos` was stored in arena()
    void newGeneration() const;
    void shiftPlaces(const std::function<int(int)>& to) const;
    RowBuffer storeLoose(RowBuffer row);
    void load(int i) const;
    void loadByPlace(int i) const;
    qint64 keyOf(RowBuffer row) const;

    int columns_ = 0;
    int keyColumn_ = -1;
    bool bounded_ = false;
    int windowRows_ = 0;
    int generationRows_ = 0;
    int committed_ = 0;
    std::vector<qint64> keys_; // keyed lists only
    // Null where a bounded list does not hold the row's contents.
    mutable std::vector<RowBuffer> ptrs_;
    mutable std::deque<Generation> gens_;
    // A new row not yet stored (no key to read it again by).
    std::string looseBytes_;
    int loose_ = -1;
    Loader loader_;
    PlaceLoader placeLoader_;
    std::function<int()> pinned_;
};

} // namespace data::detail
