#include "app/SingleInstance.h"

#include "desktop/DesktopIntegration.h"
#include "ui/services/Front.h"
#include "ui/services/Services.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {

// What a later start sends, and what the running program answers once it
// has brought its window to the front.
constexpr char kRaise[] = "raise\n";
constexpr char kRaised[] = "raised\n";
// A line longer than this is not ours: the connection is dropped.
constexpr qint64 kMaxLine = 64;

// How long a later start waits for the lock of the look-and-listen (a start
// at the same moment holds it for milliseconds) and to connect. (The wait
// for the answer is SingleInstance::kAnswerWaitMs: a program still starting
// up, or busy, answers once its event loop runs.)
constexpr int kLockWaitMs = 10000;
constexpr int kConnectWaitMs = 2000;

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

QString SingleInstance::socketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder =
        !runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()
            ? runtime + QStringLiteral("/aforizm")
            : QDir::tempPath() + QStringLiteral("/aforizm-") + QString::number(::getuid());
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Only a folder of ours that nobody else may enter: in a shared temporary
    // folder another user could have made it first.
    struct stat st = {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return folder;
}

QString SingleInstance::serverName(const QString& collection)
{
    if (collection.isEmpty())
        return {};
    // The canonical path: the same file reached through a link, "..", or
    // another spelling of its folder is the same collection.
    const QString canonical = QFileInfo(collection).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    const QString folder = socketFolder();
    if (folder.isEmpty())
        return {};
    const QByteArray hash =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    const QString name = folder + QLatin1Char('/') + QString::fromLatin1(hash);
    // A socket's path has a fixed room; a longer one cannot be listened on.
    if (QFile::encodeName(name).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return {};
    return name;
}

namespace {

// A descriptor closed when it goes out of scope.
class Fd
{
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

bool socketAddress(const QString& name, sockaddr_un& address)
{
    const QByteArray path = QFile::encodeName(name);
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// Waits until `fd` is ready for `events`; false on timeout or error.
bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd p = {fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0;
    }
}

// What a connection to the socket found.
enum class Answer {
    Nobody, // no program listens there
    Raised, // the program answered that it came to the front
    Silent, // connected, but no answer yet: alive and busy
    Gone,   // connected, then closed without answering: it is ending
};

// Connects to a program listening on `name`, asks it to come to the front
// and waits up to `answerWaitMs` for its answer. The lock of the
// look-and-listen is let go once connected.
Answer askToRaise(const QString& name, QLockFile& lock, int answerWaitMs)
{
    sockaddr_un address;
    if (!socketAddress(name, address))
        return Answer::Nobody;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return Answer::Nobody;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A full backlog: the program is there but has not accepted yet.
        if (errno != EAGAIN && errno != EINPROGRESS)
            return Answer::Nobody;
        int error = 0;
        socklen_t length = sizeof error;
        if (!waitFor(fd.get(), POLLOUT, kConnectWaitMs) ||
            ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return Answer::Nobody;
    }
    lock.unlock();
    if (!waitFor(fd.get(), POLLOUT, kConnectWaitMs) ||
        ::send(fd.get(), kRaise, sizeof kRaise - 1, MSG_NOSIGNAL) != qsizetype(sizeof kRaise - 1))
        return Answer::Gone;
    QByteArray line;
    bool closed = false;
    while (!line.contains('\n') && line.size() <= kMaxLine) {
        if (!waitFor(fd.get(), POLLIN, answerWaitMs))
            return Answer::Silent;
        char buffer[kMaxLine + 1];
        const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            closed = true;
            break;
        }
        line.append(buffer, n);
    }
    if (line.left(line.indexOf('\n') + 1) == kRaised)
        return Answer::Raised;
    return closed ? Answer::Gone : Answer::Silent;
}

} // namespace

SingleInstance::Outcome SingleInstance::claim(const QString& collection)
{
    if (listener_)
        return Outcome::First;
    const QString name = serverName(collection);
    if (name.isEmpty())
        return Outcome::Unguarded;

    QLockFile lock(name + QStringLiteral(".lock"));
    // Stale only when the program that holds it is gone, however long it
    // has held it.
    lock.setStaleLockTime(0);
    // Twice: a program found ending, which never answers, is the collection's
    // no longer, and the next look finds nobody.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!lock.tryLock(kLockWaitMs))
            return Outcome::Unguarded;
        const Answer answer = askToRaise(name, lock, answerWaitMs_);
        if (answer == Answer::Raised)
            return Outcome::Forwarded;
        // Connected but silent: it holds the collection (and may still take
        // the request), but it may as well hang: the user is told.
        if (answer == Answer::Silent)
            return Outcome::Silent;
        if (answer == Answer::Gone)
            continue;
        // Nobody answers: what is there was left by a program that crashed.
        return listen(name) ? Outcome::First : Outcome::Unguarded;
    }
    return Outcome::Unguarded;
}

