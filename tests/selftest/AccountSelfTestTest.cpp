// The account self-test's checks against the fake account service on loopback, on virtual time:
// a whole run, a backend that breaks each way a model request can, single perturbations that
// fail exactly their check, a refused sign-up, and the socket attempt's first-outcome rule.
#include "selftest/AccountSelfTest.h"

#include "account/IxoAccount.h"
#include "account/IxoService.h"
#include "base/AppPaths.h"
#include "base/Http.h"
#include "support/EventLoop.h"
#include "support/FakeAccountService.h"
#include "support/FakeBackend.h"
#include "support/LogFolder.h"
#include "support/TestServices.h"
#include "support/VirtualClock.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace ixo;
using test::FakeAccountService;
using test::FakeBackend;

namespace {

const QString address = QStringLiteral("smoke+app1767225600@example.test");
const QString responsesRoute = QStringLiteral("backend/v1/responses");
const QString socketRoute = QStringLiteral("backend/v1/live/sessions");

QCoro::Task<void> runInto(IxoAccount& account, AccountSelfTest::Options options,
                          std::optional<int>& status) {
    QCoro::Task<int> running = AccountSelfTest::run(account, std::move(options));
    status = co_await std::move(running);
}

QCoro::Task<void> connectInto(QString token, Clock::Duration limit,
                              std::optional<QString>& result) {
    QCoro::Task<QString> opening = AccountSelfTest::connect(std::move(token), limit);
    result = co_await std::move(opening);
}

// The nine lines of a run in which every check passes, with the fake's answers as details.
QStringList passingLines() {
    return {
        QStringLiteral("✓ Sign up with email and password — ") + address,
        QStringLiteral("✓ Responses call through Ixo's server — ok"),
        QStringLiteral("✓ Fast mode runs computer-use calls fast — priority tier"),
        QStringLiteral("✓ Without Fast mode they run on the default tier — default tier"),
        QStringLiteral("✓ Ultra Fast runs on OpenAI's ultrafast tier — ultrafast tier"),
        QStringLiteral("✓ The voice relay accepts the session"),
        QStringLiteral("✓ A refused voice handshake reports its status — HTTP 401"),
        QStringLiteral("✓ Refreshing the session swaps the token"),
        QStringLiteral("✓ Sign out"),
    };
}

class AccountSelfTestTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppPaths::overrideSupport(folder.path());
        IxoService::use(test::loopbackServices(backend));
    }

    // Runs the checks to their end. Each model request that the fake never answers is let
    // time out: once it has reached the fake, the virtual clock moves on 60 s.
    int run(int parkedRequests = 0) {
        AccountSelfTest::Options options;
        options.print = [this](const QString& line) { lines.append(line); };
        options.address = address;
        options.agentModel = QStringLiteral("gpt-6.1-terra");
        std::optional<int> status;
        QCoro::Task<void> running = runInto(account, std::move(options), status);
        for (int parked = 1; parked <= parkedRequests; ++parked) {
            EXPECT_TRUE(test::waitUntil(
                [&] { return backend.requestsTo(responsesRoute).size() >= parked; }, 20000));
            clock.advance(seconds(60));
        }
        EXPECT_TRUE(test::waitUntil([&] { return status.has_value(); }, 20000))
            << lines.join(QLatin1Char('\n')).toStdString();
        return status.value_or(-1);
    }

    test::LogFolder folder;
    test::VirtualClock clock;
    FakeBackend backend;
    FakeAccountService service{backend, QStringLiteral("backend/")};
    IxoAccount account{nullptr};
    QStringList lines;
};

} // namespace

TEST_F(AccountSelfTestTest, EveryCheckPassesAgainstAWorkingBackendAndTheRequestsAskForTheTiers) {
    EXPECT_EQ(run(), 0);
    QStringList expected = passingLines();
    expected << QString() << QStringLiteral("All checks passed")
             << QStringLiteral("Test account: ") + address;
    EXPECT_EQ(lines, expected);

    // What went to the backend: the plain call, then the three tier requests in order.
    const QList<FakeBackend::Request> sent = backend.requestsTo(responsesRoute);
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0].json->value(QStringLiteral("model")).toString(), "gpt-6-luna");
    EXPECT_EQ(sent[0].json->value(QStringLiteral("max_output_tokens")).toInt(), 32);
    EXPECT_EQ(sent[1].json->value(QStringLiteral("model")).toString(), "gpt-6.1-terra");
    EXPECT_EQ(sent[1].json->value(QStringLiteral("service_tier")).toString(), "priority");
    EXPECT_EQ(sent[2].json->value(QStringLiteral("model")).toString(), "gpt-6.1-terra");
    EXPECT_FALSE(sent[2].json->contains(QStringLiteral("service_tier")));
    EXPECT_EQ(sent[3].json->value(QStringLiteral("model")).toString(), "gpt-6.1-sol");
    EXPECT_EQ(sent[3].json->value(QStringLiteral("service_tier")).toString(), "ultrafast");
    // The session's token on the first socket, a bad one on the second; signed out at the end.
    const QList<FakeBackend::Request> upgrades = backend.requestsTo(socketRoute);
    ASSERT_EQ(upgrades.size(), 2);
    EXPECT_EQ(upgrades[0].header("Authorization"), "Bearer access-1");
    EXPECT_NE(upgrades[1].header("Authorization"), "Bearer access-1");
    EXPECT_EQ(backend.requestsTo(QStringLiteral("auth/v1/logout")).size(), 1);
    EXPECT_FALSE(account.signedIn());
}

