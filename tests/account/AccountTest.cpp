// The account against the fake backend on loopback: sign-in, errors, refresh schedule and
// single flight, sign-out, and the authenticated request with its 401 retry.
#include "account/IxoAccount.h"
#include "account/IxoService.h"
#include "account/Keychain.h"
#include "base/AppPaths.h"
#include "base/Http.h"
#include "base/Json.h"
#include "base/Log.h"
#include "platform/TcpNoDelay.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/MemorySecretStore.h"
#include "support/VirtualClock.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include "support/LogFile.h"

#include "support/LogFolder.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeBackend;
using Reply = FakeBackend::Reply;

namespace {

const QString passwordRoute = QStringLiteral("auth/v1/token?grant_type=password");
const QString refreshRoute = QStringLiteral("auth/v1/token?grant_type=refresh_token");

QJsonObject tokenReply(const QString& access, const QString& refresh,
                       std::optional<double> expiresIn = 3600,
                       const QString& email = QStringLiteral("ada@example.com")) {
    QJsonObject user{{QStringLiteral("id"), QStringLiteral("user-1")}};
    if (!email.isEmpty()) user.insert(QStringLiteral("email"), email);
    QJsonObject reply{{QStringLiteral("access_token"), access},
                      {QStringLiteral("refresh_token"), refresh},
                      {QStringLiteral("user"), user}};
    if (expiresIn) reply.insert(QStringLiteral("expires_in"), *expiresIn);
    return reply;
}

// Runs a task to its end on the real event loop (network waits are real; time is not).
template <typename T> std::optional<AccountError> errorOf(QCoro::Task<T> task) {
    bool done = false;
    std::optional<AccountError> error;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (const AccountError& e) {
            error = e;
        }
        done = true;
    };
    auto runner = run();
    EXPECT_TRUE(test::waitUntil([&] { return done; }, 10000));
    return error;
}

class AccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppPaths::overrideSupport(folder.path());
        IxoService::use(test::loopbackServices(backend));
    }

    // Stores a session that expires `inSeconds` from now, as a previous run left it.
    void storeSession(double inSeconds, const QString& access = QStringLiteral("stored-access")) {
        AuthSession s{access, QStringLiteral("stored-refresh"),
                      clock.wallNow().toUTC().addMSecs(qint64(inSeconds * 1000)),
                      QStringLiteral("user-1"), QStringLiteral("ada@example.com")};
        store->items.insert({Keychain::service, IxoAccount::keychainAccount},
                            QString::fromUtf8(s.toJson()));
    }

    std::optional<AuthSession> storedSession() const {
        const auto it = store->items.constFind({Keychain::service, IxoAccount::keychainAccount});
        if (it == store->items.constEnd()) return std::nullopt;
        return AuthSession::fromJson(it->toUtf8());
    }

    QString log() { return test::logText(); }

    void signIn(IxoAccount& account, double expiresIn = 3600) {
        backend.enqueue("POST", passwordRoute,
                        Reply::json(200, tokenReply("access-1", "refresh-1", expiresIn)));
        ASSERT_FALSE(
            errorOf(account.signIn(QStringLiteral("ada@example.com"), QStringLiteral("secret"))));
    }

    test::LogFolder folder;
    test::VirtualClock clock{QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC)};
    FakeBackend backend;
    std::shared_ptr<test::MemorySecretStore> store = std::make_shared<test::MemorySecretStore>();
    std::shared_ptr<Keychain> keychain = std::make_shared<Keychain>(store);
};

} // namespace

