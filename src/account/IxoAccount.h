#pragma once

#include "account/AuthSession.h"
#include "base/Async.h"
#include "base/Cancellation.h"
#include "base/Http.h"
#include "base/WorkItem.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>

#include <memory>
#include <optional>

namespace ixo {

class Keychain;
class SystemSleep;

// The user's account with the hosted account service: sign-up, sign-in, password reset,
// sign-out, the session in the keychain and the refresh of its access token before it
// expires. Also the one authenticated request path to the backend. Main thread only.
class IxoAccount : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY sessionChanged)
    Q_PROPERTY(QString email READ email NOTIFY sessionChanged)

public:
    // A fresh account over `keychain` (none: nothing is stored or restored); start()
    // restores the stored session and keeps it fresh.
    explicit IxoAccount(std::shared_ptr<Keychain> keychain, QObject* parent = nullptr);
    // Refreshes the session's token after the computer woke from `sleep` (none: never).
    void follow(SystemSleep* sleep);
    ~IxoAccount() override;

    // Reads the stored session (a damaged item leaves the user signed out and the item in
    // place) and refreshes or schedules the refresh of its token. Runs once; every
    // operation waits for it.
    QCoro::Task<void> start();

    // start() is still reading the stored session: whether the user is signed in is not
    // known yet.
    bool restoring() const { return starting && !starting->isDone(); }

    const std::optional<AuthSession>& session() const { return current; }
    bool signedIn() const { return current.has_value(); }
    QString email() const { return current ? current->email : QString(); }
    std::optional<QString> userID() const;

    // Each throws AccountError with the text to show.
    QCoro::Task<void> signUp(QString email, QString password);
    QCoro::Task<void> signIn(QString email, QString password);
    QCoro::Task<void> sendPasswordReset(QString email);
    // Signs out locally whatever the service answers; never throws.
    QCoro::Task<void> signOut();
    // A new access token now. Concurrent callers share one call of the service.
    QCoro::Task<void> refresh();

    // An access token valid for more than 60 s, refreshed first when needed.
    QCoro::Task<QString> validToken();

    struct Response {
        QByteArray data;
        int status = 0;
    };
    // One request to the backend at `path` with the user's token; one refresh and resend
    // after a 401, sign-out after a second. Transport failures (a reply longer than `maxBytes`
    // too) throw TransportError; every HTTP status is returned to the caller. Cancelling
    // `cancel` aborts the request in flight (TransportError, OperationCanceledError).
    QCoro::Task<Response> request(QByteArray method, QString path, std::optional<QByteArray> body,
                                  double timeoutSeconds,
                                  QList<QPair<QByteArray, QByteArray>> headers = {},
                                  qint64 maxBytes = Http::defaultMaxBytes,
                                  CancellationToken cancel = {});

    // The longest reply of the account service (sign-in, refresh, sign-up, reset): a session
    // and a user record are a few kilobytes.
    static constexpr qint64 maxAuthReplyBytes = 256 * 1024;

    // The computer woke from sleep: refresh at once when the token is close to expiry.
    void systemDidWake();

    // An in-memory session for the view renderer; touches neither keychain nor timers.
    void showPreview(const QString& email);
    void clearPreview();

    // The user-facing text of a service error.
    static QString friendly(const std::optional<QString>& code,
                            const std::optional<QString>& message);

    static inline const QString keychainAccount = QStringLiteral("ixo-session");

Q_SIGNALS:
    void sessionChanged();

private:
    std::shared_ptr<Keychain> keychain;
    // One refresh in flight, shared by every caller.
    struct Flight {
        Completion done;
        CancellationToken token;
    };

    QCoro::Task<QJsonObject> auth(QString path, QJsonObject body, std::optional<QString> token,
                                  CancellationToken cancel = {});
    // Makes a token reply the session. False when the keychain refused to store it.
    QCoro::Task<bool> adopt(QJsonObject reply, CancellationToken cancel = {});
    QCoro::Task<void> forget();
    QCoro::Task<void> ensureStarted();
    void keepFresh(bool force);
    QCoro::Task<void> refreshInBackground();
    void scheduleRefresh();
    void setSession(std::optional<AuthSession> session);

    std::optional<AuthSession> current;
    std::shared_ptr<Flight> refreshing;
    WorkItem refreshTimer;
    std::optional<Completion> starting;
};

} // namespace ixo
