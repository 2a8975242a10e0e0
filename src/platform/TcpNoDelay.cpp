#include "platform/TcpNoDelay.h"

#include <QDir>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace ixo::TcpNoDelay {

namespace {

// The peer's port of a connected TCP socket over IPv4 or IPv6; 0 for anything else.
quint16 peerPort(int descriptor) {
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return 0;
    sockaddr_storage peer{};
    length = sizeof peer;
    if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return 0;
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
    return 0;
}

} // namespace

Result toPort(quint16 port) {
    Result result;
    if (port == 0) return result;
    // A descriptor may close (and its number be reused) while we look: every call below fails
    // harmlessly on one that is no longer a connected TCP socket.
    const QStringList entries =
        QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const int descriptor = entry.toInt(&number);
        if (!number || peerPort(descriptor) != port) continue;
        ++result.sockets;
        int on = 0;
        socklen_t length = sizeof on;
        if (getsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, &length) != 0 || on) continue;
        on = 1;
        if (setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0) ++result.changed;
    }
    return result;
}

} // namespace ixo::TcpNoDelay
