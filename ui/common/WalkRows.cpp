/*
 * Walks every row of a dataset while a ControlsHold keeps its bound controls still, calling the
 * visitor at each row, and shows the busy message only once the walk has run past a delay.
 * HeldWalk ties the hold and the message to the walk's scope, so its destructor hides the message
 * when `visit` or the dataset throws. The delay sits in a function-local static that tests can
 * change.
 */
#include "ui/common/WalkRows.h"

#include "data/dataset/ControlsHold.h"
#include "data/dataset/Dataset.h"
#include "ui/common/fMess.h"

#include <QElapsedTimer>

namespace {

constexpr int kDefaultMessageDelayMs = 300;
// Rows between two looks at the clock.
constexpr int kRowsPerLook = 64;

int& messageDelay()
{
    static int delay = kDefaultMessageDelayMs;
    return delay;
}

// Holds the dataset's bound controls still and undoes that, and hides the
// busy message, when the walk ends in any way.
class HeldWalk
{
public:
    explicit HeldWalk(data::QueryDataset& dataset) : hold_(dataset) {}
    ~HeldWalk() { hideMessage(); }
    HeldWalk(const HeldWalk&) = delete;
    HeldWalk& operator=(const HeldWalk&) = delete;

    void showMessage(const QString& what)
    {
        // shown_ keeps one walk from showing the message a second time.
        if (!shown_ && fmMessage) {
            fmMessage->ShowMess(what);
            shown_ = true;
        }
    }
    void release()
    {
        hideMessage();
        hold_.Release();
    }

private:
    void hideMessage()
    {
        if (shown_ && fmMessage)
            fmMessage->hide();
        shown_ = false;
    }

    data::ControlsHold hold_;
    bool shown_ = false;
};

} // namespace

int WalkRows(data::QueryDataset& dataset, const QString& what, const std::function<void()>& visit)
{
    const data::WaitCursor busy;
    HeldWalk walk(dataset);
    QElapsedTimer clock;
    clock.start();
    int visited = 0;
    dataset.First();
    while (!dataset.Eof()) {
        // The clock is read only at rows 0, 64, 128 and so on: with the default 300 ms, a walk
        // whose first 64 rows take 400 ms shows the message just before visiting row 64, and with
        // a delay of 0 it shows before the first visit.
        if (visited % kRowsPerLook == 0 && clock.elapsed() >= messageDelay())
            walk.showMessage(what);
        visit();
        ++visited;
        dataset.Next();
    }
    // On a normal end the message is hidden and the hold released before the count returns.
    walk.release();
    return visited;
}

void SetWalkMessageDelayForTesting(int milliseconds)
{
    // A negative value restores the default: -1 gives 300.
    messageDelay() = milliseconds < 0 ? kDefaultMessageDelayMs : milliseconds;
}
