#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class WebRtcPlayout;

// What a peer connection reports about its media, read from the library's statistics. A
// value the library did not report is absent.
struct WebRtcStats {
    // Round trip to the other peer, from its receiver reports or the ICE pair's checks.
    std::optional<double> roundTripMs;
    // How much the arrival of received packets varies (interarrival jitter).
    std::optional<double> jitterMs;
    // How long received audio waits in the jitter buffer.
    std::optional<double> jitterBufferMs;
    // Received audio packets lost on the way (never negative) and received.
    std::optional<std::int64_t> packetsLost;
    std::optional<std::int64_t> packetsReceived;
    // The share of played samples that were made up to hide losses, 0 to 1.
    std::optional<double> concealedFraction;
};

// One WebRTC peer connection: a negotiated, ordered data channel and one Opus audio track in
// each direction. The local side offers (the program) or answers (a stand-in for the backend
// in tests). Descriptions are exchanged whole, candidates included: gathering stops at the
// first of "complete" or 0.3 s.
//
// The microphone goes in as 24 kHz mono 16-bit PCM and the other side's audio comes out the
// same way, pulled by whoever plays it (playout()).
//
// Made, used and destroyed on the main thread, where every handler and result is called. The
// library's own threads only copy what they carry and hand it over. close() (or destruction)
// tears the connection down from any state; handlers and results that had not been called
// by then never are.
class WebRtcPeer {
public:
    struct Options {
        // ICE on 127.0.0.1 alone, without UPnP or TCP: tests, which reach no network.
        bool loopbackOnly = false;
        // The data channel, negotiated out of band on both sides, ordered.
        QString channelLabel = QStringLiteral("oai-events");
        int channelId = 4;
    };

    enum class State { connecting, connected, disconnected, failed };

    struct Handlers {
        std::function<void()> channelOpened;
        // The data channel closed (after having opened or not).
        std::function<void()> channelClosed;
        // One message of the other side, text or binary, as its bytes.
        std::function<void(const QByteArray& bytes, bool binary)> message;
        // The connection came up, was interrupted, came back, or failed for good.
        std::function<void(State)> stateChanged;
    };

    // A local description's text, or why there is none (`sdp` empty, `error` set).
    struct Description {
        QString sdp;
        QString error;
    };

    // Largest message the data channel carries either way, in bytes.
    static constexpr qsizetype maxMessageBytes = 65536;
    // The audio both sides of the peer exchange with the program.
    static constexpr int sampleRate = 24000;
    // Longest gathering of local candidates before the description goes out with what it has.
    static constexpr double gatheringCapSeconds = 0.3;

    // None when GStreamer or one of the elements the connection needs is not installed.
    static std::unique_ptr<WebRtcPeer> make(Options options);
    ~WebRtcPeer();
    WebRtcPeer(const WebRtcPeer&) = delete;
    WebRtcPeer& operator=(const WebRtcPeer&) = delete;

    // Why make() returned none, for the log: the first missing element, or GStreamer's error.
    static QString unavailableReason();
    // Generates the process's DTLS certificate and loads the library on a thread of its own,
    // once, so that the first offer does not pay for them (a few hundred ms). Any thread.
    static void warmUp();

    void setHandlers(Handlers handlers);

    // The offering side: the local offer once gathered. At most one negotiation per peer.
    void createOffer(std::function<void(Description)> done);
    // The other side's answer to that offer; `done` gets an empty text when it was applied,
    // else why not.
    void setRemoteAnswer(const QString& sdp, std::function<void(QString error)> done);
    // The answering side: applies the other side's offer and returns the local answer once
    // gathered.
    void answer(const QString& offerSdp, std::function<void(Description)> done);

    // Sends one text message on the data channel. False when the channel is not open, the
    // text holds a zero byte, is longer than maxMessageBytes or the library refuses it.
    bool sendText(const QByteArray& utf8);
    bool channelOpen() const;
    // The data channel as the library made it.
    QString channelLabel() const;
    int channelId() const;

    // Microphone audio (24 kHz mono S16LE, any length): dropped unless connected. Any thread.
    void pushMicrophone(const QByteArray& pcm);
    // Exactly `frames` samples of the other side's audio, when that many are waiting; false
    // (nothing written) otherwise. Real-time safe: no allocation, only a short lock.
    bool pullPlayout(std::int16_t* out, int frames);
    // The buffer that pullPlayout() reads, for an audio engine that may outlive the peer.
    std::shared_ptr<WebRtcPlayout> playout() const;

    // The current statistics, once the library has gathered them.
    void stats(std::function<void(WebRtcStats)> done);

    // Stops everything: media, the channel, the connection. Idempotent.
    void close();

    struct Core;

private:
    explicit WebRtcPeer(std::shared_ptr<Core> core);
    std::shared_ptr<Core> core;
};

// The other side's decoded audio waiting to be played: a ring of fixed size, filled on the
// library's thread and emptied on the audio engine's render thread. When it is full the oldest
// audio goes, so a stalled reader never sees more than `capacity` frames of delay.
class WebRtcPlayout {
public:
    explicit WebRtcPlayout(int capacity);
    ~WebRtcPlayout();
    WebRtcPlayout(const WebRtcPlayout&) = delete;
    WebRtcPlayout& operator=(const WebRtcPlayout&) = delete;

    // Appends samples, dropping the oldest ones past the capacity.
    void write(const std::int16_t* samples, int frames);
    // Takes exactly `frames` samples when that many are buffered; otherwise writes nothing and
    // returns false.
    bool pull(std::int16_t* out, int frames);
    int buffered() const;
    void clear();

private:
    struct Ring;
    std::unique_ptr<Ring> ring;
};

} // namespace ixo
