// The change a dataset holds before it is posted: an edited current row or a
// new row, the values set so far and whether anything was typed.
#pragma once

#include <QVariant>

#include <utility>
#include <vector>

namespace data::detail {

enum class Pending { None, Edit, Insert };

class PendingEdit
{
public:
    Pending kind() const { return kind_; }
    bool active() const { return kind_ != Pending::None; }
    bool modified() const { return active() && modified_; }
    // The row to return to when a new row is dropped again.
    int returnRow() const { return returnRow_; }

    void start(Pending kind, size_t columns, int returnRow = -1)
    {
        kind_ = kind;
        modified_ = false;
        returnRow_ = returnRow;
        values_.assign(columns, QVariant());
        set_.assign(columns, 0);
    }
    // A value the dataset fills in itself (a new detail row's link column):
    // written on post, but not a change of the user's.
    void preset(int column, const QVariant& value)
    {
        values_[size_t(column)] = value;
        set_[size_t(column)] = 1;
    }
    void set(int column, const QVariant& value)
    {
        preset(column, value);
        modified_ = true;
    }
    void clear()
    {
        kind_ = Pending::None;
        modified_ = false;
        values_.clear();
        set_.clear();
    }

    bool isSet(int column) const { return active() && set_[size_t(column)]; }
    const QVariant& value(int column) const { return values_[size_t(column)]; }
    // The columns set, in column order, for the writer.
    std::vector<std::pair<int, QVariant>> setValues() const
    {
        std::vector<std::pair<int, QVariant>> out;
        for (size_t c = 0; c < set_.size(); ++c) {
            if (set_[c])
                out.emplace_back(int(c), values_[c]);
        }
        return out;
    }

private:
    Pending kind_ = Pending::None;
    bool modified_ = false;
    int returnRow_ = -1;
    std::vector<QVariant> values_;
    std::vector<char> set_;
};

} // namespace data::detail
