#include "account/Keychain.h"

#include "base/Log.h"
#include "platform/SecretStore.h"

#include <QMutex>

#include <atomic>

namespace ixo::Keychain {

namespace {
std::atomic<bool> off{false};
QMutex mutex;
std::shared_ptr<SecretStore> installed;
} // namespace

void setDisabled(bool disabled) { off = disabled; }
bool disabled() { return off; }

void setStore(std::shared_ptr<SecretStore> store) {
    QMutexLocker lock(&mutex);
    installed = std::move(store);
}

std::shared_ptr<SecretStore> store() {
    QMutexLocker lock(&mutex);
    if (!installed) installed = makeDesktopSecretStore();
    return installed;
}

QCoro::Task<std::optional<QString>> read(QString account) {
    if (off) co_return std::nullopt;
    auto secrets = store();
    co_return co_await secrets->read(service, account);
}

QCoro::Task<bool> write(QString value, QString account) {
    if (off) co_return true;
    auto secrets = store();
    const bool stored = co_await secrets->write(service, account, value);
    if (!stored) Log::error(QStringLiteral("Keychain write failed for ") + account);
    co_return stored;
}

QCoro::Task<void> remove(QString account) {
    if (off) co_return;
    auto secrets = store();
    const bool removed = co_await secrets->remove(service, account);
    if (!removed) Log::error(QStringLiteral("Keychain delete failed for ") + account);
}

} // namespace ixo::Keychain
