#include "voice/LiveRTCClient.h"

#include "account/IxoService.h"
#include "base/Http.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/MainThread.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QWebSocket>

#include <cmath>
#include <mutex>

namespace ixo {

namespace {

const QString typeKey = QStringLiteral("type");
const QByteArray endMessage = QByteArrayLiteral(R"({"type":"session.close"})");

double secondsOf(Clock::Duration d) {
    return std::chrono::duration<double>(d).count();
}

Clock::Duration monotonicNow() {
    return Clock::instance().monotonicNow();
}

// The backend's body as text for a failure reason: its first 200 characters, nothing when it
// is not UTF-8.
QString bodyPrefix(const QByteArray& body) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    if (decoder.hasError()) return {};
    return text.left(200);
}

// The instance goes into a request header: only a plain token may.
bool plainToken(const QString& text) {
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9._:-]{1,128}$"));
    return token.match(text).hasMatch();
}

QString milliseconds(const std::optional<double>& ms) {
    if (!ms || !std::isfinite(*ms)) return QStringLiteral("?");
    return QString::asprintf("%.0f ms", *ms);
}

// WebRtcPeer as the transport's peer.
class RealPeer final : public LiveRTCClient::Peer {
public:
    explicit RealPeer(std::unique_ptr<WebRtcPeer> peer) : peer(std::move(peer)) {}
    void setHandlers(WebRtcPeer::Handlers handlers) override {
        peer->setHandlers(std::move(handlers));
    }
    void createOffer(std::function<void(WebRtcPeer::Description)> done) override {
        peer->createOffer(std::move(done));
    }
    void setRemoteAnswer(const QString& sdp, std::function<void(QString)> done) override {
        peer->setRemoteAnswer(sdp, std::move(done));
    }
    bool sendText(const QByteArray& utf8) override { return peer->sendText(utf8); }
    void pushMicrophone(const QByteArray& pcm) override { peer->pushMicrophone(pcm); }
    std::shared_ptr<WebRtcPlayout> playout() const override { return peer->playout(); }
    void stats(std::function<void(WebRtcStats)> done) override { peer->stats(std::move(done)); }
    void close() override { peer->close(); }

private:
    std::unique_ptr<WebRtcPeer> peer;
};

// The peer's received audio as the audio engine pulls it.
class PlayoutAdapter final : public RemotePlayout {
public:
    explicit PlayoutAdapter(std::shared_ptr<WebRtcPlayout> buffer) : buffer(std::move(buffer)) {}
    bool playout(std::int16_t* into, int frames) override { return buffer->pull(into, frames); }

private:
    std::shared_ptr<WebRtcPlayout> buffer;
};

} // namespace

std::shared_ptr<LiveRTCClient> LiveRTCClient::create(QString token) {
    return create(std::move(token), Options());
}

std::shared_ptr<LiveRTCClient> LiveRTCClient::create(QString token, Options options) {
    auto* client = new LiveRTCClient(std::move(token), std::move(options));
    // As WebSocketTransport: quiet at once when nobody holds it, deleted on the event loop.
    return std::shared_ptr<LiveRTCClient>(client, [](LiveRTCClient* c) {
        if (!QCoreApplication::instance()) {
            delete c;
            return;
        }
        const auto retire = [c] {
            c->onEvent = nullptr;
            c->onDisconnect = nullptr;
            c->finish(std::nullopt);
            c->deleteLater();
        };
        if (isMainThread())
            retire();
        else
            QMetaObject::invokeMethod(c, retire, Qt::QueuedConnection);
    });
}

LiveRTCClient::LiveRTCClient(QString token, Options options)
    : token(std::move(token)), options(std::move(options)), began(monotonicNow()) {
    pinger.setInterval(pingInterval);
    QObject::connect(&pinger, &Timer::timeout, this, [this] {
        if (sideChannel && sideState == SideState::Open) sideChannel->ping();
    });
}

