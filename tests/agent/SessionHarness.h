#pragma once

// A relay that answers the sessions' posts from a script and records what they sent, for the
// tests of the vendor sessions.
#include "agent/AgentTurn.h"
#include "agent/IxoRelay.h"
#include "agent/RelayHarness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <deque>

namespace ixo::test {

class ScriptedRelay {
public:
    struct Post {
        QString path;
        QJsonObject body;
        IxoRelay::Headers headers;
    };

    ScriptedRelay()
        : relay([this](QString path, QJsonObject body,
                       IxoRelay::Headers headers) -> QCoro::Task<QJsonObject> {
              posts.append({path, body, headers});
              if (script.empty()) co_return QJsonObject();
              const Step step = script.front();
              script.pop_front();
              if (step.error) throw *step.error;
              co_return step.reply;
          }) {}

    void reply(const QJsonObject& reply) { script.push_back({reply, std::nullopt}); }
    void fail(const IxoRelay::APIError& error) { script.push_back({{}, error}); }

    QList<Post> posts;
    IxoRelay relay;

private:
    struct Step {
        QJsonObject reply;
        std::optional<IxoRelay::APIError> error;
    };
    std::deque<Step> script;
};

// Calls as readable lines, to compare lists of them with a readable failure.
inline QStringList describe(const QList<AgentCall>& calls) {
    static const char* const kinds[] = {"act",    "screenshot", "zoom",
                                        "cursor", "function",   "unsupported"};
    QStringList lines;
    for (const AgentCall& call : calls) {
        QString line = QString::fromLatin1(kinds[int(call.kind)]) + QLatin1Char(' ') + call.id;
        if (call.kind == AgentCall::Kind::Act) {
            QJsonArray actions;
            for (const QJsonObject& action : call.actions)
                actions.append(action);
            line += QLatin1Char(' ') +
                    QString::fromUtf8(QJsonDocument(actions).toJson(QJsonDocument::Compact));
            if (call.safety) line += QStringLiteral(" safety: ") + *call.safety;
        }
        if (call.kind == AgentCall::Kind::Zoom)
            line += QStringLiteral(" %1,%2 %3x%4")
                        .arg(call.region.x())
                        .arg(call.region.y())
                        .arg(call.region.width())
                        .arg(call.region.height());
        if (call.kind == AgentCall::Kind::Function || call.kind == AgentCall::Kind::Unsupported)
            line += QLatin1Char(' ') + call.name;
        if (call.kind == AgentCall::Kind::Function)
            line += QLatin1Char(' ') +
                    QString::fromUtf8(QJsonDocument(call.args).toJson(QJsonDocument::Compact));
        lines << line;
    }
    return lines;
}

inline AgentResult result(std::optional<QString> text = std::nullopt,
                          std::optional<ScreenFrame> frame = std::nullopt, bool failed = false) {
    AgentResult result;
    result.text = std::move(text);
    result.frame = std::move(frame);
    result.failed = failed;
    return result;
}

inline ScreenFrame frame(const QByteArray& jpegBase64, double width = 1600, double height = 1000) {
    ScreenFrame frame;
    frame.jpegBase64 = jpegBase64;
    frame.displayBounds = QRectF(0, 0, width, height);
    frame.pixelSize = QSizeF(width, height);
    frame.jpegBytes = jpegBase64.size() * 3 / 4;
    return frame;
}

// Runs one send of `session` to its end; fails the test when it threw.
inline AgentTurn turnOf(ComputerSession& session, std::optional<QString> text = std::nullopt,
                        std::optional<ScreenFrame> shot = std::nullopt,
                        QList<AgentResult> results = {}) {
    const auto outcome = finish(session.send(std::move(text), std::move(shot), std::move(results)));
    EXPECT_TRUE(outcome.done);
    EXPECT_FALSE(outcome.error) << outcome.what();
    return outcome.value.value_or(AgentTurn{});
}

// The function tools as the agent offers them, with schemas the Gemini session strips.
inline QJsonArray functionTools() {
    return {
        QJsonObject{
            {"type", "function"},
            {"name", "open_app"},
            {"description", "Open an application by name."},
            {"parameters",
             QJsonObject{{"type", "object"},
                         {"properties", QJsonObject{{"name", QJsonObject{{"type", "string"}}}}},
                         {"required", QJsonArray{"name"}},
                         {"additionalProperties", false}}}},
        QJsonObject{
            {"type", "function"},
            {"name", "remember"},
            {"description", "Keep a fact for later."},
            {"parameters",
             QJsonObject{
                 {"type", "object"},
                 {"properties",
                  QJsonObject{{"fact", QJsonObject{{"type", "string"}}},
                              {"tags", QJsonObject{{"type", "array"},
                                                   {"items", QJsonObject{{"type", "object"},
                                                                         {"additionalProperties",
                                                                          true}}}}}}},
                 {"additionalProperties", false}}}},
    };
}

} // namespace ixo::test
