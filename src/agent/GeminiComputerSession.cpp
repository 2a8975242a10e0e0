#include "agent/GeminiComputerSession.h"

#include "agent/ComputerModels.h"
#include "agent/IxoRelay.h"
#include "agent/JsonValues.h"
#include "base/Async.h"
#include "base/Log.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace ixo {

namespace {

const QString needsApproval = QStringLiteral("This step needs your approval.");
const QString didNotWork = QStringLiteral("That didn't work.");

// The longest wait and scroll a model's step asks for.
constexpr double mostWaitMs = 10000;
constexpr double defaultWaitMs = 1000;
constexpr double mostScroll = 999;
constexpr double defaultScroll = 300;

QJsonObject textPart(const QString& words) {
    return {{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), words}};
}

// A copy of a schema without "additionalProperties" at any depth.
QJsonValue stripped(const QJsonValue& value) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QJsonObject copy;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() != QLatin1String("additionalProperties"))
                copy.insert(it.key(), stripped(it.value()));
        }
        return copy;
    }
    if (value.isArray()) {
        QJsonArray copy;
        for (const QJsonValue& item : value.toArray())
            copy.append(stripped(item));
        return copy;
    }
    return value;
}

// A coordinate normalised to 0-999 in pixels of `extent`; none when it is not a number.
std::optional<double> pixels(const QJsonValue& value, double extent) {
    const std::optional<double> v = IxoRelay::number(value);
    if (!v) return std::nullopt;
    const double f = *v <= 0 ? 0 : *v > 999 ? 0.999 : *v / 1000;
    return std::round(f * extent);
}

// `record` with "x" and "y" of the arguments when both are there.
QJsonObject at(QJsonObject record, const QJsonObject& arguments, QSizeF size) {
    const auto x = pixels(arguments.value(QStringLiteral("x")), size.width());
    const auto y = pixels(arguments.value(QStringLiteral("y")), size.height());
    if (x && y) {
        record.insert(QStringLiteral("x"), *x);
        record.insert(QStringLiteral("y"), *y);
    }
    return record;
}

QJsonArray names(const QStringList& keys) {
    QJsonArray list;
    for (const QString& key : keys)
        list.append(key);
    return list;
}

QString thinkingFor(const QString& model, const QString& reasoning) {
    if (reasoning == QLatin1String("none"))
        return model.contains(QLatin1String("flash-lite")) ? QStringLiteral("minimal")
                                                           : QStringLiteral("low");
    if (reasoning == QLatin1String("medium") || reasoning == QLatin1String("high"))
        return reasoning;
    return QStringLiteral("low");
}

} // namespace

GeminiComputerSession::GeminiComputerSession(IxoRelay& relay, QString model, QString instructions,
                                             const QJsonArray& tools, const QString& reasoning)
    : relay(&relay), modelId(std::move(model)), instructions(std::move(instructions)),
      thinking(thinkingFor(modelId, reasoning)) {
    this->tools.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("computer_use")},
                                   {QStringLiteral("environment"), QStringLiteral("desktop")}});
    for (const QJsonValue& definition : tools)
        this->tools.append(tool(definition.toObject()));
}

QJsonObject GeminiComputerSession::tool(const QJsonObject& definition) {
    const QJsonValue parameters = definition.value(QStringLiteral("parameters"));
    return {
        {QStringLiteral("type"), QStringLiteral("function")},
        {QStringLiteral("name"), textOf(definition.value(QStringLiteral("name")))},
        {QStringLiteral("description"), textOf(definition.value(QStringLiteral("description")))},
        {QStringLiteral("parameters"),
         stripped(parameters.isUndefined()
                      ? QJsonValue(QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}})
                      : parameters)}};
}

QJsonObject GeminiComputerSession::image(const ScreenFrame& frame) {
    return {{QStringLiteral("type"), QStringLiteral("image")},
            {QStringLiteral("data"), QString::fromLatin1(frame.jpegBase64)},
            {QStringLiteral("mime_type"), QStringLiteral("image/jpeg")}};
}

QStringList GeminiComputerSession::keys(const QJsonArray& values) {
    QStringList list;
    for (const QJsonValue& value : values) {
        if (value.isString()) list.append(ComputerModels::keys(value.toString()));
    }
    return list;
}

