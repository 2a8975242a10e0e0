#include "support/FakeBackend.h"

#include "support/EventLoop.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>

namespace ixo::test {

namespace {

using QueryItems = QList<std::pair<QString, QString>>;

// A longer request head than this is not something our product sends; answer 431, don't buffer.
constexpr qsizetype maxHeadBytes = 64 * 1024;

QueryItems sortedQueryItems(const QString& encodedQuery) {
    QueryItems items;
    const auto pairs = QUrlQuery(encodedQuery).queryItems(QUrl::FullyDecoded);
    for (const auto& pair : pairs)
        items.append({pair.first, pair.second});
    std::sort(items.begin(), items.end());
    return items;
}

QString stripSlash(QString path) {
    if (path.startsWith(u'/')) path.remove(0, 1);
    return path;
}

// Route strings name what a request must look like: method, decoded path, and (optionally)
// the exact set of query items.
struct RouteKey {
    QByteArray method; // empty: any
    QString path;
    std::optional<QueryItems> query;

    static RouteKey parse(const QByteArray& method, const QString& route) {
        RouteKey key;
        key.method = method.toUpper();
        const QString trimmed = stripSlash(route);
        const qsizetype mark = trimmed.indexOf(u'?');
        key.path =
            QUrl::fromPercentEncoding(trimmed.left(mark < 0 ? trimmed.size() : mark).toUtf8());
        if (mark >= 0) key.query = sortedQueryItems(trimmed.mid(mark + 1));
        return key;
    }

    bool operator==(const RouteKey&) const = default;

    bool matches(const FakeBackend::Request& request) const {
        if (!method.isEmpty() && method != request.method) return false;
        if (path != request.path) return false;
        return !query || *query == sortedQueryItems(request.query);
    }
};

struct HttpRoute {
    RouteKey key;
    std::deque<FakeBackend::Reply> queue;
    FakeBackend::Handler handler;
};

struct SocketRoute {
    RouteKey key;
    std::deque<FakeBackend::Reply> refusals;
    bool accepts = false;
    FakeBackend::SocketHandler onOpen;
    FakeBackend::UpgradeCheck check;
};

// Most specific first: a route with a query beats the same path without one.
template <typename Route>
Route* findRoute(std::vector<Route>& routes, const FakeBackend::Request& request,
                 const std::function<bool(const Route&)>& usable) {
    for (const bool withQuery : {true, false}) {
        for (Route& route : routes) {
            if (route.key.query.has_value() == withQuery && route.key.matches(request) &&
                usable(route))
                return &route;
        }
    }
    return nullptr;
}

template <typename Route> Route& routeFor(std::vector<Route>& routes, const RouteKey& key) {
    for (Route& route : routes) {
        if (route.key == key) return route;
    }
    Route route;
    route.key = key;
    routes.push_back(std::move(route));
    return routes.back();
}

QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 426:
        return "Upgrade Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

std::optional<QJsonObject> jsonObject(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

void fillFromUrl(FakeBackend::Request& request, const QUrl& url) {
    request.url = url;
    request.path = stripSlash(url.path(QUrl::FullyDecoded));
    request.query = url.query(QUrl::FullyEncoded);
}

// The first request head on a connection, read before the HTTP server sees the connection.
struct Head {
    bool valid = false;
    QByteArray method;
    QByteArray target;
    QList<FakeBackend::Header> headers;

    QByteArray value(QByteArrayView name) const {
        for (const auto& header : headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0) return header.second;
        }
        return {};
    }

    bool isWebSocketUpgrade() const {
        const QByteArray connection = value("connection").toLower();
        return value("upgrade").trimmed().compare("websocket", Qt::CaseInsensitive) == 0 &&
               connection.contains("upgrade");
    }

    static Head parse(const QByteArray& bytes) {
        Head head;
        const QList<QByteArray> lines = bytes.split('\n');
        if (lines.isEmpty()) return head;
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3) return head;
        head.method = requestLine[0].toUpper();
        head.target = requestLine[1];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            head.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        head.valid = head.target.startsWith('/');
        return head;
    }
};

// Holds new connections back until their first request head is in, so that a WebSocket
// upgrade can be answered on our terms: refused with any HTTP status, held, or never answered.
// Qt 6.4's HTTP server only lets handleRequest() accept an upgrade, or refuse it and close the
// connection at once.
class Doorway final : public QTcpServer {
public:
    explicit Doorway(std::function<void(QTcpSocket*)> onSocket) : onSocket(std::move(onSocket)) {}

