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

} // namespace ixo
