#include "assistant/Assistant.h"

#include "base/Text.h"

#include <QJsonArray>

namespace ixo {

namespace {

QStringList keysOf(const QJsonObject& action) {
    QStringList keys;
    for (const QJsonValue& key : action.value(QStringLiteral("keys")).toArray())
        if (key.isString()) keys << key.toString();
    return keys;
}

} // namespace

QString Assistant::describe(const QJsonObject& action) {
    const QJsonValue typeValue = action.value(QStringLiteral("type"));
    if (!typeValue.isString()) return QStringLiteral("?");
    const QString type = typeValue.toString();
    if (type == QStringLiteral("type")) {
        QString text = action.value(QStringLiteral("text")).toString();
        text.replace(QLatin1Char('\n'), QStringLiteral("\u23CE"));
        return QStringLiteral("type(") + Text::truncated(text, 24) + QStringLiteral(")");
    }
    if (type == QStringLiteral("keypress")) return QStringLiteral("keys(") + keysOf(action).join(QLatin1Char('+')) + QStringLiteral(")");
    return type;
}

} // namespace ixo