bool SingleInstance::listen(const QString& name)
{
    sockaddr_un address;
    if (!socketAddress(name, address))
        return false;
    const QByteArray path = QFile::encodeName(name);
    ::unlink(path.constData());
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return false;
    // Only this user may connect (the folder is the user's own already).
    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0 ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    if (::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
        ::unlink(path.constData());
        return false;
    }
    socketPath_ = path;
    listener_ = new QSocketNotifier(qintptr(fd.release()), QSocketNotifier::Read, this);
    connect(listener_, &QSocketNotifier::activated, this, &SingleInstance::onNewConnection);
    return true;
}

SingleInstance::~SingleInstance()
{
    // The connections still open first (an answered one is disabled and its
    // descriptor closed already), then the socket: a later start finds nobody.
    for (QSocketNotifier* peer : findChildren<QSocketNotifier*>()) {
        if (peer != listener_) {
            if (peer->isEnabled())
                ::close(int(peer->socket()));
            delete peer;
        }
    }
    if (listener_) {
        ::close(int(listener_->socket()));
        delete listener_;
        ::unlink(socketPath_.constData());
    }
}

void SingleInstance::onNewConnection()
{
    for (;;) {
        const int fd =
            ::accept4(int(listener_->socket()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return; // EAGAIN: none left; anything else: the next one will tell
        }
        auto* peer = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        // What came so far; once answered or dropped, the descriptor is closed
        // and nothing reads it again (a later wake-up finds it done).
        struct Request
        {
            QByteArray received;
            bool done = false;
        };
        auto request = std::make_shared<Request>();
        const auto finish = [peer, fd, request] {
            request->done = true;
            peer->setEnabled(false);
            ::close(fd);
            peer->deleteLater();
        };
        const auto answer = [this, fd, request, finish] {
            if (request->done)
                return;
            char buffer[kMaxLine + 1];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                return;
            if (n <= 0) {
                finish();
                return;
            }
            QByteArray& received = request->received;
            received.append(buffer, n);
            const qsizetype end = received.indexOf('\n');
            if (end < 0) {
                // A line longer than ours is not a request of ours.
                if (received.size() > kMaxLine)
                    finish();
                return;
            }
            if (received.left(end + 1) == kRaise) {
                Q_EMIT activationRequested();
                ::send(fd, kRaised, sizeof kRaised - 1, MSG_NOSIGNAL);
            }
            finish();
        };
        connect(peer, &QSocketNotifier::activated, this, answer);
        // The request may have arrived with the connection.
        QMetaObject::invokeMethod(peer, answer, Qt::QueuedConnection);
    }
}

int TellProgramNotAnswering(const QString& collection)
{
    std::fprintf(stderr,
                 "aforizm: the program is already running on %s but did not answer within %d "
                 "seconds; if it hangs, end it and start again\n",
                 QFile::encodeName(collection).constData(), SingleInstance::kAnswerWaitMs / 1000);
    // The box in Russian throughout, its button included.
    desktop::InstallDesktopIntegration();
    services::showError(
        QStringLiteral("Программа уже запущена, но не отвечает: коллекцию\n%1\nдержит открытой "
                       "другая её копия, которая не откликнулась за %2 секунд.\n\nПодождите, "
                       "пока она освободится, или, если она зависла, завершите её и запустите "
                       "программу снова.")
            .arg(QDir::toNativeSeparators(collection))
            .arg(SingleInstance::kAnswerWaitMs / 1000));
    return 1;
}

void BringProgramToFront(QWidget* window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    BringToFront(window);
    // Without a window manager only the window itself can take the input
    // focus (under Wayland the compositor gives it).
    QWindow* handle = window->windowHandle();
    if (handle && !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        handle->requestActivate();
    // A modal window stays above the window it blocks.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != window) {
        modal->raise();
        modal->activateWindow();
    }
}
