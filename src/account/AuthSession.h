#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>

namespace ixo {

// The signed-in user's session, kept as JSON in the keychain item "ixo-session".
struct AuthSession {
    QString accessToken;
    QString refreshToken;
    QDateTime expiresAt;
    QString userID;
    QString email;

    bool operator==(const AuthSession&) const = default;

    // The stored form: keys "accessToken", "refreshToken", "expiresAt", "userID", "email";
    // expiresAt as seconds since 1 January 2001 UTC, the form stored sessions already use.
    QByteArray toJson() const;
    // Nothing when the text is not that form (a damaged item reads as signed out). An expiry
    // that is no sane date (missing, not a number, before 2001, or more than longestExpiry
    // past now) does not lose the session: it reads as expiring now, so its token is
    // refreshed at once.
    static std::optional<AuthSession> fromJson(const QByteArray& json);

    // The furthest ahead an expiry taken from outside may lie: tokens live an hour or so, and
    // no date this program works with goes beyond a year.
    static constexpr double longestExpiry = 365.0 * 24 * 3600;
    // An expiry given as seconds since 1970 UTC, within [now, now + longestExpiry]; none for a
    // value that is not finite.
    static std::optional<QDateTime> expiryAt(double unixSeconds, const QDateTime& now);
    // An expiry `inSeconds` from now, `inSeconds` taken within [0, longestExpiry]; none for a
    // value that is not finite.
    static std::optional<QDateTime> expiryIn(double inSeconds, const QDateTime& now);
};

// The error of every account operation: `message` is shown to the user as it stands;
// `signedOut` says the session is gone and the user must sign in again.
class AccountError : public std::runtime_error {
public:
    AccountError(QString message, bool signedOut)
        : std::runtime_error(message.toStdString()), message(std::move(message)),
          signedOut(signedOut) {}
    bool operator==(const AccountError& other) const {
        return message == other.message && signedOut == other.signedOut;
    }
    QString message;
    bool signedOut;
};

} // namespace ixo