TEST_F(AccountTest, SignInSendsTheRightRequestAndKeepsTheSessionInTheKeychain) {
    IxoAccount account{keychain};
    signIn(account);
    const auto sent = backend.requestsTo(passwordRoute);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("apikey"), "test-publishable-key");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_FALSE(sent[0].hasHeader("authorization"));
    EXPECT_EQ(sent[0].json->value(QStringLiteral("email")).toString(),
              QStringLiteral("ada@example.com"));

    ASSERT_TRUE(account.signedIn());
    EXPECT_EQ(account.email(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(storedSession(), account.session());
    // The stored form counts seconds from 2001.
    const auto stored = Json::parseObject(
        store->items.value({Keychain::service, IxoAccount::keychainAccount}).toUtf8());
    EXPECT_DOUBLE_EQ(stored->value(QStringLiteral("expiresAt")).toDouble(),
                     clock.wallNow().toSecsSinceEpoch() + 3600 - 978307200.0);
    EXPECT_TRUE(log().contains(QStringLiteral(" Signed in\n")));
    EXPECT_FALSE(log().contains(QStringLiteral("access-1")));
    EXPECT_FALSE(log().contains(QStringLiteral("refresh-1")));
}

TEST_F(AccountTest, ServiceErrorsBecomeTheirUserFacingTexts) {
    struct Case {
        const char* name;
        Reply reply;
        QString text;
    };
    const std::vector<Case> cases = {
        {"invalid credentials",
         Reply::json(400, {{"error_code", "invalid_credentials"}, {"msg", "Invalid login"}}),
         "That email and password don't match."},
        {"invalid grant under \"error\"", Reply::json(400, {{"error", "invalid_grant"}}),
         "That email and password don't match."},
        {"existing account", Reply::json(422, {{"error_code", "email_exists"}}),
         "There's already a Ixo account with that email. Sign in instead."},
        {"weak password with the service's words",
         Reply::json(422, {{"error_code", "weak_password"}, {"msg", "Use 12 characters"}}),
         "Use 12 characters"},
        {"weak password without", Reply::json(422, {{"error_code", "weak_password"}}),
         "Choose a longer password, at least 8 characters."},
        {"invalid address", Reply::json(400, {{"error_code", "validation_failed"}}),
         "Enter a valid email address."},
        {"mail rate limit", Reply::json(429, {{"error_code", "over_email_send_rate_limit"}}),
         "Too many emails were sent just now. Try again in a few minutes."},
        {"request rate limit", Reply::json(429, {{"error_code", "over_request_rate_limit"}}),
         "Too many tries. Wait a minute, then try again."},
        {"unconfirmed", Reply::json(400, {{"error_code", "email_not_confirmed"}}),
         "Confirm your email first, then sign in."},
        {"banned", Reply::json(403, {{"error_code", "user_banned"}}),
         "This account has been suspended."},
        {"only a message", Reply::json(400, {{"msg", "Signups not allowed"}}),
         "Signups not allowed"},
        {"error_description", Reply::json(500, {{"error_description", "Database down"}}),
         "Database down"},
        {"unknown code with message",
         Reply::json(400, {{"error_code", "strange"}, {"message", "Odd"}}), "Odd"},
        {"empty error", Reply::json(400, {}), "Something went wrong. Try again."},
        {"blank message", Reply::json(400, {{"error_code", "strange"}, {"msg", "  "}}),
         "Something went wrong. Try again."},
        {"not JSON", Reply::text(502, "<html>Bad gateway</html>"),
         "Something went wrong. Try again."},
        {"connection dropped", Reply::hangUp(),
         "Couldn't reach Ixo. Check your internet connection."},
    };
    IxoAccount account{keychain};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.enqueue("POST", passwordRoute, c.reply);
        // The network stack resends a request once when a kept-alive connection drops it.
        if (c.reply.delivery == Reply::Delivery::HangUp)
            backend.enqueue("POST", passwordRoute, c.reply);
        const auto error =
            errorOf(account.signIn(QStringLiteral("ada@example.com"), QStringLiteral("pw")));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->message, c.text);
        EXPECT_FALSE(error->signedOut);
        EXPECT_FALSE(account.signedIn());
    }
}

