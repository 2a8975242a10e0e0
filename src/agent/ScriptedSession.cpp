#include "agent/ScriptedSession.h"

#include <stdexcept>
#include <utility>

namespace ixo {

ScriptedSession::ScriptedSession(QList<Step> turns, QString model, double screenshotWidth,
                                 bool seesAfterTools)
    : turns(std::move(turns)), name(std::move(model)), width(screenshotWidth),
      afterTools(seesAfterTools) {}

QCoro::Task<AgentTurn> ScriptedSession::send(std::optional<QString> text,
                                             std::optional<ScreenFrame> frame,
                                             QList<AgentResult> results,
                                             CancellationToken /*cancel*/) {
    sent.append(Sent{std::move(text), std::move(frame), std::move(results)});
    if (turns.isEmpty()) co_return AgentTurn{};
    Step step = turns.takeFirst();
    if (step.failure) throw std::runtime_error(step.failure->toStdString());
    co_return step.turn;
}

} // namespace ixo
