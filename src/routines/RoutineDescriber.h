#pragma once

#include "routines/CalendarContext.h"
#include "routines/RoutineFinder.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace ixo {

class IxoAccount;

// Asks a model whether a task the user repeats is worth offering to take over, and if so for
// its name, a sentence to the user and the phrase they could say. What the model sees is only
// what the finder lets through: counts, durations, the main apps, the start times and the
// outlines of up to three example runs, plus the names of the saved workflows. Keeps nothing.
namespace RoutineDescriber {

struct Draft {
    bool suggest = false;
    QString name;
    QString summary;
    QString request;
    QString reason;
    bool operator==(const Draft&) const = default;
};

// How long the model may take to answer.
inline constexpr double timeoutSeconds = 60;
// Steps of an example's outline, and saved workflows named, at most.
inline constexpr int outlineLimit = 40;
inline constexpr int workflowLimit = 40;
// How every time of the input is written (ICU).
inline const QString timePattern = QStringLiteral("EEEE h:mm a");

// The model's input for `candidate`, times in `calendar`'s zone and locale. Pure; any thread.
QString input(const RoutineFinder::Candidate& candidate, const QStringList& workflows,
              const CalendarContext& calendar);
// The eleven lines of the model's instructions.
QString instructions();
// The strict schema "routine" of the answer: five required properties, nothing else.
const QJsonObject& schema();
// The whole request body for `model`.
QJsonObject body(const QString& model, const QString& input);
// The answer text read strictly: a JSON object with all five keys of their types. Throws
// ModelResponses::APIError saying what is wrong.
Draft decode(const QString& answer);

// Sends one request within timeoutSeconds and reads the answer. Throws what the request throws
// (ModelResponses::responseText) and what decode() throws. Main thread.
QCoro::Task<Draft> describe(IxoAccount& account, RoutineFinder::Candidate candidate,
                            QStringList workflows, QString model, CalendarContext calendar);

} // namespace RoutineDescriber
} // namespace ixo
