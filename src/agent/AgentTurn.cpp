#include "agent/AgentTurn.h"

#include <utility>

namespace ixo {

AgentCall AgentCall::act(QString id, QList<QJsonObject> actions, std::optional<QString> safety) {
    AgentCall call;
    call.kind = Kind::Act;
    call.id = std::move(id);
    call.actions = std::move(actions);
    call.safety = std::move(safety);
    return call;
}

AgentCall AgentCall::screenshot(QString id) {
    AgentCall call;
    call.kind = Kind::Screenshot;
    call.id = std::move(id);
    return call;
}

AgentCall AgentCall::zoom(QString id, QRectF region) {
    AgentCall call;
    call.kind = Kind::Zoom;
    call.id = std::move(id);
    call.region = region;
    return call;
}

AgentCall AgentCall::cursor(QString id) {
    AgentCall call;
    call.kind = Kind::Cursor;
    call.id = std::move(id);
    return call;
}

AgentCall AgentCall::function(QString id, QString name, QJsonObject args) {
    AgentCall call;
    call.kind = Kind::Function;
    call.id = std::move(id);
    call.name = std::move(name);
    call.args = std::move(args);
    return call;
}

AgentCall AgentCall::unsupported(QString id, QString name) {
    AgentCall call;
    call.kind = Kind::Unsupported;
    call.id = std::move(id);
    call.name = std::move(name);
    return call;
}

AgentResult resultFor(const QList<AgentResult>& results, qsizetype index) {
    if (index >= 0 && index < results.size()) return results[index];
    return AgentResult{QStringLiteral("Not done: the task was stopped."), std::nullopt, true};
}

QString refusedNote(qsizetype refused) {
    return QStringLiteral("Not done: your last answer asked for %1 more steps than Ixo carries out "
                          "at once (%2), so only its first %2 were done and the other %1 were "
                          "dropped. Look at the screen, then ask for the rest, a few at a time.")
        .arg(refused)
        .arg(AgentTurn::maxCalls);
}

QString cutActionsNote(qsizetype asked) {
    return QStringLiteral("Not done: a computer call asked for %1 actions, and Ixo carries out at "
                          "most %2 of one call, so only its first %2 were done and the other %3 "
                          "were not. Look at the screen, then ask for the rest in smaller calls.")
        .arg(asked)
        .arg(AgentCall::maxActions)
        .arg(asked - AgentCall::maxActions);
}

} // namespace ixo