std::optional<QList<QJsonObject>>
GeminiComputerSession::actions(const QString& name, const QJsonObject& arguments, QSizeF size) {
    const auto record = [](const QString& type) {
        return QJsonObject{{QStringLiteral("type"), type}};
    };
    const auto click = [&](const char* button) {
        QJsonObject made = record(QStringLiteral("click"));
        made.insert(QStringLiteral("button"), QLatin1String(button));
        return QList<QJsonObject>{at(made, arguments, size)};
    };
    if (name == QLatin1String("click")) return click("left");
    if (name == QLatin1String("middle_click")) return click("middle");
    if (name == QLatin1String("right_click")) return click("right");
    if (name == QLatin1String("double_click") || name == QLatin1String("triple_click") ||
        name == QLatin1String("mouse_down") || name == QLatin1String("mouse_up") ||
        name == QLatin1String("move"))
        return QList<QJsonObject>{at(record(name), arguments, size)};
    if (name == QLatin1String("type")) {
        QJsonObject typing = record(QStringLiteral("type"));
        typing.insert(QStringLiteral("text"), textOf(arguments.value(QStringLiteral("text"))));
        QList<QJsonObject> list{typing};
        if (arguments.value(QStringLiteral("press_enter")) == QJsonValue(true)) {
            QJsonObject enter = record(QStringLiteral("keypress"));
            enter.insert(QStringLiteral("keys"), QJsonArray{QStringLiteral("RETURN")});
            list.append(enter);
        }
        return list;
    }
    if (name == QLatin1String("drag_and_drop")) {
        const auto startX = pixels(arguments.value(QStringLiteral("start_x")), size.width());
        const auto startY = pixels(arguments.value(QStringLiteral("start_y")), size.height());
        const auto endX = pixels(arguments.value(QStringLiteral("end_x")), size.width());
        const auto endY = pixels(arguments.value(QStringLiteral("end_y")), size.height());
        if (!startX || !startY || !endX || !endY) return QList<QJsonObject>{};
        QJsonObject drag = record(QStringLiteral("drag"));
        drag.insert(
            QStringLiteral("path"),
            QJsonArray{QJsonObject{{QStringLiteral("x"), *startX}, {QStringLiteral("y"), *startY}},
                       QJsonObject{{QStringLiteral("x"), *endX}, {QStringLiteral("y"), *endY}}});
        return QList<QJsonObject>{drag};
    }
    if (name == QLatin1String("wait")) {
        const auto seconds = IxoRelay::number(arguments.value(QStringLiteral("seconds")));
        // A negative wait is no wait.
        const double ms = seconds ? std::clamp(*seconds * 1000, 0.0, mostWaitMs) : defaultWaitMs;
        QJsonObject wait = record(QStringLiteral("wait"));
        wait.insert(QStringLiteral("ms"), ms);
        return QList<QJsonObject>{wait};
    }
    if (name == QLatin1String("press_key") || name == QLatin1String("hotkey") ||
        name == QLatin1String("key_down") || name == QLatin1String("key_up")) {
        const QJsonValue given =
            name == QLatin1String("hotkey")
                ? arguments.value(QStringLiteral("keys"))
                : QJsonValue(QJsonArray{arguments.value(QStringLiteral("key"))});
        const QStringList k = keys(given.toArray());
        if (k.isEmpty()) return QList<QJsonObject>{};
        QJsonObject press =
            record(name.startsWith(QLatin1String("key_")) ? name : QStringLiteral("keypress"));
        press.insert(QStringLiteral("keys"), names(k));
        return QList<QJsonObject>{press};
    }
    if (name == QLatin1String("scroll")) {
        const auto magnitude =
            IxoRelay::number(arguments.value(QStringLiteral("magnitude_in_pixels")));
        // A negative magnitude would scroll the other way than the direction says.
        const double m = magnitude ? std::clamp(*magnitude, 0.0, mostScroll) : defaultScroll;
        const QJsonValue direction = arguments.value(QStringLiteral("direction"));
        const QString d =
            direction.isString() ? direction.toString().toLower() : QStringLiteral("down");
        QJsonObject scroll = record(QStringLiteral("scroll"));
        scroll.insert(QStringLiteral("scroll_x"), d == QLatin1String("left")    ? -m
                                                  : d == QLatin1String("right") ? m
                                                                                : 0.0);
        scroll.insert(QStringLiteral("scroll_y"), d == QLatin1String("up")     ? -m
                                                  : d == QLatin1String("down") ? m
                                                                               : 0.0);
        return QList<QJsonObject>{at(scroll, arguments, size)};
    }
    return std::nullopt;
}

void GeminiComputerSession::look(const ScreenFrame& frame) {
    // Only a real image size can convert coordinates.
    const QSizeF pixels = frame.pixelSize;
    if (std::isfinite(pixels.width()) && std::isfinite(pixels.height()) && pixels.width() > 0 &&
        pixels.height() > 0)
        size = pixels;
}

