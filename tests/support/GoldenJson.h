#pragma once

#include <QJsonValue>
#include <QString>

#include <gtest/gtest.h>

namespace ixo::test {

// Compares a JSON value with tests/data/golden/<name> (a ".json" file, e.g.
// "agent/openai-first.json"): equal as JSON values, so key order and number spelling don't matter.
// On a mismatch the actual value goes to outputPath("golden-<name with / as ->") and the message
// shows both. With IXO_UPDATE_GOLDEN=1 in the environment the golden file is rewritten (indented,
// keys sorted) from the value and the check passes; look at every rewritten file before committing
// it.
::testing::AssertionResult matchesGoldenJson(const QJsonValue& value, const QString& name);

} // namespace ixo::test
