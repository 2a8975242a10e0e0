// The spare live WebSocket against the fake backend on loopback: hand-out and refill, the
// retry back-off and its log lines on virtual time, and wake from sleep, heard from logind
// on a private bus of the test's own.
#include "voice/SocketWarmer.h"
#include "account/AuthSession.h"
#include "account/IxoAccount.h"
#include "account/IxoService.h"
#include "account/Keychain.h"
#include "base/AppPaths.h"
#include "base/Async.h"
#include "base/Log.h"
#include "platform/SystemSleep.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/MemorySecretStore.h"
#include "support/VirtualClock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "support/LogFolder.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ixo;
using test::FakeBackend;
using Reply = FakeBackend::Reply;
using Credentials = SocketWarmer::Credentials;

namespace {

const QString route = QStringLiteral("backend/v1/live/sessions");

// What the credentials source answers: who, nobody, or an error.
struct Answer {
    std::optional<Credentials> who;
    std::function<void()> fail; // throws when set
};

QCoro::Task<std::optional<Credentials>> answerWith(Answer answer) {
    if (answer.fail) answer.fail();
    co_return answer.who;
}

class SocketWarmerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // A log line goes to the support folder of the moment it is written: what an earlier
        // test in this process still has queued must land in that test's log, not in ours.
        Log::flush();
        AppPaths::overrideSupport(folder.path());
        IxoService::use(test::loopbackServices(backend));
        backend.onWebSocket(route, {}, [this](const FakeBackend::Request&) { return refusal; });
    }

    // Connecting attempts the backend saw so far.
    int attempts() const { return int(backend.requestsTo(route).size()); }

    // Runs the refill due now and waits until its spare opened.
    bool warmUp() {
        clock.runDue();
        return test::waitUntil([&] { return warmer.spareIsOpen(); });
    }

    // Waits until the attempt in flight failed and the next one is scheduled.
    bool waitForFailure() {
        return test::waitUntil([&] { return !warmer.spare() && warmer.refillScheduled(); });
    }

    QStringList retryLines() {
        Log::flush();
        QFile file(Log::path());
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("Spare GPT-Live socket")))
                lines.append(line.mid(13)); // no time stamp
        return lines;
    }

    test::LogFolder folder;
    test::VirtualClock clock;
    FakeBackend backend;
    std::optional<Reply> refusal;
    Answer answer{Credentials{QStringLiteral("token-1"), QStringLiteral("user-1")}, {}};
    SocketWarmer warmer{[this] { return answerWith(answer); }};
};

} // namespace

TEST_F(SocketWarmerTest, TheSpareGoesToItsOwnerAndTheNextOneStartsAtOnce) {
    warmer.refill(Clock::Duration::zero());
    ASSERT_TRUE(warmUp());
    ASSERT_TRUE(backend.waitForSockets(1));
    EXPECT_EQ(backend.sockets()[0]->request().header("authorization"), "Bearer token-1");
    WebSocketTransport* spare = warmer.spare();

    // A refreshed token of the same user still gets the warm spare.
    const auto taken = warmer.take(QStringLiteral("token-2"), QStringLiteral("user-1"));
    EXPECT_TRUE(taken.warm);
    EXPECT_EQ(taken.transport.get(), spare);
    EXPECT_FALSE(taken.transport->onOpen);
    EXPECT_FALSE(taken.transport->onDisconnect);
    EXPECT_EQ(warmer.spare(), nullptr);

    ASSERT_TRUE(warmUp());
    EXPECT_NE(warmer.spare(), spare);
    ASSERT_TRUE(backend.waitForSockets(2));

    // The handed-out socket is the conversation's now.
    taken.transport->start({});
    ASSERT_TRUE(backend.sockets()[0]->waitForMessages(1));
    EXPECT_EQ(backend.sockets()[0]->jsonMessages()[0].value(QStringLiteral("type")).toString(),
              QStringLiteral("session.start"));
    EXPECT_TRUE(backend.sockets()[1]->messages().isEmpty());
}

