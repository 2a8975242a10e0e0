#include "agent/AnswerBudget.h"

#include "agent/ActionText.h"
#include "agent/JsonValues.h"
#include "base/Log.h"
#include "base/Text.h"

namespace ixo {

namespace {

// The unknown types a log line names, and the longest name it shows of each: enough to see
// what the model made up without a line the length of its answer.
constexpr qsizetype shownTypes = 5;
constexpr qsizetype shownTypeLength = 40;

// UTF-16 units that a "type" action enters. One longer than a "type" may be enters nothing:
// the controller refuses it whole.
qsizetype typedUnits(const QJsonObject& action) {
    if (textOf(action.value(QStringLiteral("type"))) != QLatin1String("type")) return 0;
    const qsizetype units = textOf(action.value(QStringLiteral("text"))).size();
    return units <= ComputerController::maxTypedText ? units : 0;
}

// The type of an action no controller carries out, as the log names it; none for a known one.
std::optional<QString> unknownType(const QJsonObject& action) {
    const QJsonValue type = action.value(QStringLiteral("type"));
    if (type.isString() && ComputerController::performs(type.toString())) return std::nullopt;
    return Text::clip(ActionText::describe(action), shownTypeLength, 4 * shownTypeLength);
}

void noteUnknown(const QJsonObject& action, qsizetype& count, QStringList& types) {
    const std::optional<QString> type = unknownType(action);
    if (!type) return;
    ++count;
    if (!types.contains(*type)) types << *type;
}

QString reason(AnswerBudget::Cut cut) {
    switch (cut) {
    case AnswerBudget::Cut::Waits:
        return QStringLiteral("Ixo waits at most %1 seconds in all for one answer")
            .arg(AnswerBudget::maxWaitSeconds);
    case AnswerBudget::Cut::Text:
        return QStringLiteral("Ixo types at most %1 characters of one answer in all")
            .arg(AnswerBudget::maxTypedUnits);
    case AnswerBudget::Cut::Actions:
    case AnswerBudget::Cut::None:
        break;
    }
    return QStringLiteral("Ixo carries out at most %1 actions of one answer in all")
        .arg(AnswerBudget::maxActions);
}

QString bound(AnswerBudget::Cut cut) {
    switch (cut) {
    case AnswerBudget::Cut::Waits:
        return QStringLiteral("%1 s of waits").arg(AnswerBudget::maxWaitSeconds);
    case AnswerBudget::Cut::Text:
        return QStringLiteral("%1 typed characters").arg(AnswerBudget::maxTypedUnits);
    case AnswerBudget::Cut::Actions:
    case AnswerBudget::Cut::None:
        break;
    }
    return QStringLiteral("%1 actions").arg(AnswerBudget::maxActions);
}

} // namespace

AnswerBudget::Plan AnswerBudget::plan(const QList<AgentCall>& calls) {
    Plan plan;
    for (const AgentCall& call : calls) {
        const bool before = plan.cut == Cut::None;
        if (call.kind != AgentCall::Kind::Act) {
            if (before) plan.calls << call;
            continue;
        }
        // The actions of this call that run: all of them unless a bound falls inside it.
        qsizetype kept = before ? call.actions.size() : 0;
        for (qsizetype k = 0; k < call.actions.size(); ++k) {
            const QJsonObject& action = call.actions.at(k);
            const double waits = ComputerController::waitSeconds(action);
            const qsizetype typed = typedUnits(action);
            if (plan.cut == Cut::None) {
                // A hair over, so that waits adding up to the bound exactly still fit.
                if (plan.actions + 1 > maxActions)
                    plan.cut = Cut::Actions;
                else if (plan.waitSeconds + waits > maxWaitSeconds + 1e-9)
                    plan.cut = Cut::Waits;
                else if (plan.typedUnits + typed > maxTypedUnits)
                    plan.cut = Cut::Text;
                if (plan.cut != Cut::None) kept = k;
            }
            if (plan.cut == Cut::None) noteUnknown(action, plan.unknown, plan.unknownTypes);
            ++plan.actions;
            plan.waitSeconds += waits;
            plan.typedUnits += typed;
        }
        if (!before || (kept == 0 && !call.actions.isEmpty())) continue;
        if (kept == call.actions.size()) {
            plan.calls << call;
            continue;
        }
        AgentCall part = call;
        part.actions = call.actions.mid(0, kept);
        plan.calls << part;
        plan.partlyAsked = call.actions.size();
    }
    return plan;
}

QString AnswerBudget::notDone(Cut cut) {
    return QStringLiteral("Not done: your answer was too long (") + reason(cut) +
           QStringLiteral("), so this call was not carried out. Look at the screen, then ask for "
                          "the rest.");
}

QString AnswerBudget::partlyDone(Cut cut, qsizetype done, qsizetype asked) {
    return QStringLiteral("Your answer was too long (") + reason(cut) +
           QStringLiteral("): this call's actions after its first %1 of %2 were not carried out. "
                          "Look at the screen, then ask for the rest.")
               .arg(done)
               .arg(asked);
}

std::optional<QString> AnswerBudget::cutLine(const Plan& plan, qsizetype askedCalls) {
    if (plan.cut == Cut::None) return std::nullopt;
    QString line = QStringLiteral("an answer of %1 actions, %2 s of waits and %3 typed characters "
                                  "is cut at ")
                       .arg(plan.actions)
                       .arg(plan.waitSeconds)
                       .arg(plan.typedUnits) +
                   bound(plan.cut) +
                   QStringLiteral(": %1 of its %2 calls left out")
                       .arg(askedCalls - plan.calls.size())
                       .arg(askedCalls);
    if (plan.partlyAsked > 0)
        line += QStringLiteral(", call %1 keeps %2 of its %3 actions")
                    .arg(plan.calls.size())
                    .arg(plan.calls.last().actions.size())
                    .arg(plan.partlyAsked);
    return line;
}

std::optional<QString> AnswerBudget::unknownLine(const QList<QJsonObject>& actions) {
    qsizetype count = 0;
    QStringList types;
    for (const QJsonObject& action : actions)
        noteUnknown(action, count, types);
    return unknownLine(count, types);
}

std::optional<QString> AnswerBudget::unknownLine(qsizetype count, const QStringList& types) {
    if (count == 0) return std::nullopt;
    QString shown = types.mid(0, shownTypes).join(QStringLiteral(", "));
    if (types.size() > shownTypes)
        shown += QStringLiteral(" and %1 more").arg(types.size() - shownTypes);
    return Log::line(QString::number(count) +
                         (count == 1 ? QStringLiteral(" action") : QStringLiteral(" actions")) +
                         QStringLiteral(" that Ixo doesn't know: "),
                     Log::Private(shown));
}

} // namespace ixo
