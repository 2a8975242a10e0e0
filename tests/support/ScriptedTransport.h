#pragma once

#include "base/Json.h"
#include "voice/LiveTransport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

#include <optional>

namespace ixo::test {

// A live transport the test drives: it records what the conversation sends and delivers the
// events and the end the test scripts. Ids are made like the real transport's ("ixo_" and a
// count of generated ids; an event's own string id is kept). Main thread, except sendAudio(),
// which may come from any thread like the microphone's.
class ScriptedTransport final : public LiveTransport {
public:
    explicit ScriptedTransport(QString name = QStringLiteral("WebSocket"))
        : name(std::move(name)) {}

    // ---- What the conversation did ----
    QList<QJsonObject> starts;  // configurations given to start()
    QList<QJsonObject> sent;    // events as sent, with their "event_id"
    QList<QJsonObject> dropped; // events sent after the end
    int closes = 0;
    int hardCloses = 0;

    QList<QByteArray> audio() const {
        QMutexLocker lock(&audioLock);
        return chunks;
    }
    QStringList sentTypes() const {
        QStringList types;
        for (const QJsonObject& event : sent)
            types.append(event.value(QStringLiteral("type")).toString());
        return types;
    }
    // The last sent event of `type`.
    std::optional<QJsonObject> lastSent(const QString& type) const {
        for (auto it = sent.crbegin(); it != sent.crend(); ++it)
            if (it->value(QStringLiteral("type")).toString() == type) return *it;
        return std::nullopt;
    }
    bool hasEnded() const { return ended; }

    // ---- Script ----
    // close() answers like a well-behaved server: "session.closed", then an orderly end.
    // Off: close() only records, and the test ends the transport when it wants.
    bool answerClose = true;

    // One event from the model; ignored after the end, like a real transport's.
    void deliver(const QJsonObject& event) {
        if (ended) return;
        if (auto callback = onEvent) callback(event);
    }
    void deliver(const char* json) {
        if (const auto event = Json::parseObject(QByteArray(json))) deliver(*event);
    }
    // The transport ends: no reason is orderly. Only the first end is reported.
    void end(const std::optional<QString>& reason = std::nullopt) {
        if (ended) return;
        ended = true;
        if (auto callback = onDisconnect) callback(reason);
    }

    // ---- LiveTransport ----
    QString transportName() const override { return name; }
    void start(const QJsonObject& config) override { starts.append(config); }
    QString send(const QJsonObject& event) override {
        QJsonObject framed = event;
        QString id;
        if (const auto own = Json::string(event, QStringLiteral("event_id"))) {
            id = *own;
        } else {
            id = QStringLiteral("ixo_") + QString::number(++generated);
            framed.insert(QStringLiteral("event_id"), id);
        }
        (ended ? dropped : sent).append(framed);
        return id;
    }
    void sendAudio(const QByteArray& pcm) override {
        QMutexLocker lock(&audioLock);
        chunks.append(pcm);
    }
    void close() override {
        ++closes;
        if (ended) return;
        send({{QStringLiteral("type"), QStringLiteral("session.close")}});
        if (!answerClose) return;
        deliver(QJsonObject{{QStringLiteral("type"), QStringLiteral("session.closed")}});
        end();
    }
    void hardClose() override {
        ++hardCloses;
        end();
    }

private:
    QString name;
    bool ended = false;
    qint64 generated = 0;
    mutable QMutex audioLock;
    QList<QByteArray> chunks;
};

} // namespace ixo::test
