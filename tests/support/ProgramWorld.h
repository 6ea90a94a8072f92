// The program as the main window's tests need it: a folder whose path has
// blanks and Cyrillic letters, holding a fake executable with a version and
// (optionally) MAIN.DB beside it; scripted dialogs, save dialog, clipboard
// and file opener; the program's data module and long-lived windows, made by
// the same assembly as the program's entry uses.
#pragma once

#include "app/Program.h"
#include "tests/support/FakeServices.h"
#include "tests/support/Fixture.h"
#include "tests/support/VersionedFile.h"
#include "ui/common/fCommon.h"
#include "ui/controls/DatasetTableModel.h"
#include "ui/controls/DbGrid.h"
#include "ui/velmarisk/velmarisk.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <stdexcept>

namespace testsupport {

// The texts a list shows in `column`, from its first row to its last (read to
// the end first): what the user sees, walked through the grid's model.
inline QStringList shownColumn(controls::DbGrid* grid, int column = 0)
{
    QAbstractItemModel* model = grid->model();
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    QStringList result;
    for (int row = 0; row < model->rowCount(); ++row)
        result << model->index(row, column).data().toString();
    return result;
}

} // namespace testsupport

class ProgramWorld
{
public:
    // Makes the folder and the executable; MAIN.DB only with withDatabase.
    explicit ProgramWorld(bool withDatabase = true, quint16 major = 2, quint16 minor = 5,
                          quint16 release = 4, quint16 build = 292)
    {
        if (!tmp_.isValid())
            throw std::runtime_error("cannot make a temporary folder");
        dir_ = tmp_.path() + QStringLiteral("/Мои афоризмы/папка с пробелами");
        if (!QDir().mkpath(dir_))
            throw std::runtime_error("cannot make the program folder");
        if (!makeVersionedFile(exe(), major, minor, release, build))
            throw std::runtime_error("cannot write the fake executable");
        if (withDatabase)
            testsupport::createDatabase(db());
        SetExecutablePathForTesting(exe());
    }
    // The same with a copy of `collection` as MAIN.DB: a catalogue filled
    // once for a whole test class, fresh for each test.
    explicit ProgramWorld(const testsupport::TempCollection& collection) : ProgramWorld(false)
    {
        if (!QFile::copy(collection.path(), db()))
            throw std::runtime_error("cannot copy the collection into the program folder");
    }
    ~ProgramWorld()
    {
        destroyProgram();
        SetExecutablePathForTesting(QString());
    }
    ProgramWorld(const ProgramWorld&) = delete;
    ProgramWorld& operator=(const ProgramWorld&) = delete;

    QString dir() const { return dir_; }
    QString exe() const { return dir_ + QStringLiteral("/aforizm"); }
    QString db() const { return dir_ + QStringLiteral("/MAIN.DB"); }

    // Start-up as the program entry does it (app/Program): the services, the
    // data module, the main window (which runs FormCreate), then the other
    // windows, hidden.
    TfmMain* createProgram()
    {
        program_.emplace();
        return program_->mainWindow();
    }
    void destroyProgram() { program_.reset(); }
    Program& program() { return *program_; }

    testsupport::ScriptedDialogs dialogs;
    testsupport::ScriptedSaveFileDialog saveDialog;
    testsupport::MemoryClipboard clipboard;
    testsupport::RecordingFileOpener opener;

private:
    QTemporaryDir tmp_;
    std::optional<Program> program_;
    QString dir_;
    services::ScopedService<services::Dialogs> dialogsGuard_{&dialogs};
    services::ScopedService<services::SaveFileDialog> saveGuard_{&saveDialog};
    services::ScopedService<services::Clipboard> clipboardGuard_{&clipboard};
    services::ScopedService<services::FileOpener> openerGuard_{&opener};
};
