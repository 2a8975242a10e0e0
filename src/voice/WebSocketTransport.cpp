#include "voice/WebSocketTransport.h"

#include "account/IxoService.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/MainThread.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QWebSocket>

#include <cmath>

namespace ixo {

namespace {

// Qt 6.4 tells a refused handshake only in its error text ("... Unhandled http status code:
// 401 (Unauthorized)."); the status is what callers act on.
std::optional<int> refusedStatus(const QString& error) {
    static const QRegularExpression status(QStringLiteral("status code: (\\d{3})"));
    const auto match = status.match(error);
    if (!match.hasMatch()) return std::nullopt;
    const int code = match.captured(1).toInt();
    return code >= 400 ? std::optional<int>(code) : std::nullopt;
}

QString wholeSeconds(Clock::Duration d) {
    return QString::number(std::llround(std::chrono::duration<double>(d).count()));
}

} // namespace

std::shared_ptr<WebSocketTransport> WebSocketTransport::create(QString token, QString owner) {
    return create(std::move(token), std::move(owner), Options());
}

std::shared_ptr<WebSocketTransport> WebSocketTransport::create(QString token, QString owner,
                                                               Options options) {
    auto* transport =
        new WebSocketTransport(std::move(token), std::move(owner), std::move(options));
    // Once nobody holds it, it goes quiet at once (no callback reaches an owner that let go)
    // and is deleted on the event loop: never inside one of its own callbacks, and always on
    // the main thread even when the microphone's thread lets go last.
    return std::shared_ptr<WebSocketTransport>(transport, [](WebSocketTransport* t) {
        if (!QCoreApplication::instance()) {
            delete t;
            return;
        }
        const auto retire = [t] {
            t->onOpen = nullptr;
            t->onEvent = nullptr;
            t->onDisconnect = nullptr;
            t->finish(std::nullopt);
            t->deleteLater();
        };
        if (isMainThread())
            retire();
        else
            QMetaObject::invokeMethod(t, retire, Qt::QueuedConnection);
    });
}

WebSocketTransport::WebSocketTransport(QString token, QString owner, Options options)
    : token(std::move(token)), ownerId(std::move(owner)), options(std::move(options)) {
    pinger.setInterval(pingInterval);
    QObject::connect(&pinger, &Timer::timeout, this, [this] { ping(); });
}

WebSocketTransport::~WebSocketTransport() {
    if (socket) {
        socket->disconnect(this);
        // Its own destructor says goodbye to a still connected server.
        delete socket;
    }
}

void WebSocketTransport::open() {
    if (state != State::Created) return;
    state = State::Connecting;

    socket = new QWebSocket();
    socket->setMaxAllowedIncomingMessageSize(quint64(options.maxMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(options.maxMessageBytes));
    QObject::connect(socket, &QWebSocket::connected, this, [this] { handleConnected(); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this] { handleDisconnected(); });
    QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                     [this](QAbstractSocket::SocketError) {
                         if (!socket) return;
                         lastError = socket->errorString();
                         // A refused upgrade is over once its reply is read: a server that
                         // keeps the connection for another request never closes it.
                         if (state == State::Connecting && refusedStatus(lastError))
                             finish(disconnectReason());
                     });
    // Emitted when a closing handshake begins; we only ever begin one after we ended, so
    // while we run it is the server's (or Qt's, for a message over the limit).
    QObject::connect(socket, &QWebSocket::aboutToClose, this, [this] { peerClosed = true; });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this](const QString& text) { incoming.add(text); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                     [this](const QByteArray& data) { incoming.add(data); });
    QObject::connect(socket, &QWebSocket::pong, this,
                     [this] { lastHeard = Clock::instance().monotonicNow(); });

    const QUrl address = options.address.isEmpty()
                             ? IxoService::socket(QStringLiteral("v1/live/sessions"))
                             : options.address;
    QNetworkRequest request(address);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());

    connectDeadline = WorkItem::after(this, options.connectTimeout, [this] {
        if (state != State::Connecting) return;
        finish(QStringLiteral("The WebSocket handshake timed out after %1 s")
                   .arg(wholeSeconds(options.connectTimeout)));
    });
    socket->open(request);
    // An address it cannot even try (not a ws or wss URL) fails inside open() with an error
    // and no disconnect; reported from the event loop, not from inside this call.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (state == State::Connecting)
                    finish(lastError.isEmpty() ? QStringLiteral("Invalid address") : lastError);
            },
            Qt::QueuedConnection);
    }
}

bool WebSocketTransport::isWarm() const {
    return state == State::Open && !started &&
           Clock::instance().monotonicNow() - lastHeard < warmWindow;
}

