#include "fuzz/EventInputs.h"

#include "account/AuthSession.h"
#include "agent/ActionText.h"
#include "agent/ComputerController.h"
#include "app/InstanceChannel.h"
#include "app/UrlCommands.h"
#include "assistant/Anticipation.h"
#include "assistant/RealtimeProtocol.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/Log.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace ixo::fuzz {

namespace R = Realtime;

namespace {

class Checker {
public:
    explicit Checker(qsizetype inputSize) : inputSize(inputSize) {}

    QStringList problems;

    void fail(const QString& what) {
        if (problems.size() < 20) problems << what;
    }

    // A text a reader took from the input: no longer than the input, and harmless in the log.
    void text(const QString& where, const QString& value) {
        if (value.size() > inputSize) fail(where + QStringLiteral(": longer than the input"));
        logged(where, value);
    }
    void text(const QString& where, const std::optional<QString>& value) {
        if (value) text(where, *value);
    }

    // Words the program makes of the input (narration, progress): they may quote it, not
    // more than once over.
    void words(const QString& where, const QString& value) {
        if (value.size() > inputSize + 200) fail(where + QStringLiteral(": out of proportion"));
        logged(where, value);
    }

    // Bytes a reader decoded from the input: never more than came in.
    void size(const QString& where, qsizetype value) {
        if (value > inputSize) fail(where + QStringLiteral(": more than the input"));
    }

    void finite(const QString& where, double value) {
        if (!std::isfinite(value)) fail(where + QStringLiteral(": not finite"));
    }
    void finite(const QString& where, const std::optional<double>& value) {
        if (value) finite(where, *value);
    }
    void fraction(const QString& where, double value) {
        if (!(value >= 0 && value <= 1)) fail(where + QStringLiteral(": not within 0..1"));
    }

