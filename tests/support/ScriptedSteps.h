#pragma once

#include "agent/ScriptedSession.h"
#include "support/JsonText.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Turns of a scripted computer-use session, written the way a test reads them.
namespace ixo::test {

inline QJsonObject action(const QString& type, QJsonObject fields = {}) {
    return typed(type, std::move(fields));
}

inline QJsonObject clickAt(double x, double y) {
    return action(QStringLiteral("click"), {{QStringLiteral("x"), x}, {QStringLiteral("y"), y}});
}

inline QJsonObject typing(const QString& text) {
    return action(QStringLiteral("type"), {{QStringLiteral("text"), text}});
}

// A turn of screen actions, with a safety check to acknowledge when given.
inline ScriptedSession::Step acts(QList<QJsonObject> actions, std::optional<QString> safety = {}) {
    return {AgentTurn{{AgentCall::act(QStringLiteral("a"), std::move(actions), std::move(safety))},
                      {},
                      {}},
            std::nullopt};
}

inline ScriptedSession::Step tool(const QString& name, QJsonObject args) {
    return {AgentTurn{{AgentCall::function(QStringLiteral("f"), name, std::move(args))}, {}, {}},
            std::nullopt};
}

// A turn that only says something, which ends the task.
inline ScriptedSession::Step says(const QString& message) {
    return {AgentTurn{{}, message, {}}, std::nullopt};
}

// A send that throws `reason`.
inline ScriptedSession::Step fails(const QString& reason) {
    return {AgentTurn{}, reason};
}

} // namespace ixo::test
