/*
 * Builds the four navigator buttons, whose icons are drawn in code, and turns each click into a
 * move of the dataset's current row. The constructor makes the buttons in the order of the Button
 * enum, so a button's index is its Button value, and each click passes that index to move. The
 * dataset is held in a QPointer, so once it is destroyed the buttons do nothing. A move that
 * throws is shown in an error box and does not leave the slot.
 */
#include "ui/controls/DbNavigator.h"

#include "data/dataset/QueryDataset.h"
#include "ui/services/Services.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include <exception>

namespace controls {

namespace {

// The pictures, drawn so they look the same on every style, at 12 x 12 and,
// for screens at 200 %, drawn anew at 24 x 24 rather than enlarged; the icon
// picks one by the device pixel ratio.
QPixmap navigatorPixmap(DbNavigator::Button kind, int scale)
{
    // At scale 2 the pixmap has 24 x 24 device pixels, but the ratio set below makes the painter
    // keep 12 x 12 coordinates, so the same points serve both sizes.
    QPixmap pixmap(12 * scale, 12 * scale);
    pixmap.setDevicePixelRatio(scale); // the painter works in 12 x 12 units
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    // First and Prior point left, and First and Last add a bar at the far end: Last gets a
    // right-pointing triangle and a bar from x 9.4 to 11.
    const bool back = kind == DbNavigator::First || kind == DbNavigator::Prior;
    const bool bar = kind == DbNavigator::First || kind == DbNavigator::Last;
    QPolygonF triangle;
    if (back)
        triangle << QPointF(9, 1.5) << QPointF(9, 10.5) << QPointF(3, 6);
    else
        triangle << QPointF(3, 1.5) << QPointF(3, 10.5) << QPointF(9, 6);
    p.drawPolygon(triangle);
    if (bar)
        p.drawRect(back ? QRectF(1, 1.5, 1.6, 9) : QRectF(9.4, 1.5, 1.6, 9));
    return pixmap;
}

QIcon navigatorIcon(DbNavigator::Button kind)
{
    QIcon icon;
    icon.addPixmap(navigatorPixmap(kind, 1));
    icon.addPixmap(navigatorPixmap(kind, 2));
    return icon;
}

} // namespace

DbNavigator::DbNavigator(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The hints are in enum order, so hints[i] belongs to Button(i).
    static const char* const hints[4] = {"Первая запись", "Предыдущая запись", "Следующая запись",
                                         "Последняя запись"};
    for (int i = 0; i < 4; ++i) {
        auto* button = new QToolButton(this);
        button->setIcon(navigatorIcon(Button(i)));
        button->setToolTip(QString::fromUtf8(hints[i]));
        button->setAccessibleName(QString::fromUtf8(hints[i]));
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(true);
        button->setAutoRepeat(i == Prior || i == Next);
        connect(button, &QToolButton::clicked, this, [this, i] { move(Button(i)); });
        layout->addWidget(button);
        buttons_[i] = button;
    }
}

void DbNavigator::setDataset(data::QueryDataset* dataset)
{
    dataset_ = dataset;
}

QToolButton* DbNavigator::button(Button which) const
{
    return buttons_[which];
}

void DbNavigator::move(Button which)
{
    data::QueryDataset* ds = dataset_;
    // With no dataset, or a closed one, a click is ignored.
    if (!ds || !ds->Active())
        return;
    try {
        switch (which) {
        case First:
            ds->First();
            break;
        case Prior:
            ds->Prior();
            break;
        case Next:
            ds->Next();
            break;
        case Last:
            ds->Last();
            break;
        }
    } catch (const std::exception& e) {
        services::showError(QString::fromUtf8(e.what()));
    }
}

} // namespace controls