TEST_F(AccountTest, ExpiryComesFromExpiresAtThenExpiresInThenAnHour) {
    struct Case {
        const char* name;
        QJsonObject reply;
        qint64 expiresInSeconds;
    };
    auto withAt = tokenReply("a", "r", std::nullopt);
    withAt.insert(QStringLiteral("expires_at"), double(clock.wallNow().toSecsSinceEpoch() + 7200));
    withAt.insert(QStringLiteral("expires_in"), 10);
    const std::vector<Case> cases = {
        {"expires_at wins", withAt, 7200},
        {"expires_in", tokenReply("a", "r", 1800), 1800},
        {"neither: an hour", tokenReply("a", "r", std::nullopt), 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IxoAccount account{keychain};
        backend.enqueue("POST", passwordRoute, Reply::json(200, c.reply));
        ASSERT_FALSE(errorOf(account.signIn(QStringLiteral("a@b.c"), QStringLiteral("pw"))));
        EXPECT_EQ(clock.wallNow().secsTo(account.session()->expiresAt), c.expiresInSeconds);
    }
}

TEST_F(AccountTest, RefreshIsScheduledFiveMinutesAheadAndRotatesTokens) {
    IxoAccount account{keychain};
    signIn(account, 3600);
    backend.enqueue("POST", refreshRoute,
                    Reply::json(200, tokenReply("access-2", "refresh-2", 3600, QString())));
    clock.advance(seconds(3299));
    EXPECT_TRUE(backend.requestsTo(refreshRoute).isEmpty());
    clock.advance(seconds(1));
    ASSERT_TRUE(backend.waitForRequests(2));
    ASSERT_TRUE(test::waitUntil([&] { return account.session()->accessToken == u"access-2"; }));
    EXPECT_EQ(
        backend.requestsTo(refreshRoute)[0].json->value(QStringLiteral("refresh_token")).toString(),
        QStringLiteral("refresh-1"));
    // A reply without an e-mail keeps the one we had.
    EXPECT_EQ(account.email(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(storedSession()->refreshToken, QStringLiteral("refresh-2"));
}

TEST_F(AccountTest, RejectedRefreshSignsOutButAServerErrorRetriesInAMinute) {
    {
        storeSession(200);
        backend.enqueue("POST", refreshRoute,
                        Reply::json(400, {{"error_code", "refresh_token_not_found"}}));
        IxoAccount account{keychain};
        errorOf(account.start());
        ASSERT_TRUE(test::waitUntil([&] { return !account.signedIn(); }));
        EXPECT_FALSE(storedSession());
        ASSERT_TRUE(test::waitUntil([&] {
            return log().contains(
                QStringLiteral("Session ended: Your session ended. Sign in to Ixo again."));
        }));
    }
    {
        storeSession(200);
        backend.enqueue("POST", refreshRoute,
                        Reply::json(503, {{"message", "Service unavailable"}}));
        backend.enqueue("POST", refreshRoute,
                        Reply::json(200, tokenReply("access-2", "refresh-2")));
        IxoAccount account{keychain};
        errorOf(account.start());
        ASSERT_TRUE(test::waitUntil([&] {
            return log().contains(QStringLiteral("Session refresh failed, retrying: ") +
                                  Log::userWords(QStringLiteral("Service unavailable")));
        }));
        EXPECT_TRUE(account.signedIn());
        EXPECT_TRUE(storedSession());
        const auto before = backend.requestsTo(refreshRoute).size();
        clock.advance(seconds(59));
        EXPECT_EQ(backend.requestsTo(refreshRoute).size(), before);
        clock.advance(seconds(1));
        ASSERT_TRUE(test::waitUntil([&] { return account.session()->accessToken == u"access-2"; }));
    }
}

TEST_F(AccountTest, ARestoredSessionNearExpiryRefreshesAtOnceOtherwiseOnItsTimer) {
    struct Case {
        double expiresIn;
        double refreshAfter;
    };
    for (const Case c : {Case{200, 0}, Case{301, 1}, Case{4000, 3700}}) {
        SCOPED_TRACE(c.expiresIn);
        backend.clearRequests();
        storeSession(c.expiresIn);
        backend.enqueue("POST", refreshRoute, Reply::json(200, tokenReply("fresh", "r2")));
        IxoAccount account{keychain};
        errorOf(account.start());
        EXPECT_EQ(account.session()->accessToken, QStringLiteral("stored-access"));
        if (c.refreshAfter > 0) {
            clock.advance(seconds(c.refreshAfter - 0.001));
            EXPECT_TRUE(backend.requestsTo(refreshRoute).isEmpty());
            clock.advance(seconds(0.001));
        }
        ASSERT_TRUE(test::waitUntil([&] { return account.session()->accessToken == u"fresh"; }));
        EXPECT_EQ(backend.requestsTo(refreshRoute).size(), 1);
    }
}

TEST_F(AccountTest, ConcurrentRefreshesShareOneCall) {
    IxoAccount account{keychain};
    signIn(account);
    auto gate = std::make_shared<FakeBackend::Gate>();
    backend.enqueue("POST", refreshRoute,
                    Reply::json(200, tokenReply("access-2", "refresh-2")).heldUntil(gate));
    int finished = 0;
    auto caller = [&]() -> QCoro::Task<void> {
        co_await account.refresh();
        ++finished;
    };
    auto a = caller();
    auto b = caller();
    ASSERT_TRUE(test::waitUntil([&] { return gate->waiting() == 1; }));
    gate->release();
    ASSERT_TRUE(test::waitUntil([&] { return finished == 2; }));
    EXPECT_EQ(backend.requestsTo(refreshRoute).size(), 1);
    EXPECT_EQ(account.session()->accessToken, QStringLiteral("access-2"));
}

TEST_F(AccountTest, ARotatedTokenTheKeychainCannotKeepIsNoSuccess) {
    IxoAccount account{keychain};
    signIn(account);
    store->failWrites = true;
    backend.enqueue("POST", refreshRoute, Reply::json(200, tokenReply("access-2", "refresh-2")));
    const auto error = errorOf(account.refresh());
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->signedOut);
    // The new tokens stay in use for this run: the old refresh token is spent.
    EXPECT_EQ(account.session()->refreshToken, QStringLiteral("refresh-2"));
    EXPECT_EQ(storedSession()->refreshToken, QStringLiteral("refresh-1"));
    EXPECT_TRUE(
        log().contains(QStringLiteral("\u26A0\uFE0E Keychain write failed for ixo-session")));
}

TEST_F(AccountTest, SignUpSignOutAndUnexpectedReplies) {
    IxoAccount account{keychain};
    backend.enqueue("POST", QStringLiteral("auth/v1/signup"), Reply::json(200, {{"id", "user-9"}}));
    auto error =
        errorOf(account.signUp(QStringLiteral("new@example.com"), QStringLiteral("longpassword")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message,
              QStringLiteral("Check your inbox to confirm your email, then sign in."));
    EXPECT_FALSE(account.signedIn());

    signIn(account);
    const auto before = account.session();
    QJsonObject noUser = tokenReply("x", "y");
    noUser.remove(QStringLiteral("user"));
    backend.enqueue("POST", passwordRoute, Reply::json(200, noUser));
    error = errorOf(account.signIn(QStringLiteral("ada@example.com"), QStringLiteral("pw")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message,
              QStringLiteral("The sign-in server sent back something unexpected. Try again."));
    EXPECT_EQ(account.session(), before);

    // Offline sign-out still signs out here.
    backend.enqueue("POST", QStringLiteral("auth/v1/logout"), Reply::hangUp());
    EXPECT_FALSE(errorOf(account.signOut()));
    EXPECT_FALSE(account.signedIn());
    EXPECT_FALSE(storedSession());
    EXPECT_EQ(backend.requestsTo(QStringLiteral("auth/v1/logout"))[0].header("authorization"),
              "Bearer access-1");
    EXPECT_TRUE(log().contains(QStringLiteral(" Signed out\n")));
}

TEST_F(AccountTest, PasswordResetEscapesEverythingButLettersAndDigits) {
    IxoAccount account{keychain};
    backend.on("POST", QStringLiteral("auth/v1/recover"), Reply::json(200, {}));
    EXPECT_FALSE(errorOf(account.sendPasswordReset(QStringLiteral("ada@example.com"))));
    const auto sent = backend.requestsTo(QStringLiteral("auth/v1/recover"));
    ASSERT_EQ(sent.size(), 1);
    // Qt's address type keeps the unreserved ".", "-", "_" and "~" as they are on the wire.
    EXPECT_EQ(sent[0].query, QStringLiteral("redirect_to=https%3A%2F%2Fixo.example%2Freset.html"));
    EXPECT_EQ(sent[0].queryItem(QStringLiteral("redirect_to")),
              QStringLiteral("https://ixo.example/reset.html"));
    EXPECT_EQ(sent[0].json->value(QStringLiteral("email")).toString(),
              QStringLiteral("ada@example.com"));
}

// The log hides the tokens of the session only while there is one: once the account is gone
// (or signed out), the same words are ordinary text again.
TEST_F(AccountTest, TheLogHidesTheTokensOnlyWhileTheAccountHoldsThem) {
    const QString words = QStringLiteral("token words access-1 refresh-1");
    {
        IxoAccount account{keychain};
        signIn(account);
        Log::info(words);
        EXPECT_FALSE(log().contains(QStringLiteral("access-1")));
        EXPECT_FALSE(log().contains(QStringLiteral("refresh-1")));
    }
    Log::info(words);
    EXPECT_TRUE(log().contains(words));
}

TEST_F(AccountTest, ADamagedStoredSessionReadsAsSignedOutAndStaysStored) {
    store->items.insert({Keychain::service, IxoAccount::keychainAccount},
                        QStringLiteral("{\"accessToken\": 3"));
    IxoAccount account{keychain};
    errorOf(account.start());
    EXPECT_FALSE(account.signedIn());
    EXPECT_TRUE(store->items.contains({Keychain::service, IxoAccount::keychainAccount}));
}

TEST_F(AccountTest, SlowAuthRepliesTimeOutAfterTwentySeconds) {
    IxoAccount account{keychain};
    backend.enqueue("POST", passwordRoute, Reply::never());
    std::optional<AccountError> error;
    bool done = false;
    const QString mail = QStringLiteral("a@b.c"), password = QStringLiteral("pw");
    auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await account.signIn(mail, password);
        } catch (const AccountError& e) {
            error = e;
        }
        done = true;
    };
    auto task = run();
    ASSERT_TRUE(backend.waitForRequests(1));
    clock.advance(seconds(19.9));
    EXPECT_FALSE(done);
    clock.advance(seconds(0.1));
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message,
              QStringLiteral("Couldn't reach Ixo. Check your internet connection."));
}

TEST_F(AccountTest, RequestsRefreshNearExpiryAndRetryOnceAfterA401) {
    struct Case {
        double expiresIn;
        bool refreshedFirst;
    };
    for (const Case c : {Case{30, true}, Case{90, false}}) {
        SCOPED_TRACE(c.expiresIn);
        backend.clearRequests();
        IxoAccount account{keychain};
        signIn(account, c.expiresIn);
        backend.enqueue("POST", refreshRoute,
                        Reply::json(200, tokenReply("access-2", "refresh-2")));
        backend.enqueue("POST", QStringLiteral("backend/v1/responses"),
                        Reply::json(200, {{"ok", true}}));
        IxoAccount::Response response;
        const QString path = QStringLiteral("v1/responses");
        auto run = [&]() -> QCoro::Task<void> {
            response = co_await account.request("POST", path, QByteArray("{}"), 30);
        };
        auto task = run();
        ASSERT_TRUE(test::waitUntil([&] { return response.status != 0; }));
        const auto sent = backend.requestsTo(QStringLiteral("backend/v1/responses"));
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].header("authorization"),
                  c.refreshedFirst ? "Bearer access-2" : "Bearer access-1");
        EXPECT_EQ(backend.requestsTo(refreshRoute).size(), c.refreshedFirst ? 1 : 0);
        EXPECT_EQ(sent[0].header("content-type"), "application/json");
    }
}

