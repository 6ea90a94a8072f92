// The application object and the program-wide services it sets up.
#pragma once

#include <QApplication>

// The application object. Every exception that escapes an event handler
// stops here: its message is shown in an error box and the program goes on.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// What the program sets up once the application object exists: the busy
// pointer of the data layer, the bundled Windows fonts, the application's
// style with toolbars that read no picture until one is drawn and, under
// Wayland, fixed-size windows that survive a maximise
// (ui/common/FixedSizeWindows).
void InstallApplicationServices();

// Registers the metric-compatible Tahoma and MS Sans Serif that Wine ships,
// which fontconfig does not know of. Returns the families added.
QStringList RegisterWindowsFonts(const QString& folder = QStringLiteral("/usr/share/wine/fonts"));