TEST_F(SocketWarmerTest, AnotherUsersOrAColdSpareIsClosedAndANewSocketMade) {
    struct Case {
        const char* name;
        QString owner;
        Clock::Duration idle; // without a pong, so the spare goes cold after 25 s
    };
    for (const Case& c : {Case{"another user", QStringLiteral("user-2"), Clock::Duration::zero()},
                          Case{"cold", QStringLiteral("user-1"), seconds(26)}}) {
        SCOPED_TRACE(c.name);
        const int before = int(backend.sockets().size());
        warmer.reset();
        ASSERT_TRUE(warmUp());
        ASSERT_TRUE(backend.waitForSockets(before + 1));
        test::FakeWebSocket* spareServer = backend.sockets()[before];
        clock.advance(c.idle);

        const auto taken = warmer.take(QStringLiteral("token-9"), c.owner);
        EXPECT_FALSE(taken.warm);
        EXPECT_FALSE(taken.transport->isOpen());
        EXPECT_TRUE(spareServer->waitForDisconnected());
        ASSERT_TRUE(backend.waitForSockets(before + 2));
        EXPECT_EQ(backend.sockets()[before + 1]->request().header("authorization"),
                  "Bearer token-9");
        EXPECT_TRUE(test::waitUntil([&] { return taken.transport->isOpen(); }));
        // The spare was discarded, not dropped: no retry and no log line for it.
        EXPECT_TRUE(retryLines().isEmpty());
    }
}

TEST_F(SocketWarmerTest, RefusedHandshakesBackOffFromTwoSecondsToTwoMinutes) {
    refusal = Reply::json(401, {});
    warmer.refill(Clock::Duration::zero());
    clock.runDue();

    QStringList expected;
    for (const int delay : {2, 4, 8, 16, 32, 64, 120, 120}) {
        ASSERT_TRUE(waitForFailure()) << delay;
        expected.append(
            QStringLiteral("Spare GPT-Live socket couldn't connect (HTTP 401); retrying in %1s")
                .arg(delay));
        EXPECT_EQ(retryLines(), expected);
        const int before = attempts();
        clock.advance(seconds(delay - 0.1));
        EXPECT_EQ(attempts(), before) << "tried again before " << delay << " s";
        clock.advance(seconds(0.1));
        ASSERT_TRUE(test::waitUntil([&] { return attempts() == before + 1; })) << delay;
    }

    ASSERT_TRUE(waitForFailure());
    expected.append(
        QStringLiteral("Spare GPT-Live socket couldn't connect (HTTP 401); retrying in 120s"));
    EXPECT_EQ(retryLines(), expected);

    // A success resets the sequence: the spare opens, the server drops it later (replaced
    // after 1 s, quietly), and the next refusal waits 2 s again.
    refusal.reset();
    clock.advance(seconds(120));
    ASSERT_TRUE(test::waitUntil([&] { return warmer.spareIsOpen(); }));
    EXPECT_EQ(warmer.retryDelay(), seconds(2));
    refusal = Reply::json(401, {});
    ASSERT_TRUE(backend.waitForSockets(1));
    backend.lastSocket()->close(1000);
    ASSERT_TRUE(waitForFailure());
    EXPECT_EQ(retryLines(), expected);
    clock.advance(seconds(1));
    ASSERT_TRUE(waitForFailure());
    expected.append(
        QStringLiteral("Spare GPT-Live socket couldn't connect (HTTP 401); retrying in 2s"));
    EXPECT_EQ(retryLines(), expected);
}

TEST_F(SocketWarmerTest, AnOpenSpareThatDropsIsReplacedAfterOneSecondWithoutALogLine) {
    warmer.refill(Clock::Duration::zero());
    ASSERT_TRUE(warmUp());
    ASSERT_TRUE(backend.waitForSockets(1));
    backend.sockets()[0]->close(1011);
    ASSERT_TRUE(waitForFailure());

    clock.advance(seconds(0.9));
    EXPECT_EQ(attempts(), 1);
    clock.advance(seconds(0.1));
    ASSERT_TRUE(test::waitUntil([&] { return warmer.spareIsOpen(); }));
    EXPECT_EQ(attempts(), 2);
    EXPECT_TRUE(retryLines().isEmpty());
}