std::pair<QByteArray, QString> WebSocketTransport::frame(QJsonObject event) {
    return framing.frame(std::move(event));
}

void WebSocketTransport::start(const QJsonObject& config) {
    Q_ASSERT(isMainThread());
    auto [text, id] = frame({{QStringLiteral("type"), QStringLiteral("session.start")},
                             {QStringLiteral("session"), config}});
    Outgoing message{std::move(text), QStringLiteral("session.start")};
    if (state == State::Ended) {
        Log::info(QStringLiteral("Dropped session.start: the WebSocket has ended"));
        return;
    }
    started = true;
    pinger.stop();
    if (state == State::Open)
        write(message);
    else
        pendingStart = std::move(message); // a later start replaces an earlier one
}

QString WebSocketTransport::send(const QJsonObject& event) {
    auto [text, id] = frame(event);
    post(Outgoing{std::move(text), EventFraming::typeForLog(event)});
    return id;
}

QString WebSocketTransport::sendText(const QByteArray& text, const QString& type) {
    auto framed = framing.frameText(text, type);
    if (!framed) return {};
    post(Outgoing{std::move(framed->first), type});
    return framed->second;
}

void WebSocketTransport::post(Outgoing message) {
    if (isMainThread()) {
        deliver(message);
    } else {
        // Dropped with this object if it is gone by then; its end was reported already.
        QMetaObject::invokeMethod(
            this, [this, message = std::move(message)] { deliver(message); }, Qt::QueuedConnection);
    }
}

void WebSocketTransport::deliver(const Outgoing& message) {
    switch (state) {
    case State::Created:
    case State::Connecting:
        outbox.append(message);
        return;
    case State::Open:
        write(message);
        return;
    case State::Ended:
        // Its sender heard of the end through onDisconnect.
        Log::info(QStringLiteral("Dropped ") + message.type +
                  QStringLiteral(": the WebSocket has ended"));
        return;
    }
}

bool WebSocketTransport::write(const Outgoing& message) {
    const qint64 written = socket->sendTextMessage(QString::fromUtf8(message.text));
    if (written == message.text.size()) return true;
    // A frame that went out in part (or not at all) leaves the stream unusable, so the
    // transport ends and its owner hears why.
    const QString why = socket->errorString().isEmpty()
                            ? QStringLiteral("the socket is not writable")
                            : socket->errorString();
    const QString line = QStringLiteral("send ") + message.type + QStringLiteral(" failed: ") + why;
    Log::info(line);
    // A server that is closing the connection has the better reason.
    finish(peerClosed ? disconnectReason() : std::optional<QString>(line));
    return false;
}

QByteArray WebSocketTransport::audioMessage(const QByteArray& pcm) {
    return QByteArrayLiteral(R"({"type":"session.input_audio.append","audio":")") + pcm.toBase64() +
           QByteArrayLiteral(R"("})");
}

void WebSocketTransport::sendAudio(const QByteArray& pcm) {
    QByteArray text = audioMessage(pcm);
    if (isMainThread()) {
        deliverAudio(text);
    } else {
        QMetaObject::invokeMethod(
            this, [this, text = std::move(text)] { deliverAudio(text); }, Qt::QueuedConnection);
    }
}

void WebSocketTransport::deliverAudio(const QByteArray& text) {
    if (state != State::Open) {
        // Audio is only worth something live; the microphone gate holds it until the session
        // starts, so this is rare. Said once, not fifty times a second.
        if (!loggedAudioDrop) {
            loggedAudioDrop = true;
            Log::info(QStringLiteral("Dropped microphone audio: the WebSocket is not open"));
        }
        return;
    }
    // Audio carries no id and a failed write is not worth ending for: the next event's
    // write, or the socket's own error, ends the transport.
    socket->sendTextMessage(QString::fromLatin1(text));
}

void WebSocketTransport::close() {
    Q_ASSERT(isMainThread());
    if (state == State::Ended || closing) return;
    if (state != State::Open) {
        hardClose();
        return;
    }
    closing = true;
    send({{QStringLiteral("type"), QStringLiteral("session.close")}});
    if (state == State::Ended) return;
    // The server's "session.closed" normally ends us well before this.
    closeDeadline = WorkItem::after(this, closeGrace, [this] { hardClose(); });
}

void WebSocketTransport::hardClose() {
    Q_ASSERT(isMainThread());
    finish(std::nullopt);
}