// A backend request's connection sends without Nagle's algorithm: the screenshot a relayed
// request carries would otherwise wait at its end for the server's delayed acknowledgement.
TEST_F(AccountTest, BackendConnectionsSendWithoutWaitingForAcknowledgements) {
    IxoAccount account{keychain};
    signIn(account);
    const QString path = QStringLiteral("v1/responses");
    for (int n = 0; n < 2; ++n) {
        backend.enqueue("POST", QStringLiteral("backend/v1/responses"),
                        Reply::json(200, {{"ok", true}}));
        IxoAccount::Response response;
        auto run = [&]() -> QCoro::Task<void> {
            response = co_await account.request("POST", path, QByteArray(300 * 1024, 'x'), 30);
        };
        auto task = run();
        ASSERT_TRUE(test::waitUntil([&] { return response.status != 0; }));
        EXPECT_EQ(response.status, 200);
    }
    // Every connection to the backend has it already: none is left to change.
    const TcpNoDelay::Result left = TcpNoDelay::toPort(backend.port());
    EXPECT_GE(left.sockets, 1);
    EXPECT_EQ(left.changed, 0);
}

TEST_F(AccountTest, A401IsResentWithTheNewTokenOnceThenSignsOut) {
    IxoAccount account{keychain};
    signIn(account);
    const QString route = QStringLiteral("backend/v1/responses");
    backend.enqueue("POST", route, Reply::json(401, {}));
    backend.enqueue("POST", refreshRoute, Reply::json(200, tokenReply("access-2", "refresh-2")));
    backend.enqueue("POST", route, Reply::text(200, "done"));
    IxoAccount::Response response;
    const QString path = QStringLiteral("v1/responses");
    const QList<QPair<QByteArray, QByteArray>> headers{{"X-Ixo-Conversation", "c1"}};
    auto run = [&]() -> QCoro::Task<void> {
        response = co_await account.request("POST", path, std::nullopt, 30, headers);
    };
    auto first = run();
    ASSERT_TRUE(test::waitUntil([&] { return response.status != 0; }));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.data, "done");
    auto sent = backend.requestsTo(route);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer access-1");
    EXPECT_EQ(sent[1].header("authorization"), "Bearer access-2");
    EXPECT_EQ(sent[1].header("x-ixo-conversation"), "c1");
    EXPECT_FALSE(sent[1].hasHeader("content-type"));

    // A 500 is the caller's to judge: no retry, no error.
    backend.enqueue("POST", route, Reply::text(500, "oops"));
    response = {};
    auto second = run();
    ASSERT_TRUE(test::waitUntil([&] { return response.status != 0; }));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.data, "oops");

    backend.enqueue("POST", route, Reply::json(401, {}));
    backend.enqueue("POST", refreshRoute, Reply::json(200, tokenReply("access-3", "refresh-3")));
    backend.enqueue("POST", route, Reply::json(401, {}));
    const auto error =
        errorOf(account.request("POST", QStringLiteral("v1/responses"), std::nullopt, 30));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error,
              AccountError(QStringLiteral("Your session ended. Sign in to Ixo again."), true));
    EXPECT_FALSE(account.signedIn());
    EXPECT_FALSE(storedSession());
}