LiveRTCClient::~LiveRTCClient() {
    if (sideChannel) {
        sideChannel->disconnect(this);
        delete sideChannel;
    }
}

// ---- Starting ----------------------------------------------------------------------------------

void LiveRTCClient::start(const QJsonObject& config) {
    Q_ASSERT(isMainThread());
    if (started || ended) return;
    started = true;

    WebRtcPeer::Options peerOptions;
    peerOptions.loopbackOnly = options.loopbackOnly;
    peerOptions.channelId = channelId;
    if (options.peerFactory) {
        peer = options.peerFactory(peerOptions);
    } else if (auto real = WebRtcPeer::make(peerOptions)) {
        peer = std::make_unique<RealPeer>(std::move(real));
    } else {
        Log::info(QStringLiteral("WebRTC is unavailable: ") + WebRtcPeer::unavailableReason());
    }
    if (!peer) {
        // Reported from the event loop, not from inside this call.
        QMetaObject::invokeMethod(
            this, [this] { finish(QStringLiteral("WebRTC couldn't start")); },
            Qt::QueuedConnection);
        return;
    }
    microphone = peer.get();
    peer->setHandlers({
        [this] { channelOpened(); },
        [this] { channelClosed(); },
        [this](const QByteArray& bytes, bool) { incoming.add(bytes, "data channel"); },
        [this](WebRtcPeer::State state) { peerState(state); },
    });
    peer->createOffer([this, config](WebRtcPeer::Description offer) { offerReady(offer, config); });
}

void LiveRTCClient::offerReady(const WebRtcPeer::Description& offer, const QJsonObject& config) {
    if (ended) return;
    if (offer.sdp.isEmpty()) {
        finish(QStringLiteral("WebRTC offer failed: ") +
               (offer.error.isEmpty() ? QStringLiteral("unknown") : offer.error));
        return;
    }
    const QJsonObject body{{QStringLiteral("sdp"), offer.sdp},
                           {QStringLiteral("session"), config},
                           {QStringLiteral("dcid"), channelId}};
    const QUrl address = options.offerAddress.isEmpty()
                             ? IxoService::endpoint(QStringLiteral("v1/live/webrtc"))
                             : options.offerAddress;
    post(QPointer<LiveRTCClient>(this), Json::compact(body), address, "Bearer " + token.toUtf8(),
         signalling, monotonicNow() - began);
}

QCoro::Task<void> LiveRTCClient::post(QPointer<LiveRTCClient> client, QByteArray body, QUrl address,
                                      QByteArray authorization, CancellationToken cancel,
                                      Clock::Duration offeredAfter) {
    Http::Request request;
    request.method = "POST";
    request.url = address;
    request.timeout = requestTimeout;
    request.maxBytes = maxAnswerBytes;
    request.setHeader("Authorization", authorization);
    request.setHeader("Content-Type", "application/json");
    request.body = std::move(body);
    const Clock::Duration postedAt = monotonicNow();

    Http::Reply reply;
    QString failure;
    try {
        reply = co_await Http::send(std::move(request), cancel);
    } catch (const TransportError& error) {
        // Only for the log: the user hears of a failed start in the conversation's words.
        failure = error.detail;
    }
    if (!client || cancel.isCancelled()) co_return;
    client->answered(reply.status, reply.body, failure, postedAt, offeredAfter);
}

