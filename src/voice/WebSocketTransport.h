#pragma once

#include "base/Clock.h"
#include "base/Timer.h"
#include "base/WorkItem.h"
#include "voice/IncomingFrames.h"
#include "voice/LiveTransport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace ixo {

// The live conversation over one WebSocket to the backend's live-session endpoint: one JSON
// object per text frame both ways, microphone audio as base64 inside JSON.
//
// Connecting (open()) is separate from starting the session (start()) so that a socket can
// be opened long before a conversation needs it (see SocketWarmer); an open socket that has
// not started pings the server every 15 s to stay alive and to know that it still is.
//
// Lifecycle: created → connecting (open()) → open → started → ended. start() may come at any
// point before the end: the configuration then goes out first thing on open. Ended is final;
// onDisconnect has then been called exactly once (unless it was cleared before).
//
// Made only through create(): it is shared between the conversation and the microphone's
// audio path, and deleted on the main thread's event loop once the last owner lets go, so a
// callback may drop the last reference to the transport that called it.
class WebSocketTransport final : public QObject, public LiveTransport {
    Q_OBJECT

public:
    struct Options {
        // The live-session endpoint; empty means the backend's "v1/live/sessions".
        QUrl address;
        // The largest message accepted from the server; a larger one ends the transport with
        // messageTooLarge.
        qint64 maxMessageBytes = maxIncomingMessage;
        // A handshake that has not finished by then fails.
        Clock::Duration connectTimeout = seconds(15);
    };

    // `token` is sent as the bearer token of the handshake, never logged. `owner` says whose
    // token it is, for whoever hands warm sockets out.
    static std::shared_ptr<WebSocketTransport> create(QString token, QString owner);
    static std::shared_ptr<WebSocketTransport> create(QString token, QString owner,
                                                      Options options);
    ~WebSocketTransport() override;

    // Called once the handshake has completed.
    std::function<void()> onOpen;

    const QString& owner() const { return ownerId; }

    // Opens the WebSocket. Once; later calls do nothing.
    void open();

    // Open, not ended, not started, and heard from (the open, a pong) less than 25 s ago.
    bool isWarm() const;
    // Monotonic time (Clock) of the last sign of life from the server: the open, a pong.
    Clock::Duration lastHeardAt() const { return lastHeard; }
    bool isOpen() const { return state == State::Open; }
    bool hasEnded() const { return state == State::Ended; }

    // LiveTransport
    QString transportName() const override { return QStringLiteral("WebSocket"); }
    // Sends the session start now, or first thing on open; ends the keep-alive pings.
    void start(const QJsonObject& config) override;
    // Events sent before the open wait for it, after the session start.
    QString send(const QJsonObject& event) override;
    QString sendText(const QByteArray& text, const QString& type) override;
    void sendAudio(const QByteArray& pcm) override;
    // Sends "session.close" and ends the transport when the server's "session.closed" comes,
    // 4 s later at the latest. Before the open there is no session to close: ends at once.
    void close() override;
    // Sends a normal close frame and ends the transport at once, with no reason.
    void hardClose() override;

    // The audio message for `pcm`, written out directly: {"type":"session.input_audio.append",
    // "audio":"<base64>"}.
    static QByteArray audioMessage(const QByteArray& pcm);

    static constexpr Clock::Duration pingInterval = seconds(15);
    // An idle socket unheard of for this long is no longer warm; one unheard of for this long
    // when a ping is due has stopped answering and ends.
    static constexpr Clock::Duration warmWindow = seconds(25);
    static constexpr Clock::Duration closeGrace = seconds(4);

private:
    enum class State { Created, Connecting, Open, Ended };

    // A message waiting for the open.
    struct Outgoing {
        QByteArray text;
        QString type; // for the log; never the contents
    };

    WebSocketTransport(QString token, QString owner, Options options);

    // The event with its "event_id" set, and the id.
    std::pair<QByteArray, QString> frame(QJsonObject event);
    // Delivers on the main thread: at once there, queued from any other.
    void post(Outgoing message);
    void deliver(const Outgoing& message);
    bool write(const Outgoing& message);
    void deliverAudio(const QByteArray& text);

    void handleConnected();
    void handleDisconnected();
    void handleMessage(const IncomingFrames::Frame& frame);
    void ping();
    void startPings();
    // Ends the transport: closes the socket (with `closeCode` while it is still connected),
    // logs what could not go out and calls onDisconnect. Only the first call counts.
    void finish(std::optional<QString> reason, int closeCode = 1000);
    std::optional<QString> disconnectReason() const;

    const QString token;
    const QString ownerId;
    const Options options;

    State state = State::Created;
    // Generated event ids so far. Read from any thread by send(); the only state that is.
    EventFraming framing;
    bool started = false;
    bool closing = false;
    std::optional<Outgoing> pendingStart;
    QList<Outgoing> outbox;
    Clock::Duration lastHeard{0}; // set on open
    Timer pinger;
    WorkItem connectDeadline;
    WorkItem closeDeadline;
    QWebSocket* socket = nullptr;
    // The server began the closing handshake (its close frame carries the code and reason).
    bool peerClosed = false;
    QString lastError;
    bool loggedAudioDrop = false;
    // The server's messages, read in order.
    IncomingFrames incoming{[this](const IncomingFrames::Frame& frame) { handleMessage(frame); }};
};

} // namespace ixo
