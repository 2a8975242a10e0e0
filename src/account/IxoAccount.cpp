#include "account/IxoAccount.h"

#include "account/IxoService.h"
#include "account/Keychain.h"
#include "base/Clock.h"
#include "base/Http.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/LogSecrets.h"
#include "base/Text.h"
#include "platform/SystemSleep.h"
#include "platform/TcpNoDelay.h"

namespace ixo {

namespace {

const QString sessionEnded = QStringLiteral("Your session ended. Sign in to Ixo again.");
const QString signInFirst = QStringLiteral("Sign in to Ixo first.");
const QString unexpectedReply =
    QStringLiteral("The sign-in server sent back something unexpected. Try again.");
const QString confirmInbox =
    QStringLiteral("Check your inbox to confirm your email, then sign in.");
// The keychain refused to keep a rotated token: the next launch would find a dead one.
const QString notStored =
    QStringLiteral("Couldn't save your sign-in in the keyring. Unlock it, then try again.");

constexpr double refreshAhead = 300;     // seconds before expiry that a refresh is due
constexpr double retryAfter = 60;        // seconds after a refresh that failed for other reasons
constexpr double tokenMargin = 60;       // a token must stay valid this long to be handed out
constexpr double defaultLifetime = 3600; // a token reply that gives no expiry
// Longest text of the service's own that an error shows.
constexpr qsizetype longestServiceText = 300;

double secondsUntil(const QDateTime& when) {
    return double(Clock::now().msecsTo(when)) / 1000.0;
}

} // namespace

IxoAccount::IxoAccount(std::shared_ptr<Keychain> keychain, QObject* parent)
    : QObject(parent), keychain(std::move(keychain)) {}

void IxoAccount::follow(SystemSleep* sleep) {
    // After sleep the token may be close to expiry or past it.
    if (sleep) connect(sleep, &SystemSleep::woke, this, [this] { systemDidWake(); });
}

IxoAccount::~IxoAccount() {
    refreshTimer.cancel();
    if (refreshing) refreshing->token.cancel();
    // Its tokens go with it: the log would otherwise hide their words for the rest of the run.
    if (current) Log::setSecrets({});
}

std::optional<QString> IxoAccount::userID() const {
    if (!current) return std::nullopt;
    return current->userID;
}

void IxoAccount::setSession(std::optional<AuthSession> session) {
    if (session == current) return;
    current = std::move(session);
    // Whatever repeats them (a service's error, a backend event), the log never shows them.
    Log::setSecrets(current ? QStringList{current->accessToken, current->refreshToken}
                            : QStringList());
    Q_EMIT sessionChanged();
}

QCoro::Task<void> IxoAccount::start() {
    if (starting) {
        co_await *starting;
        co_return;
    }
    starting = Completion();
    QPointer<IxoAccount> self(this);
    std::shared_ptr<Keychain> secrets = keychain;
    std::optional<QString> stored;
    if (secrets) stored = co_await secrets->read(keychainAccount);
    if (!self) co_return;
    if (stored) {
        if (auto session = AuthSession::fromJson(stored->toUtf8()))
            setSession(*session);
        else
            Log::info(QStringLiteral("The stored session could not be read; signed out"));
    }
    starting->complete();
    keepFresh(false);
}

QCoro::Task<void> IxoAccount::ensureStarted() {
    if (!starting) {
        co_await start();
    } else {
        Completion started = *starting;
        co_await started;
    }
}

QString IxoAccount::friendly(const std::optional<QString>& code,
                             const std::optional<QString>& message) {
    const QString c = code.value_or(QString());
    if (c == u"invalid_credentials" || c == u"invalid_grant")
        return QStringLiteral("That email and password don't match.");
    if (c == u"user_already_exists" || c == u"email_exists")
        return QStringLiteral("There's already a Ixo account with that email. Sign in instead.");
    if (c == u"weak_password")
        return message.value_or(QStringLiteral("Choose a longer password, at least 8 characters."));
    if (c == u"email_address_invalid" || c == u"validation_failed")
        return QStringLiteral("Enter a valid email address.");
    if (c == u"over_email_send_rate_limit")
        return QStringLiteral("Too many emails were sent just now. Try again in a few minutes.");
    if (c == u"over_request_rate_limit")
        return QStringLiteral("Too many tries. Wait a minute, then try again.");
    if (c == u"email_not_confirmed")
        return QStringLiteral("Confirm your email first, then sign in.");
    if (c == u"user_banned") return QStringLiteral("This account has been suspended.");
    return message.value_or(QStringLiteral("Something went wrong. Try again."));
}

QCoro::Task<QJsonObject> IxoAccount::auth(QString path, QJsonObject body,
                                          std::optional<QString> token, CancellationToken cancel) {
    Http::Request request;
    request.method = "POST";
    request.url = IxoService::auth().resolved(QUrl(path));
    request.timeout = seconds(20);
    request.maxBytes = maxAuthReplyBytes;
    request.setHeader("apikey", IxoService::publishableKey().toUtf8());
    request.setHeader("Content-Type", "application/json");
    if (token) request.setHeader("Authorization", "Bearer " + token->toUtf8());
    request.body = Json::compact(body);

    Http::Reply reply;
    try {
        reply = co_await Http::send(std::move(request), cancel);
    } catch (const TransportError&) {
        throw AccountError(Http::unreachable, false);
    }
    const QJsonObject object = Json::parseObject(reply.body).value_or(QJsonObject());
    if (reply.status >= 200 && reply.status <= 299) co_return object;

    auto code = Json::string(object, QStringLiteral("error_code"));
    if (!code) code = Json::string(object, QStringLiteral("error"));
    auto message = Json::string(object, QStringLiteral("msg"));
    if (!message) message = Json::string(object, QStringLiteral("error_description"));
    if (!message) message = Json::string(object, QStringLiteral("message"));
    if (message) {
        QStringList secrets;
        for (const char* key : {"refresh_token", "password"})
            if (const auto value = Json::string(body, QString::fromLatin1(key))) secrets << *value;
        if (token) secrets << *token;
        // Some services echo the request in their errors; the error is shown and logged and
        // must carry neither a token nor the password.
        message = Text::truncated(Log::withoutSecrets(*message, secrets), longestServiceText);
        // A blank text says nothing: the user gets the general sentence instead.
        if (Text::trimmed(*message).isEmpty()) message.reset();
    }
    if (path.startsWith(QStringLiteral("token?grant_type=refresh_token")) && reply.status >= 400 &&
        reply.status <= 499)
        throw AccountError(sessionEnded, true);
    throw AccountError(friendly(code, message), false);
}

QCoro::Task<bool> IxoAccount::adopt(QJsonObject reply, CancellationToken cancel) {
    const auto access = Json::string(reply, QStringLiteral("access_token"));
    const auto refreshToken = Json::string(reply, QStringLiteral("refresh_token"));
    const auto user = Json::object(reply, QStringLiteral("user"));
    const auto id = user ? Json::string(*user, QStringLiteral("id")) : std::nullopt;
    if (!access || !refreshToken || !id) throw AccountError(unexpectedReply, false);
    // Signed out (or another sign-in) while the reply was on its way: it is stale.
    if (cancel.isCancelled()) throw AccountError(signInFirst, true);

    // Kept within a year from now: a far or negative date would turn into a refresh every
    // second and a stored session the next launch could not read.
    const QDateTime now = Clock::now();
    std::optional<QDateTime> expiresAt;
    if (const auto at = Json::number(reply, QStringLiteral("expires_at")))
        expiresAt = AuthSession::expiryAt(*at, now);
    if (!expiresAt) {
        const auto in = Json::number(reply, QStringLiteral("expires_in"));
        expiresAt = AuthSession::expiryIn(in.value_or(defaultLifetime), now);
    }
    if (!expiresAt) expiresAt = AuthSession::expiryIn(defaultLifetime, now);
    QString mail = Json::string(*user, QStringLiteral("email")).value_or(email());

    setSession(AuthSession{*access, *refreshToken, *expiresAt, *id, mail});
    scheduleRefresh();
    QPointer<IxoAccount> self(this);
    std::shared_ptr<Keychain> secrets = keychain;
    const QString text = QString::fromUtf8(current->toJson());
    bool stored = true;
    if (secrets) stored = co_await secrets->write(text, keychainAccount);
    co_return stored&& self;
}

QCoro::Task<void> IxoAccount::signUp(QString email, QString password) {
    co_await ensureStarted();
    const QString path = QStringLiteral("signup");
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password}};
    const QJsonObject reply = co_await auth(path, body, std::nullopt);
    if (!reply.contains(QStringLiteral("access_token"))) throw AccountError(confirmInbox, false);
    co_await adopt(reply);
    Log::info(QStringLiteral("Signed up"));
}