void LiveRTCClient::answered(int status, const QByteArray& body, const QString& transportError,
                             Clock::Duration postedAt, Clock::Duration offeredAfter) {
    if (ended) return;
    if (status == 401) {
        finish(QStringLiteral("HTTP 401"));
        return;
    }
    std::optional<QString> sdp, id;
    std::optional<QJsonObject> answer;
    if (status == 201) answer = Json::parseObject(body);
    if (answer) {
        sdp =
            Json::string(Json::object(*answer, QStringLiteral("transport")).value_or(QJsonObject()),
                         QStringLiteral("sdp"));
        id = Json::string(Json::object(*answer, QStringLiteral("session")).value_or(QJsonObject()),
                          QStringLiteral("id"));
    }
    if (!sdp || sdp->isEmpty() || !id || id->isEmpty()) {
        const QString detail = status != 0                 ? QStringLiteral("HTTP %1").arg(status)
                               : !transportError.isEmpty() ? transportError
                                                           : QStringLiteral("no answer");
        finish(QStringLiteral("WebRTC setup failed (") + detail + QStringLiteral(") ") +
               bodyPrefix(body));
        return;
    }

    Log::info(QString::asprintf("⏱ WebRTC session created in %.2fs (offer ready after %.2fs)",
                                secondsOf(monotonicNow() - postedAt), secondsOf(offeredAfter)));
    session = *id;
    const auto named =
        Json::string(Json::object(*answer, QStringLiteral("ixo")).value_or(QJsonObject()),
                     QStringLiteral("instance"));
    if (named && plainToken(*named))
        instance = *named;
    else if (named)
        Log::info(QStringLiteral("WebRTC: ignored a backend instance that is not a plain name"));

    openSideChannel();
    if (ended) return;
    peer->setRemoteAnswer(*sdp, [this](QString error) {
        if (ended || error.isEmpty()) return;
        finish(QStringLiteral("WebRTC answer refused: ") + error);
    });
}

// ---- The side channel --------------------------------------------------------------------------

void LiveRTCClient::openSideChannel() {
    sideState = SideState::Opening;
    sideChannel = new QWebSocket();
    sideChannel->setMaxAllowedIncomingMessageSize(quint64(maxSideChannelMessage));
    sideChannel->setMaxAllowedIncomingFrameSize(quint64(maxSideChannelMessage));
    QObject::connect(sideChannel, &QWebSocket::connected, this, [this] { sideChannelConnected(); });
    QObject::connect(sideChannel, &QWebSocket::disconnected, this, [this] { sideChannelGone(); });
    QObject::connect(sideChannel, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error),
                     this, [this](QAbstractSocket::SocketError) {
                         if (sideChannel) sideChannelError = sideChannel->errorString();
                     });
    QObject::connect(sideChannel, &QWebSocket::textMessageReceived, this,
                     [this](const QString& text) { incoming.add(text, "side channel"); });
    QObject::connect(sideChannel, &QWebSocket::binaryMessageReceived, this,
                     [this](const QByteArray& data) { incoming.add(data, "side channel"); });

    const QUrl address = options.sideChannelAddress ? options.sideChannelAddress(session)
                                                    : IxoService::attach(session);
    QNetworkRequest request(address);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (!instance.isEmpty()) request.setRawHeader("fly-force-instance-id", instance.toUtf8());

    sideChannelDeadline = WorkItem::after(this, requestTimeout, [this] {
        if (sideState != SideState::Opening) return;
        sideChannelError = QStringLiteral("the handshake timed out");
        sideChannelGone();
    });
    sideChannel->open(request);
    if (sideChannel->state() == QAbstractSocket::UnconnectedState) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (sideState == SideState::Opening) sideChannelGone();
            },
            Qt::QueuedConnection);
    }
}

void LiveRTCClient::sideChannelConnected() {
    if (ended || sideState != SideState::Opening) return;
    sideState = SideState::Open;
    sideChannelDeadline.cancel();
    pinger.start();
    flush();
}

