#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ixo::test {

class FakeWebSocket;

// A scripted backend on 127.0.0.1 for tests that talk real HTTP and WebSocket. HTTP and
// WebSocket share one ephemeral port, as the product derives its WebSocket address from the
// HTTP one.
//
// Routes are "path" or "path?query", without the leading slash. The path must match exactly
// (after percent-decoding). A route with a query matches only a request with the same query
// items (order does not matter); a route without one ignores the request's query. A route
// with a query wins over the same path without one.
//
// Every request is recorded in arrival order, unscripted ones (answered 404 with a JSON error)
// and WebSocket upgrades included.
//
// A WebSocket upgrade is answered like any request before its handshake: it can be refused
// with any HTTP status, held or never answered. Qt 6.4's HTTP server settles an upgrade inside
// handleRequest() and closes a refused one at once, so the backend reads each connection's
// first request head itself. An upgrade sent on a reused keep-alive connection is therefore not
// screened and is dropped; WebSocket clients always open a new connection. A refusal closes its
// connection unless it is keptAlive().
//
// Replies go out whole, with a Content-Length (a scripted Content-Length header replaces
// ours, true or not), except endless() ones: chunked, and never finished.
//
// Main thread only. Destroying the backend closes every connection; parked replies are
// dropped, never sent.
class FakeBackend : public QObject {
    Q_OBJECT

    struct Private;

public:
    using Header = std::pair<QByteArray, QByteArray>;

    // One request as the server saw it.
    struct Request {
        QByteArray method;     // upper case: "GET", "POST" ...
        QString path;          // percent-decoded, without the leading slash: "v1/me"
        QString query;         // as sent, without the '?': "grant_type=password"
        QUrl url;              // http:// for plain requests, ws:// for WebSocket upgrades
        QList<Header> headers; // in the order sent, names as sent
        QByteArray body;
        std::optional<QJsonObject> json; // set when the body is a JSON object
        bool webSocketUpgrade = false;

        // Value of the first header named `name`, compared case-insensitively; empty if absent.
        QByteArray header(QByteArrayView name) const;
        bool hasHeader(QByteArrayView name) const;
        // Decoded value of the query item `key`; empty if absent.
        QString queryItem(const QString& key) const;
    };

    // A switch a test holds to let parked replies go. Once released it stays released:
    // replies held by it after that go out at once.
    class Gate {
    public:
        void release();
        bool isReleased() const { return released; }
        // Requests parked on this gate whose clients are still connected.
        int waiting() const { return parked; }

    private:
        friend struct FakeBackend::Private;
        bool released = false;
        int parked = 0;
        std::vector<std::function<void()>> waiters;
    };

    // What the server answers. Copies share their gate.
    struct Reply {
        enum class Delivery {
            Now,
            Held,    // when `gate` is released
            Never,   // the request stays parked until its client gives up
            HangUp,  // the connection closes without an answer
            Endless, // the head, then `body` as chunk after chunk until the client goes
        };

        int status = 200;
        QList<Header> headers; // Content-Length is added unless set here
        QByteArray body;
        Delivery delivery = Delivery::Now;
        std::shared_ptr<Gate> gate;
        // A refused WebSocket upgrade leaves its connection open, as a keep-alive server does.
        bool keepAlive = false;

        static Reply json(int status, const QJsonObject& body);
        static Reply jsonArray(int status, const QJsonArray& body);
        static Reply text(int status, const QByteArray& body,
                          const QByteArray& contentType = "text/plain; charset=utf-8");
        static Reply empty(int status);
        static Reply never();
        static Reply hangUp();
        // A 200 whose chunked body never ends: `chunk` again and again, one a millisecond at
        // most and a few hundred kilobytes ahead of the client at most.
        static Reply endless(const QByteArray& chunk,
                             const QByteArray& contentType = "application/json");

        // This reply with header `name` set to `value`, replacing a header of that name
        // (Content-Type of json() ...). Append to `headers` to send a name twice.
        Reply withHeader(const QByteArray& name, const QByteArray& value) const;
        // This reply, sent only once `gate` is released.
        Reply heldUntil(std::shared_ptr<Gate> gate) const;
        // This reply as the refusal of a WebSocket upgrade on a connection kept alive: no
        // "Connection: close", and the connection stays open after it (a refusal otherwise
        // closes it).
        Reply keptAlive() const;
    };

    using Handler = std::function<Reply(const Request&)>;
    // Called once the WebSocket handshake completed; the socket stays owned by the backend.
    using SocketHandler = std::function<void(FakeWebSocket&)>;
    // Decides an upgrade before the handshake: a reply refuses it with that HTTP answer,
    // nullopt lets it through.
    using UpgradeCheck = std::function<std::optional<Reply>(const Request&)>;

    explicit FakeBackend(QObject* parent = nullptr);
    ~FakeBackend() override;

    quint16 port() const;
    QUrl baseUrl() const;   // "http://127.0.0.1:<port>/"
    QUrl wsBaseUrl() const; // "ws://127.0.0.1:<port>/"
    // baseUrl() resolved against `route`, e.g. url("v1/me?x=1").
    QUrl url(const QString& route) const;

