#include "assistant/Delegation.h"

#include "base/Clock.h"

namespace ixo {

Delegation::Delegation(QString taskID, const CancellationToken& scope)
    : id(std::move(taskID)), token(scope.child()) {
    const QDateTime now = Clock::now();
    startedAt = now;
    requestedAt = now;
    lastEventAt = now;
}

} // namespace ixo
