#include "agent/OpenAIComputerSession.h"

#include "agent/ComputerController.h"
#include "agent/IxoRelay.h"
#include "agent/JsonValues.h"

#include <utility>

namespace ixo {

namespace {

const QString approvalNeeded = QStringLiteral("This step needs your approval.");

QString imageUrl(const QByteArray& jpegBase64) {
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpegBase64);
}

} // namespace

OpenAIComputerSession::OpenAIComputerSession(IxoRelay& relay, QString model, QString instructions,
                                             QJsonArray tools, QString effort, QString tier)
    : relay(&relay), modelId(std::move(model)), instructions(std::move(instructions)),
      tools(std::move(tools)), effort(std::move(effort)), tier(std::move(tier)) {}

double OpenAIComputerSession::screenshotWidth() const {
    return ComputerController::defaultWidth;
}

QJsonObject OpenAIComputerSession::body(const std::optional<QString>& text,
                                        const std::optional<ScreenFrame>& frame,
                                        const QList<AgentResult>& results) {
    QJsonArray input = replay ? *replay : QJsonArray();
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const Pending& call = pending[i];
        const AgentResult result = resultFor(results, i);
        if (call.computer) {
            if (result.frame) lastScreen = result.frame->jpegBase64;
            QJsonObject item{
                {QStringLiteral("type"), QStringLiteral("computer_call_output")},
                {QStringLiteral("call_id"), call.id},
                {QStringLiteral("output"),
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("computer_screenshot")},
                             {QStringLiteral("image_url"), imageUrl(lastScreen)},
                             {QStringLiteral("detail"), QStringLiteral("original")}}}};
            // Only a step that was approved and carried out acknowledges its checks.
            if (!call.checks.isEmpty() && !result.failed)
                item.insert(QStringLiteral("acknowledged_safety_checks"), call.checks);
            input.append(item);
        } else {
            const QString output = result.text     ? *result.text
                                   : result.failed ? QStringLiteral("{\"ok\":false}")
                                                   : QStringLiteral("{\"ok\":true}");
            input.append(
                QJsonObject{{QStringLiteral("type"), QStringLiteral("function_call_output")},
                            {QStringLiteral("call_id"), call.id},
                            {QStringLiteral("output"), output}});
        }
    }

    QJsonArray content;
    for (const QString& note : std::as_const(notes))
        content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("input_text")},
                                   {QStringLiteral("text"), note}});
    if (text && !text->isEmpty())
        content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("input_text")},
                                   {QStringLiteral("text"), *text}});
    if (frame) {
        lastScreen = frame->jpegBase64;
        content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("input_image")},
                                   {QStringLiteral("image_url"), imageUrl(lastScreen)},
                                   {QStringLiteral("detail"), QStringLiteral("original")}});
    }
    if (text || frame || !notes.isEmpty())
        input.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                 {QStringLiteral("content"), content}});

    QJsonArray offered{QJsonObject{{QStringLiteral("type"), QStringLiteral("computer")}}};
    for (const QJsonValue& tool : tools)
        offered.append(tool);
    QJsonObject body{
        {QStringLiteral("model"), modelId},
        {QStringLiteral("instructions"), instructions},
        {QStringLiteral("tools"), offered},
        {QStringLiteral("input"), input},
        {QStringLiteral("parallel_tool_calls"), false},
        {QStringLiteral("reasoning"), QJsonObject{{QStringLiteral("effort"), effort}}}};
    if (tier == QLatin1String("ultrafast") || tier == QLatin1String("priority"))
        body.insert(QStringLiteral("service_tier"), tier);
    const std::optional<QString> after = replay ? sentPrevious : previous;
    if (after) body.insert(QStringLiteral("previous_response_id"), *after);
    return body;
}