    // What the log writes for `value`: bounded, one line, no control or direction characters,
    // no half of a surrogate pair.
    void logged(const QString& where, const QString& value) {
        const QString entry = Log::entryText(value);
        if (entry.size() > Log::maxEntry + Log::cutMark.size())
            fail(where + QStringLiteral(": log entry too long"));
        for (qsizetype i = 0; i < entry.size(); ++i) {
            const char16_t c = entry[i].unicode();
            if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 ||
                (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e ||
                c == 0x200f || c == 0x061c)
                fail(where + QStringLiteral(": log entry keeps U+") + QString::number(c, 16));
            if (entry[i].isHighSurrogate() && i + 1 < entry.size() && entry[i + 1].isLowSurrogate())
                ++i;
            else if (entry[i].isSurrogate())
                fail(where + QStringLiteral(": log entry keeps half a surrogate pair"));
        }
    }

private:
    qsizetype inputSize;
};

void checkAction(Checker& check, const QJsonObject& action) {
    for (const char* key : {"x", "y", "scroll_x", "scroll_y"}) {
        const auto n = ComputerController::number(action.value(QString::fromLatin1(key)));
        if (n && std::isnan(*n)) check.fail(QStringLiteral("action %1: NaN").arg(key));
    }
    for (const QPointF& point : ComputerController::dragPath(action.value(QStringLiteral("path"))))
        if (std::isnan(point.x()) || std::isnan(point.y()))
            check.fail(QStringLiteral("drag path: NaN"));
}

void checkBackendEvent(Checker& check, const QJsonObject& inner) {
    R::backendKindOf(inner);
    if (const auto item = R::readOutputItem(inner)) {
        if (const auto* call = std::get_if<R::ComputerCall>(&*item)) {
            check.text(QStringLiteral("computer call id"), call->callId);
            for (const QString& message : call->safetyMessages())
                check.text(QStringLiteral("safety message"), message);
            QList<QJsonObject> actions;
            for (const QJsonValue& action : call->actions)
                if (action.isObject()) actions << action.toObject();
            for (const QJsonObject& action : actions) {
                checkAction(check, action);
                check.words(QStringLiteral("action described"), ActionText::describe(action));
            }
            check.words(QStringLiteral("progress"), ActionText::progressText(actions));
        } else if (const auto* function = std::get_if<R::FunctionCall>(&*item)) {
            check.text(QStringLiteral("function call id"), function->callId);
            check.text(QStringLiteral("function name"), function->name);
            check.text(QStringLiteral("function arguments"), function->arguments);
            const QJsonObject arguments =
                Json::parseObject(function->arguments.toUtf8()).value_or(QJsonObject());
            check.words(QStringLiteral("function progress"),
                        ActionText::progressText(function->name, arguments, QString()));
        } else if (const auto* message = std::get_if<R::AssistantMessage>(&*item)) {
            check.text(QStringLiteral("assistant message"), message->text());
        }
    }
    check.text(QStringLiteral("service tier"), R::completedServiceTier(inner));
    check.text(QStringLiteral("failure"), R::failureMessage(inner));
    check.text(QStringLiteral("incomplete reason"), R::incompleteReason(inner));
}

void checkEvent(Checker& check, const QJsonObject& event) {
    R::kindOf(event);
    check.text(QStringLiteral("type"), R::typeOf(event));
    if (const auto started = R::readSessionStarted(event))
        check.text(QStringLiteral("session id"), started->sessionId);
    for (const auto& delta :
         {R::readInputTranscriptDelta(event), R::readOutputTranscriptDelta(event)}) {
        if (!delta) continue;
        check.text(QStringLiteral("transcript delta"), delta->delta);
        check.text(QStringLiteral("event id"), delta->eventId);
    }
    if (const auto audio = R::readOutputAudioDelta(event))
        check.size(QStringLiteral("audio"), audio->pcm.size());
    if (const auto decision = R::readDecision(event)) {
        check.text(QStringLiteral("decision source"), decision->sourceEventId);
        for (const R::DecisionAnswer& answer : decision->answers) {
            check.text(QStringLiteral("answer name"), answer.name);
            check.text(QStringLiteral("answer choice"), answer.choice);
            check.finite(QStringLiteral("answer probability"), answer.probability);
            check.finite(QStringLiteral("answer confidence"), answer.confidence);
        }
    }
    if (const auto read = Anticipation::read(event)) {
        for (const auto& [name, value] :
             {std::pair{"ready", read->ready}, std::pair{"workflow", read->workflowConfidence},
              std::pair{"teach", read->teach}, std::pair{"app", read->appConfidence},
              std::pair{"site", read->siteConfidence}, std::pair{"several", read->several},
              std::pair{"stop", read->stop}, std::pair{"instant", read->instantConfidence}})
            check.fraction(QStringLiteral("decision ") + QLatin1String(name), value);
        check.text(QStringLiteral("decision workflow"), read->workflow);
        check.text(QStringLiteral("decision app"), read->app);
        check.text(QStringLiteral("decision site"), read->site);
        check.text(QStringLiteral("decision instant"), read->instant);
    }
    if (const auto created = R::readDelegationCreated(event)) {
        check.text(QStringLiteral("delegation id"), created->id);
        check.text(QStringLiteral("delegation target"), created->target);
        check.text(QStringLiteral("client event id"), created->clientEventId);
    }
    if (const auto relayed = R::readResponseEvent(event)) {
        check.text(QStringLiteral("relayed delegation"), relayed->delegationId);
        checkBackendEvent(check, relayed->event);
    }
    if (const auto error = R::readError(event)) {
        check.text(QStringLiteral("error message"), error->message);
        check.text(QStringLiteral("error code"), error->code);
    }
    if (const auto closed = R::readSessionClosed(event))
        check.text(QStringLiteral("close reason"), closed->reason);
    // The backend's own events arrive inside "response.event", but a reader must not trust the
    // wrapper to have been checked.
    checkBackendEvent(check, event);
}

void checkAddress(Checker& check, const QString& text) {
    if (const auto address = UrlCommands::parse(text)) {
        if (text.size() > UrlCommands::maxAddress)
            check.fail(QStringLiteral("address: longer than the limit parsed"));
        check.text(QStringLiteral("address command"), address->command);
        check.text(QStringLiteral("address text"), address->text);
        check.text(QStringLiteral("address run"), address->run);
    }
    const QString described = UrlCommands::describe(text);
    if (described.size() > 41) check.fail(QStringLiteral("address: long description"));
    check.logged(QStringLiteral("address description"), described);
    if (UrlCommands::isCommandAddress(text) &&
        (text.size() > UrlCommands::maxAddress ||
         !text.startsWith(QStringLiteral("ixo:"), Qt::CaseInsensitive)))
        check.fail(QStringLiteral("address: taken as a command"));
}

QList<QByteArray> realtimeEvents(const QString& folder) {
    QList<QByteArray> events;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        const QJsonArray list =
            document.isArray() ? document.array() : QJsonArray{document.object()};
        for (const QJsonValue& value : list) {
            if (!value.isObject()) continue;
            const QJsonObject event = value.toObject();
            events << QJsonDocument(event).toJson(QJsonDocument::Compact);
            // And as the backend relays it.
            const QJsonObject relayed{{QStringLiteral("type"), QStringLiteral("response.event")},
                                      {QStringLiteral("delegation_id"), QStringLiteral("del_1")},
                                      {QStringLiteral("event"), event}};
            events << QJsonDocument(relayed).toJson(QJsonDocument::Compact);
        }
    }
    return events;
}

} // namespace

QStringList problemsWith(QByteArrayView input) {
    const QByteArray bytes = input.toByteArray();
    Checker check(bytes.size());
    const QString text = QString::fromUtf8(bytes);
    check.logged(QStringLiteral("input"), text);

    if (const auto event = Json::parseObject(bytes)) checkEvent(check, *event);
    checkAddress(check, text);
    // The socket's line, and the address inside it.
    if (const auto message = InstanceChannel::Message::parse(bytes)) {
        if (message->type == InstanceChannel::Message::Type::Url &&
            !UrlCommands::isCommandAddress(message->url))
            check.fail(QStringLiteral("socket: an address that is no command taken"));
        checkAddress(check, message->url);
    }
    if (const auto session = AuthSession::fromJson(bytes)) {
        const QDateTime latest =
            Clock::now().toUTC().addSecs(qint64(AuthSession::longestExpiry) + 60);
        if (!session->expiresAt.isValid() || session->expiresAt > latest)
            check.fail(QStringLiteral("stored session: expiry out of range"));
    }
    return check.problems;
}

QList<QByteArray> seedCorpus(const QString& fuzzFolder, const QString& realtimeFolder) {
    QList<QByteArray> seeds = realtimeEvents(realtimeFolder);
    for (const QString& name : QDir(fuzzFolder).entryList(QDir::Files)) {
        QFile file(QDir(fuzzFolder).filePath(name));
        if (file.open(QIODevice::ReadOnly)) seeds << file.readAll().trimmed();
    }
    return seeds;
}

} // namespace ixo::fuzz