// A backend that breaks a model request fails the four request checks with the error's text;
// the run goes on to the socket, the refresh and the sign-out, and ends with status 1.
TEST_F(AccountSelfTestTest, ABrokenResponsesRouteFailsTheRequestChecksWithTheErrorsText) {
    struct Case {
        FakeAccountService::Responses responses;
        QString plainDetail; // step 2
        QString tierDetail;  // steps 3 to 5
        int parked;
    };
    const QString timedOut = Http::tooSlow;
    const QList<Case> cases{
        {FakeAccountService::Responses::Never, timedOut, timedOut, 4},
        {FakeAccountService::Responses::NotJson, QStringLiteral("Unreadable response: "),
         QStringLiteral("Unreadable response: "), 0},
        {FakeAccountService::Responses::ErrorObject, QStringLiteral("The model is overloaded"),
         QStringLiteral("The model is overloaded"), 0},
        {FakeAccountService::Responses::Bare, QStringLiteral("No text in response"),
         QStringLiteral("no tier reported"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plainDetail.toStdString());
        // A fresh fake and account for each case.
        FakeBackend fake;
        FakeAccountService broken(fake, QStringLiteral("backend/"));
        broken.script.responses = c.responses;
        IxoService::use(test::loopbackServices(fake));
        IxoAccount fresh(nullptr);
        lines.clear();

        AccountSelfTest::Options options;
        options.print = [this](const QString& line) { lines.append(line); };
        options.address = address;
        std::optional<int> status;
        QCoro::Task<void> running = runInto(fresh, std::move(options), status);
        for (int parked = 1; parked <= c.parked; ++parked) {
            ASSERT_TRUE(test::waitUntil(
                [&] { return fake.requestsTo(responsesRoute).size() >= parked; }, 20000));
            clock.advance(seconds(60));
        }
        ASSERT_TRUE(test::waitUntil([&] { return status.has_value(); }, 20000));
        EXPECT_EQ(*status, 1);

        ASSERT_EQ(lines.size(), 12) << lines.join(QLatin1Char('\n')).toStdString();
        const QStringList passing = passingLines();
        EXPECT_EQ(lines[0], passing[0]);
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("✗ Responses call through Ixo's server — ") +
                                        c.plainDetail))
            << lines[1].toStdString();
        EXPECT_TRUE(lines[2].startsWith(
            QStringLiteral("✗ Fast mode runs computer-use calls fast — ") + c.tierDetail));
        EXPECT_TRUE(lines[3].startsWith(
            QStringLiteral("✗ Without Fast mode they run on the default tier — ") + c.tierDetail));
        EXPECT_TRUE(lines[4].startsWith(
            QStringLiteral("✗ Ultra Fast runs on OpenAI's ultrafast tier — ") + c.tierDetail));
        EXPECT_EQ(lines.mid(5, 4), passing.mid(5, 4));
        EXPECT_EQ(lines.mid(9), QStringList({QString(), QStringLiteral("4 check(s) failed"),
                                             QStringLiteral("Test account: ") + address}));
    }
}