TEST_F(SocketWarmerTest, CredentialsDecideWhetherToTryAndWhatToLog) {
    struct Case {
        const char* name;
        Answer answer;
        QStringList lines;
    };
    const QList<Case> cases{
        {"nobody signed in", Answer{std::nullopt, {}}, {}},
        {"signed out while refreshing",
         Answer{std::nullopt, [] { throw AccountError(QStringLiteral("Please sign in."), true); }},
         {}},
        {"no token now",
         Answer{std::nullopt, [] { throw std::runtime_error("Token refresh failed: offline"); }},
         {QStringLiteral("Spare GPT-Live socket couldn't connect (Token refresh failed: offline); "
                         "retrying in 2s")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.answer;
        warmer.reset();
        clock.runDue();
        EXPECT_EQ(warmer.spare(), nullptr);
        EXPECT_EQ(warmer.refillScheduled(), !c.lines.isEmpty());
        EXPECT_EQ(retryLines(), c.lines);
    }
    EXPECT_EQ(attempts(), 0);
}

TEST_F(SocketWarmerTest, ResetReplacesAScheduledRetryWithAnImmediateAttempt) {
    refusal = Reply::json(401, {});
    warmer.refill(Clock::Duration::zero());
    clock.runDue();
    ASSERT_TRUE(waitForFailure());
    clock.advance(seconds(2));
    ASSERT_TRUE(waitForFailure());
    EXPECT_EQ(warmer.retryDelay(), seconds(8));

    refusal.reset();
    warmer.reset();
    EXPECT_EQ(warmer.retryDelay(), seconds(2));
    ASSERT_TRUE(warmUp()); // at once, not 8 s later
    EXPECT_EQ(attempts(), 3);
    // The retry scheduled before the reset is gone: no second spare turns up.
    clock.advance(seconds(10));
    EXPECT_EQ(attempts(), 3);
}

TEST_F(SocketWarmerTest, WakeDiscardsTheSpareAndWarmsAgainThreeSecondsLater) {
    // No bus here: the service is quiet, and the warmer hears the wake from its signal.
    SystemSleep sleep(QDBusConnection(QStringLiteral("no-such-bus")));
    EXPECT_FALSE(sleep.isAvailable());
    warmer.watch(sleep);

    warmer.refill(Clock::Duration::zero());
    ASSERT_TRUE(warmUp());
    ASSERT_TRUE(backend.waitForSockets(1));

    Q_EMIT sleep.woke();
    EXPECT_EQ(warmer.spare(), nullptr);
    EXPECT_TRUE(backend.sockets()[0]->waitForDisconnected());
    clock.advance(seconds(2.9));
    EXPECT_EQ(attempts(), 1);
    clock.advance(seconds(0.1));
    ASSERT_TRUE(test::waitUntil([&] { return warmer.spareIsOpen(); }));
    EXPECT_EQ(attempts(), 2);
    EXPECT_TRUE(retryLines().isEmpty());
}

// ---- Sleep and wake from logind ------------------------------------------------------------

namespace {

// A private bus on which the test plays logind.
class SystemSleepTest : public ::testing::Test {
protected:
    void SetUp() override {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForStarted()) << "dbus-daemon is missing";
        ASSERT_TRUE(test::waitUntil([&] { return daemon.canReadLine(); }, 10000));
        address = QString::fromUtf8(daemon.readLine().trimmed());
        listener = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("listener")));
        logind = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("logind")));
        ASSERT_TRUE(listener->isConnected() && logind->isConnected());
        ASSERT_TRUE(logind->registerService(SystemSleep::service));
    }

    void TearDown() override {
        listener.reset();
        logind.reset();
        for (const char* name : {"listener", "logind", "stranger"})
            QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
        daemon.kill();
        daemon.waitForFinished();
    }

    static void announce(QDBusConnection& from, bool starting) {
        QDBusMessage message = QDBusMessage::createSignal(SystemSleep::path, SystemSleep::interface,
                                                          QStringLiteral("PrepareForSleep"));
        message << starting;
        ASSERT_TRUE(from.send(message));
    }

    QProcess daemon;
    QString address;
    std::unique_ptr<QDBusConnection> listener;
    std::unique_ptr<QDBusConnection> logind;
};

} // namespace

