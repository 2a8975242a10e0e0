#include "app/InstanceChannel.h"

#include "app/UrlCommands.h"
#include "base/AppPaths.h"
#include "base/Async.h"
#include "base/Json.h"
#include "base/Log.h"
#include "platform/LocalSocket.h"
#include "platform/LockFile.h"
#include "platform/OwnProcesses.h"
#include "platform/OwnedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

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

QByteArray replyLine(const QString& type) {
    QJsonObject reply;
    reply.insert(QStringLiteral("type"), type);
    return Json::compact(reply) + '\n';
}

// Whether `folder` (plus our socket's name) fits a local socket address.
bool fitsSocketAddress(const QString& folder) {
    return LocalSocket::fitsAddress(folder + QLatin1Char('/') + socketName);
}

} // namespace

// ---- Messages --------------------------------------------------------------------------------

static_assert(InstanceChannel::maxLine >= 6 * UrlCommands::maxAddress + maxStartupIdLength + 128);

QByteArray InstanceChannel::Message::encoded() const {
    QJsonObject object;
    object.insert(QStringLiteral("type"), typeName(type));
    if (type == Type::Url) object.insert(QStringLiteral("url"), url);
    if (type != Type::Quit) {
        if (!launch.startupId.isEmpty())
            object.insert(QStringLiteral("startup"), QString::fromLatin1(launch.startupId));
        if (launch.userTime != 0) object.insert(QStringLiteral("time"), qint64(launch.userTime));
    }
    return Json::compact(object) + '\n';
}

std::optional<InstanceChannel::Message> InstanceChannel::Message::parse(const QByteArray& line) {
    if (line.size() > maxLine) return std::nullopt;
    const auto object = Json::parseObject(line.trimmed());
    if (!object) return std::nullopt;
    const auto type = Json::string(*object, QStringLiteral("type"));
    if (!type) return std::nullopt;
    // The launch's part is a hint for the window manager: a malformed one is dropped, the
    // request still taken.
    LaunchActivation launch;
    if (const auto id = Json::string(*object, QStringLiteral("startup"));
        id && isStartupId(id->toUtf8()))
        launch.startupId = id->toUtf8();
    if (const auto time = Json::integer(*object, QStringLiteral("time"));
        time && *time > 0 && *time <= 0xffffffffLL)
        launch.userTime = std::uint32_t(*time);
    if (*type == QLatin1String("activate")) return Message{Type::Activate, {}, launch};
    if (*type == QLatin1String("quit")) return Message{Type::Quit, {}, {}};
    if (*type == QLatin1String("url")) {
        const auto url = Json::string(*object, QStringLiteral("url"));
        if (!url || !UrlCommands::isCommandAddress(*url)) return std::nullopt;
        return Message{Type::Url, *url, launch};
    }
    return std::nullopt;
}

// ---- Where the socket lives ------------------------------------------------------------------

QString InstanceChannel::socketPath() {
    return socketPathFor(qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/tmp"),
                         OwnProcesses::userId());
}

QStringList InstanceChannel::lockPaths() {
    // Where takeLock() takes them.
    const QString own = QDir(AppPaths::support()).filePath(lockName);
    const QString socket = socketPath();
    if (socket.isEmpty()) return {own};
    return {QDir(QFileInfo(socket).path()).filePath(lockName), own};
}

QString InstanceChannel::socketPathFor(const QString& runtimeDir, const QString& fallbackRoot,
                                       qint64 uid) {
    const QString runtime = QDir::cleanPath(runtimeDir);
    if (OwnedFolder::isPrivate(runtime, uid) && fitsSocketAddress(runtime))
        return runtime + QLatin1Char('/') + socketName;
    const QString folder =
        QDir::cleanPath(fallbackRoot) + QStringLiteral("/ixo-") + QString::number(uid);
    // Anyone may create names under a shared root such as /tmp, so what is there must be a
    // real directory that belongs to us before a socket goes in.
    if (!fitsSocketAddress(folder) || !OwnedFolder::claim(folder, uid)) return {};
    return folder + QLatin1Char('/') + socketName;
}

bool InstanceChannel::acceptsPeer(std::optional<qint64> peerUid, qint64 ownUid) {
    // Root is another user too: a command from it was not typed by this user.
    return peerUid && *peerUid == ownUid;
}

// ---- A launch's end --------------------------------------------------------------------------

std::optional<InstanceChannel::Peer> InstanceChannel::probe(const QString& path) {
    const auto connection = LocalSocket::Connection::open(path);
    if (!connection) return std::nullopt;
    const LocalSocket::Peer peer = connection->peer();
    return Peer{peer.pid, peer.uid};
}

