#pragma once

#include "voice/AudioIO.h"
#include "voice/LiveTransport.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace ixo {

// An offline live transport for the conversation self-tests: the test plays server events
// into the conversation and reads back every event the conversation sent, with the time it
// was sent. Nothing is encoded or transmitted, microphone audio is dropped, and it never
// reports a disconnect by itself. Main thread only.
class ScriptedLive final : public LiveTransport {
public:
    // Every sent event, in sending order, and the wall-clock time (Clock) of each.
    QList<QJsonObject> log;
    QList<QDateTime> sentAt;

    // ---- LiveTransport ----
    QString transportName() const override { return QStringLiteral("scripted"); }
    void start(const QJsonObject&) override {}
    // Logs the event; its own "event_id" when that is text, else a fresh UUID.
    QString send(const QJsonObject& event) override;
    void sendAudio(const QByteArray&) override {}
    void close() override {}
    void hardClose() override {}
    std::shared_ptr<RemotePlayout> remotePlayout() const override { return playout; }

    // ---- Test side ----
    // Reply audio the audio engine pulls, as a direct (WebRTC) transport gives it; none by
    // default, as for a WebSocket.
    std::shared_ptr<RemotePlayout> playout;
    // Hands `event` to the conversation; nothing before a conversation attached.
    void play(const QJsonObject& event);
    // Plays a backend event of the task `delegationId`, wrapped as the backend forwards it.
    void backend(const QString& delegationId, const QJsonObject& event);
    // Sent events whose "type" is `type`.
    int count(const QString& type) const;
    std::optional<QJsonObject> lastSent(const QString& type) const;
    // A "session.thinking.append" was sent whose "content" contains `text` (case-sensitive).
    bool saidToLive(const QString& text) const;
    // Index of the first sent event whose "item" answers the call `callId`.
    std::optional<int> outputIndex(const QString& callId) const;
    // An event of `type` was sent after the answer to the call `callId`.
    bool sentAfter(const QString& callId, const QString& type) const;
    // When the answer to the call `callId` was sent; none when it never was.
    std::optional<QDateTime> answeredAt(const QString& callId) const;
};

// Fixture steps of the conversation reliability self-test.
namespace ReliabilitySelfTest {

// A backend computer call with exactly one action.
QJsonObject call(const QString& callId, const QJsonObject& action);
// A decision answering the transcript delta `eventId`.
QJsonObject read(const QString& eventId, double ready, const QString& app, double appConfidence);

} // namespace ReliabilitySelfTest
} // namespace ixo
