// Four buttons that move a dataset's current row to the first, the previous,
// the next and the last row. They take no focus, so the keys stay where the
// user works; the previous and next buttons repeat while held down.
#pragma once

#include <QPointer>
#include <QWidget>

class QToolButton;

namespace data {
class QueryDataset;
}

namespace controls {

class DbNavigator : public QWidget
{
    Q_OBJECT
public:
    enum Button { First, Prior, Next, Last };

    explicit DbNavigator(QWidget* parent = nullptr);

    // The dataset the buttons move (none: the buttons do nothing).
    void setDataset(data::QueryDataset* dataset);
    QToolButton* button(Button which) const;

private:
    void move(Button which);

    QPointer<data::QueryDataset> dataset_;
    QToolButton* buttons_[4] = {};
};

} // namespace controls
