#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace ixo::LocalSocket {

// Stream sockets in the file system (AF_UNIX) at the level Qt's QLocalSocket does not reach:
// who is at the other end, and a connection that is made or refused without waiting.

// The process at the other end of a connected socket, as the kernel recorded it when the
// connection was made (SO_PEERCRED). Ids are plain numbers; a uid of -1 names nobody.
struct Peer {
    qint64 pid = 0;
    qint64 uid = -1;
};

// The peer of the connected socket `descriptor`; none when the kernel cannot tell (not a
// local socket, not connected, a bad descriptor).
std::optional<Peer> peerOf(qintptr descriptor);

// Whether `path`, in the file system's encoding, fits a socket address (with its final zero).
bool fitsAddress(const QString& path);

// Which file a socket's name is: its device and inode numbers. A listener keeps the one it
// made, to notice when its name has been removed or now names another socket.
struct FileId {
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

// The socket file at `path` (not followed if it is a link); none when nothing is there or it
// is not a socket.
std::optional<FileId> socketFileAt(const QString& path);

// What clearName() found at a socket's name.
struct Cleared {
    // The name is free for a new socket now.
    bool free = false;
    // What was there, in a few words ("a folder with something in it"); empty when nothing was.
    QString what;
};

// Frees the name `path` for a new socket where that is safe, for a caller that holds the lock
// that goes with it: a socket (stale, since nobody else may listen there), an empty folder, or
// a symbolic link (the link itself, never what it points to), each only when it belongs to user
// `uid`. Anything else is left as it is: a file, a folder with something in it, a device or a
// pipe, or what belongs to another user.
Cleared clearName(const QString& path, qint64 uid);

// A connection to the socket listening at `path`, and the descriptor it owns (non-blocking,
// closed on exec). Made at once or not at all: a local connection does not wait for the
// listener to accept it.
class Connection {
public:
    // None when nobody listens there (no socket, a stale one, not a socket), the path does not
    // fit an address, or the peer's credentials cannot be read.
    static std::optional<Connection> open(const QString& path);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Closes the descriptor unless it was released.
    ~Connection();

    const Peer& peer() const { return peer_; }
    // The descriptor, still owned by the connection (-1 once released).
    qintptr descriptor() const { return fd; }
    // Hands the descriptor over (to a QLocalSocket that took it, say); closing it is then the
    // new owner's job.
    qintptr release();

private:
    Connection(int fd, Peer peer);

    int fd = -1;
    Peer peer_;
};

} // namespace ixo::LocalSocket
