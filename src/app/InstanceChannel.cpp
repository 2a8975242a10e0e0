#include "app/InstanceChannel.h"

#include "app/UrlCommands.h"
#include "base/Async.h"
#include "base/Json.h"
#include "base/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QPointer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ixo {

namespace {

const QString socketName = QStringLiteral("ixo.sock");
const QString lockName = QStringLiteral("ixo.lock");

QString typeName(InstanceChannel::Message::Type type) {
    switch (type) {
    case InstanceChannel::Message::Type::Activate:
        return QStringLiteral("activate");
    case InstanceChannel::Message::Type::Url:
        return QStringLiteral("url");
    case InstanceChannel::Message::Type::Quit:
        return QStringLiteral("quit");
    }
    return {};
}

QByteArray doneLine() {
    QJsonObject reply;
    reply.insert(QStringLiteral("type"), QStringLiteral("done"));
    return Json::compact(reply) + '\n';
}

// Whether `path` (plus our socket's name) fits a local socket address.
bool fitsSocketAddress(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder + QLatin1Char('/') + socketName);
    return native.size() < qsizetype(sizeof(sockaddr_un::sun_path));
}

bool isPrivateRuntimeFolder(const QString& folder, uid_t uid) {
    if (folder.isEmpty() || QDir::isRelativePath(folder)) return false;
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & 077) == 0;
}

// A folder of our own under a shared root such as /tmp. Anyone may create names there, so
// what we find must be a real directory that belongs to us before a socket goes in.
bool ensureFallbackFolder(const QString& folder, uid_t uid) {
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != uid) return false;
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) return false;
    return true;
}

std::optional<InstanceChannel::Peer> peerOf(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return InstanceChannel::Peer{credentials.pid, credentials.uid};
}

struct RawConnection {
    int fd = -1;
    InstanceChannel::Peer peer;
};