void LiveRTCClient::sideChannelGone() {
    if (ended || sideState == SideState::Down) return;
    sideState = SideState::Down;
    sideChannelDeadline.cancel();
    pinger.stop();
    bool tooLarge = false;
    if (QWebSocket* old = std::exchange(sideChannel, nullptr)) {
        // Our socket closes with this code when a message passes maxSideChannelMessage, as the
        // backend does for one of ours.
        tooLarge = old->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData;
        if (tooLarge)
            sideChannelError = QStringLiteral("a message over the limit (%1 bytes here): %2")
                                   .arg(QString::number(maxSideChannelMessage), old->closeReason());
        old->disconnect(this);
        old->abort();
        old->deleteLater(); // we may be inside one of its signals
    }
    Log::info(QStringLiteral("Sideband closed: ") + (sideChannelError.isEmpty()
                                                         ? QStringLiteral("closed by the backend")
                                                         : sideChannelError));
    // An event was lost on the way: the conversation can't go on as if it had come.
    if (tooLarge) {
        finish(messageTooLarge);
        return;
    }

    // What waits for it can no longer go out: the transport ends rather than lose it.
    for (const Outgoing& message : std::as_const(outbox)) {
        if (message.path != Path::SideChannel) continue;
        Log::info(QStringLiteral("Couldn't send ") + message.type +
                  QStringLiteral(": the WebRTC side channel is closed"));
        finish(QStringLiteral("The WebRTC side channel is closed; an event of %1 bytes could not "
                              "be sent")
                   .arg(message.text.size()));
        return;
    }
}

// ---- Sending -----------------------------------------------------------------------------------

QString LiveRTCClient::send(const QJsonObject& event) {
    auto [text, id] = framing.frame(event);
    enqueue(std::move(text), EventFraming::typeForLog(event));
    return id;
}

QString LiveRTCClient::sendText(const QByteArray& text, const QString& type) {
    auto framed = framing.frameText(text, type);
    if (!framed) return {};
    enqueue(std::move(framed->first), type);
    return framed->second;
}

void LiveRTCClient::enqueue(QByteArray text, QString type) {
    if (isMainThread()) {
        dispatch(std::move(text), std::move(type));
    } else {
        QMetaObject::invokeMethod(
            this, [this, text = std::move(text), type = std::move(type)] { dispatch(text, type); },
            Qt::QueuedConnection);
    }
}

void LiveRTCClient::dispatch(QByteArray text, QString type) {
    if (ended) {
        // Its sender heard of the end through onDisconnect.
        Log::info(QStringLiteral("Dropped ") + type +
                  QStringLiteral(": the WebRTC transport has ended"));
        return;
    }
    const Clock::Duration at = monotonicNow();
    const bool sideWaiting = std::any_of(outbox.cbegin(), outbox.cend(), [](const Outgoing& m) {
        return m.path == Path::SideChannel;
    });
    Path path = Path::Channel;
    if (text.size() > channelLimit) {
        sideChannelUntil = at + sideChannelStickiness;
        path = Path::SideChannel;
    } else if (sideState != SideState::Down && (at < sideChannelUntil || sideWaiting)) {
        // Behind a large event, in order.
        path = Path::SideChannel;
    }
    if (path == Path::SideChannel && sideState == SideState::Down) {
        Log::info(QStringLiteral("Couldn't send ") + type +
                  QStringLiteral(": the WebRTC side channel is closed"));
        finish(QStringLiteral(
                   "The WebRTC side channel is closed; an event of %1 bytes could not be sent")
                   .arg(text.size()));
        return;
    }
    Outgoing message{std::move(text), std::move(type), path};
    if (outbox.isEmpty() && pathOpen(path))
        write(message);
    else
        outbox.append(std::move(message));
}

bool LiveRTCClient::pathOpen(Path path) const {
    return path == Path::Channel ? channelIsOpen : sideState == SideState::Open;
}

void LiveRTCClient::flush() {
    while (!ended && !outbox.isEmpty() && pathOpen(outbox.first().path)) {
        if (!write(outbox.takeFirst())) return;
    }
}

bool LiveRTCClient::write(const Outgoing& message) {
    QString failure;
    if (message.path == Path::Channel) {
        if (peer->sendText(message.text)) return true;
        failure = QStringLiteral("The WebRTC data channel refused an event of %1 bytes")
                      .arg(message.text.size());
    } else {
        const qint64 written = sideChannel->sendTextMessage(QString::fromUtf8(message.text));
        if (written == message.text.size()) return true;
        Log::info(QStringLiteral("Sideband send failed: ") + sideChannel->errorString());
        failure = QStringLiteral("The WebRTC side channel failed to send an event of %1 bytes")
                      .arg(message.text.size());
    }
    Log::info(QStringLiteral("Couldn't send ") + message.type + QStringLiteral(": ") + failure);
    finish(failure);
    return false;
}

