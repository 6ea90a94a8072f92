// The line under a grid: the number of records on the left, a navigator over
// the same dataset on the right. The grid tells it the count whenever its
// rows change.
#pragma once

#include <QWidget>

class QFont;
class QLabel;

namespace data {
class QueryDataset;
}

namespace controls {

class DbNavigator;

class DbGridRecordBar : public QWidget
{
    Q_OBJECT
public:
    explicit DbGridRecordBar(QWidget* parent = nullptr);

    void setDataset(data::QueryDataset* dataset); // for the navigator
    void setRecordCount(int count);
    // The count is written one size smaller than the grid's cells.
    void setCellFont(const QFont& cellFont);

    QLabel* countLabel() const { return count_; }
    DbNavigator* navigator() const { return navigator_; }

private:
    QLabel* count_;
    DbNavigator* navigator_;
};

} // namespace controls