// One thing wrong at a time: exactly its check fails, with the detail the rule asks for.
TEST_F(AccountSelfTestTest, EachPerturbationFailsItsOwnCheckAlone) {
    struct Case {
        const char* what;
        std::function<void(FakeAccountService::Script&)> perturb;
        int index;    // of the line that changes
        QString line; // what it becomes
        bool passes;  // the changed line still passes
    };
    const QList<Case> cases{
        {"capitals and a full stop", [](auto& s) { s.text = QStringLiteral("OK."); }, 1,
         QStringLiteral("✓ Responses call through Ixo's server — OK."), true},
        {"an answer without ok", [](auto& s) { s.text = QStringLiteral("  Sure thing\n"); }, 1,
         QStringLiteral("✗ Responses call through Ixo's server — Sure thing"), false},
        {"an answer on two lines", [](auto& s) { s.text = QStringLiteral("fine\nok"); }, 1,
         QStringLiteral("✓ Responses call through Ixo's server — fine ok"), true},
        {"priority without Fast mode", [](auto& s) { s.unaskedTier = QStringLiteral("priority"); },
         3, QStringLiteral("✗ Without Fast mode they run on the default tier — priority tier"),
         false},
        {"the good token refused", [](auto& s) { s.refuseIssuedSocket = true; }, 5,
         QStringLiteral("✗ The voice relay accepts the session"), false},
        // The refusal is read from the reply; the connection's end never comes.
        {"the bad token refused on a kept-alive connection",
         [](auto& s) { s.keepRefusedSocketsAlive = true; }, 6,
         QStringLiteral("✓ A refused voice handshake reports its status — HTTP 401"), true},
        {"a refresh that keeps the token", [](auto& s) { s.sameTokenOnRefresh = true; }, 7,
         QStringLiteral("✗ Refreshing the session swaps the token"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBackend fake;
        FakeAccountService perturbed(fake, QStringLiteral("backend/"));
        c.perturb(perturbed.script);
        IxoService::use(test::loopbackServices(fake));
        IxoAccount fresh(nullptr);
        lines.clear();

        AccountSelfTest::Options options;
        options.print = [this](const QString& line) { lines.append(line); };
        options.address = address;
        std::optional<int> status;
        QCoro::Task<void> running = runInto(fresh, std::move(options), status);
        ASSERT_TRUE(test::waitUntil([&] { return status.has_value(); }, 20000));

        QStringList expected = passingLines();
        expected[c.index] = c.line;
        expected << QString()
                 << (c.passes ? QStringLiteral("All checks passed")
                              : QStringLiteral("1 check(s) failed"))
                 << QStringLiteral("Test account: ") + address;
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(*status, c.passes ? 0 : 1);
    }
}

// Without an account nothing else can be checked: the sign-up's line alone, status 1.
TEST_F(AccountSelfTestTest, AFailedSignUpPrintsItsLineAloneAndAsksNothingMore) {
    {
        SCOPED_TRACE("refused");
        service.script.refuseSignUp = true;
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(lines, QStringList{QStringLiteral(
                             "✗ Sign up with email and password — There's already a Ixo account "
                             "with that email. Sign in instead.")});
        ASSERT_EQ(backend.requests().size(), 1);
        EXPECT_EQ(backend.requests()[0].path, QStringLiteral("auth/v1/signup"));
    }
    {
        SCOPED_TRACE("never answered");
        lines.clear();
        backend.clearRequests();
        backend.enqueue("POST", QStringLiteral("auth/v1/signup"), FakeBackend::Reply::never());
        AccountSelfTest::Options options;
        options.print = [this](const QString& line) { lines.append(line); };
        options.address = address;
        std::optional<int> status;
        QCoro::Task<void> running = runInto(account, std::move(options), status);
        ASSERT_TRUE(test::waitUntil([&] { return backend.pendingReplies() == 1; }));
        // The account service's own limit for its calls.
        clock.advance(seconds(20));
        ASSERT_TRUE(test::waitUntil([&] { return status.has_value(); }, 20000));
        EXPECT_EQ(*status, 1);
        EXPECT_EQ(lines, QStringList{QStringLiteral("✗ Sign up with email and password — "
                                                    "Couldn't reach Ixo. Check your internet "
                                                    "connection.")});
    }
}

TEST_F(AccountSelfTestTest, TheTestAddressAndPasswordAreNewForEveryRun) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
    EXPECT_EQ(AccountSelfTest::testAddress(at.addMSecs(999), QStringLiteral("example.test")),
              QStringLiteral("smoke+app1767225600@example.test"));
    const QString first = AccountSelfTest::newPassword();
    EXPECT_EQ(first.size(), 40);
    EXPECT_NE(first, AccountSelfTest::newPassword());
}

// The socket attempt: the first outcome counts, and only the limit on the clock ends a
// handshake the server never answers.
TEST_F(AccountSelfTestTest, ASocketThatOpensAndClosesAtOnceCountsAsOpenAndTheLateLimitIsIgnored) {
    FakeBackend fake;
    fake.onWebSocket(QStringLiteral("v1/live/sessions"), [](test::FakeWebSocket& socket) {
        socket.close(4000, QStringLiteral("bye"));
    });
    IxoService::use(ServiceAddresses{fake.baseUrl(), fake.url(QStringLiteral("auth/v1/")),
                                     fake.url(QStringLiteral("rest/v1/")), fake.baseUrl(),
                                     QStringLiteral("key")});
    std::optional<QString> result;
    QCoro::Task<void> opening = connectInto(QStringLiteral("token"), seconds(15), result);
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 20000));
    EXPECT_EQ(*result, QStringLiteral("open"));
    // The close that follows and the limit's time pass without another outcome.
    ASSERT_TRUE(fake.lastSocket()->waitForDisconnected());
    clock.advance(seconds(30));
    QCoreApplication::processEvents();
    EXPECT_EQ(*result, QStringLiteral("open"));
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(AccountSelfTestTest, AHandshakeTheServerNeverAnswersTimesOutAfterTheLimit) {
    backend.onWebSocket(socketRoute, {}, [](const FakeBackend::Request&) {
        return std::optional<FakeBackend::Reply>(FakeBackend::Reply::never());
    });
    std::optional<QString> result;
    QCoro::Task<void> opening = connectInto(QStringLiteral("token"), seconds(15), result);
    ASSERT_TRUE(test::waitUntil([&] { return backend.requestsTo(socketRoute).size() == 1; }));
    clock.advance(seconds(14.9));
    QCoreApplication::processEvents();
    EXPECT_FALSE(result.has_value());
    clock.advance(seconds(0.1));
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(*result, QStringLiteral("timed out"));
}
