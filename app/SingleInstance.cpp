#include "app/SingleInstance.h"

#include "ui/services/Front.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What a later start sends, and what the running program answers once it
// has brought its window to the front.
constexpr char kRaise[] = "raise\n";
constexpr char kRaised[] = "raised\n";
// A line longer than this is not ours: the connection is dropped.
constexpr qint64 kMaxLine = 64;

// How long a later start waits for the lock of the look-and-listen (a start
// at the same moment holds it for milliseconds), to connect, and for the
// answer. A program still starting up, or busy, answers once its event loop
// runs; the request waits in the socket meanwhile.
constexpr int kLockWaitMs = 10000;
constexpr int kConnectWaitMs = 2000;
constexpr int kAnswerWaitMs = 5000;

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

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

SingleInstance::Outcome SingleInstance::claim(const QString& collection)
{
    if (server_)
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
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(kConnectWaitMs)) {
            lock.unlock();
            socket.write(kRaise);
            socket.waitForBytesWritten(kConnectWaitMs);
            while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState &&
                   socket.waitForReadyRead(kAnswerWaitMs)) {
            }
            if (socket.canReadLine() && socket.readLine(kMaxLine) == kRaised)
                return Outcome::Forwarded;
            // Connected but silent: alive and busy; it holds the collection
            // and takes the request when it can.
            if (socket.state() == QLocalSocket::ConnectedState)
                return Outcome::Forwarded;
            continue;
        }
        // Nobody answers: what is there was left by a program that crashed.
        QLocalServer::removeServer(name);
        auto* server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(name)) {
            delete server;
            return Outcome::Unguarded;
        }
        server_ = server;
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
        return Outcome::First;
    }
    return Outcome::Unguarded;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto answer = [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxLine)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kMaxLine);
            if (line == kRaise) {
                Q_EMIT activationRequested();
                socket->write(kRaised);
                socket->flush();
            }
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, answer);
        // The request may have arrived with the connection.
        QMetaObject::invokeMethod(socket, answer, Qt::QueuedConnection);
    }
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
