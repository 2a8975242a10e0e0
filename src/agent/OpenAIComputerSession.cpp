#include "agent/OpenAIComputerSession.h"

#include "agent/ComputerController.h"
#include "agent/IxoRelay.h"
#include "agent/JsonValues.h"
#include "base/Async.h"
#include "base/Log.h"

#include <algorithm>
#include <functional>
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

OpenAIComputerSession::Built OpenAIComputerSession::build(const std::optional<QString>& text,
                                                          const std::optional<ScreenFrame>& frame,
                                                          const QList<AgentResult>& results) {
    Built built;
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
            built.fresh.append(item);
        } else {
            const QString output = result.text     ? *result.text
                                   : result.failed ? QStringLiteral("{\"ok\":false}")
                                                   : QStringLiteral("{\"ok\":true}");
            built.fresh.append(
                QJsonObject{{QStringLiteral("type"), QStringLiteral("function_call_output")},
                            {QStringLiteral("call_id"), call.id},
                            {QStringLiteral("output"), output}});
        }
    }

    const auto words = [](const QString& said) {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("input_text")},
                           {QStringLiteral("text"), said}};
    };
    QJsonArray content;
    for (const QString& note : std::as_const(notes))
        content.append(words(note));
    for (const QString& note : replay.notes())
        content.append(words(note));
    built.words = replay.carriedWords();
    if (text && !text->isEmpty()) {
        content.append(words(*text));
        built.words.append(*text);
    }
    if (frame) {
        lastScreen = frame->jpegBase64;
        content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("input_image")},
                                   {QStringLiteral("image_url"), imageUrl(lastScreen)},
                                   {QStringLiteral("detail"), QStringLiteral("original")}});
    }
    if (text || frame || !content.isEmpty())
        built.fresh.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                       {QStringLiteral("content"), content}});
    built.input = replay.input(built.fresh);
    built.previous = replay.continues(previous);

    QJsonArray offered{QJsonObject{{QStringLiteral("type"), QStringLiteral("computer")}}};
    for (const QJsonValue& tool : tools)
        offered.append(tool);
    built.body =
        QJsonObject{{QStringLiteral("model"), modelId},
                    {QStringLiteral("instructions"), instructions},
                    {QStringLiteral("tools"), offered},
                    {QStringLiteral("input"), built.input},
                    {QStringLiteral("parallel_tool_calls"), false},
                    {QStringLiteral("reasoning"), QJsonObject{{QStringLiteral("effort"), effort}}}};
    if (tier == QLatin1String("ultrafast") || tier == QLatin1String("priority"))
        built.body.insert(QStringLiteral("service_tier"), tier);
    if (built.previous) built.body.insert(QStringLiteral("previous_response_id"), *built.previous);
    return built;
}

QCoro::Task<AgentTurn> OpenAIComputerSession::send(std::optional<QString> text,
                                                   std::optional<ScreenFrame> frame,
                                                   QList<AgentResult> results,
                                                   CancellationToken cancel) {
    const Built built = build(text, frame, results);
    const QString route = path;
    const IxoRelay::Headers headers;
    const double timeout = IxoRelay::timeoutSeconds;
    const QJsonObject reply = co_await relay->post(route, built.body, headers, timeout, cancel);

    // An answer of tens of thousands of items is gone through on a pool thread; the usual few
    // are quicker to read here than to hand over.
    const QJsonArray output = reply.value(QStringLiteral("output")).toArray();
    Reading reading;
    if (output.size() > manyItems) {
        std::function<Reading()> job = [output] { return read(output); };
        Reading done = co_await onPool<Reading>(std::move(job));
        reading = std::move(done);
    } else {
        reading = read(output);
    }

    const QJsonValue id = reply.value(QStringLiteral("id"));
    previous = id.isString() ? std::optional<QString>(id.toString()) : std::nullopt;
    pending = std::move(reading.pending);
    notes.clear();
    AgentTurn turn = std::move(reading.turn);
    if (turn.refused > 0) notes.append(refusedNote(turn.refused));
    notes.append(reading.cutNotes);
    if (!reading.cutNotes.isEmpty())
        Log::info(QStringLiteral("OpenAI: %1 computer call(s) of an answer asked for more than "
                                 "%2 actions (up to %3); the first %2 of each are done")
                      .arg(reading.cutNotes.size())
                      .arg(AgentCall::maxActions)
                      .arg(reading.mostActions));
    const int dropped = replay.answered(built.previous, built.input, built.fresh, built.words,
                                        std::move(reading.kept));
    if (dropped > 0)
        Log::info(QStringLiteral("OpenAI: %1 earlier shortened answer(s) left out of the "
                                 "conversation sent again, to keep it under %2 MB")
                      .arg(dropped)
                      .arg(AnswerReplay::maxBytes / (1024 * 1024)));
    const QJsonValue served = reply.value(QStringLiteral("service_tier"));
    if (served.isString())
        turn.note = QStringLiteral(" · ") + served.toString() + QStringLiteral(" tier");
    co_return turn;
}

OpenAIComputerSession::Reading OpenAIComputerSession::read(const QJsonArray& output) {
    Reading reading;
    AgentTurn& turn = reading.turn;
    QStringList texts;
    QJsonArray kept;
    bool shortened = false;
    for (const QJsonValue& value : output) {
        if (!value.isObject()) continue;
        QJsonObject item = value.toObject();
        const QString type = textOf(item.value(QStringLiteral("type")));
        const bool isCall =
            type == QLatin1String("function_call") || type == QLatin1String("computer_call");
        // Past the bound a call is neither carried out nor kept: the next request starts
        // before this answer and tells the model what became of it.
        if (isCall && turn.calls.size() >= AgentTurn::maxCalls) {
            ++turn.refused;
            shortened = true;
            continue;
        }
        if (type == QLatin1String("computer_call")) {
            const QJsonArray listed = item.value(QStringLiteral("actions")).toArray();
            if (listed.size() > AgentCall::maxActions) {
                reading.cutNotes.append(cutActionsNote(listed.size()));
                reading.mostActions = std::max(reading.mostActions, listed.size());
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
            reading.pending.append({callId, false, {}});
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
            reading.pending.append({callId, true, checks});
            turn.calls.append(AgentCall::act(callId, std::move(actions), std::move(safety)));
        }
    }
    if (shortened) reading.kept = std::move(kept);
    turn.message = texts.join(QLatin1Char(' ')).trimmed();
    return reading;
}

} // namespace ixo
