#pragma once

#include "base/Clock.h"
#include "selftest/CheckPrinter.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

namespace ixo {

class IxoAccount;

// "--account-selftest": the path every signed-in feature depends on, checked against the
// backend and its account service with the production objects. A new account is signed up
// with a random password, model requests are relayed for it at the three speed tiers, the voice
// relay's socket takes its token and refuses a bad one with a readable status, the token is
// refreshed and the account signs out. One line per check, a summary and the test address.
//
// Every wait is bounded: 60 s per model request, the account service's own limit for its
// calls, 15 s (on Clock) for the socket. A backend that does not answer, answers something
// that is not JSON or leaves fields out fails the check with the error's text.
namespace AccountSelfTest {

// The product's mail domain of the test addresses (a build setting).
QString mailDomain();
// "smoke+app<whole seconds since 1970 at `now`>@<domain>".
QString testAddress(const QDateTime& now, const QString& domain);
// A new password for the test account: a fixed prefix and a random UUID, 40 characters.
QString newPassword();

struct Options {
    // Where the lines go; standard output when empty.
    CheckPrinter::Print print;
    // The computer-use model of the tier requests (the user's setting in the mode).
    QString agentModel = QStringLiteral("gpt-6.1-terra");
    // The test account's address; made from the clock and mailDomain() when empty.
    QString address;
    double requestSeconds = 60;
    Clock::Duration socketLimit = seconds(15);
};

// The nine checks with `account`, which should be signed out and keep nothing: the lines, the
// summary and the test address. Answers the exit status: 0 when every check passed, 1
// otherwise; a failed sign-up prints its line alone and answers 1 at once. Never throws.
QCoro::Task<int> run(IxoAccount& account, Options options = {});

// Opens one voice relay socket with `token` and answers how the attempt ended: "open", the
// transport's reason for a failure ("HTTP 401"), "closed" for a close without one, or "timed
// out" when nothing happened within `limit`. Only the first outcome counts; the socket is
// closed before the answer comes back.
QCoro::Task<QString> connect(QString token, Clock::Duration limit = seconds(15));

// The mode: an account without a keychain (nothing of the test account is kept), the model of
// the user's settings; ends the process with run()'s status.
QCoro::Task<bool> runMode();

} // namespace AccountSelfTest
} // namespace ixo