    // The HTTP server takes it at once: Qt 6.4 binds to pendingConnectionAvailable.
    void admit(QTcpSocket* socket) { addPendingConnection(socket); }

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        onSocket(socket);
    }

private:
    std::function<void(QTcpSocket*)> onSocket;
};

class HttpFront final : public QAbstractHttpServer {
public:
    using Callback = std::function<void(const QHttpServerRequest&, QHttpServerResponder&&)>;
    explicit HttpFront(Callback onRequest) : onRequest(std::move(onRequest)) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        // Qt 6.4 asks here before a WebSocket handshake too: true lets it go ahead, and nothing
        // may be written. The doorway has already screened and recorded every upgrade.
        if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) return true;
        onRequest(request, makeResponder(request, socket));
        return true;
    }
    // handleRequest() answers everything, unscripted requests included.
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        handleRequest(request, socket);
    }

private:
    Callback onRequest;
};

} // namespace

// ---- Request, Gate, Reply ----------------------------------------------------------------

QByteArray FakeBackend::Request::header(QByteArrayView name) const {
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return entry.second;
    }
    return {};
}

bool FakeBackend::Request::hasHeader(QByteArrayView name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const Header& entry) {
        return entry.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QString FakeBackend::Request::queryItem(const QString& key) const {
    return QUrlQuery(query).queryItemValue(key, QUrl::FullyDecoded);
}

void FakeBackend::Gate::release() {
    released = true;
    // Moved out first: a waiter may park another request on this gate while we run.
    const auto ready = std::move(waiters);
    waiters.clear();
    for (const auto& waiter : ready)
        waiter();
}

FakeBackend::Reply FakeBackend::Reply::json(int status, const QJsonObject& body) {
    return text(status, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
}

FakeBackend::Reply FakeBackend::Reply::jsonArray(int status, const QJsonArray& body) {
    return text(status, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
}

FakeBackend::Reply FakeBackend::Reply::text(int status, const QByteArray& body,
                                            const QByteArray& contentType) {
    Reply reply;
    reply.status = status;
    reply.headers.append({"Content-Type", contentType});
    reply.body = body;
    return reply;
}

FakeBackend::Reply FakeBackend::Reply::empty(int status) {
    Reply reply;
    reply.status = status;
    return reply;
}

FakeBackend::Reply FakeBackend::Reply::never() {
    Reply reply;
    reply.delivery = Delivery::Never;
    return reply;
}

FakeBackend::Reply FakeBackend::Reply::hangUp() {
    Reply reply;
    reply.delivery = Delivery::HangUp;
    return reply;
}

FakeBackend::Reply FakeBackend::Reply::endless(const QByteArray& chunk,
                                               const QByteArray& contentType) {
    Reply reply;
    reply.headers.append({"Content-Type", contentType});
    reply.body = chunk;
    reply.delivery = Delivery::Endless;
    return reply;
}

FakeBackend::Reply FakeBackend::Reply::withHeader(const QByteArray& name,
                                                  const QByteArray& value) const {
    Reply reply = *this;
    reply.headers.removeIf(
        [&](const Header& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    reply.headers.append({name, value});
    return reply;
}

FakeBackend::Reply FakeBackend::Reply::heldUntil(std::shared_ptr<Gate> gate) const {
    Reply reply = *this;
    reply.delivery = gate ? Delivery::Held : Delivery::Never;
    reply.gate = std::move(gate);
    return reply;
}

FakeBackend::Reply FakeBackend::Reply::keptAlive() const {
    Reply reply = *this;
    reply.keepAlive = true;
    return reply;
}

// ---- Private -----------------------------------------------------------------------------

struct FakeBackend::Private {
    // An answer not written yet: held by a gate, or never to be written.
    struct Parked {
        // Kept so the answer goes out on the connection of its request, whenever that is.
        std::unique_ptr<QHttpServerResponder> responder;
        QPointer<QTcpSocket> socket;
        Reply reply;
        bool head = false;
        bool closeAfter = false;
        QMetaObject::Connection watch;
    };

    // An accepted upgrade whose handshake is running; keyed by the client's port.
    struct Upgrading {
        quint64 serial = 0;
        Request request;
        SocketHandler onOpen;
    };

    explicit Private(FakeBackend* owner) : q(owner) {}

    FakeBackend* q;
    std::unique_ptr<HttpFront> http;
    Doorway* doorway = nullptr; // owned by `http`
    quint16 port = 0;
    bool closing = false;

    std::vector<HttpRoute> httpRoutes;
    std::vector<SocketRoute> socketRoutes;
    QList<Request> requests;
    std::map<quint64, Parked> parked;
    // Endless replies still running.
    struct Stream {
        std::unique_ptr<QHttpServerResponder> responder;
        QPointer<QTcpSocket> socket;
        std::unique_ptr<QTimer> pace;
        QMetaObject::Connection more;
        QMetaObject::Connection gone;
    };
    std::map<quint64, Stream> streams;
    std::map<quint16, Upgrading> upgrading;
    std::vector<std::unique_ptr<FakeWebSocket>> sockets;
    quint64 nextSerial = 0;

    void start() {
        http = std::make_unique<HttpFront>(
            [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                onHttpRequest(request, std::move(responder));
            });
        auto* door = new Doorway([this](QTcpSocket* socket) { screen(socket); });
        if (!door->listen(QHostAddress::LocalHost, 0)) {
            ADD_FAILURE() << "FakeBackend cannot listen on 127.0.0.1: "
                          << door->errorString().toStdString();
            delete door;
            return;
        }
        port = door->serverPort();
        http->bind(door);
        doorway = door;
        QObject::connect(http.get(), &QAbstractHttpServer::newWebSocketConnection, q,
                         [this] { takeWebSockets(); });
    }

    void shutDown() {
        closing = true;
        sockets.clear();
        for (auto& [serial, entry] : parked) {
            QObject::disconnect(entry.watch);
            if (entry.reply.gate) --entry.reply.gate->parked;
            if (entry.socket) entry.socket->abort();
        }
        parked.clear();
        for (auto& [serial, stream] : streams) {
            QObject::disconnect(stream.more);
            QObject::disconnect(stream.gone);
            if (stream.socket) stream.socket->abort();
        }
        streams.clear();
        upgrading.clear();
        // Deletes the listening socket and every connection still open.
        http.reset();
    }

    // ---- connections, before the HTTP server has them

    void screen(QTcpSocket* socket) {
        struct Watch {
            QMetaObject::Connection read;
            QMetaObject::Connection gone;
        };
        auto watch = std::make_shared<Watch>();
        watch->gone = QObject::connect(socket, &QAbstractSocket::disconnected, socket,
                                       [socket] { socket->deleteLater(); });
        watch->read = QObject::connect(socket, &QIODevice::readyRead, q, [this, socket, watch] {
            const QByteArray buffered = socket->peek(socket->bytesAvailable());
            const qsizetype end = buffered.indexOf("\r\n\r\n");
            if (end < 0) {
                if (buffered.size() > maxHeadBytes) {
                    QObject::disconnect(watch->read);
                    write(socket, Reply::empty(431), false, true);
                }
                return;
            }
            QObject::disconnect(watch->read);
            const Head head = Head::parse(buffered.left(end));
            if (!head.valid || !head.isWebSocketUpgrade()) {
                QObject::disconnect(watch->gone);
                handOver(socket);
                return;
            }
            if (screenUpgrade(socket, head)) QObject::disconnect(watch->gone);
        });
    }

    void handOver(QTcpSocket* socket) {
        doorway->admit(socket);
        // What we peeked at is still buffered; the HTTP server only reads on readyRead.
        if (socket->bytesAvailable() > 0) Q_EMIT socket->readyRead();
    }

    // Returns true when the connection went on to the HTTP server for its handshake.
    bool screenUpgrade(QTcpSocket* socket, const Head& head) {
        Request request;
        request.method = head.method;
        request.headers = head.headers;
        request.webSocketUpgrade = true;
        fillFromUrl(request,
                    QUrl::fromEncoded("ws://127.0.0.1:" + QByteArray::number(port) + head.target));
        requests.append(request);

        std::optional<Reply> refusal;
        SocketRoute* route =
            findRoute<SocketRoute>(socketRoutes, request, [](const SocketRoute& r) {
                return r.accepts || !r.refusals.empty();
            });
        if (!route) {
            refusal = notFound(request);
        } else if (!route->refusals.empty()) {
            refusal = route->refusals.front();
            route->refusals.pop_front();
        } else if (route->check) {
            const UpgradeCheck check = route->check;
            refusal = check(request);
        }

        if (refusal) {
            Q_EMIT q->requestReceived();
            deliver(socket, nullptr, *refusal, false, !refusal->keepAlive);
            return false;
        }

        const quint64 serial = ++nextSerial;
        const quint16 peerPort = socket->peerPort();
        upgrading[peerPort] = Upgrading{serial, request, route->onOpen};
        // A handshake that fails leaves no entry behind.
        QObject::connect(socket, &QObject::destroyed, q, [this, peerPort, serial] {
            const auto it = upgrading.find(peerPort);
            if (it != upgrading.end() && it->second.serial == serial) upgrading.erase(it);
        });
        Q_EMIT q->requestReceived();
        handOver(socket);
        return true;
    }

    void takeWebSockets() {
        while (std::unique_ptr<QWebSocket> webSocket = http->nextPendingWebSocketConnection()) {
            const auto it = upgrading.find(webSocket->peerPort());
            if (it == upgrading.end()) {
                // Only an upgrade on a reused keep-alive connection gets here unscreened;
                // WebSocket clients always open a new one.
                qWarning("FakeBackend: dropping an unscreened WebSocket upgrade");
                webSocket->abort();
                continue;
            }
            Upgrading entry = std::move(it->second);
            upgrading.erase(it);
            sockets.push_back(
                std::make_unique<FakeWebSocket>(std::move(entry.request), std::move(webSocket)));
            FakeWebSocket& socket = *sockets.back();
            if (entry.onOpen) entry.onOpen(socket);
            Q_EMIT q->socketOpened();
        }
    }

    // ---- HTTP requests

    void onHttpRequest(const QHttpServerRequest& httpRequest, QHttpServerResponder&& responder) {
        Request request;
        request.method = methodName(httpRequest.method());
        fillFromUrl(request, httpRequest.url());
        for (const auto& header : httpRequest.headers())
            request.headers.append({header.first, header.second});
        request.body = httpRequest.body();
        request.json = jsonObject(request.body);
        requests.append(request);

        const Reply reply = replyFor(request);
        Q_EMIT q->requestReceived();
        QTcpSocket* socket = responder.socket();
        deliver(socket, std::make_unique<QHttpServerResponder>(std::move(responder)), reply,
                request.method == "HEAD", false);
    }

    Reply replyFor(const Request& request) {
        HttpRoute* route = findRoute<HttpRoute>(
            httpRoutes, request, [](const HttpRoute& r) { return !r.queue.empty() || r.handler; });
        if (!route) return notFound(request);
        if (!route->queue.empty()) {
            Reply reply = route->queue.front();
            route->queue.pop_front();
            return reply;
        }
        // A copy: the handler may register routes, which moves the one we found.
        const Handler handler = route->handler;
        return handler(request);
    }

    static Reply notFound(const Request& request) {
        QString what = QString::fromLatin1(request.method) + QLatin1String(" /") + request.path;
        if (!request.query.isEmpty()) what += QLatin1Char('?') + request.query;
        qWarning("FakeBackend: nothing scripted for %s", qPrintable(what));
        return Reply::json(
            404, QJsonObject{{"error", "not_found"}, {"message", "Nothing scripted for " + what}});
    }

    // ---- answers

    void deliver(QTcpSocket* socket, std::unique_ptr<QHttpServerResponder> responder,
                 const Reply& reply, bool head, bool closeAfter) {
        switch (reply.delivery) {
        case Reply::Delivery::Now:
            write(socket, reply, head, closeAfter);
            return;
        case Reply::Delivery::HangUp:
            socket->abort();
            return;
        case Reply::Delivery::Endless:
            stream(socket, std::move(responder), reply);
            return;
        case Reply::Delivery::Held:
            if (reply.gate && reply.gate->isReleased()) {
                write(socket, reply, head, closeAfter);
                return;
            }
            break;
        case Reply::Delivery::Never:
            break;
        }
        park(socket, std::move(responder), reply, head, closeAfter);
    }

    void park(QTcpSocket* socket, std::unique_ptr<QHttpServerResponder> responder,
              const Reply& reply, bool head, bool closeAfter) {
        const quint64 serial = ++nextSerial;
        Parked entry;
        entry.responder = std::move(responder);
        entry.socket = socket;
        entry.reply = reply;
        entry.head = head;
        entry.closeAfter = closeAfter;
        // A client that gave up takes its parked answer with it.
        entry.watch = QObject::connect(socket, &QAbstractSocket::disconnected, q,
                                       [this, serial] { drop(serial); });
        if (reply.gate) {
            ++reply.gate->parked;
            reply.gate->waiters.push_back([backend = QPointer<FakeBackend>(q), serial] {
                if (backend) backend->d->unpark(serial);
            });
        }
        parked.emplace(serial, std::move(entry));
    }

    void stream(QTcpSocket* socket, std::unique_ptr<QHttpServerResponder> responder,
                const Reply& reply) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                          reasonPhrase(reply.status) + "\r\n";
        for (const auto& [name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        head += "Transfer-Encoding: chunked\r\n\r\n";
        socket->write(head);
        const QByteArray chunk =
            QByteArray::number(reply.body.size(), 16) + "\r\n" + reply.body + "\r\n";
        // A chunk a millisecond at most, a little ahead of the client: a remote server's pace
        // rather than a flood from the client's own thread, which would starve its event loop.
        constexpr qint64 ahead = 256 * 1024;
        // An empty chunk would end the body.
        const auto pump = [socket, chunk, empty = reply.body.isEmpty()] {
            if (!empty && socket->state() == QAbstractSocket::ConnectedState &&
                socket->bytesToWrite() < ahead)
                socket->write(chunk);
        };
        const quint64 serial = ++nextSerial;
        Stream entry;
        entry.responder = std::move(responder);
        entry.socket = socket;
        entry.pace = std::make_unique<QTimer>();
        entry.pace->setInterval(1);
        entry.more = QObject::connect(entry.pace.get(), &QTimer::timeout, q, pump);
        entry.pace->start();
        entry.gone = QObject::connect(socket, &QAbstractSocket::disconnected, q,
                                      [this, serial] { endStream(serial); });
        streams.emplace(serial, std::move(entry));
        pump();
    }

    void endStream(quint64 serial) {
        const auto it = streams.find(serial);
        if (it == streams.end()) return;
        QObject::disconnect(it->second.more);
        QObject::disconnect(it->second.gone);
        streams.erase(it);
    }

    void drop(quint64 serial) {
        const auto it = parked.find(serial);
        if (it == parked.end()) return;
        QObject::disconnect(it->second.watch);
        if (it->second.reply.gate) --it->second.reply.gate->parked;
        parked.erase(it);
    }

    void unpark(quint64 serial) {
        if (closing) return;
        const auto it = parked.find(serial);
        if (it == parked.end()) return;
        Parked entry = std::move(it->second);
        parked.erase(it);
        QObject::disconnect(entry.watch);
        --entry.reply.gate->parked;
        write(entry.socket, entry.reply, entry.head, entry.closeAfter);
    }

    // Writes the whole answer ourselves rather than through QHttpServerResponder's writers:
    // those look the status up in a fixed table and cannot send a code it lacks.
    static void write(QTcpSocket* socket, const Reply& reply, bool head, bool closeAfter) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
        const bool bodiless = reply.status == 204 || reply.status == 304 || reply.status < 200;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                         reasonPhrase(reply.status) + "\r\n";
        bool hasLength = false;
        for (const auto& [name, value] : reply.headers) {
            hasLength = hasLength || name.compare("content-length", Qt::CaseInsensitive) == 0;
            out += name + ": " + value + "\r\n";
        }
        if (!hasLength && !bodiless)
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        if (closeAfter) out += "Connection: close\r\n";
        out += "\r\n";
        if (!head && !bodiless) out += reply.body;
        socket->write(out);
        if (closeAfter) socket->disconnectFromHost();
    }
};

// ---- FakeBackend -------------------------------------------------------------------------

FakeBackend::FakeBackend(QObject* parent) : QObject(parent), d(std::make_unique<Private>(this)) {
    d->start();
}

FakeBackend::~FakeBackend() {
    d->shutDown();
}

quint16 FakeBackend::port() const {
    return d->port;
}

QUrl FakeBackend::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(d->port));
}

QUrl FakeBackend::wsBaseUrl() const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(d->port));
}

QUrl FakeBackend::url(const QString& route) const {
    return baseUrl().resolved(QUrl(stripSlash(route)));
}

void FakeBackend::on(const QByteArray& method, const QString& route, Handler handler) {
    routeFor(d->httpRoutes, RouteKey::parse(method, route)).handler = std::move(handler);
}

void FakeBackend::on(const QByteArray& method, const QString& route, const Reply& reply) {
    on(method, route, [reply](const Request&) { return reply; });
}

void FakeBackend::enqueue(const QByteArray& method, const QString& route, const Reply& reply) {
    routeFor(d->httpRoutes, RouteKey::parse(method, route)).queue.push_back(reply);
}

void FakeBackend::onWebSocket(const QString& route, SocketHandler onOpen, UpgradeCheck check) {
    SocketRoute& entry = routeFor(d->socketRoutes, RouteKey::parse("GET", route));
    entry.accepts = true;
    entry.onOpen = std::move(onOpen);
    entry.check = std::move(check);
}

void FakeBackend::refuseWebSocket(const QString& route, const Reply& reply) {
    routeFor(d->socketRoutes, RouteKey::parse("GET", route)).refusals.push_back(reply);
}

void FakeBackend::startLiveSessions(const QString& route, const QString& sessionId) {
    onWebSocket(route, [sessionId](FakeWebSocket& socket) {
        FakeWebSocket* server = &socket;
        QObject::connect(
            server, &FakeWebSocket::textReceived, server, [server, sessionId](const QString& text) {
                const QJsonObject event = QJsonDocument::fromJson(text.toUtf8()).object();
                if (event.value(QStringLiteral("type")).toString() !=
                    QLatin1String("session.start"))
                    return;
                server->sendJson(QJsonObject{
                    {QStringLiteral("type"), QStringLiteral("session.started")},
                    {QStringLiteral("session"), QJsonObject{{QStringLiteral("id"), sessionId}}}});
            });
    });
}

const QList<FakeBackend::Request>& FakeBackend::requests() const {
    return d->requests;
}

QStringList FakeBackend::releaseArchiveBuilds() const {
    QStringList builds;
    for (const Request& request : requestsTo(releaseArchiveRoute))
        builds << request.queryItem(QStringLiteral("build"));
    return builds;
}

QStringList FakeBackend::releaseArchiveQueries() const {
    QStringList queries;
    for (const Request& request : requestsTo(releaseArchiveRoute))
        queries << request.query;
    return queries;
}

QList<FakeBackend::Request> FakeBackend::requestsTo(const QString& route) const {
    const RouteKey key = RouteKey::parse({}, route);
    QList<Request> matching;
    for (const Request& request : d->requests) {
        if (key.matches(request)) matching.append(request);
    }
    return matching;
}

FakeBackend::Request FakeBackend::lastRequest() const {
    return d->requests.isEmpty() ? Request{} : d->requests.last();
}

bool FakeBackend::waitForRequests(int count, int timeoutMs) {
    return waitUntil([this, count] { return d->requests.size() >= count; }, timeoutMs);
}

void FakeBackend::clearRequests() {
    d->requests.clear();
}

int FakeBackend::pendingReplies() const {
    return int(d->parked.size());
}

int FakeBackend::openStreams() const {
    return int(d->streams.size());
}

QList<FakeWebSocket*> FakeBackend::sockets() const {
    QList<FakeWebSocket*> all;
    for (const auto& socket : d->sockets)
        all.append(socket.get());
    return all;
}

FakeWebSocket* FakeBackend::lastSocket() const {
    return d->sockets.empty() ? nullptr : d->sockets.back().get();
}

bool FakeBackend::waitForSockets(int count, int timeoutMs) {
    return waitUntil([this, count] { return int(d->sockets.size()) >= count; }, timeoutMs);
}

// ---- FakeWebSocket -----------------------------------------------------------------------

void FakeBackend::onWebRtcOffer(const QString& prefix, Handler answer) {
    on("POST", prefix + QStringLiteral("v1/live/webrtc"), std::move(answer));
}

QString FakeBackend::webRtcSideChannelRoute(const QString& prefix, const QString& sessionId) {
    return prefix + QStringLiteral("v1/live/sessions/") + sessionId + QStringLiteral("/attach");
}

void FakeBackend::onWebRtcSideChannel(const QString& prefix, const QString& sessionId,
                                      SocketHandler onOpen, UpgradeCheck check) {
    onWebSocket(webRtcSideChannelRoute(prefix, sessionId), std::move(onOpen), std::move(check));
}

FakeBackend::Reply FakeBackend::webRtcAnswer(const QString& sdp, const QString& sessionId,
                                             const std::optional<QString>& instance) {
    QJsonObject body{{QStringLiteral("transport"), QJsonObject{{QStringLiteral("sdp"), sdp}}},
                     {QStringLiteral("session"), QJsonObject{{QStringLiteral("id"), sessionId}}}};
    if (instance)
        body.insert(QStringLiteral("ixo"), QJsonObject{{QStringLiteral("instance"), *instance}});
    return Reply::json(201, body);
}

FakeWebSocket::FakeWebSocket(FakeBackend::Request upgradeRequest,
                             std::unique_ptr<QWebSocket> webSocket)
    : upgrade(std::move(upgradeRequest)), socket(std::move(webSocket)) {
    connect(socket.get(), &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        Message message;
        message.data = text.toUtf8();
        message.json = jsonObject(message.data);
        received.append(message);
        Q_EMIT textReceived(text);
    });
    connect(socket.get(), &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
        received.append(Message{true, data, std::nullopt});
        Q_EMIT binaryReceived(data);
    });
    connect(socket.get(), &QWebSocket::disconnected, this, [this] { Q_EMIT disconnected(); });
}

