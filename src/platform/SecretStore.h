#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace ixo {

// The desktop's store of small secrets (on Linux the Secret Service), one text per
// (service, account) pair. Every call suspends instead of blocking the main thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The text stored for the pair; nothing when there is none or the store refused.
    virtual QCoro::Task<std::optional<QString>> read(QString service, QString account) = 0;
    // Stores `value`, replacing any earlier text. True only once the store has it.
    virtual QCoro::Task<bool> write(QString service, QString account, QString value) = 0;
    // Removes the pair's item. True when it is gone (also when there was none).
    virtual QCoro::Task<bool> remove(QString service, QString account) = 0;
};

// The desktop's own store: the Secret Service over D-Bus.
std::shared_ptr<SecretStore> makeDesktopSecretStore();

} // namespace ixo
