/*
 * Both scripted fakes record each call before consuming the front of their answer queue, so a test
 * queues answers in the order the boxes will appear.
 */
#include "tests/support/FakeServices.h"

namespace testsupport {

Button ScriptedDialogs::next(Buttons buttons)
{
    if (answers_.isEmpty()) {
        return Button::None;
    }
    const Button answer = answers_.takeFirst();
    // The queued answer is consumed even when rejected: Yes queued for an Ok-only box yields None,
    // and the next box gets the following answer.
    return buttons.testAnyFlag(answer) ? answer : Button::None;
}

Button ScriptedDialogs::MessageDlg(const QString& text, MsgKind kind, Buttons buttons,
                                   Button defaultButton)
{
    asked_.append(Asked{text, QString(), kind, buttons, defaultButton});
    return next(buttons);
}

Button ScriptedDialogs::MessageBox(const QString& text, const QString& caption, Buttons buttons)
{
    asked_.append(Asked{text, caption, MsgKind::Information, buttons, Button::None});
    return next(buttons);
}

QString ScriptedSaveFileDialog::Execute(const SaveDialogOptions& options)
{
    shown_.append(options);
    return answers_.isEmpty() ? QString() : answers_.takeFirst();
}

} // namespace testsupport