FakeWebSocket::~FakeWebSocket() {
    socket->disconnect(this);
    if (isConnected()) {
        socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("server shut down"));
        socket->flush();
    }
}

void FakeWebSocket::sendText(const QString& text) {
    socket->sendTextMessage(text);
}

void FakeWebSocket::sendJson(const QJsonObject& object) {
    sendText(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void FakeWebSocket::sendBinary(const QByteArray& data) {
    socket->sendBinaryMessage(data);
}

void FakeWebSocket::close(int code, const QString& reason) {
    socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
}

void FakeWebSocket::abort() {
    socket->abort();
}

bool FakeWebSocket::isConnected() const {
    return socket->state() == QAbstractSocket::ConnectedState;
}

int FakeWebSocket::closeCode() const {
    return int(socket->closeCode());
}

QString FakeWebSocket::closeReason() const {
    return socket->closeReason();
}

QList<QJsonObject> FakeWebSocket::jsonMessages() const {
    QList<QJsonObject> objects;
    for (const Message& message : received) {
        if (message.json) objects.append(*message.json);
    }
    return objects;
}

QList<QByteArray> FakeWebSocket::binaryMessages() const {
    QList<QByteArray> frames;
    for (const Message& message : received) {
        if (message.binary) frames.append(message.data);
    }
    return frames;
}

bool FakeWebSocket::waitForMessages(int count, int timeoutMs) {
    return waitUntil([this, count] { return received.size() >= count; }, timeoutMs);
}

bool FakeWebSocket::waitForDisconnected(int timeoutMs) {
    return waitUntil([this] { return socket->state() == QAbstractSocket::UnconnectedState; },
                     timeoutMs);
}

} // namespace ixo::test