void WebSocketTransport::handleConnected() {
    if (state != State::Connecting) return;
    state = State::Open;
    connectDeadline.cancel();
    lastHeard = Clock::instance().monotonicNow();

    QPointer<WebSocketTransport> alive(this);
    if (auto callback = onOpen) callback();
    if (!alive || state != State::Open) return;

    if (pendingStart) {
        const Outgoing start = *std::exchange(pendingStart, std::nullopt);
        if (!write(start)) return;
    } else if (!started) {
        startPings();
    }
    // Events sent while connecting, after the session start.
    while (state == State::Open && !outbox.isEmpty())
        write(outbox.takeFirst());
}

void WebSocketTransport::handleMessage(const IncomingFrames::Frame& frame) {
    if (state != State::Open) return;
    const std::optional<QJsonObject>& event = frame.object;
    // Contents are never logged: they hold what the user said.
    if (!event) {
        Log::info(
            QStringLiteral("WebSocket: skipped a message that is not a JSON object (%1 bytes)")
                .arg(frame.bytes));
        return;
    }
    const auto type = Json::string(*event, QStringLiteral("type"));
    if (!type) {
        Log::info(QStringLiteral("WebSocket: skipped an event without a type (%1 bytes)")
                      .arg(frame.bytes));
        return;
    }

    QPointer<WebSocketTransport> alive(this);
    if (auto callback = onEvent) callback(*event);
    if (!alive) return;
    if (*type == QLatin1String("session.closed")) hardClose();
}

void WebSocketTransport::handleDisconnected() {
    if (state == State::Ended) return;
    finish(disconnectReason());
}

std::optional<QString> WebSocketTransport::disconnectReason() const {
    if (state != State::Open) {
        if (const auto status = refusedStatus(lastError))
            return QStringLiteral("HTTP ") + QString::number(*status);
        return lastError.isEmpty()
                   ? QStringLiteral("Connection closed before the handshake completed")
                   : lastError;
    }
    if (peerClosed && socket) {
        const QString reason = socket->closeReason();
        const int code = int(socket->closeCode());
        // Either side found a message too large: our socket one over maxMessageBytes, or the
        // server one of ours.
        if (code == QWebSocketProtocol::CloseCodeTooMuchData) {
            Log::info(QStringLiteral("WebSocket closed for a message over the limit (%1 bytes "
                                     "here): %2")
                          .arg(QString::number(options.maxMessageBytes), reason));
            return messageTooLarge;
        }
        if (!reason.isEmpty()) return reason;
        if (code != QWebSocketProtocol::CloseCodeNormal)
            return QStringLiteral("Connection closed (%1)").arg(code);
        return std::nullopt;
    }
    // No closing handshake: the connection was lost, which is never an orderly end.
    return lastError.isEmpty() ? QStringLiteral("Connection lost") : lastError;
}

void WebSocketTransport::startPings() {
    pinger.start();
}

void WebSocketTransport::ping() {
    if (state != State::Open || started) {
        pinger.stop();
        return;
    }
    const Clock::Duration silent = Clock::instance().monotonicNow() - lastHeard;
    if (silent >= warmWindow) {
        // The last ping went unanswered: the server or the path to it is gone, though the
        // socket may not know yet (nothing we send fails until TCP gives up, minutes later).
        finish(
            QStringLiteral("Keep-alive ping failed: no answer for %1 s").arg(wholeSeconds(silent)),
            QWebSocketProtocol::CloseCodeGoingAway);
        return;
    }
    socket->ping();
}

void WebSocketTransport::finish(std::optional<QString> reason, int closeCode) {
    if (state == State::Ended) return;
    state = State::Ended;
    incoming.clear();
    pinger.stop();
    connectDeadline.cancel();
    closeDeadline.cancel();

    if (QWebSocket* old = std::exchange(socket, nullptr)) {
        old->disconnect(this);
        if (old->state() == QAbstractSocket::ConnectedState) {
            old->close(static_cast<QWebSocketProtocol::CloseCode>(closeCode));
            old->flush();
        } else {
            old->abort();
        }
        // Not deleted here: we may be inside one of its signals.
        old->deleteLater();
    }

    QStringList unsent;
    if (pendingStart) unsent.append(pendingStart->type);
    for (const Outgoing& message : std::as_const(outbox))
        unsent.append(message.type);
    pendingStart.reset();
    outbox.clear();
    if (!unsent.isEmpty())
        Log::info(QStringLiteral("WebSocket ended before %1 queued event(s) went out: %2")
                      .arg(QString::number(unsent.size()), unsent.join(QStringLiteral(", "))));

    if (auto callback = onDisconnect) callback(reason);
}

} // namespace ixo
