#include "account/Keychain.h"

#include "base/Log.h"
#include "platform/SecretStore.h"

namespace ixo {

Keychain::Keychain(std::shared_ptr<SecretStore> store, bool disabled)
    : store(std::move(store)), off(disabled) {}

Keychain::~Keychain() = default;

QCoro::Task<std::optional<QString>> Keychain::read(QString account) {
    if (disabled()) co_return std::nullopt;
    auto secrets = store;
    co_return co_await secrets->read(service, account);
}

QCoro::Task<bool> Keychain::write(QString value, QString account) {
    if (disabled()) co_return true;
    auto secrets = store;
    const bool stored = co_await secrets->write(service, account, value);
    if (!stored) Log::error(QStringLiteral("Keychain write failed for ") + account);
    co_return stored;
}

QCoro::Task<void> Keychain::remove(QString account) {
    if (disabled()) co_return;
    auto secrets = store;
    const bool removed = co_await secrets->remove(service, account);
    if (!removed) Log::error(QStringLiteral("Keychain delete failed for ") + account);
}

} // namespace ixo