QCoro::Task<void> IxoAccount::signIn(QString email, QString password) {
    co_await ensureStarted();
    const QString path = QStringLiteral("token?grant_type=password");
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password}};
    const QJsonObject reply = co_await auth(path, body, std::nullopt);
    co_await adopt(reply);
    Log::info(QStringLiteral("Signed in"));
}

QCoro::Task<void> IxoAccount::sendPasswordReset(QString email) {
    QUrl page = IxoService::site();
    page.setPath(page.path() + QStringLiteral("reset.html"));
    // Everything but letters and digits is escaped, so the address survives as one value.
    const QByteArray encoded = QUrl::toPercentEncoding(page.toString(), QByteArray(), "-._~");
    const QString path = QStringLiteral("recover?redirect_to=") + QString::fromLatin1(encoded);
    const QJsonObject body{{QStringLiteral("email"), email}};
    co_await auth(path, body, std::nullopt);
}

QCoro::Task<void> IxoAccount::signOut() {
    co_await ensureStarted();
    if (current) {
        try {
            const QString path = QStringLiteral("logout");
            co_await auth(path, QJsonObject(), current->accessToken);
        } catch (const AccountError&) {
            // Signing out works offline too: the local session goes either way.
        }
    }
    co_await forget();
    Log::info(QStringLiteral("Signed out"));
}