std::optional<RawConnection> connectTo(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (native.isEmpty() || native.size() >= qsizetype(sizeof address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    int rc = 0;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    const auto peer = rc == 0 ? peerOf(fd) : std::nullopt;
    if (!peer) {
        ::close(fd);
        return std::nullopt;
    }
    return RawConnection{fd, *peer};
}

} // namespace

// ---- Messages --------------------------------------------------------------------------------

QByteArray InstanceChannel::Message::encoded() const {
    QJsonObject object;
    object.insert(QStringLiteral("type"), typeName(type));
    if (type == Type::Url) object.insert(QStringLiteral("url"), url);
    return Json::compact(object) + '\n';
}

std::optional<InstanceChannel::Message> InstanceChannel::Message::parse(const QByteArray& line) {
    if (line.size() > maxLine) return std::nullopt;
    const auto object = Json::parseObject(line.trimmed());
    if (!object) return std::nullopt;
    const auto type = Json::string(*object, QStringLiteral("type"));
    if (!type) return std::nullopt;
    if (*type == QLatin1String("activate")) return Message{Type::Activate, {}};
    if (*type == QLatin1String("quit")) return Message{Type::Quit, {}};
    if (*type == QLatin1String("url")) {
        const auto url = Json::string(*object, QStringLiteral("url"));
        if (!url || !UrlCommands::isCommandAddress(*url)) return std::nullopt;
        return Message{Type::Url, *url};
    }
    return std::nullopt;
}

// ---- Where the socket lives ------------------------------------------------------------------

QString InstanceChannel::socketPath() {
    return socketPathFor(qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/tmp"),
                         ::getuid());
}

QString InstanceChannel::socketPathFor(const QString& runtimeDir, const QString& fallbackRoot,
                                       uid_t uid) {
    const QString runtime = QDir::cleanPath(runtimeDir);
    if (isPrivateRuntimeFolder(runtime, uid) && fitsSocketAddress(runtime))
        return runtime + QLatin1Char('/') + socketName;
    const QString folder =
        QDir::cleanPath(fallbackRoot) + QStringLiteral("/ixo-") + QString::number(uid);
    if (!fitsSocketAddress(folder) || !ensureFallbackFolder(folder, uid)) return {};
    return folder + QLatin1Char('/') + socketName;
}

bool InstanceChannel::acceptsPeer(std::optional<uid_t> peerUid, uid_t ownUid) {
    // Root is another user too: a command from it was not typed by this user.
    return peerUid && *peerUid == ownUid;
}

// ---- A launch's end --------------------------------------------------------------------------

std::optional<InstanceChannel::Peer> InstanceChannel::probe(const QString& path) {
    const auto connection = connectTo(path);
    if (!connection) return std::nullopt;
    ::close(connection->fd);
    return connection->peer;
}

QCoro::Task<bool> InstanceChannel::send(QString path, pid_t pid, Message message,
                                        Clock::Duration replyWithin) {
    const auto connection = connectTo(path);
    if (!connection) co_return false;
    // The copy may have been replaced since it was found; the message is for that one only.
    if (connection->peer.pid != pid || connection->peer.uid != ::getuid()) {
        ::close(connection->fd);
        co_return false;
    }
    auto socket = std::make_unique<QLocalSocket>();
    if (!socket->setSocketDescriptor(connection->fd, QLocalSocket::ConnectedState)) {
        ::close(connection->fd);
        co_return false;
    }
    QLocalSocket* const s = socket.get();
    Completion finished;
    QObject::connect(s, &QLocalSocket::readyRead, s, [s, finished]() mutable {
        if (s->canReadLine()) finished.complete();
    });
    QObject::connect(s, &QLocalSocket::disconnected, s,
                     [finished]() mutable { finished.complete(); });
    QObject::connect(s, &QLocalSocket::errorOccurred, s,
                     [finished](QLocalSocket::LocalSocketError) mutable { finished.complete(); });
    const auto timer =
        Clock::instance().schedule(replyWithin, [finished]() mutable { finished.complete(); });
    s->write(message.encoded());
    s->flush();
    co_await finished;
    Clock::instance().cancel(timer);

    bool done = false;
    if (s->canReadLine()) {
        const auto reply = Json::parseObject(s->readLine(maxLine).trimmed());
        done = reply && Json::string(*reply, QStringLiteral("type")) == QStringLiteral("done");
    }
    s->abort();
    co_return done;
}

// ---- The running copy's end ------------------------------------------------------------------

InstanceChannel::InstanceChannel(QObject* parent)
    : InstanceChannel(socketPath(), ::getuid(), parent) {}

InstanceChannel::InstanceChannel(QString path, uid_t ownUid, QObject* parent)
    : QObject(parent), socketPath_(std::move(path)), ownUid(ownUid) {}

InstanceChannel::~InstanceChannel() {
    for (const Clock::TimerId timer : std::as_const(waiting))
        Clock::instance().cancel(timer);
    waiting.clear();
    if (server) server->close();
    if (lockFd >= 0) ::close(lockFd);
}

InstanceChannel::ListenResult InstanceChannel::listen() {
    if (server && server->isListening()) return ListenResult::Listening;
    if (socketPath_.isEmpty()) {
        Log::error(QStringLiteral("No private folder for the instance socket; later launches "
                                  "will not find this copy"));
        return ListenResult::Failed;
    }
    const QString lockPath = QFileInfo(socketPath_).dir().filePath(lockName);
    const int fd = ::open(QFile::encodeName(lockPath).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        Log::error(QStringLiteral("Could not open the instance lock: ") +
                   QString::fromLocal8Bit(std::strerror(errno)));
        return ListenResult::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return ListenResult::Taken;
        Log::error(QStringLiteral("Could not take the instance lock: ") +
                   QString::fromLocal8Bit(std::strerror(error)));
        return ListenResult::Failed;
    }
    // With the lock ours, a socket still there was left by a copy that was killed.
    QLocalServer::removeServer(socketPath_);
    auto* localServer = new QLocalServer(this);
    localServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!localServer->listen(socketPath_)) {
        Log::error(QStringLiteral("Could not listen on the instance socket: ") +
                   localServer->errorString());
        delete localServer;
        ::close(fd);
        return ListenResult::Failed;
    }
    // Qt makes it 0700; execute means nothing on a socket.
    ::chmod(QFile::encodeName(socketPath_).constData(), 0600);
    server = localServer;
    lockFd = fd;
    connect(server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return ListenResult::Listening;
}

bool InstanceChannel::isListening() const {
    return server && server->isListening();
}

void InstanceChannel::addLaunchAddress(const QString& address) {
    held.append(Message{Message::Type::Url, address});
    deliverHeld();
}

void InstanceChannel::accept() {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto peer = peerOf(int(socket->socketDescriptor()));
        if (!acceptsPeer(peer ? std::optional<uid_t>(peer->uid) : std::nullopt, ownUid)) {
            Log::info(peer ? QStringLiteral("Refused a command from another user (uid ") +
                                 QString::number(peer->uid) + QLatin1Char(')')
                           : QStringLiteral("Refused a command from a peer whose user could "
                                            "not be read"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (waiting.size() >= maxWaiting) {
            if (!std::exchange(saidFull, true))
                Log::info(QStringLiteral("Refused launches: ") + QString::number(maxWaiting) +
                          QStringLiteral(" others are still sending"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QPointer<QLocalSocket> guard(socket);
        waiting.insert(socket, Clock::instance().schedule(readLimit, [this, guard] {
            if (guard) expire(guard);
        }));
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { release(socket); });
        connect(socket, &QObject::destroyed, this, [this, socket] { release(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // Data may have come with the connection, before readyRead was connected.
        if (socket->bytesAvailable() > 0) read(socket);
    }
}

void InstanceChannel::release(QLocalSocket* socket) {
    const auto timer = waiting.constFind(socket);
    if (timer == waiting.constEnd()) return;
    Clock::instance().cancel(*timer);
    waiting.erase(timer);
    saidFull = false;
}

void InstanceChannel::expire(QLocalSocket* socket) {
    if (!waiting.remove(socket)) return;
    saidFull = false;
    Log::info(QStringLiteral("Dropped a connection that sent no message within ") +
              QString::number(std::chrono::duration<double>(readLimit).count()) +
              QStringLiteral(" s"));
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->abort();
}

void InstanceChannel::read(QLocalSocket* socket) {
    if (!waiting.contains(socket)) return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() <= maxLine) return;
        Log::info(QStringLiteral("Refused a malformed message from another launch"));
        release(socket);
        socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(maxLine + 1);
    const auto message = Message::parse(line);
    release(socket);
    if (!message) {
        Log::info(QStringLiteral("Refused a malformed message from another launch"));
        socket->abort();
        return;
    }
    // One message per connection: whatever follows the first line is not read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->write(doneLine());
    // Written out now: a quit ends the event loop before a queued write would go, and the
    // launch that asked would take the silence for a copy that does not answer.
    socket->flush();
    socket->disconnectFromServer();
    take(*message);
}

void InstanceChannel::take(const Message& message) {
    switch (message.type) {
    case Message::Type::Activate:
        Log::info(QStringLiteral("Another launch handed over to this Ixo"));
        break;
    case Message::Type::Url:
        Log::info(QStringLiteral("Another launch handed over the URL command ") +
                  UrlCommands::describe(message.url));
        break;
    case Message::Type::Quit:
        Log::info(QStringLiteral("Another launch asked this Ixo to quit"));
        Q_EMIT quitRequested();
        return;
    }
    held.append(message);
    deliverHeld();
}

bool InstanceChannel::isConnected(const Message& message) {
    const QMetaMethod signal = message.type == Message::Type::Url
                                   ? QMetaMethod::fromSignal(&InstanceChannel::urlRequested)
                                   : QMetaMethod::fromSignal(&InstanceChannel::activateRequested);
    return isSignalConnected(signal);
}

void InstanceChannel::deliverHeld() {
    // In arrival order; a message whose signal has no receiver yet waits, and so do those
    // after it, so a receiver never sees them out of order.
    while (!held.isEmpty() && isConnected(held.first())) {
        const Message message = held.takeFirst();
        if (message.type == Message::Type::Url)
            Q_EMIT urlRequested(message.url);
        else
            Q_EMIT activateRequested();
    }
}

void InstanceChannel::connectNotify(const QMetaMethod& signal) {
    if (held.isEmpty() || deliveryQueued) return;
    if (signal != QMetaMethod::fromSignal(&InstanceChannel::urlRequested) &&
        signal != QMetaMethod::fromSignal(&InstanceChannel::activateRequested))
        return;
    // Later, so the code that connects has finished setting up when the first one arrives.
    deliveryQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            deliveryQueued = false;
            deliverHeld();
        },
        Qt::QueuedConnection);
}

} // namespace ixo
