// One program per collection: the socket's name follows the file, not the
// path's spelling; a later start on the same file reaches the running
// program, which comes to the front; one that gets no answer says so; what a
// crashed program left behind does not keep the next start out; a socket
// folder that is not the user's own is not used.
#include "app/SingleInstance.h"

#include "tests/backup/CapturedStderr.h"
#include "tests/support/FakeServices.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The Unix socket address of a socket file, as another program would name it.
sockaddr_un addressOf(const QString& name)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    std::memcpy(address.sun_path, path.constData(),
                std::min(size_t(path.size()), sizeof address.sun_path - 1));
    return address;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void nameFollowsTheFile_data();
    void nameFollowsTheFile();
    void laterStartBringsTheFirstToTheFront();
    void strangersAreDroppedUnanswered_data();
    void strangersAreDroppedUnanswered();
    void silentProgramIsToldAbout();
    void leftoverOfACrashDoesNotBlock();
    void folderNotOurOwnIsNotUsed();

private:
    QString makeFile(const QString& name);
    static SingleInstance::Outcome laterStart(const QString& db);
    std::unique_ptr<QTemporaryDir> tmp;
    QString runtime;
};

void TestSingleInstance::init()
{
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    runtime = tmp->path() + QStringLiteral("/run");
    QVERIFY(QDir().mkdir(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

QString TestSingleInstance::makeFile(const QString& name)
{
    const QString path = tmp->path() + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("x");
    return path;
}

// A later start, as another program would make it, on a thread of its own;
// this thread's event loop lets the first one answer meanwhile.
SingleInstance::Outcome TestSingleInstance::laterStart(const QString& db)
{
    SingleInstance::Outcome outcome = SingleInstance::Outcome::Unguarded;
    std::unique_ptr<QThread> later(QThread::create([&] {
        SingleInstance second;
        outcome = second.claim(db);
    }));
    later->start();
    if (!QTest::qWaitFor([&] { return later->isFinished(); }, 20000))
        later->wait(); // the outcome read then tells what went wrong
    return outcome;
}

void TestSingleInstance::nameFollowsTheFile_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    QTest::newRow("the same path") << "Мои афоризмы/MAIN.DB"
                                   << "Мои афоризмы/MAIN.DB" << true;
    QTest::newRow("through ..") << "Мои афоризмы/MAIN.DB"
                                << "Мои афоризмы/../Мои афоризмы/MAIN.DB" << true;
    QTest::newRow("through a link to the folder") << "Мои афоризмы/MAIN.DB"
                                                  << "ссылка/MAIN.DB" << true;
    QTest::newRow("another folder") << "Мои афоризмы/MAIN.DB"
                                    << "другая папка/MAIN.DB" << false;
}

void TestSingleInstance::nameFollowsTheFile()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    QVERIFY(!makeFile(first).isEmpty());
    if (second.startsWith(QStringLiteral("другая")))
        QVERIFY(!makeFile(second).isEmpty());
    QVERIFY(QFile::link(tmp->path() + QStringLiteral("/Мои афоризмы"),
                        tmp->path() + QStringLiteral("/ссылка")));
    const QString a = SingleInstance::serverName(tmp->path() + QLatin1Char('/') + first);
    const QString b = SingleInstance::serverName(tmp->path() + QLatin1Char('/') + second);
    QVERIFY(!a.isEmpty());
    QVERIFY(a.startsWith(runtime + QLatin1Char('/')));
    QCOMPARE(a == b, same);
    // No file, no guard: the program's own message about a missing
    // collection is what the user sees.
    QCOMPARE(SingleInstance::serverName(tmp->path() + QStringLiteral("/нет/MAIN.DB")), QString());
}

void TestSingleInstance::laterStartBringsTheFirstToTheFront()
{
    const QString db = makeFile(QStringLiteral("папка/MAIN.DB"));
    SingleInstance first;
    QSignalSpy raised(&first, &SingleInstance::activationRequested);
    QCOMPARE(first.claim(db), SingleInstance::Outcome::First);

    QCOMPARE(laterStart(db), SingleInstance::Outcome::Forwarded);
    QCOMPARE(raised.count(), 1);
}

void TestSingleInstance::strangersAreDroppedUnanswered_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("another request") << QByteArray("hello\n");
    QTest::newRow("a line longer than a request") << QByteArray(200, 'x');
    QTest::newRow("nothing") << QByteArray();
}

