#include "assistant/Delegation.h"

#include "base/Clock.h"

namespace ixo {

Delegation::Delegation(QString taskID) : id(std::move(taskID)) {
    const QDateTime now = Clock::now();
    startedAt = now;
    requestedAt = now;
    lastEventAt = now;
}

} // namespace ixo
