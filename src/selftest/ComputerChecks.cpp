#include "selftest/ComputerChecks.h"

#include "agent/IxoRelay.h"

#include <utility>

namespace ixo::ComputerSelfTest::Checks {

QList<QJsonObject> actions(const AgentCall& call) {
    return call.kind == AgentCall::Kind::Act ? call.actions : QList<QJsonObject>();
}

std::optional<QJsonObject> first(const QList<QJsonObject>& list) {
    if (list.isEmpty()) return std::nullopt;
    return list.first();
}

QStringList keys(const std::optional<QJsonObject>& action) {
    if (!action) return {};
    const QJsonValue value = action->value(QStringLiteral("keys"));
    if (!value.isArray()) return {};
    QStringList names;
    for (const QJsonValue& key : value.toArray()) {
        if (!key.isString()) return {};
        names << key.toString();
    }
    return names;
}

QString text(const QJsonObject& object, const QString& key) {
    return object.value(key).toString();
}

QJsonObject object(const QJsonObject& object, const QString& key) {
    return object.value(key).toObject();
}

QJsonArray array(const QJsonObject& object, const QString& key) {
    return object.value(key).toArray();
}

QJsonObject objectAt(const QJsonArray& array, qsizetype index) {
    if (index < 0 || index >= array.size()) return {};
    return array.at(index).toObject();
}

std::optional<double> number(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    // Only real numbers count here: a key written as text is a fault of the mapping.
    if (!value.isDouble()) return std::nullopt;
    return IxoRelay::number(value);
}

QStringList texts(const QJsonArray& array, const QString& key) {
    QStringList values;
    for (const QJsonValue& item : array)
        values << item.toObject().value(key).toString();
    return values;
}

QString printed(const QJsonObject& object) {
    return IxoRelay::json(object);
}

QString printed(const QStringList& list) {
    QStringList quoted;
    for (const QString& item : list)
        quoted << QLatin1Char('"') + item + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QCoro::Task<std::optional<AgentTurn>> send(ComputerSession& session, std::optional<QString> text,
                                           std::optional<ScreenFrame> frame,
                                           QList<AgentResult> results) {
    std::optional<AgentTurn> turn;
    try {
        QCoro::Task<AgentTurn> sending =
            session.send(std::move(text), std::move(frame), std::move(results));
        AgentTurn answered = co_await std::move(sending);
        turn = std::move(answered);
    } catch (const std::exception&) {
        turn.reset();
    }
    co_return turn;
}

} // namespace ixo::ComputerSelfTest::Checks
