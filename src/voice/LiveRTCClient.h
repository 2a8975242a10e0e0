#pragma once

#include "base/Cancellation.h"
#include "base/Clock.h"
#include "base/Timer.h"
#include "base/WorkItem.h"
#include "platform/WebRtcPeer.h"
#include "voice/AudioIO.h"
#include "voice/IncomingFrames.h"
#include "voice/LiveTransport.h"

#include <QByteArray>
#include <QCoroTask>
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

// The live conversation over WebRTC: the microphone and the model's voice as Opus media, the
// events on a negotiated data channel ("oai-events", id 4). The backend brokers the session:
// it takes our offer and the session configuration over HTTP and answers with the model's
// description, the session id and the backend instance that holds the session. A WebSocket
// side channel to that instance carries the events too large for the data channel and is a
// second way in for the model's events.
//
// Events keep the order they were sent in, whichever way they go: one queue holds everything
// waiting for its path to open, and nothing overtakes an event still waiting. An event of more
// than 32768 bytes takes the side channel, and so does everything sent within the next second
// (and anything sent while an earlier event still waits for the side channel). An event that
// must take the side channel when it is gone for good ends the transport with a reason, so
// its sender learns of it and can fall back.
//
// Lifecycle: created → start(): offer → posted → answered (side channel opening, answer
// applied) → data channel open (queued events flushed) → session started (the model's
// "session.started", or a made-up one 1.5 s after the channel opened) → close() → ended.
// Everything runs on the main thread, except send() and sendAudio() which any thread may call.
//
// Made only through create(), like WebSocketTransport: shared between the conversation and the
// microphone's audio path, deleted on the main thread's event loop once the last owner lets go.
class LiveRTCClient final : public QObject, public LiveTransport {
    Q_OBJECT

public:
    // The peer connection as this transport uses it; WebRtcPeer in the program, a scripted
    // fake in tests. Handlers and results are called on the main thread.
    class Peer {
    public:
        virtual ~Peer() = default;
        virtual void setHandlers(WebRtcPeer::Handlers handlers) = 0;
        virtual void createOffer(std::function<void(WebRtcPeer::Description)> done) = 0;
        virtual void setRemoteAnswer(const QString& sdp,
                                     std::function<void(QString error)> done) = 0;
        virtual bool sendText(const QByteArray& utf8) = 0;
        // Any thread.
        virtual void pushMicrophone(const QByteArray& pcm) = 0;
        virtual std::shared_ptr<WebRtcPlayout> playout() const = 0;
        virtual void stats(std::function<void(WebRtcStats)> done) = 0;
        virtual void close() = 0;
    };
    // Makes a peer, or none when WebRTC is unavailable.
    using PeerFactory = std::function<std::unique_ptr<Peer>(const WebRtcPeer::Options&)>;

    struct Options {
        // The signalling address; empty means the backend's "v1/live/webrtc".
        QUrl offerAddress;
        // The side channel of a session; none means the backend's own (IxoService::attach).
        std::function<QUrl(const QString& sessionId)> sideChannelAddress;
        // None means real peers (WebRtcPeer).
        PeerFactory peerFactory;
        // ICE on 127.0.0.1 alone (tests).
        bool loopbackOnly = false;
    };

    // `token` is the bearer token of the offer and the side channel, never logged.
    static std::shared_ptr<LiveRTCClient> create(QString token);
    static std::shared_ptr<LiveRTCClient> create(QString token, Options options);
    ~LiveRTCClient() override;

    // LiveTransport
    QString transportName() const override { return QStringLiteral("WebRTC"); }
    // Makes the peer, posts the offer with `config` and applies the answer. Once.
    void start(const QJsonObject& config) override;
    QString send(const QJsonObject& event) override;
    QString sendText(const QByteArray& text, const QString& type) override;
    void sendAudio(const QByteArray& pcm) override;
    // Logs the media statistics, sends "session.close" and ends 4 s later at the latest.
    void close() override;
    // Ends at once; when only the side channel is open it carries the end message first.
    void hardClose() override;

