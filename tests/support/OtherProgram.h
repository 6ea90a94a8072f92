// Another program working on the same collection, driven line by line: the
// test writes commands to its standard input and reads its answers, one line
// each, from its standard output. What it writes to standard error goes to
// the test's own. An answer is awaited, never guessed by timing.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace testsupport {

class OtherProgram
{
public:
    // Starts `program`; throws std::runtime_error if it does not start.
    OtherProgram(const QString& program, const QStringList& arguments)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, arguments);
        if (!process_.waitForStarted())
            throw std::runtime_error(program.toStdString() + " did not start");
    }
    // Closes its input, which ends it, and waits until it has ended.
    ~OtherProgram()
    {
        process_.closeWriteChannel();
        process_.waitForFinished();
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // Writes one line (the newline is added).
    void send(const QByteArray& line) { process_.write(line + '\n'); }
    // The next line it prints, without its line end; "<no answer>" when it
    // stays silent for 30 seconds.
    QString answer()
    {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(30000))
                return QStringLiteral("<no answer>");
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    // Writes a line and returns the answer to it.
    QString tell(const QByteArray& line)
    {
        send(line);
        return answer();
    }

private:
    QProcess process_;
};

} // namespace testsupport