// What a connection sends that is not the request is not answered, does not
// bring the program to the front, and is closed; the program goes on
// answering, and when it ends its socket goes with it.
void TestSingleInstance::strangersAreDroppedUnanswered()
{
    QFETCH(QByteArray, sent);
    const QString db = makeFile(QStringLiteral("папка/MAIN.DB"));
    auto first = std::make_unique<SingleInstance>();
    QSignalSpy raised(first.get(), &SingleInstance::activationRequested);
    QCOMPARE(first->claim(db), SingleInstance::Outcome::First);
    const QString name = SingleInstance::serverName(db);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    const sockaddr_un address = addressOf(name);
    QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    if (!sent.isEmpty())
        QCOMPARE(::send(fd, sent.constData(), size_t(sent.size()), MSG_NOSIGNAL), sent.size());
    else
        ::shutdown(fd, SHUT_WR);
    // Closed by the program without a word.
    QByteArray answer;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            char buffer[64];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                answer.append(buffer, n);
            return n == 0;
        }(),
        10000);
    ::close(fd);
    QCOMPARE(answer, QByteArray());
    QCOMPARE(raised.count(), 0);

    QCOMPARE(laterStart(db), SingleInstance::Outcome::Forwarded);
    QCOMPARE(raised.count(), 1);

    first.reset();
    QVERIFY(!QFileInfo::exists(name));
}

// Something listens on the collection's socket and takes the connection
// (the kernel does, into the backlog), but never answers: a frozen program.
// The later start is not told "forwarded": it says so on standard error and
// in a box, and ends with a status that is not 0.
void TestSingleInstance::silentProgramIsToldAbout()
{
    const QString db = makeFile(QStringLiteral("папка/MAIN.DB"));
    const QString name = SingleInstance::serverName(db);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    const sockaddr_un address = addressOf(name);
    QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(fd, 4), 0);

    SingleInstance later;
    later.setAnswerWait(0);
    QCOMPARE(later.claim(db), SingleInstance::Outcome::Silent);
    ::close(fd);

    testsupport::ScriptedDialogs dialogs;
    services::ScopedService installed(&dialogs);
    backuptest::CapturedStderr err;
    QVERIFY(TellProgramNotAnswering(db) != 0);
    const QStringList lines = err.lines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains(QStringLiteral("already running")) &&
                 lines[0].contains(QStringLiteral("did not answer")),
             qPrintable(lines[0]));
    QCOMPARE(dialogs.asked().size(), 1);
    QCOMPARE(dialogs.asked()[0].kind, services::MsgKind::Error);
    QVERIFY2(dialogs.asked()[0].text.startsWith(
                 QStringLiteral("Программа уже запущена, но не отвечает")),
             qPrintable(dialogs.asked()[0].text));
    QVERIFY(dialogs.asked()[0].text.contains(db));
}

void TestSingleInstance::leftoverOfACrashDoesNotBlock()
{
    const QString db = makeFile(QStringLiteral("папка/MAIN.DB"));
    const QString name = SingleInstance::serverName(db);
    QVERIFY(!name.isEmpty());
    // A socket file nobody listens on, as a killed program leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    const sockaddr_un address = addressOf(name);
    QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(name));

    SingleInstance next;
    QCOMPARE(next.claim(db), SingleInstance::Outcome::First);
}

void TestSingleInstance::folderNotOurOwnIsNotUsed()
{
    const QString db = makeFile(QStringLiteral("папка/MAIN.DB"));
    // Others may enter the folder: someone could listen in our place.
    const QString folder = runtime + QStringLiteral("/aforizm");
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
    QCOMPARE(SingleInstance::serverName(db), QString());
    SingleInstance instance;
    QCOMPARE(instance.claim(db), SingleInstance::Outcome::Unguarded);
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
