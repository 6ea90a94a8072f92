// Walking every row of a list, as an export does: the bound controls are
// held still meanwhile (the dataset's DisableControls) and follow once, at
// the end, instead of laying out each row on the way. A walk that lasts more
// than a moment shows the busy pointer and the busy-message window with what
// is being done.
#pragma once

#include <QString>

#include <functional>

namespace data {
class QueryDataset;
}

// Moves to the first row and on to the last, calling `visit` at each row;
// the dataset is left on the last row, as a First/Next loop leaves it.
// `what` is the busy message ("Сохранение афоризмов в файл..."). Returns the
// rows visited. A failure of `visit` or of the dataset ends the walk and
// propagates; the controls follow the row reached and the message is hidden
// either way.
int WalkRows(data::QueryDataset& dataset, const QString& what, const std::function<void()>& visit);

// How long a walk runs before it shows the busy message, in milliseconds.
// Tests set 0 to see the message on any walk.
void SetWalkMessageDelayForTesting(int milliseconds);