void LiveRTCClient::sendAudio(const QByteArray& pcm) {
    if (Peer* target = microphone.load()) target->pushMicrophone(pcm);
}

std::shared_ptr<RemotePlayout> LiveRTCClient::remotePlayout() const {
    if (!peer) return nullptr;
    auto buffer = peer->playout();
    if (!buffer) return nullptr;
    return std::make_shared<PlayoutAdapter>(std::move(buffer));
}

// ---- The peer's reports ------------------------------------------------------------------------

void LiveRTCClient::channelOpened() {
    if (ended || channelIsOpen) return;
    channelIsOpen = channelWasOpen = true;
    Log::info(QString::asprintf("⏱ WebRTC connected in %.2fs", secondsOf(monotonicNow() - began)));
    flush();
    if (ended) return;
    syntheticStart = WorkItem::after(this, startGrace, [this] {
        if (ended || heardStart) return;
        Log::info(QStringLiteral("No session.started on the data channel; carrying on"));
        deliver({{typeKey, QStringLiteral("session.started")},
                 {QStringLiteral("session"), QJsonObject{{QStringLiteral("id"), session}}}});
    });
}

void LiveRTCClient::channelClosed() {
    channelIsOpen = false;
    if (!ended && channelWasOpen) finish(QStringLiteral("The WebRTC data channel closed"));
}

void LiveRTCClient::peerState(WebRtcPeer::State state) {
    if (ended) return;
    switch (state) {
    case WebRtcPeer::State::connected:
        Log::info(QString::asprintf("WebRTC media connected in %.2fs",
                                    secondsOf(monotonicNow() - began)));
        return;
    case WebRtcPeer::State::disconnected:
        Log::info(QStringLiteral("WebRTC connection interrupted; waiting for it to recover"));
        return;
    case WebRtcPeer::State::failed:
        finish(QStringLiteral("The WebRTC connection failed"));
        return;
    case WebRtcPeer::State::connecting:
        return;
    }
}

void LiveRTCClient::received(const IncomingFrames::Frame& frame) {
    if (ended) return;
    const std::optional<QJsonObject>& event = frame.object;
    // Contents are never logged: they hold what the user said.
    if (!event) {
        Log::info(QStringLiteral("WebRTC: skipped a message on the %1 that is not a JSON object "
                                 "(%2 bytes)")
                      .arg(QLatin1String(frame.from))
                      .arg(frame.bytes));
        return;
    }
    if (!Json::string(*event, typeKey)) {
        Log::info(QStringLiteral("WebRTC: skipped an event without a type on the %1 (%2 bytes)")
                      .arg(QLatin1String(frame.from))
                      .arg(frame.bytes));
        return;
    }
    deliver(*event);
}

void LiveRTCClient::deliver(const QJsonObject& event) {
    const QString type = Json::string(event, typeKey).value_or(QString());
    if (type == QLatin1String("session.started")) {
        // Exactly one start, whichever comes first.
        if (heardStart) return;
        heardStart = true;
        syntheticStart.cancel();
    }
    QPointer<LiveRTCClient> alive(this);
    if (auto callback = onEvent) callback(event);
    if (!alive || ended) return;
    if (type == QLatin1String("session.closed")) finish(std::nullopt);
}

// ---- Ending ------------------------------------------------------------------------------------

void LiveRTCClient::close() {
    Q_ASSERT(isMainThread());
    if (ended || closing) return;
    if (!started) {
        hardClose();
        return;
    }
    closing = true;
    logStatistics();
    send({{typeKey, QStringLiteral("session.close")}});
    if (ended) return;
    // The model's "session.closed" normally ends us well before this.
    closeDeadline = WorkItem::after(this, closeGrace, [this] { hardClose(); });
}

