// The program's long-lived objects: the data module and the windows, each
// created once, in a fixed order, and destroyed in the reverse order. The
// program entry and the tests that drive the whole program build the program
// through this one assembly.
#pragma once

class TfmMain;

class Program
{
public:
    // Sets up the program-wide services (busy pointer, fonts, the desktop
    // identity and Qt's Russian texts), then creates the data module and the
    // windows, hidden. Creating the main window connects to MAIN.DB beside
    // the executable.
    Program();
    // Destroys the windows and the data module, in the reverse order.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    TfmMain* mainWindow() const;

private:
    static void destroy();
};
