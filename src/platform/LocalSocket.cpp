#include "platform/LocalSocket.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ixo::LocalSocket {

std::optional<Peer> peerOf(qintptr descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (descriptor < 0 ||
        ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return Peer{qint64(credentials.pid), qint64(credentials.uid)};
}

bool fitsAddress(const QString& path) {
    return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path));
}

std::optional<FileId> socketFileAt(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0 ||
        !S_ISSOCK(info.st_mode))
        return std::nullopt;
    return FileId{quint64(info.st_dev), quint64(info.st_ino)};
}

Cleared clearName(const QString& path, qint64 uid) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (native.isEmpty()) return {false, QStringLiteral("no name")};
    if (::lstat(native.constData(), &info) != 0) {
        if (errno == ENOENT) return {true, {}};
        return {false, QStringLiteral("something that cannot be read")};
    }
    const bool ours = qint64(info.st_uid) == uid;
    QString what;
    bool removable = false;
    if (S_ISSOCK(info.st_mode)) {
        what = QStringLiteral("a socket");
        removable = ours;
    } else if (S_ISLNK(info.st_mode)) {
        what = QStringLiteral("a link");
        removable = ours;
    } else if (S_ISDIR(info.st_mode)) {
        what = QStringLiteral("a folder");
        removable = ours;
    } else if (S_ISREG(info.st_mode)) {
        what = QStringLiteral("a file");
    } else {
        what = QStringLiteral("a special file");
    }
    if (!ours) what += QStringLiteral(" of another user");
    if (!removable) return {false, what};
    // A folder goes only while it is empty: rmdir itself refuses one with anything in it.
    const int rc =
        S_ISDIR(info.st_mode) ? ::rmdir(native.constData()) : ::unlink(native.constData());
    if (rc != 0 && errno != ENOENT) {
        if (S_ISDIR(info.st_mode) && (errno == ENOTEMPTY || errno == EEXIST))
            what = QStringLiteral("a folder with something in it");
        return {false, what};
    }
    return {true, what};
}

std::optional<Connection> Connection::open(const QString& path) {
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
    return Connection(fd, *peer);
}

Connection::Connection(int fd, Peer peer) : fd(fd), peer_(peer) {}

Connection::Connection(Connection&& other) noexcept
    : fd(std::exchange(other.fd, -1)), peer_(other.peer_) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
        peer_ = other.peer_;
    }
    return *this;
}

Connection::~Connection() {
    if (fd >= 0) ::close(fd);
}

qintptr Connection::release() {
    return std::exchange(fd, -1);
}

} // namespace ixo::LocalSocket