QCoro::Task<void> IxoAccount::forget() {
    refreshTimer.cancel();
    if (auto flight = std::exchange(refreshing, nullptr)) flight->token.cancel();
    setSession(std::nullopt);
    std::shared_ptr<Keychain> secrets = keychain;
    if (secrets) co_await secrets->remove(keychainAccount);
}

QCoro::Task<void> IxoAccount::refresh() {
    co_await ensureStarted();
    if (refreshing) {
        Completion shared = refreshing->done;
        co_await shared;
        co_return;
    }
    if (!current) throw AccountError(signInFirst, true);

    auto flight = std::make_shared<Flight>();
    refreshing = flight;
    QPointer<IxoAccount> self(this);
    std::exception_ptr failure;
    std::optional<QString> endedWith;
    try {
        const QString path = QStringLiteral("token?grant_type=refresh_token");
        const QJsonObject body{{QStringLiteral("refresh_token"), current->refreshToken}};
        const QJsonObject reply = co_await auth(path, body, std::nullopt, flight->token);
        const bool stored = co_await adopt(reply, flight->token);
        if (!stored) throw AccountError(notStored, false);
    } catch (const AccountError& error) {
        failure = std::current_exception();
        if (error.signedOut) endedWith = error.message;
    } catch (...) {
        failure = std::current_exception();
    }
    // The service rejected the refresh token: the session is over. Not when the session
    // was already dropped while this refresh was on its way.
    if (endedWith && self && refreshing == flight) {
        refreshing = nullptr;
        co_await forget();
        failure = std::make_exception_ptr(AccountError(*endedWith, true));
    }
    if (self && refreshing == flight) refreshing = nullptr;
    flight->done.complete(failure);
    if (failure) std::rethrow_exception(failure);
}

