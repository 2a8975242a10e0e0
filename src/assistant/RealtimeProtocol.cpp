#include "assistant/RealtimeProtocol.h"

#include "agent/ComputerController.h"
#include "assistant/Phrases.h"
#include "base/Json.h"
#include "base/Text.h"
#include "settings/ModelProvider.h"
#include "settings/Settings.h"

#include <QHash>
#include <QSet>

namespace ixo::Realtime {

namespace {

const QString inputDeltaType = QStringLiteral("session.input_transcript.delta");
const QString resumePreamble = QStringLiteral(
    "The user is resuming a conversation from a few minutes ago. Recent transcript:\n");

QJsonValue idOrNull(const std::optional<QString>& id) {
    return id ? QJsonValue(*id) : QJsonValue(QJsonValue::Null);
}

QJsonObject itemCreate(const QJsonObject& item) {
    return {{QStringLiteral("type"), QStringLiteral("response.item.create")},
            {QStringLiteral("item"), item}};
}

QJsonObject noteEvent(const QString& type, const std::optional<QString>& delegationId,
                      const QString& content) {
    return {{QStringLiteral("type"), type},
            {QStringLiteral("delegation_id"), idOrNull(delegationId)},
            {QStringLiteral("content"), content}};
}

bool hasType(const QJsonObject& event, const QString& type) {
    return typeOf(event) == type;
}

std::optional<TranscriptDelta> readDelta(const QJsonObject& event, const QString& type) {
    if (!hasType(event, type)) return std::nullopt;
    return TranscriptDelta{Json::string(event, QStringLiteral("delta")).value_or(QString()),
                           Json::string(event, QStringLiteral("event_id"))};
}

// An object nested under `path`, member by member.
std::optional<QJsonObject> nested(const QJsonObject& event,
                                  std::initializer_list<const char*> path) {
    std::optional<QJsonObject> current = event;
    for (const char* key : path) {
        current = Json::object(*current, QString::fromLatin1(key));
        if (!current) return std::nullopt;
    }
    return current;
}

// How much of a text under member `key` is kept: characters and UTF-16 units.
struct Bound {
    qsizetype characters;
    qsizetype units;
};

Bound boundFor(const QString& key) {
    static const QSet<QString> spoken{QStringLiteral("delta"), QStringLiteral("transcript"),
                                      QStringLiteral("text")};
    static const QSet<QString> errors{QStringLiteral("message"), QStringLiteral("reason")};
    static const QSet<QString> names{QStringLiteral("type"),
                                     QStringLiteral("id"),
                                     QStringLiteral("event_id"),
                                     QStringLiteral("source_event_id"),
                                     QStringLiteral("source_event_type"),
                                     QStringLiteral("delegation_id"),
                                     QStringLiteral("call_id"),
                                     QStringLiteral("client_event_id"),
                                     QStringLiteral("name"),
                                     QStringLiteral("choice"),
                                     QStringLiteral("code"),
                                     QStringLiteral("target"),
                                     QStringLiteral("role"),
                                     QStringLiteral("status"),
                                     QStringLiteral("service_tier")};
    // Room for four units per character keeps every flag and most emoji sequences whole.
    if (spoken.contains(key)) return {maxSpokenText, maxSpokenText * 4};
    if (errors.contains(key)) return {maxErrorText, maxErrorText * 4};
    if (names.contains(key)) return {maxNameText, maxNameText * 4};
    if (key == QLatin1String("arguments")) return {maxArgumentsText, maxArgumentsText};
    return {maxOtherText, maxOtherText};
}

QJsonValue boundedValue(const QJsonValue& value, const QString& key);

static_assert(maxTypedActionText == ComputerController::maxTypedText + 1);

QJsonObject boundedObject(const QJsonObject& object) {
    // What a "type" action types is no spoken text: the controller has its own, larger bound.
    const bool typing = object.value(QStringLiteral("type")) == QLatin1String("type");
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString name = it.key();
        if (name.size() > maxMemberNameText) continue;
        if (typing && name == QLatin1String("text") && it.value().isString()) {
            const QString text = it.value().toString();
            // Cut by units, not characters, so that a longer text stays too long to be typed.
            out.insert(name, text.size() <= maxTypedActionText
                                 ? it.value()
                                 : QJsonValue(text.left(maxTypedActionText)));
            continue;
        }
        out.insert(name, boundedValue(it.value(), name));
    }
    return out;
}

QJsonValue boundedValue(const QJsonValue& value, const QString& key) {
    if (value.isString()) {
        const QString text = value.toString();
        const Bound bound = boundFor(key);
        if (text.size() <= std::min(bound.characters, bound.units)) return value;
        const QString kept = Text::clip(text, bound.characters, bound.units);
        return kept.size() == text.size() ? value : QJsonValue(kept);
    }
    if (value.isObject()) return boundedObject(value.toObject());
    if (value.isArray()) {
        // The elements of a list are bounded as the list's member is.
        QJsonArray out;
        for (const QJsonValue& element : value.toArray())
            out.append(boundedValue(element, key));
        return out;
    }
    return value;
}

} // namespace