TEST_F(SystemSleepTest, PrepareForSleepBecomesSleepAndWake) {
    SystemSleep sleep(*listener);
    ASSERT_TRUE(sleep.isAvailable());
    QStringList heard;
    QObject::connect(&sleep, &SystemSleep::aboutToSleep,
                     [&] { heard.append(QStringLiteral("sleep")); });
    QObject::connect(&sleep, &SystemSleep::woke, [&] { heard.append(QStringLiteral("wake")); });

    // Someone else on the bus cannot fake a wake. The round trip makes sure the bus passed
    // the stranger's signal on before logind's.
    QDBusConnection stranger = QDBusConnection::connectToBus(address, QStringLiteral("stranger"));
    announce(stranger, false);
    const QDBusMessage reply = stranger.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    announce(*logind, true);
    announce(*logind, false);
    ASSERT_TRUE(test::waitUntil([&] { return heard.size() >= 2; }));
    EXPECT_EQ(heard, (QStringList{QStringLiteral("sleep"), QStringLiteral("wake")}));
}

TEST_F(SystemSleepTest, WithoutABusItIsQuietlyUnavailable) {
    SystemSleep sleep(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_FALSE(sleep.isAvailable());
}

namespace {

// A keychain whose reads wait until the test lets them through, as the Secret Service's
// answers arrive later over the bus.
struct SlowSecretStore : test::MemorySecretStore {
    Completion gate;
    QCoro::Task<std::optional<QString>> read(QString service, QString account) override {
        Completion waiting = gate;
        co_await waiting;
        auto value = co_await test::MemorySecretStore::read(service, account);
        co_return value;
    }
};

} // namespace

// The account's own credentials source: every live socket must carry the signed-in user's
// token and go to that user, also when asked while the stored session is still being read
// (the second socket once went out with an empty token).
TEST(SocketWarmerAccountTest, AccountCredentialsCarryTheTokenAndTheUser) {
    test::LogFolder folder;
    AppPaths::overrideSupport(folder.path());
    test::VirtualClock clock;
    auto store = std::make_shared<SlowSecretStore>();
    const AuthSession session{QStringLiteral("tok-1"), QStringLiteral("ref-1"),
                              clock.wallNow().toUTC().addSecs(3600), QStringLiteral("u1"),
                              QStringLiteral("u1@example.com")};
    store->items.insert({Keychain::service, IxoAccount::keychainAccount},
                        QString::fromUtf8(session.toJson()));

    IxoAccount account{std::make_shared<Keychain>(store)};
    std::optional<std::optional<SocketWarmer::Credentials>> credentials;
    const auto source = SocketWarmer::accountCredentials(account);
    auto asking = [&]() -> QCoro::Task<void> { credentials = co_await source(); };
    auto task = asking();
    EXPECT_FALSE(credentials.has_value());
    store->gate.complete();
    ASSERT_TRUE(test::waitUntil([&] { return credentials.has_value(); }));
    ASSERT_TRUE(credentials->has_value());
    EXPECT_EQ((*credentials)->token, QStringLiteral("tok-1"));
    EXPECT_EQ((*credentials)->owner, QStringLiteral("u1"));
    // Asked again (the next spare, the session's own socket): still the same token.
    credentials.reset();
    auto again = asking();
    ASSERT_TRUE(test::waitUntil([&] { return credentials.has_value(); }));
    ASSERT_TRUE(credentials->has_value());
    EXPECT_EQ((*credentials)->token, QStringLiteral("tok-1"));
    EXPECT_EQ(account.session()->accessToken, QStringLiteral("tok-1"));
}