QJsonArray GeminiComputerSession::fresh(const std::optional<QString>& text,
                                        const std::optional<ScreenFrame>& frame,
                                        const QList<AgentResult>& results, QStringList& words) {
    QJsonArray items;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const Pending& call = pending[i];
        const AgentResult result = resultFor(results, i);
        QJsonObject response;
        if (!result.failed) {
            response.insert(QStringLiteral("ok"), true);
            if (call.acknowledge) response.insert(QStringLiteral("safety_acknowledgement"), true);
        } else {
            response.insert(QStringLiteral("ok"), false);
            response.insert(QStringLiteral("error"), result.text.value_or(didNotWork));
        }
        QString first = IxoRelay::json(response);
        if (!call.computer && result.text) first = *result.text;
        QJsonArray parts{textPart(first)};
        if (result.frame) {
            parts.append(image(*result.frame));
            look(*result.frame);
        }
        QJsonObject item{{QStringLiteral("type"), QStringLiteral("function_result")},
                         {QStringLiteral("name"), call.name},
                         {QStringLiteral("call_id"), call.id},
                         {QStringLiteral("result"), parts}};
        if (result.failed) item.insert(QStringLiteral("is_error"), true);
        items.append(item);
    }

    QJsonArray added;
    for (const QString& note : std::as_const(notes))
        added.append(textPart(note));
    for (const QString& note : replay.notes())
        added.append(textPart(note));
    words = replay.carriedWords();
    if (text && !text->isEmpty()) {
        added.append(textPart(*text));
        words.append(*text);
    }
    if (frame) {
        added.append(image(*frame));
        look(*frame);
    }

    if (!items.isEmpty()) {
        if (!added.isEmpty()) {
            QJsonObject last = items.last().toObject();
            QJsonArray parts = last.value(QStringLiteral("result")).toArray();
            for (const QJsonValue& part : added)
                parts.append(part);
            last.insert(QStringLiteral("result"), parts);
            items.replace(items.size() - 1, last);
        }
        return items;
    }
    if (!added.isEmpty()) return added;
    return QJsonArray{textPart(QStringLiteral("Carry on."))};
}

QJsonObject GeminiComputerSession::body(const QJsonArray& input,
                                        const std::optional<QString>& after) const {
    QJsonObject body{{QStringLiteral("model"), modelId},
                     {QStringLiteral("system_instruction"), instructions},
                     {QStringLiteral("tools"), tools},
                     {QStringLiteral("input"), input},
                     {QStringLiteral("generation_config"),
                      QJsonObject{{QStringLiteral("thinking_level"), thinking},
                                  {QStringLiteral("max_output_tokens"), maxOutputTokens}}}};
    if (after) body.insert(QStringLiteral("previous_interaction_id"), *after);
    return body;
}

QCoro::Task<AgentTurn> GeminiComputerSession::send(std::optional<QString> text,
                                                   std::optional<ScreenFrame> frame,
                                                   QList<AgentResult> results,
                                                   CancellationToken cancel) {
    QStringList words;
    const QJsonArray added = fresh(text, frame, results, words);
    const QJsonArray sent = replay.input(added);
    const std::optional<QString> after = replay.continues(previous);
    const QString route = path;
    const IxoRelay::Headers headers;
    const double timeout = IxoRelay::timeoutSeconds;
    QJsonObject request = body(sent, after);
    QJsonObject reply;
    bool again = false;
    try {
        const QJsonObject first = co_await relay->post(route, request, headers, timeout, cancel);
        reply = first;
    } catch (const IxoRelay::APIError& error) {
        // Some models take only some thinking levels: "low" is the one they all take.
        if (!error.message.contains(QLatin1String("Thinking level")) ||
            thinking == QLatin1String("low"))
            throw;
        again = true;
    }
    if (again) {
        thinking = QStringLiteral("low");
        request = body(sent, after);
        const QJsonObject second = co_await relay->post(route, request, headers, timeout, cancel);
        reply = second;
    }
    request = QJsonObject();

    if (reply.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("failed"))) {
        QString message;
        for (const QJsonObject& error : objectsOf(reply.value(QStringLiteral("errors")))) {
            message = textOf(error.value(QStringLiteral("message"))).trimmed();
            if (!message.isEmpty()) break;
        }
        throw IxoRelay::APIError(message.isEmpty() ? QStringLiteral("Gemini couldn't do that step")
                                                   : message);
    }

    // An answer of tens of thousands of steps is gone through on a pool thread; the usual few
    // are quicker to read here than to hand over.
    const QJsonArray steps = reply.value(QStringLiteral("steps")).toArray();
    Reading reading;
    if (steps.size() > manySteps) {
        std::function<Reading()> job = [steps, known = seen, at = size] {
            return read(steps, known, at);
        };
        Reading done = co_await onPool<Reading>(std::move(job));
        reading = std::move(done);
    } else {
        reading = read(steps, seen, size);
    }

    const QJsonValue id = reply.value(QStringLiteral("id"));
    // A shortened answer's interaction is never gone on from: its calls left out have no
    // results. A later reply without an id goes on from the one before it.
    if (id.isString() && !reading.kept) previous = id.toString();
    pending = std::move(reading.pending);
    for (const QString& taken : std::as_const(reading.taken))
        seen.insert(taken);
    notes.clear();
    AgentTurn turn = std::move(reading.turn);
    if (turn.refused > 0) notes.append(refusedNote(turn.refused));
    const int dropped = replay.answered(after, sent, added, words, std::move(reading.kept));
    if (dropped > 0)
        Log::info(QStringLiteral("Gemini: %1 earlier shortened answer(s) left out of the "
                                 "conversation sent again, to keep it under %2 MB")
                      .arg(dropped)
                      .arg(AnswerReplay::maxBytes / (1024 * 1024)));

    const QJsonValue usage = reply.value(QStringLiteral("usage"));
    if (usage.isObject()) {
        const QJsonObject counts = usage.toObject();
        const auto count = [&counts](const char* key) {
            return IxoRelay::number(counts.value(QLatin1String(key))).value_or(0);
        };
        const double in = count("total_input_tokens");
        const double cached = count("total_cached_tokens");
        turn.note = QString::asprintf(" · %.1fk in, %.0f%% cached · %.0f out · %.0f thinking",
                                      in / 1000, in == 0 ? 0.0 : cached / in * 100,
                                      count("total_output_tokens"), count("total_thought_tokens"));
    }
    co_return turn;
}

