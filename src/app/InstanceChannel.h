#pragma once

#include "base/Clock.h"
#include "platform/LocalSocket.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class QFileSystemWatcher;
class QLocalServer;
class QLocalSocket;

namespace ixo {

class LockFile;

// How launches of Ixo find and talk to the copy that runs: a local socket that only the user
// can reach ($XDG_RUNTIME_DIR/ixo.sock, or /tmp/ixo-<uid>/ixo.sock when there is no usable
// runtime folder), held by the running copy together with a lock file beside it.
//
// The protocol is one JSON object per line, one message per connection: the launch writes
// {"type":"activate"}, {"type":"url","url":"ixo://..."} or {"type":"quit"}; the running copy
// answers {"type":"done"} once it has taken the message and closes. Every connection is
// checked first: its peer must be the same user (SO_PEERCRED), and its message must be well
// formed, else it is refused and closed. A connection gets readLimit to send its line, and at
// most maxWaiting are read at once, so peers that connect and never finish cannot use up the
// program's file descriptors (and with them the socket later launches look for). When that
// many are waiting, the one that has waited longest is closed to make room: a launch writes
// its line as soon as it is connected, so a program that keeps connecting and never writes
// cannot keep launches out.
//
// The running copy listens for as long as it holds the lock: when the socket's name is
// removed or taken by another socket (a tidy-up of the runtime folder, say), it listens again,
// so later launches still find it.
//
// The object is the running copy's end. It emits what other launches ask for. Requests to
// activate and addresses that come before anything is connected to their signal (the address
// this launch was given, or one handed over during start-up) are held and delivered once
// something connects. Main thread only.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    struct Message {
        enum class Type { Activate, Url, Quit };
        Type type = Type::Activate;
        // The command address, for Type::Url.
        QString url;

        // The message as one line, ending in '\n'.
        QByteArray encoded() const;
        // The message of one line read from a peer, or none when the line is not a JSON object,
        // names no known type, or a "url" message lacks an ixo: address of at most
        // UrlCommands::maxAddress units. Unknown fields are ignored.
        static std::optional<Message> parse(const QByteArray& line);

        friend bool operator==(const Message&, const Message&) = default;
    };

    // The process at the other end of a connection, from the kernel (SO_PEERCRED).
    struct Peer {
        qint64 pid = 0;
        qint64 uid = 0;
    };

    // What became of a message sent to the running copy.
    enum class Delivery {
        // It answered that it took the message.
        Taken,
        // It was not delivered: nobody listens, the listener is another process than the one
        // asked for, or the copy closed the connection without taking the message.
        Refused,
        // Sent, but no answer came in time: the copy may still take it.
        NoAnswer,
    };

    enum class ListenResult {
        Listening,
        // Another copy holds the lock: it runs, or is still starting up or shutting down.
        Taken,
        // No private folder or the socket could not be made; logged as an error.
        Failed,
    };

    // Longest line read from a peer, in bytes.
    static constexpr qsizetype maxLine = 16 * 1024;
    // How long a peer has, from its connection, to send its line (on Clock). A launch writes
    // its line at once; seconds leave room for a loaded machine.
    static constexpr Clock::Duration readLimit = seconds(5);
    // Connections read at the same time. A burst of launches is a handful at most.
    static constexpr int maxWaiting = 16;

    // The socket of this user, its folder created when needed; empty when no private folder
    // can be had.
    static QString socketPath();
    // The same for a given runtime folder (used when absolute, a directory, owned by `uid`
    // and closed to others, as the XDG rules require), else a folder "ixo-<uid>" of
    // `fallbackRoot`, created with mode 0700. A fallback folder that exists must be a real
    // directory owned by `uid`; one open to others is closed to them.
    static QString socketPathFor(const QString& runtimeDir, const QString& fallbackRoot,
                                 qint64 uid);

    // Whether a peer may talk to us: only the same user. A peer whose credentials could not
    // be read is refused.
    static bool acceptsPeer(std::optional<qint64> peerUid, qint64 ownUid);

    // The copy listening at `path`, or none when nobody is (no socket, a stale one, or the
    // connection failed). Does not block: local connections are made or refused at once.
    static std::optional<Peer> probe(const QString& path);

    // Connects to `path`, checks that the listener is process `pid` of this user, writes
    // `message` and waits on Clock up to `replyWithin` for the answer.
    static QCoro::Task<Delivery> deliver(QString path, qint64 pid, Message message,
                                         Clock::Duration replyWithin);
    // The same; true when the copy answered that it took the message.
    static QCoro::Task<bool> send(QString path, qint64 pid, Message message,
                                  Clock::Duration replyWithin);

    // The channel over socketPath(), for this user.
    explicit InstanceChannel(QObject* parent = nullptr);
    // Over `path`, taking peers of user `ownUid` only (tests).
    InstanceChannel(QString path, qint64 ownUid, QObject* parent = nullptr);
    // Stops listening; the lock is let go only after the socket is gone, so a launch that
    // takes the lock never has its socket removed by us.
    ~InstanceChannel() override;

    // Takes the lock, removes a socket left by a copy that was killed, and listens (socket
    // mode 0600); from then on it listens again whenever its socket goes.
    ListenResult listen();
    bool isListening() const;
    QString path() const { return socketPath_; }

    // This launch's own command address: delivered through urlRequested like a handed-over one.
    void addLaunchAddress(const QString& address);

Q_SIGNALS:
    // Another launch of the app happened while this copy runs (the reopen case).
    void activateRequested();
    // Another launch was given a command address (already checked to be an ixo: address of
    // bounded length; not parsed).
    void urlRequested(const QString& address);
    // Another launch asks this copy to quit (it replaces this copy).
    void quitRequested();

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    // Listens on the path, the lock held; false (logged) when the socket could not be made.
    bool openServer();
    // The socket's name was changed in its folder: listens again unless it is still ours.
    void checkSocket();
    void accept();
    void read(QLocalSocket* socket);
    // Stops waiting for `socket`'s line (it came, or the socket is going).
    void release(QLocalSocket* socket);
    void expire(QLocalSocket* socket);
    void take(const Message& message);
    void deliverHeld();
    bool isConnected(const Message& message);

    struct Waiting {
        Clock::TimerId timer;
        // Arrival order: the lowest has waited longest.
        quint64 order = 0;
    };

    QString socketPath_;
    qint64 ownUid;
    QLocalServer* server = nullptr;
    std::unique_ptr<LockFile> lock;
    // The socket file the server made, and the watch on its folder.
    std::optional<LocalSocket::FileId> socketFile;
    QFileSystemWatcher* folderWatch = nullptr;
    QList<Message> held;
    bool deliveryQueued = false;
    // Connections whose line has not come yet, with the time-out of each.
    QHash<QLocalSocket*, Waiting> waiting;
    quint64 arrivals = 0;
    // Whether making room was logged since the last time a place was free.
    bool saidFull = false;
};

} // namespace ixo