QCoro::Task<InstanceChannel::Delivery>
InstanceChannel::deliver(QString path, qint64 pid, Message message, Clock::Duration replyWithin) {
    auto connection = LocalSocket::Connection::open(path);
    if (!connection) co_return Delivery::Refused;
    // The copy may have been replaced since it was found; the message is for that one only.
    if (connection->peer().pid != pid || connection->peer().uid != OwnProcesses::userId())
        co_return Delivery::Refused;
    auto socket = std::make_unique<QLocalSocket>();
    if (!socket->setSocketDescriptor(connection->descriptor(), QLocalSocket::ConnectedState))
        co_return Delivery::Refused;
    // The socket closes it from here on.
    connection->release();
    QLocalSocket* const s = socket.get();
    Completion finished;
    QObject::connect(s, &QLocalSocket::readyRead, s, [s, finished]() mutable {
        if (s->canReadLine()) finished.complete();
    });
    QObject::connect(s, &QLocalSocket::disconnected, s,
                     [finished]() mutable { finished.complete(); });
    QObject::connect(s, &QLocalSocket::errorOccurred, s,
                     [finished](QLocalSocket::LocalSocketError) mutable { finished.complete(); });
    bool timedOut = false;
    const auto timer = Clock::instance().schedule(replyWithin, [finished, &timedOut]() mutable {
        timedOut = true;
        finished.complete();
    });
    s->write(message.encoded());
    s->flush();
    co_await finished;
    Clock::instance().cancel(timer);

    Delivery delivery = timedOut ? Delivery::NoAnswer : Delivery::Refused;
    if (s->canReadLine()) {
        const auto reply = Json::parseObject(s->readLine(maxLine).trimmed());
        const auto type = reply ? Json::string(*reply, QStringLiteral("type")) : std::nullopt;
        if (type == QStringLiteral("done"))
            delivery = Delivery::Taken;
        else if (type == QStringLiteral("ending"))
            delivery = Delivery::Ending;
    }
    s->abort();
    co_return delivery;
}

QCoro::Task<bool> InstanceChannel::send(QString path, qint64 pid, Message message,
                                        Clock::Duration replyWithin) {
    co_return co_await deliver(std::move(path), pid, std::move(message), replyWithin) ==
        Delivery::Taken;
}

// ---- The running copy's end ------------------------------------------------------------------

InstanceChannel::InstanceChannel(QObject* parent)
    : InstanceChannel(socketPath(), OwnProcesses::userId(), {}, parent) {}

InstanceChannel::InstanceChannel(QString path, qint64 ownUid, QString lockFolder, QObject* parent)
    : QObject(parent), socketPath_(std::move(path)), ownUid(ownUid),
      lockFolder(std::move(lockFolder)) {}

InstanceChannel::~InstanceChannel() {
    for (const Waiting& entry : std::as_const(waiting))
        Clock::instance().cancel(entry.timer);
    waiting.clear();
    // Closing the server removes the socket: that is not someone else removing it.
    delete folderWatch;
    if (server) server->close();
    lock.reset();
    ownLock.reset();
}

InstanceChannel::ListenResult InstanceChannel::listen() {
    if (server && server->isListening()) return ListenResult::Listening;
    if (!lock && !ownLock) {
        const ListenResult taken = takeLock();
        if (taken != ListenResult::Listening) return taken;
    }
    if (socketPath_.isEmpty()) {
        if (problem_.isEmpty()) {
            problem_ = QStringLiteral(
                "Ixo found no private folder for its instance socket, so opening Ixo again "
                "cannot reach the copy that runs; it will not start a second one either.");
            Log::error(QStringLiteral("No private folder for the instance socket; this copy holds "
                                      "the instance lock and runs without it"));
        }
        return ListenResult::LockedWithoutSocket;
    }
    // With the lock ours, a socket still there was left by a copy that was killed.
    const bool opened = openServer();
    // The folder's names, watched while the lock is ours: a socket removed from it is made
    // again at once, and a name that was taken is used once it is free, with no timer waking
    // the program.
    if (!folderWatch) watchFolder();
    return opened ? ListenResult::Listening : ListenResult::LockedWithoutSocket;
}