TEST_F(AccountTest, SignedOutCallersGetSignInFirstAndNothingIsSent) {
    IxoAccount account{keychain};
    const auto error =
        errorOf(account.request("POST", QStringLiteral("v1/responses"), std::nullopt, 30));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, AccountError(QStringLiteral("Sign in to Ixo first."), true));
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST(ServiceAddressTest, OverridesMustBeSafeAddresses) {
    test::LogFolder folder;
    AppPaths::overrideSupport(folder.path());
    struct Case {
        const char* value;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"https://backend.example.com/api", true},
        {"http://127.0.0.1:8080/", true},
        {"http://localhost:3000", true},
        {"http://[::1]:9000/", true},
        {"http://backend.example.com/", false},
        {"ftp://backend.example.com/", false},
        {"not an address", false},
        {"https://", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        QSettings defaults(folder.filePath(QStringLiteral("defaults.conf")), QSettings::IniFormat);
        defaults.clear();
        defaults.setValue(QStringLiteral("ixoServer"), QString::fromUtf8(c.value));
        const auto a = ServiceAddresses::fromDefaults(defaults);
        EXPECT_EQ(a.server != ServiceAddresses::builtIn().server, c.accepted);
        EXPECT_TRUE(a.server.path().endsWith(QLatin1Char('/')));
    }
    ServiceAddresses local = ServiceAddresses::builtIn();
    local.server = QUrl(QStringLiteral("http://127.0.0.1:5/base"));
    IxoService::use(local);
    EXPECT_EQ(IxoService::socket(QStringLiteral("v1/live/sessions")).toString(),
              QStringLiteral("ws://127.0.0.1:5/base/v1/live/sessions"));
    EXPECT_EQ(IxoService::attach(QStringLiteral("../x/y")).toString(QUrl::FullyEncoded),
              QStringLiteral("ws://127.0.0.1:5/base/v1/live/sessions/..%2Fx%2Fy/attach"));
    local.server = QUrl(QStringLiteral("https://api.example.com/"));
    IxoService::use(local);
    EXPECT_EQ(IxoService::socket(QStringLiteral("v1/live/sessions")).scheme(),
              QStringLiteral("wss"));
}