// ---- Session configuration ---------------------------------------------------------------

SessionInputs SessionInputs::fromSettings(const Settings& settings) {
    SessionInputs inputs;
    inputs.voiceModel = settings.voiceModel();
    inputs.voice = settings.voice();
    const QString computerModel = settings.computerModel();
    inputs.delegation = delegationFor(computerModel);
    inputs.backend.model = computerModel;
    inputs.backend.effort = Settings::effort(settings.reasoningEffort(), computerModel);
    inputs.backend.serviceTier = settings.computerTier();
    return inputs;
}

Delegation delegationFor(const QString& computerModel) {
    return ModelProvider::of(computerModel) == ModelProvider::openai ? Delegation::Responses
                                                                     : Delegation::Client;
}

QJsonObject backendRequest(const BackendRequest& request) {
    QJsonArray tools{QJsonObject{{QStringLiteral("type"), QStringLiteral("computer")}}};
    for (const QJsonValue& tool : request.localTools)
        tools.append(tool);
    QJsonObject body{
        {QStringLiteral("model"), request.model},
        {QStringLiteral("instructions"), request.instructions},
        {QStringLiteral("tools"), tools},
        {QStringLiteral("tool_choice"), QStringLiteral("auto")},
        {QStringLiteral("parallel_tool_calls"), false},
        {QStringLiteral("reasoning"), QJsonObject{{QStringLiteral("effort"), request.effort}}},
    };
    if (request.serviceTier != QLatin1String("auto"))
        body.insert(QStringLiteral("service_tier"), request.serviceTier);
    return body;
}

std::optional<QJsonArray> resumeInput(const std::optional<PreviousConversation>& previous,
                                      const QDateTime& now) {
    if (!previous || !previous->endedAt.isValid() || previous->tail.isEmpty()) return std::nullopt;
    const double ago = double(previous->endedAt.msecsTo(now)) / 1000.0;
    if (ago >= resumeWindowSeconds) return std::nullopt;
    const QJsonObject text{{QStringLiteral("type"), QStringLiteral("input_text")},
                           {QStringLiteral("text"), resumePreamble + previous->tail}};
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("message")},
                              {QStringLiteral("role"), QStringLiteral("developer")},
                              {QStringLiteral("content"), QJsonArray{text}}};
    return QJsonArray{message};
}

QJsonObject sessionConfig(const SessionInputs& inputs, Transport transport, const QDateTime& now) {
    QJsonObject audio{
        {QStringLiteral("output"), QJsonObject{{QStringLiteral("voice"), inputs.voice}}}};
    // WebRTC carries audio as a media track; only the WebSocket needs the sample format.
    if (transport == Transport::WebSocket) {
        audio.insert(QStringLiteral("format"),
                     QJsonObject{{QStringLiteral("type"), QStringLiteral("audio/pcm")},
                                 {QStringLiteral("rate"), audioRate}});
    }

    QJsonObject delegation;
    if (inputs.delegation == Delegation::Responses) {
        delegation = {{QStringLiteral("type"), QStringLiteral("responses")},
                      {QStringLiteral("responses"), backendRequest(inputs.backend)},
                      {QStringLiteral("acknowledgement_delay_ms"), 0}};
    } else {
        delegation = {{QStringLiteral("type"), QStringLiteral("client")},
                      {QStringLiteral("acknowledgement_delay_ms"), 0}};
    }

    QJsonObject config{
        {QStringLiteral("model"), inputs.voiceModel},
        {QStringLiteral("instructions"), inputs.instructions},
        {QStringLiteral("audio"), audio},
        {QStringLiteral("delegation"), delegation},
        {QStringLiteral("triggers"), QJsonArray{inputs.trigger}},
    };
    if (const auto input = resumeInput(inputs.previous, now))
        config.insert(QStringLiteral("input"), *input);
    return config;
}

