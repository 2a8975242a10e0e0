#pragma once

#include "base/Json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

namespace ixo::test {

// The object a test's JSON text spells out. A text that is not one fails the test (naming the
// text) and gives an empty object.
inline QJsonObject jsonObject(const char* json) {
    const std::optional<QJsonObject> parsed = Json::parseObject(QByteArray(json));
    EXPECT_TRUE(parsed.has_value()) << json;
    return parsed.value_or(QJsonObject{});
}

// `members` with "type" set to `type`, as events and actions are written.
inline QJsonObject typed(const QString& type, QJsonObject members = {}) {
    members.insert(QStringLiteral("type"), type);
    return members;
}

} // namespace ixo::test
