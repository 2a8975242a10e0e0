#pragma once

#include "base/Clock.h"
#include "platform/DesktopWindows.h"
#include "platform/LocalSocket.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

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
// runtime folder), held by the running copy together with a lock file beside it and one in a
// folder of the user's own (the support folder). The locks alone decide which copy runs: a copy
// holds each it can have, and a launch that finds either held does not run. Where no private
// folder for the socket can be had, the support folder's lock is the only one, and the copy
// that holds it runs without a socket. What has the name of the lock beside the socket is
// cleared, with the support folder's lock held, where that is safe (as for the socket's name);
// a launch that can have neither lock does not run.
//
// The protocol is one JSON object per line, one message per connection: the launch writes
// {"type":"activate"}, {"type":"url","url":"ixo://..."} or {"type":"quit"}, an activation or
// address with the launch's startup-notification id ("startup") and X server time ("time")
// when it has them; the running copy answers {"type":"done"} once it has taken the message,
// or {"type":"ending"} when it is quitting and takes nothing more, and closes. Every
// connection is checked first: its peer must be the same user (SO_PEERCRED), and its message
// must be well formed, else it is refused and closed. A connection gets readLimit to send its
// line, and at most maxWaiting are read at once, so peers that connect and never finish cannot
// use up the program's file descriptors (and with them the socket later launches look for).
// When that many are waiting, the one that has waited longest is closed to make room: a
// launch writes its line as soon as it is connected, so a program that keeps connecting and
// never writes cannot keep launches out.
//
// The running copy listens for as long as it holds the lock: when the socket's name is
// removed or taken by another socket (a tidy-up of the runtime folder, say), it listens again,
// so later launches still find it. What takes the name meanwhile is cleared where that is
// safe (a stale socket or an empty folder of the user's, a link itself but never what it
// points to); anything else is left alone, and the copy runs on without a socket, holding the
// lock, until the name is free again. Once it quits it stops listening at once but keeps the
// lock until it is gone, so a launch meanwhile waits for it to end instead of handing over to
// a copy that will not act on it.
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
        // The launch that sent it, for Type::Activate and Type::Url: its window comes forward
        // on that launch's behalf.
        LaunchActivation launch{};

        // The message as one line, ending in '\n'.
        QByteArray encoded() const;
        // The message of one line read from a peer, or none when the line is not a JSON object,
        // names no known type, or a "url" message lacks an ixo: address of at most
        // UrlCommands::maxAddress units. Unknown fields are ignored, and so is a startup id
        // that is not isStartupId(), or a time that is no X time.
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
        // The copy is quitting and did not take it.
        Ending,
    };

    enum class ListenResult {
        Listening,
        // Another copy holds the lock: it runs, or is still starting up or shutting down.
        Taken,
        // This copy holds the lock, but no socket could be made (no private folder for it, or
        // something that is not safe to clear has its name): later launches cannot reach it,
        // and must not run beside it. Logged as an error; problem() says it for the user.
        LockedWithoutSocket,
        // No lock could be had (neither file can be made or locked, and what has the name
        // beside the socket is not safe to clear): nothing tells whether another copy runs, so
        // this launch must not run. Logged as an error; problem() says why and what to remove.
        Failed,
    };

    // Longest line read from a peer, in bytes: room for the longest message a launch sends (an
    // address of UrlCommands::maxAddress units, each up to six bytes once escaped, and a
    // startup id), so a launch is never turned away for its length.
    static constexpr qsizetype maxLine = 64 * 1024;
    // How long a peer has, from its connection, to send its line (on Clock). A launch writes
    // its line at once; seconds leave room for a loaded machine.
    static constexpr Clock::Duration readLimit = seconds(5);
    // Connections read at the same time. A burst of launches is a handful at most.
    static constexpr int maxWaiting = 16;

    // The socket of this user, its folder created when needed; empty when no private folder
    // can be had.
    static QString socketPath();
    // The instance locks of this user: the one beside socketPath() (when there is one) and the
    // one in the support folder. A copy that runs holds at least one of them.
    static QStringList lockPaths();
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

    // The channel over socketPath(), for this user, the user's own lock in the support folder.
    explicit InstanceChannel(QObject* parent = nullptr);
    // Over `path` (none: no socket), taking peers of user `ownUid` only, the user's own lock in
    // `lockFolder` (empty: the support folder) (tests).
    InstanceChannel(QString path, qint64 ownUid, QString lockFolder = {},
                    QObject* parent = nullptr);
    // Stops listening; the lock is let go only after the socket is gone, so a launch that
    // takes the lock never has its socket removed by us.
    ~InstanceChannel() override;

    // Takes the lock, removes a socket left by a copy that was killed, and listens (socket
    // mode 0600); from then on it listens again whenever its socket goes. Once the lock is
    // taken it is kept, whether or not the socket could be made.
    ListenResult listen();
    bool isListening() const;
    QString path() const { return socketPath_; }
    // Why later launches cannot reach this copy, or why this launch cannot run (no lock), in a
    // sentence for the user; empty while it listens (or before listen()).
    QString problem() const { return problem_; }

    // This copy is quitting: it stops listening at once (later launches wait for the lock) and
    // answers connections already made that it is ending; the lock is kept until the channel
    // goes.
    void leave();

    // This launch's own command address: delivered through urlRequested like a handed-over one.
    void addLaunchAddress(const QString& address);

Q_SIGNALS:
    // Another launch of the app happened while this copy runs (the reopen case).
    void activateRequested(const ixo::LaunchActivation& launch);
    // Another launch was given a command address (already checked to be an ixo: address of
    // bounded length; not parsed). This launch's own address comes with an empty `launch`.
    void urlRequested(const QString& address, const ixo::LaunchActivation& launch);
    // Another launch asks this copy to quit (it replaces this copy).
    void quitRequested();

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    // Takes the locks: Listening when at least one is this copy's now.
    ListenResult takeLock();
    // Listens on the path, the lock held; false (logged once for each new reason, and said in
    // problem()) when the socket could not be made.
    bool openServer();
    // Watches the socket's folder, so a socket removed from it, or a name freed, is acted on.
    void watchFolder();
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
    QString lockFolder;
    QString problem_;
    bool leaving = false;
    QLocalServer* server = nullptr;
    // The lock beside the socket, and the user's own in the support folder: each that could be
    // had.
    std::unique_ptr<LockFile> lock;
    std::unique_ptr<LockFile> ownLock;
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
