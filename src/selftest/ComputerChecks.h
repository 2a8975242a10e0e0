#pragma once

// What the check groups of the computer self-test share: readers of what the sessions return
// and post, and the printed forms of the failure details.

#include "selftest/ComputerSelfTest.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace ixo::ComputerSelfTest::Checks {

// The action records of an act call; none for every other kind of call.
QList<QJsonObject> actions(const AgentCall& call);
// The first of `list`, none when it is empty.
std::optional<QJsonObject> first(const QList<QJsonObject>& list);
// The "keys" of an action as texts: empty when there is no action, no "keys" or anything but
// a list of texts there.
QStringList keys(const std::optional<QJsonObject>& action);

// Readers of a JSON object that answer an empty value (or none) for anything missing or of
// another type.
QString text(const QJsonObject& object, const QString& key);
QJsonObject object(const QJsonObject& object, const QString& key);
QJsonArray array(const QJsonObject& object, const QString& key);
QJsonObject objectAt(const QJsonArray& array, qsizetype index);
std::optional<double> number(const QJsonObject& object, const QString& key);
// `key` of every object of `array`, in order (an empty text for one without it).
QStringList texts(const QJsonArray& array, const QString& key);

// A record as the details show it: compact JSON.
QString printed(const QJsonObject& object);
// A list of texts as the details show it: ["CMD", "space"].
QString printed(const QStringList& list);

// One send of `session`; none when it throws (the check that reads the turn then fails).
QCoro::Task<std::optional<AgentTurn>> send(ComputerSession& session, std::optional<QString> text,
                                           std::optional<ScreenFrame> frame,
                                           QList<AgentResult> results);

} // namespace ixo::ComputerSelfTest::Checks