    // HTTP scripting. `method` is matched case-insensitively. A request takes the next queued
    // reply of its route first, then the route's handler; with neither it is unscripted (404).
    void on(const QByteArray& method, const QString& route, Handler handler);
    void on(const QByteArray& method, const QString& route, const Reply& reply);
    void enqueue(const QByteArray& method, const QString& route, const Reply& reply);

    // WebSocket scripting. An upgrade to `route` takes the next queued refusal first, then
    // `check`, and is accepted when neither refuses. Upgrades to other paths are refused 404.
    void onWebSocket(const QString& route, SocketHandler onOpen = {}, UpgradeCheck check = {});
    void refuseWebSocket(const QString& route, const Reply& reply);
    // The live route `route` ("v1/live/sessions") answers every "session.start" with
    // "session.started" for session `sessionId`, and nothing else.
    void startLiveSessions(const QString& route, const QString& sessionId);

    // The live WebRTC signalling of the backend at `prefix` ("backend/"): the offer posted to
    // "v1/live/webrtc" is answered by `answer`, and the side channel of session `sessionId`
    // ("v1/live/sessions/{id}/attach") is served like any WebSocket route.
    void onWebRtcOffer(const QString& prefix, Handler answer);
    void onWebRtcSideChannel(const QString& prefix, const QString& sessionId,
                             SocketHandler onOpen = {}, UpgradeCheck check = {});
    static QString webRtcSideChannelRoute(const QString& prefix, const QString& sessionId);
    // The backend's 201 to an offer: the answer's description, the session and, when given,
    // the backend instance that holds it.
    static Reply webRtcAnswer(const QString& sdp, const QString& sessionId,
                              const std::optional<QString>& instance = std::nullopt);

    // The release routes of the updater's tests: the feed "update.json" answers `reply` (a
    // scripted body or status; held or never sent for a slow feed), the archive
    // "releases/Ixo.tar.xz" likewise (200 with the archive, 404, or slow).
    static inline const QString updateFeedRoute = QStringLiteral("update.json");
    static inline const QString releaseArchiveRoute = QStringLiteral("releases/Ixo.tar.xz");
    void onUpdateFeed(const Reply& reply) { on("GET", updateFeedRoute, reply); }
    void onReleaseArchive(const Reply& reply) { on("GET", releaseArchiveRoute, reply); }
    // The "build" item of each request for the archive, in order (empty when it had none), and
    // each whole query as sent.
    QStringList releaseArchiveBuilds() const;
    QStringList releaseArchiveQueries() const;

    // Recording.
    const QList<Request>& requests() const;
    // Requests whose path (and query, if `route` has one) match `route`, any method.
    QList<Request> requestsTo(const QString& route) const;
    // The latest request; a default Request when there is none.
    Request lastRequest() const;
    // Runs the event loop until `count` requests in all arrived; false on timeout.
    bool waitForRequests(int count, int timeoutMs = 5000);
    void clearRequests();
    // Held or never-answered requests whose clients are still connected.
    int pendingReplies() const;
    // Endless replies still running: their clients are still connected.
    int openStreams() const;

    // WebSocket connections in the order they opened; kept after they close.
    QList<FakeWebSocket*> sockets() const;
    FakeWebSocket* lastSocket() const;
    // Runs the event loop until `count` WebSocket connections in all opened; false on timeout.
    bool waitForSockets(int count, int timeoutMs = 5000);

Q_SIGNALS:
    void requestReceived();
    void socketOpened();

private:
    std::unique_ptr<Private> d;
};

// The server side of one accepted WebSocket connection.
class FakeWebSocket : public QObject {
    Q_OBJECT

public:
    struct Message {
        bool binary = false;
        QByteArray data;                 // UTF-8 for text messages
        std::optional<QJsonObject> json; // set when a text message is a JSON object
        QString text() const { return QString::fromUtf8(data); }
    };

    FakeWebSocket(FakeBackend::Request upgrade, std::unique_ptr<QWebSocket> socket);
    ~FakeWebSocket() override;

    // The upgrade request: URL with query, headers (Authorization ...).
    const FakeBackend::Request& request() const { return upgrade; }

    void sendText(const QString& text);
    void sendJson(const QJsonObject& object);
    void sendBinary(const QByteArray& data);
    // Starts the closing handshake with `code` (1000 normal, 4000-4999 for the application).
    void close(int code = 1000, const QString& reason = {});
    // Drops the connection without a closing handshake, like a lost network.
    void abort();

    bool isConnected() const;
    // Close code and reason the client sent, once it closed.
    int closeCode() const;
    QString closeReason() const;

    // Messages from the client, in order.
    const QList<Message>& messages() const { return received; }
    QList<QJsonObject> jsonMessages() const;
    QList<QByteArray> binaryMessages() const;

    // Run the event loop until `count` messages in all arrived / the connection is closed.
    bool waitForMessages(int count, int timeoutMs = 5000);
    bool waitForDisconnected(int timeoutMs = 5000);

    QWebSocket* webSocket() const { return socket.get(); }

Q_SIGNALS:
    void textReceived(const QString& text);
    void binaryReceived(const QByteArray& data);
    void disconnected();

private:
    FakeBackend::Request upgrade;
    std::unique_ptr<QWebSocket> socket;
    QList<Message> received;
};

} // namespace ixo::test