InstanceChannel::ListenResult InstanceChannel::takeLock() {
    // Two locks: the one beside the socket, and the user's own in the support folder (the only
    // one where there is no private folder for the socket). A copy holds each it can get, so a
    // launch that can have only one of them still finds a copy that holds it.
    const QString ownPath =
        QDir(lockFolder.isEmpty() ? AppPaths::support() : lockFolder).filePath(lockName);
    const QString besidePath =
        socketPath_.isEmpty() ? ownPath : QDir(QFileInfo(socketPath_).path()).filePath(lockName);
    auto beside = std::make_unique<LockFile>(besidePath);
    LockFile::Outcome outcome = beside->tryLock();
    if (outcome == LockFile::Outcome::Taken) return ListenResult::Taken;
    std::unique_ptr<LockFile> own;
    if (ownPath != besidePath) {
        own = std::make_unique<LockFile>(ownPath);
        switch (own->tryLock()) {
        case LockFile::Outcome::Locked:
            break;
        // A copy that could not have the lock beside the socket when it started runs.
        case LockFile::Outcome::Taken:
            return ListenResult::Taken;
        case LockFile::Outcome::CannotOpen:
        case LockFile::Outcome::CannotLock:
            break;
        }
    }
    const bool ownHeld = own && own->isLocked();
    if (outcome == LockFile::Outcome::CannotOpen && ownHeld) {
        // Something has the lock's name. It is cleared where that is safe, as the socket's name
        // is; with the user's own lock held no other launch clears or makes it meanwhile.
        const LocalSocket::Cleared cleared = LocalSocket::clearName(besidePath, ownUid);
        if (cleared.free && !cleared.what.isEmpty()) {
            Log::info(QStringLiteral("Cleared ") + cleared.what +
                      QStringLiteral(" that had the instance lock's name"));
            outcome = beside->tryLock();
            if (outcome == LockFile::Outcome::Taken) return ListenResult::Taken;
        }
    }
    if (outcome == LockFile::Outcome::Locked) lock = std::move(beside);
    if (ownHeld) ownLock = std::move(own);
    if (lock || ownLock) {
        if (!lock)
            Log::error(QStringLiteral("Could not have the instance lock at ") + besidePath +
                       QStringLiteral(": ") + beside->error() +
                       QStringLiteral("; this copy holds the one in the support folder"));
        return ListenResult::Listening;
    }
    // No lock at all: nothing tells whether another copy runs.
    const QString ownWhy = own ? QStringLiteral(", nor the one at ") + ownPath +
                                     QStringLiteral(" (") + own->error() + QLatin1Char(')')
                               : QString();
    const QString said =
        QStringLiteral("Ixo could not open its instance lock at ") + besidePath +
        QStringLiteral(" (") + beside->error() + QLatin1Char(')') + ownWhy +
        QStringLiteral(", so it cannot tell whether it is already running and did not start. "
                       "Remove ") +
        besidePath + QStringLiteral(" and open Ixo again.");
    if (said != problem_) {
        problem_ = said;
        Log::error(
            QStringLiteral("Could not have the instance lock at ") + besidePath +
            QStringLiteral(": ") + beside->error() +
            (own ? QStringLiteral("; nor at ") + ownPath + QStringLiteral(": ") + own->error()
                 : QString()));
    }
    return ListenResult::Failed;
}

void InstanceChannel::watchFolder() {
    folderWatch = new QFileSystemWatcher(this);
    if (!folderWatch->addPath(QFileInfo(socketPath_).path()))
        Log::info(QStringLiteral("Cannot watch the instance socket's folder; a socket removed "
                                 "from it is not made again"));
    connect(folderWatch, &QFileSystemWatcher::directoryChanged, this,
            &InstanceChannel::checkSocket);
}

