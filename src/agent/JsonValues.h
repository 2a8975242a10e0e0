#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace ixo {

// A value's text; empty when it is no string.
inline QString textOf(const QJsonValue& value) {
    return value.isString() ? value.toString() : QString();
}

// The dictionaries of a list; anything else in it, or a value that is no list, gives none.
inline QList<QJsonObject> objectsOf(const QJsonValue& value) {
    QList<QJsonObject> list;
    for (const QJsonValue& item : value.toArray()) {
        if (item.isObject()) list.append(item.toObject());
    }
    return list;
}

} // namespace ixo
