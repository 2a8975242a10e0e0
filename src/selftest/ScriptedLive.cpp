#include "selftest/ScriptedLive.h"

#include "base/Clock.h"

#include <QJsonArray>
#include <QUuid>

namespace ixo {

namespace {
const QString typeKey = QStringLiteral("type");

bool isType(const QJsonObject& event, const QString& type) {
    const QJsonValue value = event.value(typeKey);
    return value.isString() && value.toString() == type;
}
} // namespace

QString ScriptedLive::send(const QJsonObject& event) {
    log.append(event);
    sentAt.append(Clock::now());
    const QJsonValue id = event.value(QStringLiteral("event_id"));
    if (id.isString()) return id.toString();
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void ScriptedLive::play(const QJsonObject& event) {
    if (auto callback = onEvent) callback(event);
}

void ScriptedLive::backend(const QString& delegationId, const QJsonObject& event) {
    play({{typeKey, QStringLiteral("response.event")},
          {QStringLiteral("delegation_id"), delegationId},
          {QStringLiteral("event"), event}});
}

int ScriptedLive::count(const QString& type) const {
    int n = 0;
    for (const QJsonObject& event : log)
        if (isType(event, type)) ++n;
    return n;
}

std::optional<QJsonObject> ScriptedLive::lastSent(const QString& type) const {
    for (auto it = log.crbegin(); it != log.crend(); ++it)
        if (isType(*it, type)) return *it;
    return std::nullopt;
}

bool ScriptedLive::saidToLive(const QString& text) const {
    for (const QJsonObject& event : log) {
        if (!isType(event, QStringLiteral("session.thinking.append"))) continue;
        const QJsonValue content = event.value(QStringLiteral("content"));
        if ((content.isString() ? content.toString() : QString()).contains(text)) return true;
    }
    return false;
}

std::optional<int> ScriptedLive::outputIndex(const QString& callId) const {
    for (int i = 0; i < log.size(); ++i) {
        const QJsonValue item = log[i].value(QStringLiteral("item"));
        if (!item.isObject()) continue;
        const QJsonValue id = item.toObject().value(QStringLiteral("call_id"));
        if (id.isString() && id.toString() == callId) return i;
    }
    return std::nullopt;
}

bool ScriptedLive::sentAfter(const QString& callId, const QString& type) const {
    const auto index = outputIndex(callId);
    if (!index) return false;
    for (int i = *index + 1; i < log.size(); ++i)
        if (isType(log[i], type)) return true;
    return false;
}

std::optional<QDateTime> ScriptedLive::answeredAt(const QString& callId) const {
    const auto index = outputIndex(callId);
    if (!index || *index >= sentAt.size()) return std::nullopt;
    return sentAt[*index];
}

namespace ReliabilitySelfTest {

QJsonObject call(const QString& callId, const QJsonObject& action) {
    return {{typeKey, QStringLiteral("response.output_item.done")},
            {QStringLiteral("item"), QJsonObject{{typeKey, QStringLiteral("computer_call")},
                                                 {QStringLiteral("call_id"), callId},
                                                 {QStringLiteral("actions"), QJsonArray{action}}}}};
}

QJsonObject read(const QString& eventId, double ready, const QString& app, double appConfidence) {
    const QJsonArray answers{QJsonObject{{QStringLiteral("name"), QStringLiteral("ready")},
                                         {QStringLiteral("probability"), ready}},
                             QJsonObject{{QStringLiteral("name"), QStringLiteral("app")},
                                         {QStringLiteral("choice"), app},
                                         {QStringLiteral("confidence"), appConfidence}}};
    return {{typeKey, QStringLiteral("decision.event")},
            {QStringLiteral("source_event_type"), QStringLiteral("session.input_transcript.delta")},
            {QStringLiteral("source_event_id"), eventId},
            {QStringLiteral("event"),
             QJsonObject{
                 {QStringLiteral("decision"), QJsonObject{{QStringLiteral("answers"), answers}}}}}};
}

} // namespace ReliabilitySelfTest
} // namespace ixo
