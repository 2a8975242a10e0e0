#pragma once

#include "account/IxoAccount.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace ixo::LiveToken {

// The account's token for a live socket, or why there is none.
struct Outcome {
    QString token;
    std::optional<AccountError> refused;
};

// Never throws: any failure of the account becomes `refused` (not signed out unless the account
// says so).
QCoro::Task<Outcome> fetch(IxoAccount& account);

} // namespace ixo::LiveToken
