// Runs the database tool as a process and collects what it says. The test
// target defines AFORIZM_DB_TOOL, the path of the built tool.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

struct Run
{
    int code = -1;
    QString out, err;
};

inline Run runTool(const QStringList& args)
{
    QProcess tool;
    tool.start(QStringLiteral(AFORIZM_DB_TOOL), args);
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit)
        return {-1, {}, QStringLiteral("the tool did not finish normally")};
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
            QString::fromUtf8(tool.readAllStandardError())};
}