// ---- Events the conversation sends ----------------------------------------------------------

QJsonObject thinkingAppend(const std::optional<QString>& delegationId, const QString& content) {
    return noteEvent(QStringLiteral("session.thinking.append"), delegationId, content);
}

QJsonObject commentaryAppend(const std::optional<QString>& delegationId, const QString& content) {
    return noteEvent(QStringLiteral("session.commentary.append"), delegationId, content);
}

QJsonObject userMessage(const QString& text) {
    const QJsonObject part{{QStringLiteral("type"), QStringLiteral("input_text")},
                           {QStringLiteral("text"), text}};
    return itemCreate({{QStringLiteral("type"), QStringLiteral("message")},
                       {QStringLiteral("role"), QStringLiteral("user")},
                       {QStringLiteral("content"), QJsonArray{part}}});
}

QJsonObject functionCallOutput(const QString& callId, const QString& output) {
    return itemCreate({{QStringLiteral("type"), QStringLiteral("function_call_output")},
                       {QStringLiteral("call_id"), callId},
                       {QStringLiteral("output"), output}});
}

QJsonObject computerCallOutputBase64(const QString& callId, const QByteArray& jpegBase64,
                                     const QJsonArray& pendingSafetyChecks) {
    QJsonObject item{
        {QStringLiteral("type"), QStringLiteral("computer_call_output")},
        {QStringLiteral("call_id"), callId},
        {QStringLiteral("output"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("computer_screenshot")},
                     {QStringLiteral("image_url"),
                      QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpegBase64)},
                     {QStringLiteral("detail"), QStringLiteral("original")}}}};
    if (!pendingSafetyChecks.isEmpty())
        item.insert(QStringLiteral("acknowledged_safety_checks"), pendingSafetyChecks);
    return itemCreate(item);
}

QByteArray computerCallOutputText(const QString& callId, const QByteArray& jpegBase64,
                                  const QJsonArray& pendingSafetyChecks) {
    // The keys in the order Json::compact writes them (sorted), and the small values through
    // the same writer, so the text matches computerCallOutputBase64()'s exactly.
    const QByteArray id = Json::compact(QJsonArray{callId});
    QByteArray checks;
    if (!pendingSafetyChecks.isEmpty()) checks = Json::compact(pendingSafetyChecks);
    static const QByteArray head = QByteArrayLiteral(R"({"item":{)");
    static const QByteArray acknowledged = QByteArrayLiteral(R"("acknowledged_safety_checks":)");
    static const QByteArray callKey = QByteArrayLiteral(R"("call_id":)");
    static const QByteArray image =
        QByteArrayLiteral(R"(,"output":{"detail":"original","image_url":"data:image/jpeg;base64,)");
    static const QByteArray tail =
        QByteArrayLiteral(R"(","type":"computer_screenshot"},"type":"computer_call_output"},)"
                          R"("type":"response.item.create"})");
    QByteArray text;
    text.reserve(head.size() + acknowledged.size() + checks.size() + 1 + callKey.size() +
                 id.size() + image.size() + jpegBase64.size() + tail.size());
    text += head;
    if (!checks.isEmpty()) {
        text += acknowledged;
        text += checks;
        text += ',';
    }
    text += callKey;
    text.append(id.constData() + 1, id.size() - 2); // the string without the array's brackets
    text += image;
    text += jpegBase64;
    text += tail;
    return text;
}

QJsonObject computerCallOutput(const QString& callId, const QByteArray& jpeg,
                               const QJsonArray& pendingSafetyChecks) {
    const QString imageUrl =
        QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
    QJsonObject item{{QStringLiteral("type"), QStringLiteral("computer_call_output")},
                     {QStringLiteral("call_id"), callId},
                     {QStringLiteral("output"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("computer_screenshot")},
                                  {QStringLiteral("image_url"), imageUrl},
                                  {QStringLiteral("detail"), QStringLiteral("original")}}}};
    if (!pendingSafetyChecks.isEmpty())
        item.insert(QStringLiteral("acknowledged_safety_checks"), pendingSafetyChecks);
    return itemCreate(item);
}

QJsonObject responseCreate() {
    return {{QStringLiteral("type"), QStringLiteral("response.create")}};
}

QJsonObject earlyResponseCreate(int kickoff) {
    QJsonObject event = responseCreate();
    event.insert(QStringLiteral("event_id"),
                 QStringLiteral("ixo_early_") + QString::number(kickoff));
    return event;
}

// ---- Events the conversation receives -------------------------------------------------------