void LiveRTCClient::hardClose() {
    Q_ASSERT(isMainThread());
    if (ended) return;
    if (!channelIsOpen && sideChannel && sideState == SideState::Open) {
        sideChannel->sendTextMessage(QString::fromLatin1(endMessage));
        sideChannel->flush();
    }
    finish(std::nullopt);
}

namespace {

void logStatisticsLine(const WebRtcStats& stats) {
    const std::int64_t lost = std::max<std::int64_t>(0, stats.packetsLost.value_or(0));
    const std::int64_t received = std::max<std::int64_t>(0, stats.packetsReceived.value_or(0));
    double concealed = stats.concealedFraction.value_or(0);
    if (!std::isfinite(concealed)) concealed = 0;
    Log::info(QStringLiteral("WebRTC stats: round trip ") + milliseconds(stats.roundTripMs) +
              QStringLiteral(" · jitter buffer ") + milliseconds(stats.jitterBufferMs) +
              QStringLiteral(" · %1 of %2 packets lost · ").arg(lost).arg(lost + received) +
              QString::asprintf("%.1f%% concealed", concealed * 100));
}

} // namespace

// A peer whose statistics were asked for. The answer comes from the library's threads; closing
// the peer first would drop it, and the model's "session.closed" often ends the transport before
// it comes. So the ended transport hands the peer over here, and whichever comes first, the
// answer or the grace, closes it. Neither needs the transport, which may be gone by then.
struct LiveRTCClient::StatisticsWait {
    std::shared_ptr<Peer> peer; // set once the transport ended
    bool answered = false;

    void closePeer() {
        if (auto held = std::exchange(peer, nullptr)) held->close();
    }
};

void LiveRTCClient::logStatistics() {
    // Nothing flowed before the channel opened: no line to write.
    if (!peer || !channelWasOpen || statistics) return;
    auto wait = std::make_shared<StatisticsWait>();
    statistics = wait;
    peer->stats([wait](WebRtcStats stats) {
        if (wait->answered) return;
        wait->answered = true;
        logStatisticsLine(stats);
        wait->closePeer();
    });
}

void LiveRTCClient::retirePeer() {
    auto held = std::exchange(peer, nullptr);
    if (!held) return;
    auto wait = std::exchange(statistics, nullptr);
    if (!wait || wait->answered) {
        held->close();
        return;
    }
    // The peer must not call into this transport any more.
    held->setHandlers({});
    wait->peer = std::move(held);
    Clock::instance().schedule(statisticsGrace, [wait] {
        if (!wait->answered) Log::info(QStringLiteral("WebRTC stats: no answer before the end"));
        wait->answered = true;
        wait->closePeer();
    });
}

void LiveRTCClient::finish(std::optional<QString> reason) {
    if (ended) return;
    ended = true;
    incoming.clear();
    microphone = nullptr;
    signalling.cancel();
    pinger.stop();
    sideChannelDeadline.cancel();
    syntheticStart.cancel();
    closeDeadline.cancel();
    channelIsOpen = false;
    retirePeer();
    if (QWebSocket* old = std::exchange(sideChannel, nullptr)) {
        old->disconnect(this);
        if (old->state() == QAbstractSocket::ConnectedState) {
            old->close(QWebSocketProtocol::CloseCodeNormal);
            old->flush();
        } else {
            old->abort();
        }
        old->deleteLater();
    }
    sideState = SideState::Down;

    QStringList unsent;
    for (const Outgoing& message : std::as_const(outbox))
        unsent.append(message.type);
    outbox.clear();
    if (!unsent.isEmpty())
        Log::info(QStringLiteral("WebRTC ended before %1 queued event(s) went out: %2")
                      .arg(QString::number(unsent.size()), unsent.join(QStringLiteral(", "))));

    if (auto callback = onDisconnect) callback(reason);
}

} // namespace ixo
