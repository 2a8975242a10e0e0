#include "assistant/LiveToken.h"

#include <exception>

namespace ixo::LiveToken {

QCoro::Task<Outcome> fetch(IxoAccount& account) {
    Outcome outcome;
    try {
        outcome.token = co_await account.validToken();
    } catch (const AccountError& error) {
        outcome.refused = error;
    } catch (const std::exception& error) {
        outcome.refused = AccountError(QString::fromUtf8(error.what()), false);
    }
    co_return outcome;
}

} // namespace ixo::LiveToken
