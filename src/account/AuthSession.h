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
    // Nothing when the text is not that form (a damaged item reads as signed out).
    static std::optional<AuthSession> fromJson(const QByteArray& json);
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
