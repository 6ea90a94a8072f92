/*
 * Builds the line under a grid: the record count as a label on the left, a stretch, then a
 * navigator on the right; the grid hands down the dataset for the navigator and the count as plain
 * digits.
 */
#include "ui/controls/DbGridRecordBar.h"

#include "ui/controls/DbNavigator.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>

namespace controls {

DbGridRecordBar::DbGridRecordBar(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    count_ = new QLabel(QStringLiteral("0"), this);
    count_->setObjectName(QStringLiteral("recordCount"));
    layout->addWidget(count_);
    layout->addStretch(1);
    navigator_ = new DbNavigator(this);
    layout->addWidget(navigator_);
}

void DbGridRecordBar::setDataset(data::QueryDataset* dataset)
{
    navigator_->setDataset(dataset);
}

void DbGridRecordBar::setRecordCount(int count)
{
    count_->setText(QString::number(count));
}

void DbGridRecordBar::setCellFont(const QFont& cellFont)
{
    QFont small = cellFont;
    // A pixel-sized font shrinks by one pixel, any other by one point, never below 1: 12 px gives
    // 11 px, 1 px stays 1 px.
    if (cellFont.pixelSize() > 0)
        small.setPixelSize(qMax(1, cellFont.pixelSize() - 1));
    else
        small.setPointSizeF(qMax(1.0, cellFont.pointSizeF() - 1));
    count_->setFont(small);
}

} // namespace controls
