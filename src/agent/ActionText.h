#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace ixo::ActionText {

// The log label of one screen action: "click", "type(5 characters)", "keys(ctrl+c)". It never
// shows the typed text.
QString describe(const QJsonObject& action);
// describe() for a log line: an action type the controller doesn't carry out, which only a
// model can have made up, stays between the log's marks.
QString logLabel(const QJsonObject& action);
// What a burst of screen actions did, as past-tense phrases joined by ", " ("clicked,
// typed “hello”"); empty when no action has a phrase.
QString progressText(const QList<QJsonObject>& actions);
// What a function-tool call did ("opened example.com/docs"), with " (it didn't work)"
// when its result says so; empty for run_parallel, whose tasks report on their own.
QString progressText(const QString& tool, const QJsonObject& args, const QString& result);

} // namespace ixo::ActionText