QJsonObject bounded(const QJsonObject& event) {
    if (kindOf(event) == Received::OutputAudioDelta) return event;
    return boundedObject(event);
}

QString typeOf(const QJsonObject& event) {
    return Json::string(event, QStringLiteral("type")).value_or(QString());
}

Received kindOf(const QJsonObject& event) {
    static const QHash<QString, Received> kinds{
        {QStringLiteral("session.started"), Received::SessionStarted},
        {inputDeltaType, Received::InputTranscriptDelta},
        {QStringLiteral("session.output_transcript.delta"), Received::OutputTranscriptDelta},
        {QStringLiteral("session.output_audio.delta"), Received::OutputAudioDelta},
        {QStringLiteral("decision.event"), Received::Decision},
        {QStringLiteral("session.delegation.created"), Received::DelegationCreated},
        {QStringLiteral("response.event"), Received::ResponseEvent},
        {QStringLiteral("error"), Received::Error},
        {QStringLiteral("session.closed"), Received::SessionClosed},
    };
    return kinds.value(typeOf(event), Received::Other);
}

std::optional<SessionStarted> readSessionStarted(const QJsonObject& event) {
    if (kindOf(event) != Received::SessionStarted) return std::nullopt;
    SessionStarted started;
    if (const auto session = Json::object(event, QStringLiteral("session")))
        started.sessionId = Json::string(*session, QStringLiteral("id"));
    return started;
}

std::optional<TranscriptDelta> readInputTranscriptDelta(const QJsonObject& event) {
    return readDelta(event, inputDeltaType);
}

std::optional<TranscriptDelta> readOutputTranscriptDelta(const QJsonObject& event) {
    return readDelta(event, QStringLiteral("session.output_transcript.delta"));
}

