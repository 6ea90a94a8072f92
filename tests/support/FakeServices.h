// Fakes of the desktop services for tests: scripted message boxes and
// save-file dialog, a clipboard in memory, a file opener that records. Install
// one with services::ScopedService for the life of a test.
#pragma once

#include "ui/services/Services.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace testsupport {

using services::Button;
using services::Buttons;
using services::MsgKind;
using services::SaveDialogOptions;

// Scripted answers for tests: each call takes the next queued answer and
// records what was asked, so a test can check texts and buttons.
class ScriptedDialogs : public services::Dialogs
{
public:
    struct Asked
    {
        QString text;
        QString caption; // MessageBox only
        MsgKind kind = MsgKind::Information;
        Buttons buttons;
        Button defaultButton = Button::None; // MessageDlg only
    };
    void queue(Button answer) { answers_.append(answer); }
    const QList<Asked>& asked() const { return asked_; }
    // The texts of the boxes shown so far, in order.
    QStringList texts() const
    {
        QStringList out;
        for (const Asked& a : asked_)
            out << a.text;
        return out;
    }
    void clear()
    {
        answers_.clear();
        asked_.clear();
    }

    Button MessageDlg(const QString& text, MsgKind kind, Buttons buttons,
                      Button defaultButton) override;
    Button MessageBox(const QString& text, const QString& caption, Buttons buttons) override;

private:
    // The next queued answer if it is one of `buttons` (or None); a box with
    // no answer queued, or one whose answer it does not offer, is "closed".
    Button next(Buttons buttons);
    QList<Button> answers_;
    QList<Asked> asked_;
};

// Scripted save-file dialog: answers from a queue (an empty queue answers
// "cancelled") and keeps the options of every call.
class ScriptedSaveFileDialog : public services::SaveFileDialog
{
public:
    void queue(const QString& path) { answers_.append(path); }
    const QList<SaveDialogOptions>& shown() const { return shown_; }
    QString Execute(const SaveDialogOptions& options) override;

private:
    QList<QString> answers_;
    QList<SaveDialogOptions> shown_;
};

// A clipboard that lives in memory only.
class MemoryClipboard : public services::Clipboard
{
public:
    void SetText(const QString& text) override { text_ = text; }
    QString Text() const override { return text_; }

private:
    QString text_;
};

// Records the files it was asked to open and answers with `result`.
class RecordingFileOpener : public services::FileOpener
{
public:
    bool result = true;
    const QStringList& opened() const { return opened_; }
    bool Open(const QString& path) override
    {
        opened_.append(path);
        return result;
    }

private:
    QStringList opened_;
};

} // namespace testsupport
