// The About window: the program's name, an author line, the version and the
// number of aphorisms beside a picture, and music that plays in a loop.
// Unlike the other windows it is made anew by every click of the main
// window's About button, owned by the main window and only hidden when
// closed; its music goes on until the program ends.
#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;

namespace services {
class MediaPlayer;
}

class TfmAboutBx : public QDialog
{
    Q_OBJECT
public:
    explicit TfmAboutBx(QWidget* owner);
    ~TfmAboutBx() override;

    QFrame* Panel1;
    QLabel* lbTitle1;
    QFrame* Panel2;
    QLabel* lbText2;
    QLabel* lbText1;
    QLabel* lbTitle2;
    QFrame* Panel3;
    QFrame* Bevel1;
    services::MediaPlayer* MediaPlayer1; // invisible: no widget of its own
    QLabel* Image1;

    // Set by the opener before the window is shown.
    QString FileMusic; // the music file to play
    bool IsMusic = false;

    // Shows the window application-modal; returns when it is hidden.
    int ShowModal();

    // Handlers.
    void FormShow();
    void MediaPlayer1Notify();

protected:
    void showEvent(QShowEvent* event) override;
};

// The newest About window.
extern TfmAboutBx* fmAboutBx;

// What the main window's About button does before showing the window:
// creates a new window owned by `owner` (kept in fmAboutBx), fills its
// labels with the version of the running executable and the number of
// aphorisms, and sets the music file beside the executable. Throws when the
// version or the count cannot be read; the window made so far stays hidden.
TfmAboutBx* CreateAboutBox(QWidget* owner);

// The number of aphorisms in the collection, counted by SQLite on FDQuery5.
qint64 CountAforizms();

// The author line of the About window.
QString AboutAuthorLine();
