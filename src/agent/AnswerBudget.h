#pragma once

#include "agent/AgentTurn.h"
#include "agent/ComputerController.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ixo {

// What one answer of the model may carry out in all, across all its calls: the per-call cut
// (AgentCall::maxActions) still lets an answer of many calls hold the screen for minutes,
// wait for hours or paste megabytes. The loop plans each answer against these bounds before
// anything runs; what lies past them is answered as not done, so the model looks again and
// asks for the rest.
class AnswerBudget {
public:
    // Screen actions of one answer in all: as many as one call may carry, so a full call still
    // runs whole, while the screen is held for seconds rather than minutes. Real answers carry
    // a handful.
    static constexpr qsizetype maxActions = AgentCall::maxActions;
    // Seconds of waiting of one answer in all (waits and held keys): a few slow page loads.
    // A page that takes longer is better looked at again than waited for blind.
    static constexpr double maxWaitSeconds = 30;
    // UTF-16 units typed or pasted by one answer in all: the longest text one "type" action
    // may enter, so a long paragraph, even a whole letter, still goes in at once.
    static constexpr qsizetype maxTypedUnits = ComputerController::maxTypedText;

    // The bound an answer ran into first.
    enum class Cut { None, Actions, Waits, Text };

    // One answer planned against the bounds.
    struct Plan {
        // The calls to carry out: the first ones of the answer, the last of them with fewer
        // actions when it was cut in part.
        QList<AgentCall> calls;
        // How many actions the call cut in part asked for; 0 when none was.
        qsizetype partlyAsked = 0;
        Cut cut = Cut::None;
        // The whole answer's totals.
        qsizetype actions = 0;
        double waitSeconds = 0;
        qsizetype typedUnits = 0;
        // Actions of the calls to carry out that no controller knows, and their distinct
        // types in order of first appearance.
        qsizetype unknown = 0;
        QStringList unknownTypes;
    };

    // Plans `calls` (one answer's) against the bounds. Calls before the first action past a
    // bound run whole; the call that holds it runs up to it; later calls don't run at all.
    static Plan plan(const QList<AgentCall>& calls);

    // The answer to a call that was not carried out because the answer ran into `cut`.
    static QString notDone(Cut cut);
    // Added to the answer of the call cut in part: `done` of its `asked` actions were done.
    static QString partlyDone(Cut cut, qsizetype done, qsizetype asked);
    // The log line (after the owner's label) of an answer that ran into a bound; none when it
    // didn't. Counts only, never what is typed.
    static std::optional<QString> cutLine(const Plan& plan, qsizetype askedCalls);
    // The log line (after the owner's label) of the actions among `actions` that no
    // controller knows: their count and their first few distinct types, between the log's
    // marks (they are the model's words); none when all are known.
    static std::optional<QString> unknownLine(const QList<QJsonObject>& actions);
    // The same for the unknown actions a plan hands on.
    static std::optional<QString> unknownLine(qsizetype count, const QStringList& types);
};

} // namespace ixo
