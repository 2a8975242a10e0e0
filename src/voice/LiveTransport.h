#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace ixo {

class RemotePlayout;

// One line to the realtime voice model: JSON events both ways and the microphone's audio.
// What the events mean is the realtime protocol's business (assistant/RealtimeProtocol.h);
// a transport only frames them. Implementations: WebSocketTransport, and a scripted fake in
// the tests.
//
// Callbacks run on the main thread. send() and sendAudio() may be called from any thread (the
// microphone's audio arrives on its own); everything else is main thread only.
// Numbers and writes the events a transport sends: an event keeps its own "event_id" text,
// else it gets "ixo_" + the next number (only generated ids take a number, so the ids the
// server sees from us run without gaps). Any thread.
class EventFraming {
public:
    // The event as compact JSON with its id, and the id.
    std::pair<QByteArray, QString> frame(QJsonObject event);
    // An event already written as one JSON object, with a fresh id put first and its own text
    // following unchanged; none (logged with `type`) when the text is no JSON object.
    std::optional<std::pair<QByteArray, QString>> frameText(const QByteArray& text,
                                                            const QString& type);
    // The event's "type" for the log; "?" without one.
    static QString typeForLog(const QJsonObject& event);

private:
    std::atomic<qint64> counter{0};
};

class LiveTransport {
public:
    virtual ~LiveTransport() = default;

    // The largest message taken from the model's side, in bytes. What it sends is audio
    // deltas of a fraction of a second, transcripts, decisions and the backend model's events
    // (its calls and answers as JSON text): a megabyte at most. A longer message ends the
    // transport with `messageTooLarge`; the log has its details.
    static constexpr qint64 maxIncomingMessage = 16 * 1024 * 1024;
    static inline const QString messageTooLarge =
        QStringLiteral("A message on the voice connection was larger than Ixo accepts.");

    // Called once for every event received from the model, in the order they came (large
    // ones are read off the main thread, and those behind them wait).
    std::function<void(const QJsonObject& event)> onEvent;
    // Called at most once, when the transport has ended: no reason is an orderly end, a
    // reason ("HTTP 401", "Connection closed (1011)" ...) a failure. Events that were sent
    // but could not go out are named in the log; a disconnect is how their sender learns
    // of them.
    std::function<void(const std::optional<QString>& reason)> onDisconnect;

    // Name for logs: "WebSocket", "WebRTC".
    virtual QString transportName() const = 0;
    // Begins the model session with `config` (the session configuration).
    virtual void start(const QJsonObject& config) = 0;
    // Sends one event and returns its "event_id": the event's own when it carries a string
    // one, otherwise one the transport makes up. An event that cannot go out is logged by
    // type and ends the transport with a reason (or finds it ended already).
    virtual QString send(const QJsonObject& event) = 0;
    // Sends one event already written as compact JSON text: one object, UTF-8, without an
    // "event_id" (the transport puts one of its own first). For the large events (screenshots)
    // that are cheaper written than built as objects. `type` names the event in the log.
    // Returns the id as send() does. By default read back and handed to send().
    virtual QString sendText(const QByteArray& text, const QString& type);
    // Sends one chunk of microphone audio: 24 kHz mono 16-bit little-endian PCM.
    virtual void sendAudio(const QByteArray& pcm) = 0;
    // Ends the session politely; the transport ends 4 s later at the latest.
    virtual void close() = 0;
    // Ends the transport at once.
    virtual void hardClose() = 0;
    // Where the model's voice comes out when it arrives as media rather than as events (WebRTC):
    // the audio engine pulls it as it plays. None for transports whose audio comes as events.
    virtual std::shared_ptr<RemotePlayout> remotePlayout() const { return nullptr; }
};

} // namespace ixo
