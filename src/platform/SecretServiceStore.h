#pragma once

#include "platform/SecretStore.h"

namespace ixo {

// The desktop's Secret Service (gnome-keyring, KeePassXC, KWallet's bridge) through
// QtKeychain. Items are generic passwords keyed by service and account; a locked keyring
// may make the desktop ask the user to unlock it, and the call waits for that answer
// without blocking the main thread. Never falls back to a plain-text file.
class SecretServiceStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString service, QString account) override;
    QCoro::Task<bool> write(QString service, QString account, QString value) override;
    QCoro::Task<bool> remove(QString service, QString account) override;
};

} // namespace ixo
