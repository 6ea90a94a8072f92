#include "ui/common/FixedSizeWindows.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace {

// The fixed size of a window that was let grow for a maximise.
constexpr char kFixedSize[] = "aforizmFixedSize";
// Set once a window's state changes are watched.
constexpr char kWatched[] = "aforizmFixedSizeWatched";

bool maximised(Qt::WindowStates states)
{
    return states & (Qt::WindowMaximized | Qt::WindowFullScreen);
}

// The request to maximise reaches the window before the compositor's answer:
// the limit goes at once, so the answer's size can be taken.
void watch(QWidget* window)
{
    window->setProperty(kWatched, true);
    QObject::connect(window->windowHandle(), &QWindow::windowStateChanged, window,
                     [window](Qt::WindowState state) {
                         if (!maximised(state) || window->minimumSize() != window->maximumSize())
                             return;
                         window->setProperty(kFixedSize, window->maximumSize());
                         window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                     });
}

// Back to normal as the compositor says (the widget's state change comes
// with its answer), the window gets its limit back, after the answer has
// been taken.
void restoreWhenNormal(QWidget* window)
{
    if (maximised(window->windowState()) || !window->property(kFixedSize).isValid())
        return;
    QTimer::singleShot(0, window, [window = QPointer<QWidget>(window)] {
        if (!window || maximised(window->windowState()))
            return;
        const QSize fixed = window->property(kFixedSize).toSize();
        window->setProperty(kFixedSize, QVariant());
        window->setMaximumSize(fixed);
    });
}

class Watcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::WindowStateChange)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow())
            return false;
        if (type == QEvent::Show && widget->windowHandle() && !widget->property(kWatched).toBool())
            watch(widget);
        else if (type == QEvent::WindowStateChange)
            restoreWhenNormal(widget);
        return false;
    }
};

} // namespace

void LetFixedSizeWindowsMaximise(QObject* app)
{
    app->installEventFilter(new Watcher(app));
}
