/*
 * Implements the helpers for the windows' benchmarks on the program's own main window fmMain. They
 * are used in order: the program placed, then the window shown, then keys pressed.
 */
#include "bench/BenchProgram.h"

#include "ui/common/fCommon.h"
#include "ui/velmarisk/velmarisk.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

namespace bench {

bool placeProgramBeside(const QTemporaryDir& dir, const QString& db)
{
    const QString exe = dir.path() + QStringLiteral("/aforizm");
    if (!QFile::copy(QCoreApplication::applicationFilePath(), exe) ||
        !QFile::link(QFileInfo(db).absoluteFilePath(), dir.path() + QStringLiteral("/MAIN.DB"))) {
        std::fprintf(stderr, "cannot prepare %s\n", qPrintable(dir.path()));
        return false;
    }
    // The path is pointed at the copy only once both the copy and the link are made.
    SetExecutablePathForTesting(exe);
    return true;
}

bool showMainWindow(const testsupport::ScriptedDialogs& dialogs)
{
    fmMain->show();
    // One pass of the event loop lets the window show and any start-up box be asked before asked()
    // is checked.
    QApplication::processEvents();
    if (!dialogs.asked().isEmpty()) {
        std::fprintf(stderr, "start-up failed: %s\n", qPrintable(dialogs.asked().first().text));
        return false;
    }
    return true;
}

void pressKey(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();
}

} // namespace bench