bool InstanceChannel::openServer() {
    if (server) {
        server->disconnect(this);
        server->close();
        server->deleteLater();
        server = nullptr;
    }
    socketFile.reset();
    // Whatever has the name now, with the lock ours, is no running copy's; it is cleared only
    // where that is safe.
    const LocalSocket::Cleared cleared = LocalSocket::clearName(socketPath_, ownUid);
    QString failure;
    if (!cleared.free) {
        failure = cleared.what + QStringLiteral(" has its name");
    } else {
        if (!cleared.what.isEmpty())
            Log::info(QStringLiteral("Cleared ") + cleared.what +
                      QStringLiteral(" that had the instance socket's name"));
        auto* localServer = new QLocalServer(this);
        localServer->setSocketOptions(QLocalServer::UserAccessOption);
        if (localServer->listen(socketPath_)) {
            server = localServer;
        } else {
            failure = localServer->errorString();
            delete localServer;
        }
    }
    if (!server) {
        // Said once for each new reason: the folder's other changes try again quietly.
        const QString said =
            QStringLiteral("Ixo could not make its instance socket at ") + socketPath_ +
            QStringLiteral(" (") + failure +
            QStringLiteral("), so opening Ixo again cannot reach the copy that runs; it will not "
                           "start a second one either. Move that away and Ixo listens again.");
        if (said != problem_) {
            problem_ = said;
            Log::error(QStringLiteral("Could not listen on the instance socket at ") + socketPath_ +
                       QStringLiteral(": ") + failure +
                       QStringLiteral("; this copy holds the instance lock and runs without it"));
        }
        return false;
    }
    if (!problem_.isEmpty()) {
        problem_.clear();
        Log::info(QStringLiteral("Listening on the instance socket again"));
    }
    // Qt makes it 0700; execute means nothing on a socket.
    QFile::setPermissions(socketPath_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    socketFile = LocalSocket::socketFileAt(socketPath_);
    connect(server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return true;
}

void InstanceChannel::checkSocket() {
    if ((!lock && !ownLock) || leaving) return;
    // Qt closes a server whose accept failed (out of descriptors); the lock says it is still
    // ours to listen on.
    if (server && server->isListening() && socketFile &&
        LocalSocket::socketFileAt(socketPath_) == socketFile)
        return;
    if (server) Log::info(QStringLiteral("The instance socket is gone; listening on it again"));
    openServer();
}

void InstanceChannel::leave() {
    if (leaving) return;
    leaving = true;
    delete folderWatch;
    folderWatch = nullptr;
    // Those that came before hear that this copy takes nothing more, and try again.
    const QList<QLocalSocket*> early = waiting.keys();
    for (QLocalSocket* socket : early) {
        release(socket);
        disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
        socket->write(replyLine(QStringLiteral("ending")));
        socket->flush();
        socket->disconnectFromServer();
    }
    // Closing the server removes the socket; the lock stays until the channel goes.
    if (server) {
        server->disconnect(this);
        server->close();
    }
    socketFile.reset();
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
        const auto peer = LocalSocket::peerOf(socket->socketDescriptor());
        if (!acceptsPeer(peer ? std::optional<qint64>(peer->uid) : std::nullopt, ownUid)) {
            Log::info(peer ? QStringLiteral("Refused a command from another user (uid ") +
                                 QString::number(peer->uid) + QLatin1Char(')')
                           : QStringLiteral("Refused a command from a peer whose user could "
                                            "not be read"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (waiting.size() >= maxWaiting) {
            // Room for the newcomer: the one that has waited longest has not written in all
            // that time, which a launch never does.
            auto oldest = waiting.begin();
            for (auto it = waiting.begin(); it != waiting.end(); ++it)
                if (it->order < oldest->order) oldest = it;
            QLocalSocket* const dropped = oldest.key();
            Clock::instance().cancel(oldest->timer);
            waiting.erase(oldest);
            if (!std::exchange(saidFull, true))
                Log::info(QString::number(maxWaiting) +
                          QStringLiteral(" connections are waiting for their message; closing "
                                         "the oldest to make room"));
            disconnect(dropped, &QLocalSocket::readyRead, this, nullptr);
            dropped->abort();
        }
        QPointer<QLocalSocket> guard(socket);
        waiting.insert(socket, {Clock::instance().schedule(readLimit,
                                                           [this, guard] {
                                                               if (guard) expire(guard);
                                                           }),
                                ++arrivals});
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { release(socket); });
        connect(socket, &QObject::destroyed, this, [this, socket] { release(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // Data may have come with the connection, before readyRead was connected.
        if (socket->bytesAvailable() > 0) read(socket);
    }
}

void InstanceChannel::release(QLocalSocket* socket) {
    const auto entry = waiting.constFind(socket);
    if (entry == waiting.constEnd()) return;
    Clock::instance().cancel(entry->timer);
    waiting.erase(entry);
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
    socket->write(replyLine(leaving ? QStringLiteral("ending") : QStringLiteral("done")));
    // Written out now: a quit ends the event loop before a queued write would go, and the
    // launch that asked would take the silence for a copy that does not answer.
    socket->flush();
    socket->disconnectFromServer();
    if (!leaving) take(*message);
}

void InstanceChannel::take(const Message& message) {
    switch (message.type) {
    case Message::Type::Activate:
        Log::info(QStringLiteral("Another launch handed over to this Ixo"));
        break;
    case Message::Type::Url:
        Log::info(QStringLiteral("Another launch handed over the URL command "),
                  Log::Private(UrlCommands::describe(message.url)));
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
            Q_EMIT urlRequested(message.url, message.launch);
        else
            Q_EMIT activateRequested(message.launch);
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
