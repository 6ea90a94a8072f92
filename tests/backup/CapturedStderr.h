// What the tests of the start-up backup share: standard error caught in a
// file, and the outcomes by name (for readable comparisons).
#pragma once

#include "data/backup/StartupBackup.h"

#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace backuptest {

// Redirects this process's standard error into a file while it lives.
class CapturedStderr
{
public:
    CapturedStderr()
    {
        file_.open();
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(file_.handle(), 2);
    }
    ~CapturedStderr() { release(); }
    QStringList lines()
    {
        release();
        file_.seek(0);
        return QString::fromLocal8Bit(file_.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    void release()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

inline const char* outcomeName(backup::Outcome outcome)
{
    switch (outcome) {
    case backup::Outcome::Made:
        return "Made";
    case backup::Outcome::AlreadyToday:
        return "AlreadyToday";
    case backup::Outcome::Unchanged:
        return "Unchanged";
    case backup::Outcome::Empty:
        return "Empty";
    case backup::Outcome::Busy:
        return "Busy";
    case backup::Outcome::Cancelled:
        return "Cancelled";
    case backup::Outcome::Failed:
        return "Failed";
    }
    return "?";
}

} // namespace backuptest
