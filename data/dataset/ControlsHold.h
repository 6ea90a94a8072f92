// Holds a dataset's bound controls still (DisableControls) for as long as
// the holder lives, so that a walk or a probe over its rows repaints once, at
// the end, instead of at every row.
#pragma once

#include "data/dataset/QueryDataset.h"

namespace data {

class ControlsHold
{
public:
    explicit ControlsHold(QueryDataset& dataset) : dataset_(&dataset)
    {
        dataset_->DisableControls();
    }
    // Left early by an exception: the controls follow the row reached, and a
    // failure of theirs must not replace the one already on its way.
    ~ControlsHold()
    {
        if (!dataset_)
            return;
        try {
            dataset_->EnableControls();
        } catch (...) {
        }
    }
    ControlsHold(const ControlsHold&) = delete;
    ControlsHold& operator=(const ControlsHold&) = delete;

    // The controls follow now; a failure of theirs reaches the caller.
    void Release()
    {
        QueryDataset* dataset = dataset_;
        dataset_ = nullptr;
        dataset->EnableControls();
    }

private:
    QueryDataset* dataset_;
};

} // namespace data
