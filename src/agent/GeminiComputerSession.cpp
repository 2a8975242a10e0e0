#include "agent/GeminiComputerSession.h"

#include "agent/ComputerModels.h"
#include "agent/IxoRelay.h"
#include "agent/JsonValues.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ixo {

namespace {

const QString needsApproval = QStringLiteral("This step needs your approval.");
const QString didNotWork = QStringLiteral("That didn't work.");
const QString notDone = QStringLiteral("Not done.");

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

QJsonArray GeminiComputerSession::input(const std::optional<QString>& text,
                                        const std::optional<ScreenFrame>& frame,
                                        const QList<AgentResult>& results) {
    QJsonArray items;
    qsizetype refused = 0;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const Pending& call = pending[i];
        if (call.refused) {
            // The server keeps the answer whole, so each of its calls needs a result: the
            // shortest one, with the reason once after them.
            items.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("function_result")},
                                     {QStringLiteral("name"), call.name},
                                     {QStringLiteral("call_id"), call.id},
                                     {QStringLiteral("result"), QJsonArray{textPart(notDone)}},
                                     {QStringLiteral("is_error"), true}});
            ++refused;
            continue;
        }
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

    QJsonArray fresh;
    if (refused > 0) fresh.append(textPart(refusedNote(refused)));
    if (text && !text->isEmpty()) fresh.append(textPart(*text));
    if (frame) {
        fresh.append(image(*frame));
        look(*frame);
    }

    if (!items.isEmpty()) {
        if (!fresh.isEmpty()) {
            QJsonObject last = items.last().toObject();
            QJsonArray parts = last.value(QStringLiteral("result")).toArray();
            for (const QJsonValue& part : fresh)
                parts.append(part);
            last.insert(QStringLiteral("result"), parts);
            items.replace(items.size() - 1, last);
        }
        return items;
    }
    if (!fresh.isEmpty()) return fresh;
    return QJsonArray{textPart(QStringLiteral("Carry on."))};
}

QJsonObject GeminiComputerSession::body(const QJsonArray& input) const {
    QJsonObject body{{QStringLiteral("model"), modelId},
                     {QStringLiteral("system_instruction"), instructions},
                     {QStringLiteral("tools"), tools},
                     {QStringLiteral("input"), input},
                     {QStringLiteral("generation_config"),
                      QJsonObject{{QStringLiteral("thinking_level"), thinking},
                                  {QStringLiteral("max_output_tokens"), maxOutputTokens}}}};
    if (previous) body.insert(QStringLiteral("previous_interaction_id"), *previous);
    return body;
}

QCoro::Task<AgentTurn> GeminiComputerSession::send(std::optional<QString> text,
                                                   std::optional<ScreenFrame> frame,
                                                   QList<AgentResult> results,
                                                   CancellationToken cancel) {
    const QJsonArray sent = input(text, frame, results);
    const QString route = path;
    const IxoRelay::Headers headers;
    const double timeout = IxoRelay::timeoutSeconds;
    QJsonObject request = body(sent);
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
        request = body(sent);
        const QJsonObject second = co_await relay->post(route, request, headers, timeout, cancel);
        reply = second;
    }
    AgentTurn turn = read(reply);
    co_return turn;
}

AgentTurn GeminiComputerSession::read(const QJsonObject& reply) {
    if (reply.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("failed"))) {
        QString message;
        for (const QJsonObject& error : objectsOf(reply.value(QStringLiteral("errors")))) {
            message = textOf(error.value(QStringLiteral("message"))).trimmed();
            if (!message.isEmpty()) break;
        }
        throw IxoRelay::APIError(message.isEmpty() ? QStringLiteral("Gemini couldn't do that step")
                                                   : message);
    }
    const QJsonValue id = reply.value(QStringLiteral("id"));
    if (id.isString()) previous = id.toString();
    pending.clear();

    AgentTurn turn;
    QStringList texts;
    for (const QJsonObject& step : objectsOf(reply.value(QStringLiteral("steps")))) {
        const QString type = textOf(step.value(QStringLiteral("type")));
        if (type == QLatin1String("function_call")) {
            // An empty id would make every later call without one look seen.
            QString callId = textOf(step.value(QStringLiteral("id")));
            if (callId.isEmpty()) callId = textOf(step.value(QStringLiteral("call_id")));
            if (callId.isEmpty()) callId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            if (seen.contains(callId)) continue;
            seen.insert(callId);
            const QString name = textOf(step.value(QStringLiteral("name")));
            if (turn.calls.size() >= AgentTurn::maxCalls) {
                pending.append({callId, name, false, false, true});
                ++turn.refused;
                continue;
            }
            const QJsonObject arguments =
                IxoRelay::arguments(step.value(QStringLiteral("arguments")));
            if (name == QLatin1String("take_screenshot")) {
                pending.append({callId, name, true, false});
                turn.calls.append(AgentCall::screenshot(callId));
                continue;
            }
            std::optional<QList<QJsonObject>> acts = actions(name, arguments, size);
            if (!acts) {
                pending.append({callId, name, false, false});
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
            pending.append({callId, name, true, confirm});
            turn.calls.append(AgentCall::act(callId, std::move(*acts), std::move(safety)));
        } else if (type == QLatin1String("model_output")) {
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
    turn.message = texts.join(QLatin1Char('\n')).trimmed();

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
    return turn;
}

} // namespace ixo
