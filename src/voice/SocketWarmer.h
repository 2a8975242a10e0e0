#pragma once

#include "base/Clock.h"
#include "base/WorkItem.h"
#include "voice/WebSocketTransport.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class IxoAccount;
class SystemSleep;

// Keeps one spare live-session WebSocket connected and idle while someone is signed in, so a
// conversation can start its session on a socket whose handshake is already done. Taking the
// spare starts the next one at once. A spare that cannot connect is retried after 2 s,
// doubling up to 120 s; one that opened and later dropped is replaced after 1 s. After the
// computer wakes from sleep the spare is thrown away (its connection is likely dead) and a
// fresh one connected 3 s later.
//
// Main thread only. At most one spare and one scheduled refill at any time.
class SocketWarmer : public QObject {
    Q_OBJECT

public:
    struct Credentials {
        QString token;
        QString owner; // the signed-in user's id; a spare is handed out only to its owner
    };
    // Asked before every attempt. nullopt: nobody is signed in, so no spare and no retry
    // (reset() or take() try again). An exception: no token now (the refresh failed), which
    // counts as a failed attempt; an AccountError that says the user is signed out counts as
    // nullopt.
    using CredentialsSource = std::function<QCoro::Task<std::optional<Credentials>>()>;

    // Connects nothing by itself: the owner calls refill(0) when it is ready.
    explicit SocketWarmer(CredentialsSource credentials,
                          WebSocketTransport::Options options = WebSocketTransport::Options(),
                          QObject* parent = nullptr);
    ~SocketWarmer() override;

    // The account's valid access token and user id.
    static CredentialsSource accountCredentials(IxoAccount& account);

    struct Taken {
        std::shared_ptr<WebSocketTransport> transport;
        // The spare was handed out (its handshake is done); false: a new socket is connecting.
        bool warm = false;
    };
    // A socket for a conversation that is starting, with no callbacks set: the spare when it
    // belongs to `owner` and is warm, otherwise a new one for `token`, already opening. Either
    // way the next spare is on its way.
    Taken take(const QString& token, const QString& owner);

    // (Re)schedules connecting a spare after `delay`; a refill already scheduled is replaced.
    void refill(Clock::Duration delay);
    // Forgets the spare and the back-off and connects a new spare now (the user changed).
    void reset();
    // The computer woke: discards the spare and connects a new one 3 s later.
    void systemDidWake();
    // Calls systemDidWake() whenever `sleep` announces a wake.
    void watch(SystemSleep& sleep);

    // The current spare, connecting or open.
    WebSocketTransport* spare() const { return spareClient.get(); }
    bool spareIsOpen() const { return spareClient && spareOpened; }
    // What the next failed attempt will wait.
    Clock::Duration retryDelay() const { return nextRetry; }
    bool refillScheduled() const { return pending.isPending(); }

    static constexpr Clock::Duration firstRetry = seconds(2);
    static constexpr Clock::Duration longestRetry = seconds(120);
    static constexpr Clock::Duration dropRefill = seconds(1);
    static constexpr Clock::Duration wakeRefill = seconds(3);

private:
    void connectSpare();
    QCoro::Task<void> askAndConnect(quint64 attempt);
    void discardSpare();
    void spareEnded(const std::optional<QString>& reason);
    // A spare that never opened: log, back off, try again.
    void attemptFailed(const QString& reason);

    CredentialsSource credentials;
    const WebSocketTransport::Options options;
    std::shared_ptr<WebSocketTransport> spareClient;
    bool spareOpened = false;
    Clock::Duration nextRetry = firstRetry;
    WorkItem pending;
    // Numbers each request for credentials; only the latest one's answer is used.
    quint64 attempts = 0;
};

} // namespace ixo
