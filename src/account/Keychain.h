#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace ixo {

class SecretStore;

// The application's secrets in the user's keychain, all under one service name. The only
// item kept today is the signed-in session.
namespace Keychain {

inline const QString service = QStringLiteral("app.ixo.mac");

// The process-wide switch that leaves the keychain untouched: the view renderers and most
// self-tests set it before anything reads the session, so they never read, change or
// delete the user's stored secrets. While it is on, read answers nothing and write and
// remove do nothing.
void setDisabled(bool disabled);
bool disabled();

// The store behind the keychain: the desktop's Secret Service unless one was installed
// (tests install an in-memory store).
void setStore(std::shared_ptr<SecretStore> store);
std::shared_ptr<SecretStore> store();

// The text stored for `account`, or nothing (also when the keychain refused).
QCoro::Task<std::optional<QString>> read(QString account);
// Stores `value` for `account`. False when the store failed, which is also logged as an
// error: a failed write is never reported as stored, and nothing falls back to plain text.
// While the keychain is disabled nothing is written and the answer is true.
QCoro::Task<bool> write(QString value, QString account);
// Removes the account's item; a failure is logged.
QCoro::Task<void> remove(QString account);

} // namespace Keychain
} // namespace ixo
