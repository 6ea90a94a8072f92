// One program per collection. The program that opens a collection first
// listens on a local socket named after the collection's canonical path; a
// later start on the same file finds it there, asks it to bring its main
// window to the front, and ends instead of opening a second program. A
// running program that takes the request but does not answer within a few
// seconds (it hangs, or is busy for long) is not taken for an answer: the
// later start says so and ends with an error status.
//
// The socket lives in a folder of the user's own (under XDG_RUNTIME_DIR, or
// the temporary folder when there is none). A socket left behind by a program
// that crashed answers no connection: the next start removes it and listens
// in its place. A lock file around the look and the listen keeps two starts
// at the same moment from both becoming the first.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QWidget;

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        First,     // no other program holds the collection; this one listens now
        Forwarded, // another program holds it and was asked to come to the front
        Silent,    // another program holds it but did not answer in time
        Unguarded, // the check could not be made (no folder, no socket): start anyway
    };

    // How long a later start waits for the running program's answer.
    static constexpr int kAnswerWaitMs = 5000;

    // Nothing happens until claim().
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Claims `collection` (any path to the file): either this program is the
    // first and listens from now on, or the running one is asked to come to
    // the front. An empty path or a missing file is not guarded.
    Outcome claim(const QString& collection);
    // The wait for the answer; kAnswerWaitMs unless set (tests set 0).
    void setAnswerWait(int ms) { answerWaitMs_ = ms; }

    // The socket's name for a collection, from its canonical path; empty
    // when the file does not exist or the folder cannot be made safe.
    static QString serverName(const QString& collection);
    // The user's own folder for the sockets, made (mode 0700) if missing;
    // empty when it cannot be made or belongs to someone else.
    static QString socketFolder();

signals:
    // A later start on the same collection asked this program to come to the
    // front.
    void activationRequested();

private:
    bool listen(const QString& name);
    void onNewConnection();
    QSocketNotifier* listener_ = nullptr; // on the listening socket, once claimed
    int answerWaitMs_ = kAnswerWaitMs;
    QByteArray socketPath_;
};

// For a later start whose request the running program did not answer
// (Outcome::Silent): says so on standard error and in a box, and returns the
// status the start ends with (not 0).
int TellProgramNotAnswering(const QString& collection);

// Brings the program's main window to the front for a second start, as far
// as the window system lets a program: no longer minimised, then as
// BringToFront (ui/services/Front.h) brings any window, asked once more to be
// activated where that is allowed; a modal window open over it comes to the
// front with it.
void BringProgramToFront(QWidget* window);
