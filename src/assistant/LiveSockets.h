#pragma once

#include "voice/LiveTransport.h"

#include <QString>

#include <memory>

namespace ixo {

class IxoAccount;
class SocketWarmer;

// Where a conversation gets its live WebSocket: the warm spare when there is one for the
// signed-in user, else a new socket that is already connecting. The conversation controller
// asks for one when it opens and for every reconnection.
class LiveSockets {
public:
    struct Taken {
        std::shared_ptr<LiveTransport> transport;
        // The spare's handshake was already done, so its session should start quickly.
        bool warm = false;
    };

    virtual ~LiveSockets() = default;
    // A socket for `token`, owned by the user `owner`; no callbacks are set yet.
    virtual Taken take(const QString& token, const QString& owner) = 0;
    // The signed-in user changed: the spare belonged to the previous one.
    virtual void reset() = 0;
};

// The backend's live-session sockets, with a spare kept warm for the signed-in account.
class WarmSockets final : public LiveSockets {
public:
    explicit WarmSockets(IxoAccount& account);
    ~WarmSockets() override;

    Taken take(const QString& token, const QString& owner) override;
    void reset() override;

    SocketWarmer& warmer() { return *spare; }

private:
    std::unique_ptr<SocketWarmer> spare;
};

} // namespace ixo