void IxoAccount::keepFresh(bool force) {
    if (!current) return;
    if (!force && secondsUntil(current->expiresAt) >= refreshAhead) {
        scheduleRefresh();
        return;
    }
    refreshInBackground();
}

QCoro::Task<void> IxoAccount::refreshInBackground() {
    QPointer<IxoAccount> self(this);
    std::optional<AccountError> failure;
    try {
        co_await refresh();
    } catch (const AccountError& error) {
        failure = error;
    }
    if (!self || !failure) co_return;
    if (failure->signedOut) {
        Log::info(QStringLiteral("Session ended: ") + failure->message);
        co_return;
    }
    // The service's own words: between the log's marks.
    Log::info(QStringLiteral("Session refresh failed, retrying: "), Log::Private(failure->message));
    refreshTimer.cancel();
    refreshTimer = WorkItem::after(this, seconds(retryAfter), [self] { self->keepFresh(true); });
}

void IxoAccount::scheduleRefresh() {
    refreshTimer.cancel();
    if (!current) return;
    const double wait = std::max(secondsUntil(current->expiresAt) - refreshAhead, 1.0);
    QPointer<IxoAccount> self(this);
    refreshTimer = WorkItem::after(this, seconds(wait), [self] { self->keepFresh(true); });
}

void IxoAccount::systemDidWake() {
    keepFresh(false);
}

void IxoAccount::showPreview(const QString& email) {
    setSession(AuthSession{QString(), QString(), QDateTime(QDate(4000, 1, 1), QTime(0, 0), Qt::UTC),
                           QStringLiteral("preview"), email});
}

void IxoAccount::clearPreview() {
    setSession(std::nullopt);
}

QCoro::Task<QString> IxoAccount::validToken() {
    co_await ensureStarted();
    if (!current) throw AccountError(signInFirst, true);
    // Copied into a local first: GCC 12 moves out of a member named in co_return, which
    // emptied the session's token after the first caller.
    if (secondsUntil(current->expiresAt) > tokenMargin) {
        QString token = current->accessToken;
        co_return token;
    }
    co_await refresh();
    if (!current) throw AccountError(signInFirst, true);
    QString token = current->accessToken;
    co_return token;
}

QCoro::Task<IxoAccount::Response> IxoAccount::request(QByteArray method, QString path,
                                                      std::optional<QByteArray> body,
                                                      double timeoutSeconds,
                                                      QList<QPair<QByteArray, QByteArray>> headers,
                                                      qint64 maxBytes, CancellationToken cancel) {
    QString token = co_await validToken();
    bool retried = false;
    for (;;) {
        Http::Request request;
        request.method = method;
        request.url = IxoService::endpoint(path);
        request.timeout = seconds(timeoutSeconds);
        request.maxBytes = maxBytes;
        request.setHeader("Authorization", "Bearer " + token.toUtf8());
        for (const auto& [name, value] : headers)
            request.setHeader(name, value);
        if (body) {
            request.setHeader("Content-Type", "application/json");
            request.body = *body;
        }
        // The backend's connections carry screenshots of several hundred KB: without this the
        // end of each waits for the server's delayed acknowledgement. A connection that this
        // request opens gets it from the next request on.
        TcpNoDelay::toPort(
            quint16(request.url.port(request.url.scheme() == QLatin1String("https") ? 443 : 80)));
        const Http::Reply reply = co_await Http::send(std::move(request), cancel);
        if (reply.status != 401) co_return Response{reply.body, reply.status};
        if (retried) {
            co_await forget();
            throw AccountError(sessionEnded, true);
        }
        co_await refresh();
        token = co_await validToken();
        retried = true;
    }
}

} // namespace ixo
