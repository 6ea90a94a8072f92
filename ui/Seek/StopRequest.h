// Lets the user stop a statement of the search window while SQLite runs it.
//
// The program has one thread, and it is inside SQLite while a statement
// runs. Every few tens of milliseconds SQLite calls back (see
// data::StatementWatch) and Poll() lets the event loop run once with a
// filter that lets through only what cannot lead back into the database:
// - Esc pressed anywhere, or a window asked to close: the statement stops
//   (a close is remembered and done by the caller once it has stopped);
// - every other key, click or wheel turn is dropped, as with any busy
//   window;
// - the window system's paint requests and the timers and layout requests
//   of widgets wait: nothing repaints from rows being fetched; the windows
//   repaint once the statement is over;
// - timers of other objects and queued calls run (the busy pointer, tests
//   that post keys).
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <utility>
#include <vector>

namespace seek {

class StopRequest : public QObject
{
    Q_OBJECT
public:
    explicit StopRequest(QObject* parent = nullptr);

    // Runs pending events through the filter; returns true once the user
    // asked to stop.
    bool Poll();
    // The window whose close was asked for while a statement ran (null if
    // none); clears it.
    QWidget* TakeCloseRequest();
    // Closes `window` from the event loop once no statement runs: a close
    // must not reach the database from inside a step.
    void CloseLater(QWidget* window);

    bool event(QEvent* event) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool stop_ = false;
    bool repaint_ = false;
    QPointer<QWidget> closeRequest_;
    QPointer<QWidget> closeLater_;
    std::vector<std::pair<QPointer<QObject>, QEvent::Type>> waiting_;
};

} // namespace seek
