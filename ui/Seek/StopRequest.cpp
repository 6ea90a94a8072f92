#include "ui/Seek/StopRequest.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace seek {

namespace {

const QEvent::Type kCloseLater = QEvent::Type(QEvent::registerEventType());

} // namespace

StopRequest::StopRequest(QObject* parent) : QObject(parent) {}

void StopRequest::CloseLater(QWidget* window)
{
    closeLater_ = window;
    QCoreApplication::postEvent(this, new QEvent(kCloseLater));
}

bool StopRequest::event(QEvent* event)
{
    if (event->type() != kCloseLater)
        return QObject::event(event);
    if (QWidget* w = closeLater_) {
        closeLater_ = nullptr;
        w->close();
    }
    return true;
}

bool StopRequest::Poll()
{
    stop_ = false;
    repaint_ = false;
    qApp->installEventFilter(this);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(this);
    // Requests that Qt posts once and waits for are posted again.
    const auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& [receiver, type] : waiting) {
        if (receiver)
            QCoreApplication::postEvent(receiver, new QEvent(type), Qt::LowEventPriority);
    }
    if (repaint_) {
        // What waited is painted when the statement is over: posted now,
        // delivered by the event loop after it.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible())
                w->update();
        }
    }
    return stop_;
}

QWidget* StopRequest::TakeCloseRequest()
{
    QWidget* w = closeRequest_;
    closeRequest_ = nullptr;
    return w;
}

bool StopRequest::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == kCloseLater) {
        // Waits until the statement is over.
        waiting_.emplace_back(watched, event->type());
        return true;
    }
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            stop_ = true;
        // An accepted override keeps the key from reaching a shortcut.
        event->accept();
        return true;
    case QEvent::Close:
        stop_ = true;
        if (auto* window = qobject_cast<QWindow*>(watched)) {
            if (auto* w = QWidget::find(window->winId()))
                closeRequest_ = w->window();
        } else if (watched->isWidgetType()) {
            closeRequest_ = static_cast<QWidget*>(watched)->window();
        }
        return true;
    case QEvent::Quit:
        stop_ = true;
        return true;
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::InputMethod:
        return true;
    case QEvent::UpdateRequest:
    case QEvent::LayoutRequest:
        if (!event->spontaneous())
            waiting_.emplace_back(watched, event->type());
        repaint_ = true;
        return true;
    case QEvent::Expose:
    case QEvent::UpdateLater:
    case QEvent::Paint:
        repaint_ = true;
        return true;
    case QEvent::Timer:
        // A widget's timer fires again later (item views fetch rows on it).
        return watched->isWidgetType() || watched->isWindowType();
    default:
        // Whatever else the window system sends waits too.
        return event->spontaneous();
    }
}

} // namespace seek