TEST(AuthSessionTest, StoredFormRoundTripsAndDamagedFormsReadAsNothing) {
    test::VirtualClock clock{QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC)};
    const AuthSession s{"a", "r", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC), "u", ""};
    EXPECT_EQ(AuthSession::fromJson(s.toJson()), s);
    EXPECT_EQ(
        AuthSession::fromJson(
            R"({"accessToken":"a","refreshToken":"r","expiresAt":0,"userID":"u","email":"e"})")
            ->expiresAt,
        QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    for (const char* bad :
         {"", "[]", R"({"accessToken":"a"})",
          R"({"accessToken":1,"refreshToken":"r","expiresAt":0,"userID":"u","email":"e"})",
          R"({"refreshToken":"r","expiresAt":0,"userID":"u","email":"e"})"})
        EXPECT_FALSE(AuthSession::fromJson(bad)) << bad;
}

TEST(AuthSessionTest, AnOddStoredExpiryReadsAsExpiringNow) {
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    test::VirtualClock clock{now};
    const QDateTime inAYear = now.addSecs(365 * 24 * 3600);
    const double nowStored = double(now.toSecsSinceEpoch()) - 978307200.0;
    struct Case {
        const char* name;
        QString expiresAt; // the JSON member's value, or empty for none
        QDateTime read;
    };
    const std::vector<Case> cases = {
        {"missing", QString(), now},
        {"text", QStringLiteral("\"0\""), now},
        {"null", QStringLiteral("null"), now},
        {"an object", QStringLiteral("{}"), now},
        {"negative", QStringLiteral("-1"), now},
        {"huge negative", QStringLiteral("-1e300"), now},
        {"huge", QStringLiteral("1e300"), now},
        {"past the longest life", QString::number(nowStored + 365 * 24 * 3600 + 1, 'f', 0), now},
        {"at the longest life", QString::number(nowStored + 365 * 24 * 3600, 'f', 0), inAYear},
        {"an hour ago: a plain expired token", QString::number(nowStored - 3600, 'f', 0),
         now.addSecs(-3600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString json =
            QStringLiteral(R"({"accessToken":"a","refreshToken":"r","userID":"u","email":"e")");
        if (!c.expiresAt.isEmpty()) json += QStringLiteral(",\"expiresAt\":") + c.expiresAt;
        json += QLatin1Char('}');
        const auto session = AuthSession::fromJson(json.toUtf8());
        ASSERT_TRUE(session);
        EXPECT_EQ(session->expiresAt, c.read);
        EXPECT_EQ(session->refreshToken, QStringLiteral("r"));
    }
}

TEST_F(AccountTest, ExpiryFromTheServiceIsKeptWithinAYear) {
    const qint64 year = 365 * 24 * 3600;
    // Each case below starts 10 s after the one before.
    const double nowUnix = double(clock.wallNow().toSecsSinceEpoch());
    struct Case {
        const char* name;
        QJsonObject members;
        qint64 expiresInSeconds;
    };
    const std::vector<Case> cases = {
        {"expires_in 1e300", {{"expires_in", 1e300}}, year},
        {"expires_in a million years", {{"expires_in", 3.2e13}}, year},
        {"expires_in negative", {{"expires_in", -1e300}}, 0},
        {"expires_at 1e300", {{"expires_at", 1e300}}, year},
        {"expires_at before 1970", {{"expires_at", -1e300}}, 0},
        {"expires_at an hour ago", {{"expires_at", nowUnix - 3600}}, 0},
        {"expires_at as text falls back to expires_in",
         {{"expires_at", "soon"}, {"expires_in", 1800}},
         1800},
        {"expires_in as text: an hour", {{"expires_in", "1e300"}}, 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.clearRequests();
        store->items.clear();
        const QDateTime now = clock.wallNow().toUTC();
        IxoAccount account{keychain};
        QJsonObject reply = tokenReply("a", "r", std::nullopt);
        for (auto it = c.members.begin(); it != c.members.end(); ++it)
            reply.insert(it.key(), it.value());
        backend.enqueue("POST", passwordRoute, Reply::json(200, reply));
        ASSERT_FALSE(errorOf(account.signIn(QStringLiteral("a@b.c"), QStringLiteral("pw"))));
        EXPECT_EQ(now.secsTo(account.session()->expiresAt), c.expiresInSeconds);
        // What is stored reads back as it was: the next launch keeps the user signed in.
        EXPECT_EQ(storedSession(), account.session());
        // A far expiry does not turn into a refresh every second.
        if (c.expiresInSeconds > 300) {
            clock.advance(seconds(10));
            QCoreApplication::processEvents();
            EXPECT_TRUE(backend.requestsTo(refreshRoute).isEmpty());
        }
    }
}

TEST_F(AccountTest, AStoredSessionWithAnOddExpiryIsRefreshedNotSignedOut) {
    for (const char* expiresAt : {"1e300", "-4e15", "\"tomorrow\"", "null"}) {
        SCOPED_TRACE(expiresAt);
        backend.clearRequests();
        store->items.insert(
            {Keychain::service, IxoAccount::keychainAccount},
            QStringLiteral(R"({"accessToken":"old","refreshToken":"stored-refresh",)"
                           R"("userID":"user-1","email":"ada@example.com","expiresAt":)") +
                QString::fromLatin1(expiresAt) + QLatin1Char('}'));
        backend.enqueue("POST", refreshRoute, Reply::json(200, tokenReply("fresh", "r2")));
        IxoAccount account{keychain};
        errorOf(account.start());
        ASSERT_TRUE(account.signedIn());
        ASSERT_TRUE(test::waitUntil([&] { return account.session()->accessToken == u"fresh"; }));
        EXPECT_EQ(backend.requestsTo(refreshRoute)[0].json->value(QStringLiteral("refresh_token")),
                  QStringLiteral("stored-refresh"));
    }
}

TEST_F(AccountTest, ServiceTextsAreCutAndNeverCarryTheRequestsSecrets) {
    const QString access = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.access-token-0123456789");
    const QString refresh = QStringLiteral("rt-9f8e7d6c5b4a39281706");
    const QString password = QStringLiteral("correct horse battery staple");
    IxoAccount account{keychain};
    backend.enqueue("POST", passwordRoute, Reply::json(200, tokenReply(access, refresh, 3600)));
    ASSERT_FALSE(errorOf(account.signIn(QStringLiteral("ada@example.com"), QStringLiteral("pw"))));

    // A service that repeats the request in its error: the body whole, the token again cut
    // short, and enough padding that the text is longer than any error should be.
    const auto echo = [](const FakeBackend::Request& request) {
        const QString body = QString::fromUtf8(request.body);
        const QString token = request.json
                                  ? request.json->value(QStringLiteral("refresh_token")).toString()
                                  : QString();
        return Reply::json(
            503, {{"error_description",
                   QStringLiteral("Bad request: ") + body + QStringLiteral(" (token starting ") +
                       token.left(12) + QStringLiteral(") ") + QString(5000, QLatin1Char('.'))}});
    };
    backend.on("POST", refreshRoute, echo);
    // Refreshing on its timer: the failure goes to the log.
    clock.advance(seconds(3300));
    ASSERT_TRUE(test::waitUntil(
        [&] { return log().contains(QStringLiteral("Session refresh failed, retrying: ")); }));
    // And asked for directly: the failure goes to the caller.
    const auto refreshError = errorOf(account.refresh());
    ASSERT_TRUE(refreshError);
    EXPECT_TRUE(refreshError->message.startsWith(QStringLiteral("Bad request: ")));
    EXPECT_LE(refreshError->message.size(), 301);

    backend.enqueue("POST", passwordRoute,
                    Reply::json(400, {{"message", QStringLiteral("No user with password ") +
                                                      password + QStringLiteral(" found")}}));
    const auto signInError = errorOf(account.signIn(QStringLiteral("ada@example.com"), password));
    ASSERT_TRUE(signInError);
    EXPECT_EQ(signInError->message,
              QStringLiteral("No user with password \u2022\u2022\u2022 found"));

    const QString logged = log();
    for (const QString& text : {logged, refreshError->message, signInError->message}) {
        EXPECT_FALSE(text.contains(refresh.left(8))) << text.toStdString();
        EXPECT_FALSE(text.contains(access.left(8))) << text.toStdString();
        EXPECT_FALSE(text.contains(password)) << text.toStdString();
    }
    const QString failed = logged.section(QStringLiteral("Session refresh failed, retrying: "), 1)
                               .section(QLatin1Char('\n'), 0, 0);
    EXPECT_LE(failed.size(), 301 + 2) << "the service's words and the two marks around them";
    EXPECT_TRUE(failed.startsWith(
        Log::userWordsStart +
        QStringLiteral("Bad request: {\"refresh_token\":\"\u2022\u2022\u2022\"} (token starting "
                       "\u2022\u2022\u2022) ...")))
        << failed.toStdString();
}
