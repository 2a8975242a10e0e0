#pragma once

#include <QCoroTask>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace ixo {

class SecretStore;

// The application's secrets in the user's keychain, all under one service name. The only
// item kept today is the signed-in session. Made by the composition root over the desktop's
// Secret Service (tests give an in-memory store) and handed to the account.
class Keychain {
public:
    static inline const QString service = QStringLiteral("app.ixo.mac");

    // Over `store`; none: a keychain that is off (see setDisabled()).
    explicit Keychain(std::shared_ptr<SecretStore> store, bool disabled = false);
    ~Keychain();

    // The switch that leaves the keychain untouched: the view renderers and most self-tests
    // build theirs switched off, so they never read, change or delete the user's stored
    // secrets. While it is on, read answers nothing and write and remove do nothing.
    void setDisabled(bool disabled) { off = disabled; }
    bool disabled() const { return off || !store; }

    // The text stored for `account`, or nothing (also when the keychain refused).
    QCoro::Task<std::optional<QString>> read(QString account);
    // Stores `value` for `account`. False when the store failed, which is also logged as an
    // error: a failed write is never reported as stored, and nothing falls back to plain
    // text. While the keychain is disabled nothing is written and the answer is true.
    QCoro::Task<bool> write(QString value, QString account);
    // Removes the account's item; a failure is logged.
    QCoro::Task<void> remove(QString account);

private:
    std::shared_ptr<SecretStore> store;
    std::atomic<bool> off{false};
};

} // namespace ixo