GeminiComputerSession::Reading GeminiComputerSession::read(const QJsonArray& steps,
                                                           const QSet<QString>& seen, QSizeF size) {
    Reading reading;
    AgentTurn& turn = reading.turn;
    QSet<QString> taken;
    QJsonArray kept;
    QStringList texts;
    for (const QJsonValue& value : steps) {
        if (!value.isObject()) continue;
        QJsonObject step = value.toObject();
        const QString type = textOf(step.value(QStringLiteral("type")));
        if (type == QLatin1String("function_call")) {
            // An empty id would make every later call without one look seen.
            QString callId = textOf(step.value(QStringLiteral("id")));
            if (callId.isEmpty()) callId = textOf(step.value(QStringLiteral("call_id")));
            // A call taken before, in this answer or an earlier one, is not carried out again.
            if (!callId.isEmpty() && (seen.contains(callId) || taken.contains(callId))) continue;
            // Past the bound a call is neither carried out nor kept: the next request starts
            // before this answer and tells the model what became of it.
            if (turn.calls.size() >= AgentTurn::maxCalls) {
                ++turn.refused;
                continue;
            }
            if (callId.isEmpty()) {
                callId = QUuid::createUuid().toString(QUuid::WithoutBraces);
                step.insert(QStringLiteral("id"), callId);
            }
            taken.insert(callId);
            reading.taken.append(callId);
            kept.append(step);
            const QString name = textOf(step.value(QStringLiteral("name")));
            const QJsonObject arguments =
                IxoRelay::arguments(step.value(QStringLiteral("arguments")));
            if (name == QLatin1String("take_screenshot")) {
                reading.pending.append({callId, name, true, false});
                turn.calls.append(AgentCall::screenshot(callId));
                continue;
            }
            std::optional<QList<QJsonObject>> acts = actions(name, arguments, size);
            if (!acts) {
                reading.pending.append({callId, name, false, false});
                turn.calls.append(AgentCall::function(callId, name, arguments));
                continue;
            }
            const QJsonValue decision = arguments.value(QStringLiteral("safety_decision"));
            const bool confirm =
                decision.isObject() && decision.toObject().value(QStringLiteral("decision")) ==
                                           QJsonValue(QStringLiteral("require_confirmation"));
            std::optional<QString> safety;
            if (confirm) {
                const QJsonValue explanation =
                    decision.toObject().value(QStringLiteral("explanation"));
                safety = explanation.isString() ? explanation.toString() : needsApproval;
            }
            reading.pending.append({callId, name, true, confirm});
            turn.calls.append(AgentCall::act(callId, std::move(*acts), std::move(safety)));
            continue;
        }
        kept.append(step);
        if (type == QLatin1String("model_output")) {
            for (const QJsonObject& part : objectsOf(step.value(QStringLiteral("content")))) {
                const QJsonValue words = part.value(QStringLiteral("text"));
                if (part.value(QStringLiteral("type")) == QJsonValue(QStringLiteral("text")) &&
                    words.isString())
                    texts.append(words.toString());
            }
        } else if (type == QLatin1String("text")) {
            const QJsonValue words = step.value(QStringLiteral("text"));
            if (words.isString()) texts.append(words.toString());
        }
    }
    if (turn.refused > 0) reading.kept = std::move(kept);
    turn.message = texts.join(QLatin1Char('\n')).trimmed();
    return reading;
}

} // namespace ixo
