#include "ui/common/Placement.h"

#include "ui/common/fCommon.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// Keeps [start, start + length) inside [low, high); a span longer than the
// range starts at its low end, so that the title bar stays reachable.
int clampSpan(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length));
}

// Watches the window's show events and places it at the first one. The
// show event comes before the window is mapped, so it appears in place.
class FirstShowPlacer : public QObject
{
public:
    explicit FirstShowPlacer(QWidget* window) : QObject(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            place(static_cast<QWidget*>(watched));
            deleteLater();
            watched->removeEventFilter(this);
        }
        return false;
    }

private:
    static void place(QWidget* window)
    {
        QWidget* parent = window->parentWidget();
        QWidget* owner = parent ? parent->window() : nullptr;
        if (!owner || !owner->isVisible()) {
            CentreOnScreen(window);
            return;
        }
        const QScreen* screen = owner->screen();
        if (!screen)
            return;
        // Not yet mapped, the window does not know its frame: it gets the
        // owner's, drawn by the same window manager.
        const QRect ownerFrame = owner->frameGeometry();
        const QSize frame = window->size() + (ownerFrame.size() - owner->size());
        window->move(PlaceBeside(ownerFrame, frame, screen->availableGeometry()).topLeft());
    }
};

} // namespace

QRect PlaceBeside(const QRect& owner, const QSize& size, const QRect& available)
{
    const int availableRight = available.x() + available.width();
    int left;
    if (owner.x() + owner.width() + size.width() <= availableRight)
        left = owner.x() + owner.width();
    else if (owner.x() - size.width() >= available.x())
        left = owner.x() - size.width();
    else {
        const QPoint centre = available.center();
        return QRect(QPoint(clampSpan(centre.x() - (size.width() - 1) / 2, size.width(),
                                      available.x(), availableRight),
                            clampSpan(centre.y() - (size.height() - 1) / 2, size.height(),
                                      available.y(), available.y() + available.height())),
                     size);
    }
    const int top = clampSpan(owner.y() + (owner.height() - size.height()) / 2, size.height(),
                              available.y(), available.y() + available.height());
    return QRect(QPoint(left, top), size);
}

void OpenBesideOwner(QWidget* window)
{
    window->installEventFilter(new FirstShowPlacer(window));
}
