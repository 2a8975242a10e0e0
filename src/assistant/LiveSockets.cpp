#include "assistant/LiveSockets.h"

#include "account/IxoAccount.h"
#include "voice/SocketWarmer.h"

namespace ixo {

WarmSockets::WarmSockets(IxoAccount& account)
    : spare(std::make_unique<SocketWarmer>(SocketWarmer::accountCredentials(account))) {
    spare->refill(Clock::Duration::zero());
}

WarmSockets::~WarmSockets() = default;

LiveSockets::Taken WarmSockets::take(const QString& token, const QString& owner) {
    auto taken = spare->take(token, owner);
    return {std::move(taken.transport), taken.warm};
}

void WarmSockets::reset() {
    spare->reset();
}

} // namespace ixo
