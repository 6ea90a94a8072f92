// Undo and redo of the collection's changes in a window that writes: Ctrl+Z
// takes back the newest change, Ctrl+Shift+Z and Ctrl+Y do it again. A text
// field being typed in keeps these keys for its own typing, as in any Qt
// program; everywhere else in the window they reach the history. The two
// commands also open the context menus of the window's grids, named after
// the step they would take ("Отменить: удаление афоризма «…»").
#pragma once

#include <QList>
#include <QObject>

#include <functional>

class QAction;
class QWidget;

namespace controls {
class DbGrid;
}

class UndoCommands : public QObject
{
    Q_OBJECT
public:
    // `beforeChange` runs first on every undo and redo: the window hands over
    // what its controls still hold (an open cell editor's text).
    UndoCommands(QWidget* window, const QList<controls::DbGrid*>& grids,
                 std::function<void()> beforeChange = {});

    QAction* undoAction() const { return undo_; }
    QAction* redoAction() const { return redo_; }

    // The handlers of the two commands; a failure goes to the error box.
    void Undo();
    void Redo();

private:
    void update();

    QAction* undo_;
    QAction* redo_;
    std::function<void()> beforeChange_;
};

// Gives `window` the two commands (see UndoCommands), owned by the window.
UndoCommands* InstallUndoCommands(QWidget* window, const QList<controls::DbGrid*>& grids,
                                  std::function<void()> beforeChange = {});
