/*
 * Gives a window Undo and Redo actions over DataModule1's change history. The actions carry
 * window-wide shortcuts and appear in the context menu of each grid passed in. Their captions and
 * enabled state follow the history through update, which runs at construction, on each history
 * change and after each command. The command object and both actions are children of the window.
 */
#include "ui/common/UndoCommands.h"

#include "data/fData/fData.h"
#include "ui/common/ErrorBox.h"
#include "ui/controls/DbGrid.h"

#include <QAction>
#include <QKeySequence>
#include <QTableView>
#include <QWidget>

UndoCommands::UndoCommands(QWidget* window, const QList<controls::DbGrid*>& grids,
                           std::function<void()> beforeChange)
    : QObject(window), beforeChange_(std::move(beforeChange))
{
    setObjectName(QStringLiteral("undoCommands"));
    undo_ = new QAction(window);
    undo_->setObjectName(QStringLiteral("actUndo"));
    undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redo_ = new QAction(window);
    redo_->setObjectName(QStringLiteral("actRedo"));
    redo_->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    for (QAction* action : {undo_, redo_}) {
        // The whole window, not only the focused widget; a text field's own
        // undo still comes first, since it claims the key before shortcuts.
        action->setShortcutContext(Qt::WindowShortcut);
        window->addAction(action);
    }
    for (controls::DbGrid* grid : grids) {
        QTableView* view = grid->view();
        // Makes the view's right-click menu list the actions added to it.
        view->setContextMenuPolicy(Qt::ActionsContextMenu);
        view->addAction(undo_);
        view->addAction(redo_);
    }
    connect(undo_, &QAction::triggered, this, &UndoCommands::Undo);
    connect(redo_, &QAction::triggered, this, &UndoCommands::Redo);
    // With no data module nothing is connected and update leaves both actions disabled.
    if (DataModule1)
        connect(DataModule1->FDConnection1->History(), &data::ChangeHistory::changed, this,
                &UndoCommands::update);
    update();
}

void UndoCommands::update()
{
    const data::ChangeHistory* history =
        DataModule1 ? DataModule1->FDConnection1->History() : nullptr;
    const QString undoName = history ? history->UndoName() : QString();
    const QString redoName = history ? history->RedoName() : QString();
    // A named step is added to the caption, as in "Отменить: " followed by UndoName.
    undo_->setText(undoName.isEmpty() ? QStringLiteral("Отменить")
                                      : QStringLiteral("Отменить: ") + undoName);
    redo_->setText(redoName.isEmpty() ? QStringLiteral("Повторить")
                                      : QStringLiteral("Повторить: ") + redoName);
    undo_->setEnabled(history && history->CanUndo());
    redo_->setEnabled(history && history->CanRedo());
}

void UndoCommands::Undo()
{
    RunHandler([this] {
        // Runs before the history changes; if it throws, the undo is skipped and RunHandler shows
        // the error.
        if (beforeChange_)
            beforeChange_();
        data::UndoLastChange();
    });
    // Runs even when the undo failed, so the captions and enabled state match the history as it
    // now is.
    update();
}

void UndoCommands::Redo()
{
    RunHandler([this] {
        if (beforeChange_)
            beforeChange_();
        data::RedoLastChange();
    });
    update();
}

// The window owns the returned object through its parent.
UndoCommands* InstallUndoCommands(QWidget* window, const QList<controls::DbGrid*>& grids,
                                  std::function<void()> beforeChange)
{
    return new UndoCommands(window, grids, std::move(beforeChange));
}