    // The model's voice, for the audio engine; none before start() made the peer.
    std::shared_ptr<RemotePlayout> remotePlayout() const;

    bool hasEnded() const { return ended; }
    bool sideChannelIsOpen() const { return sideState == SideState::Open; }
    // The model session, once the backend answered.
    const QString& sessionId() const { return session; }

    // Events larger than this (in bytes) take the side channel.
    static constexpr qsizetype channelLimit = 32768;
    static constexpr Clock::Duration sideChannelStickiness = seconds(1);
    static constexpr Clock::Duration startGrace = seconds(1.5);
    static constexpr Clock::Duration closeGrace = seconds(4);
    // How long an ended transport keeps its peer for the statistics asked at close().
    static constexpr Clock::Duration statisticsGrace = seconds(0.5);
    static constexpr Clock::Duration requestTimeout = seconds(15);
    // The longest answer to the offer taken: the backend's session description and ids.
    static constexpr qint64 maxAnswerBytes = 256 * 1024;
    static constexpr Clock::Duration pingInterval = seconds(15);
    static constexpr qint64 maxSideChannelMessage = maxIncomingMessage;
    static constexpr int channelId = 4;

private:
    enum class Path { Channel, SideChannel };
    enum class SideState { None, Opening, Open, Down };

    // An event waiting for its path, written out.
    struct Outgoing {
        QByteArray text;
        QString type; // for the log; never the contents
        Path path;
    };

    LiveRTCClient(QString token, Options options);

    // Hands an event to dispatch() on the main thread.
    void enqueue(QByteArray text, QString type);
    void dispatch(QByteArray text, QString type);
    bool write(const Outgoing& message);
    void flush();
    bool pathOpen(Path path) const;

    void offerReady(const WebRtcPeer::Description& offer, const QJsonObject& config);
    // Posts the offer; the answer goes to answered() unless the client is gone by then.
    static QCoro::Task<void> post(QPointer<LiveRTCClient> client, QByteArray body, QUrl address,
                                  QByteArray authorization, CancellationToken cancel,
                                  Clock::Duration offeredAfter);
    void answered(int status, const QByteArray& body, const QString& transportError,
                  Clock::Duration postedAt, Clock::Duration offeredAfter);
    void openSideChannel();
    void sideChannelConnected();
    void sideChannelGone();
    void channelOpened();
    void channelClosed();
    void peerState(WebRtcPeer::State state);
    void received(const IncomingFrames::Frame& frame);
    void deliver(const QJsonObject& event);
    void logStatistics();
    // Closes the peer, or hands it to the statistics request still waiting for its answer.
    void retirePeer();
    void finish(std::optional<QString> reason);

    const QString token;
    const Options options;
    const Clock::Duration began;

    std::shared_ptr<Peer> peer;
    // The peer for the microphone's thread; cleared when the transport ends.
    std::atomic<Peer*> microphone{nullptr};
    EventFraming framing;
    bool started = false;
    bool closing = false;
    bool ended = false;
    bool channelIsOpen = false;
    bool channelWasOpen = false;
    struct StatisticsWait;
    // The statistics request of close(), while its answer is awaited.
    std::shared_ptr<StatisticsWait> statistics;
    bool heardStart = false;
    QString session;
    QString instance;
    QList<Outgoing> outbox;
    Clock::Duration sideChannelUntil{Clock::Duration::min()};

    QWebSocket* sideChannel = nullptr;
    SideState sideState = SideState::None;
    QString sideChannelError;
    Timer pinger;
    WorkItem sideChannelDeadline;
    WorkItem syntheticStart;
    WorkItem closeDeadline;
    CancellationToken signalling;
    // The events of both channels, read in the order they arrived.
    IncomingFrames incoming{[this](const IncomingFrames::Frame& frame) { received(frame); }};
};

} // namespace ixo