std::optional<AudioDelta> readOutputAudioDelta(const QJsonObject& event) {
    if (kindOf(event) != Received::OutputAudioDelta) return std::nullopt;
    const auto delta = Json::string(event, QStringLiteral("delta"));
    if (!delta) return std::nullopt;
    auto decoded =
        QByteArray::fromBase64Encoding(delta->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Non-Latin-1 text turns into '?' above, which the strict decoder refuses too.
    if (!decoded) return std::nullopt;
    return AudioDelta{std::move(*decoded)};
}

std::optional<Decision> readDecision(const QJsonObject& event) {
    if (kindOf(event) != Received::Decision) return std::nullopt;
    if (Json::string(event, QStringLiteral("source_event_type")) != inputDeltaType)
        return std::nullopt;
    const auto decision = nested(event, {"event", "decision"});
    if (!decision) return std::nullopt;
    const auto answers = Json::array(*decision, QStringLiteral("answers"));
    if (!answers) return std::nullopt;

    Decision read;
    read.sourceEventId = Json::string(event, QStringLiteral("source_event_id"));
    for (const QJsonValue& value : *answers) {
        // A damaged answer loses only itself.
        const auto answer = Json::object(value);
        if (!answer) continue;
        const auto name = Json::string(*answer, QStringLiteral("name"));
        if (!name) continue;
        read.answers.append({*name, Json::number(*answer, QStringLiteral("probability")),
                             Json::string(*answer, QStringLiteral("choice")),
                             Json::number(*answer, QStringLiteral("confidence"))});
    }
    return read;
}

std::optional<DelegationCreated> readDelegationCreated(const QJsonObject& event) {
    if (kindOf(event) != Received::DelegationCreated) return std::nullopt;
    const auto delegation = Json::object(event, QStringLiteral("delegation"));
    if (!delegation) return std::nullopt;
    const auto id = Json::string(*delegation, QStringLiteral("id"));
    if (!id || id->isEmpty()) return std::nullopt;
    return DelegationCreated{*id, Json::string(*delegation, QStringLiteral("target")),
                             Json::string(event, QStringLiteral("client_event_id"))};
}

std::optional<ResponseEvent> readResponseEvent(const QJsonObject& event) {
    if (kindOf(event) != Received::ResponseEvent) return std::nullopt;
    const auto delegationId = Json::string(event, QStringLiteral("delegation_id"));
    const auto inner = Json::object(event, QStringLiteral("event"));
    if (!delegationId || !inner) return std::nullopt;
    return ResponseEvent{*delegationId, *inner};
}

std::optional<ServerError> readError(const QJsonObject& event) {
    if (kindOf(event) != Received::Error) return std::nullopt;
    ServerError error;
    if (const auto body = Json::object(event, QStringLiteral("error"))) {
        error.message = Json::string(*body, QStringLiteral("message"));
        error.code = Json::string(*body, QStringLiteral("code"));
    }
    return error;
}

std::optional<SessionClosed> readSessionClosed(const QJsonObject& event) {
    if (kindOf(event) != Received::SessionClosed) return std::nullopt;
    return SessionClosed{Json::string(event, QStringLiteral("reason"))};
}

// ---- Backend events -------------------------------------------------------------------------

BackendEvent backendKindOf(const QJsonObject& inner) {
    static const QHash<QString, BackendEvent> kinds{
        {QStringLiteral("response.created"), BackendEvent::Created},
        {QStringLiteral("response.output_item.done"), BackendEvent::OutputItemDone},
        {QStringLiteral("response.completed"), BackendEvent::Completed},
        {QStringLiteral("response.failed"), BackendEvent::Failed},
        {QStringLiteral("response.incomplete"), BackendEvent::Incomplete},
        {QStringLiteral("error"), BackendEvent::Error},
    };
    return kinds.value(typeOf(inner), BackendEvent::Other);
}

QStringList ComputerCall::safetyMessages() const {
    QStringList messages;
    for (const QJsonValue& check : pendingSafetyChecks) {
        if (const auto object = Json::object(check))
            if (const auto message = Json::string(*object, QStringLiteral("message")))
                messages.append(*message);
    }
    return messages;
}

QString AssistantMessage::text() const {
    QString joined;
    for (const Part& part : content)
        joined += part.text;
    return joined;
}

std::optional<OutputItem> readOutputItem(const QJsonObject& inner) {
    if (backendKindOf(inner) != BackendEvent::OutputItemDone) return std::nullopt;
    const auto item = Json::object(inner, QStringLiteral("item"));
    if (!item) return std::nullopt;
    const QString type = typeOf(*item);

    if (type == QLatin1String("computer_call")) {
        const auto callId = Json::string(*item, QStringLiteral("call_id"));
        if (!callId) return std::nullopt;
        ComputerCall call{*callId, {}, {}};
        if (const auto actions = Json::array(*item, QStringLiteral("actions")))
            call.actions = *actions;
        else if (const auto action = Json::object(*item, QStringLiteral("action")))
            call.actions = QJsonArray{*action};
        call.pendingSafetyChecks =
            Json::array(*item, QStringLiteral("pending_safety_checks")).value_or(QJsonArray());
        return call;
    }
    if (type == QLatin1String("function_call")) {
        const auto callId = Json::string(*item, QStringLiteral("call_id"));
        const auto name = Json::string(*item, QStringLiteral("name"));
        if (!callId || !name) return std::nullopt;
        return FunctionCall{*callId, *name,
                            Json::string(*item, QStringLiteral("arguments")).value_or(QString())};
    }
    if (type == QLatin1String("message")) {
        AssistantMessage message;
        const QJsonArray content =
            Json::array(*item, QStringLiteral("content")).value_or(QJsonArray());
        for (const QJsonValue& value : content) {
            const auto part = Json::object(value);
            if (!part) continue;
            const auto text = Json::string(*part, QStringLiteral("text"));
            if (!text) continue;
            message.content.append({typeOf(*part), *text});
        }
        return message;
    }
    return std::nullopt;
}

std::optional<QString> completedServiceTier(const QJsonObject& inner) {
    if (backendKindOf(inner) != BackendEvent::Completed) return std::nullopt;
    const auto response = Json::object(inner, QStringLiteral("response"));
    return response ? Json::string(*response, QStringLiteral("service_tier")) : std::nullopt;
}

std::optional<QString> failureMessage(const QJsonObject& inner) {
    std::optional<QJsonObject> error;
    switch (backendKindOf(inner)) {
    case BackendEvent::Failed:
        error = nested(inner, {"response", "error"});
        break;
    case BackendEvent::Error:
        error = Json::object(inner, QStringLiteral("error"));
        break;
    default:
        return std::nullopt;
    }
    return error ? Json::string(*error, QStringLiteral("message")) : std::nullopt;
}

std::optional<QString> incompleteReason(const QJsonObject& inner) {
    if (backendKindOf(inner) != BackendEvent::Incomplete) return std::nullopt;
    const auto details = nested(inner, {"response", "incomplete_details"});
    return details ? Json::string(*details, QStringLiteral("reason")) : std::nullopt;
}

} // namespace ixo::Realtime