QCoro::Task<AgentTurn> OpenAIComputerSession::send(std::optional<QString> text,
                                                   std::optional<ScreenFrame> frame,
                                                   QList<AgentResult> results,
                                                   CancellationToken cancel) {
    const QJsonObject request = body(text, frame, results);
    const QString route = path;
    const IxoRelay::Headers headers;
    const double timeout = IxoRelay::timeoutSeconds;
    const QJsonObject reply = co_await relay->post(route, request, headers, timeout, cancel);
    sentPrevious = request.value(QStringLiteral("previous_response_id")).isString()
                       ? std::optional<QString>(
                             request.value(QStringLiteral("previous_response_id")).toString())
                       : std::nullopt;
    sentInput = request.value(QStringLiteral("input")).toArray();
    replay.reset();
    notes.clear();
    AgentTurn turn = read(reply);
    co_return turn;
}

AgentTurn OpenAIComputerSession::read(const QJsonObject& reply) {
    const QJsonValue id = reply.value(QStringLiteral("id"));
    previous = id.isString() ? std::optional<QString>(id.toString()) : std::nullopt;
    pending.clear();

    AgentTurn turn;
    QStringList texts;
    QJsonArray kept;
    bool shortened = false;
    const QJsonArray output = reply.value(QStringLiteral("output")).toArray();
    for (const QJsonValue& value : output) {
        if (!value.isObject()) continue;
        QJsonObject item = value.toObject();
        const QString type = textOf(item.value(QStringLiteral("type")));
        const bool isCall =
            type == QLatin1String("function_call") || type == QLatin1String("computer_call");
        if (isCall && turn.calls.size() >= AgentTurn::maxCalls) {
            ++turn.refused;
            continue;
        }
        if (type == QLatin1String("computer_call")) {
            const QJsonArray listed = item.value(QStringLiteral("actions")).toArray();
            if (listed.size() > AgentCall::maxActions) {
                notes.append(cutActionsNote(listed.size()));
                QJsonArray first;
                for (qsizetype k = 0; k < AgentCall::maxActions; ++k)
                    first.append(listed.at(k));
                item.insert(QStringLiteral("actions"), first);
                shortened = true;
            }
        }
        kept.append(item);
        if (type == QLatin1String("message")) {
            for (const QJsonObject& part : objectsOf(item.value(QStringLiteral("content")))) {
                const QJsonValue words = part.value(QStringLiteral("text"));
                if (words.isString()) texts.append(words.toString());
            }
        } else if (type == QLatin1String("function_call")) {
            const QString callId = textOf(item.value(QStringLiteral("call_id")));
            pending.append({callId, false, {}});
            turn.calls.append(
                AgentCall::function(callId, textOf(item.value(QStringLiteral("name"))),
                                    IxoRelay::arguments(item.value(QStringLiteral("arguments")))));
        } else if (type == QLatin1String("computer_call")) {
            const QString callId = textOf(item.value(QStringLiteral("call_id")));
            QList<QJsonObject> actions = objectsOf(item.value(QStringLiteral("actions")));
            const QJsonValue single = item.value(QStringLiteral("action"));
            if (actions.isEmpty() && single.isObject()) actions.append(single.toObject());
            QJsonArray checks;
            QStringList messages;
            for (const QJsonObject& check :
                 objectsOf(item.value(QStringLiteral("pending_safety_checks")))) {
                checks.append(check);
                const QJsonValue message = check.value(QStringLiteral("message"));
                if (message.isString()) messages.append(message.toString());
            }
            std::optional<QString> safety;
            if (!checks.isEmpty()) {
                const QString joined = messages.join(QLatin1Char(' '));
                safety = joined.trimmed().isEmpty() ? approvalNeeded : joined;
            }
            pending.append({callId, true, checks});
            turn.calls.append(AgentCall::act(callId, std::move(actions), std::move(safety)));
        }
    }
    if (turn.refused > 0) notes.prepend(refusedNote(turn.refused));
    if (turn.refused > 0 || shortened) {
        QJsonArray items = sentInput;
        for (const QJsonValue& item : std::as_const(kept))
            items.append(item);
        replay = std::move(items);
    }
    turn.message = texts.join(QLatin1Char(' ')).trimmed();
    const QJsonValue served = reply.value(QStringLiteral("service_tier"));
    if (served.isString())
        turn.note = QStringLiteral(" · ") + served.toString() + QStringLiteral(" tier");
    return turn;
}

} // namespace ixo
