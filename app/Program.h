// The program's long-lived objects: the data module and the windows, each
// created once (the main window at start-up, the others when first reached),
// and destroyed in the reverse order. The
// program entry and the tests that drive the whole program build the program
// through this one assembly.
#pragma once

#include <memory>

class TfmMain;
namespace backup {
class StartupBackup;
}

class Program
{
public:
    // Sets up the program-wide services (busy pointer, fonts, the desktop
    // identity and Qt's Russian texts), then creates the data module and the
    // main window, hidden; the other windows are built, hidden, the first
    // time something reaches them. Creating the main window connects to
    // MAIN.DB beside the executable.
    Program();
    // Destroys the windows and the data module, in the reverse order.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    TfmMain* mainWindow() const;
    // The status the program ends with, instead of showing its window, when
    // the main window refused the collection at start-up (its keys cannot be
    // written by; the user was told); 0 when it did not.
    int refusalStatus() const;

    // Once the main window is shown: a dated backup of the collection the
    // main window opened, made in the background (data/backup). It is
    // stopped, and a half-made copy removed, when the program ends. Returns
    // it (owned here), or null when there is no collection to back up.
    backup::StartupBackup* startBackup();

private:
    static void destroy();
    std::unique_ptr<backup::StartupBackup> backup_;
};
