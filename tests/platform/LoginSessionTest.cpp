// The login session's lock and user switch as logind announces them, and the cursor glow giving
// the pointer back on either. The OnPrivateBus suites run only inside
// tests/support/with-session-bus (CTest: LoginSessionPrivateBusTest), against a logind of our
// own on that bus, never on the system bus of whoever runs the tests.
#include "platform/LoginSession.h"

#include "base/AppPaths.h"
#include "overlay/CursorGlow.h"
#include "overlay/SystemCursor.h"
#include "support/EventLoop.h"
#include "support/FakeLogind.h"
#include "support/FakeWindowSystem.h"
#include "support/LogFolder.h"
#include "support/RecordingCursorBackend.h"
#include "support/RecordingSprites.h"
#include "support/ScriptedInputWatch.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

TEST(LoginSessionTest, WithoutABusItIsQuietlyUnavailable) {
    const LoginSession session(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_FALSE(session.isAvailable());
}

class LoginSessionOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        const QByteArray sandbox = qgetenv("IXO_SESSION_BUS_SANDBOX");
        ASSERT_FALSE(sandbox.isEmpty()) << "run through tests/support/with-session-bus";
        ASSERT_EQ(qgetenv("HOME"), sandbox + "/home") << "not the launcher's sandbox";
        savedId = qgetenv("XDG_SESSION_ID");
        hadId = qEnvironmentVariableIsSet("XDG_SESSION_ID");
        ASSERT_TRUE(logind.start()) << "cannot own org.freedesktop.login1";
    }
    void TearDown() override {
        if (hadId)
            qputenv("XDG_SESSION_ID", savedId);
        else
            qunsetenv("XDG_SESSION_ID");
    }

    static void setSessionId(const char* id) {
        if (id)
            qputenv("XDG_SESSION_ID", id);
        else
            qunsetenv("XDG_SESSION_ID");
    }
    static uint ourPid() { return uint(QCoreApplication::applicationPid()); }

    // Waits until the bus has handled everything this process sent it so far (the session's
    // match rules among them): the bus answers one sender's messages in order.
    static void roundTrip() {
        const QDBusMessage reply =
            QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    }

    // A session listening on the bus once it found its session.
    std::unique_ptr<LoginSession> listening() {
        auto session = std::make_unique<LoginSession>(QDBusConnection::sessionBus());
        EXPECT_TRUE(test::waitUntil([&] { return session->isAvailable(); }));
        roundTrip();
        return session;
    }

    test::FakeLogind logind;
    QByteArray savedId;
    bool hadId = false;
};

TEST_F(LoginSessionOnPrivateBus, FindsTheSessionOfTheEnvironmentElseOfThisProcess) {
    logind.addSession(QStringLiteral("c2"));
    logind.addSession(QStringLiteral("7"), ourPid());
    const QString byPid = QStringLiteral("GetSessionByPID ") + QString::number(ourPid());
    struct Case {
        const char* what;
        const char* id;
        QStringList calls;
        bool available;
    } const cases[] = {
        {"the environment's session", "c2", {QStringLiteral("GetSession c2")}, true},
        {"an unknown one: this process's", "c9", {QStringLiteral("GetSession c9"), byPid}, true},
        {"none named: this process's", nullptr, {byPid}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logind.calls.clear();
        setSessionId(c.id);
        LoginSession session(QDBusConnection::sessionBus());
        ASSERT_TRUE(test::waitUntil([&] { return logind.calls.size() == c.calls.size(); }));
        roundTrip();
        ASSERT_TRUE(test::waitUntil([&] { return session.isAvailable() == c.available; }));
        EXPECT_EQ(logind.calls, c.calls);
    }
}

TEST_F(LoginSessionOnPrivateBus, AProcessOfNoSessionHearsNothing) {
    logind.addSession(QStringLiteral("c2"));
    setSessionId("c3");
    LoginSession session(QDBusConnection::sessionBus());
    ASSERT_TRUE(test::waitUntil([&] { return logind.calls.size() == 2; }));
    // Both answers were errors; one more round trip and they have been read.
    roundTrip();
    QCoreApplication::processEvents();
    EXPECT_FALSE(session.isAvailable());
}

TEST_F(LoginSessionOnPrivateBus, HearsTheLockUnlockAndSwitchAwayOfItsOwnSessionOnly) {
    const QString own = logind.addSession(QStringLiteral("c2"));
    const QString other = logind.addSession(QStringLiteral("c5"));
    setSessionId("c2");
    const auto session = listening();
    ASSERT_TRUE(session);
    QStringList heard;
    QObject::connect(session.get(), &LoginSession::locked,
                     [&] { heard.append(QStringLiteral("locked")); });
    QObject::connect(session.get(), &LoginSession::unlocked,
                     [&] { heard.append(QStringLiteral("unlocked")); });
    QObject::connect(session.get(), &LoginSession::deactivated,
                     [&] { heard.append(QStringLiteral("deactivated")); });

    // None of these is the own session locking, unlocking or going away.
    logind.lock(other);
    logind.unlock(other);
    logind.setLockedHint(other, true);
    logind.setActive(other, false);
    logind.setActive(own, true);
    logind.changeProperties(own, QStringLiteral("org.freedesktop.login1.Session"),
                            {{QStringLiteral("IdleHint"), true}});
    logind.changeProperties(own, QStringLiteral("org.freedesktop.login1.Session"),
                            {{QStringLiteral("Active"), QStringLiteral("no")}});
    logind.changeProperties(own, QStringLiteral("org.freedesktop.login1.Session"),
                            {{QStringLiteral("LockedHint"), QStringLiteral("yes")}});
    logind.changeProperties(own, QStringLiteral("org.freedesktop.login1.User"),
                            {{QStringLiteral("Active"), false}});
    logind.changeProperties(own, QStringLiteral("org.freedesktop.login1.User"),
                            {{QStringLiteral("LockedHint"), true}});
    // Someone else on the bus cannot lock or unlock the session either.
    QDBusConnection stranger =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stranger"));
    for (const char* name : {"Lock", "Unlock"})
        stranger.send(QDBusMessage::createSignal(
            own, QStringLiteral("org.freedesktop.login1.Session"), QString::fromLatin1(name)));
    const QDBusMessage reply = stranger.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));

    // A lock asked of logind, then one of the desktop's own locker (the hint alone).
    logind.lock(own);
    logind.unlock(own);
    logind.setLockedHint(own, true);
    logind.setLockedHint(own, false);
    logind.setActive(own, false);
    ASSERT_TRUE(test::waitUntil([&] { return heard.size() >= 5; }));
    EXPECT_EQ(heard, (QStringList{QStringLiteral("locked"), QStringLiteral("unlocked"),
                                  QStringLiteral("locked"), QStringLiteral("unlocked"),
                                  QStringLiteral("deactivated")}));
}

// The glow over a session of the fake logind: locking the screen or switching users gives the
// pointer back to the user while the agent holds it.
class CursorGlowOnPrivateBus : public LoginSessionOnPrivateBus {};

TEST_F(CursorGlowOnPrivateBus, LockAndUserSwitchGiveThePointerBack) {
    test::LogFolder folder;
    ASSERT_TRUE(folder.isValid());
    AppPaths::overrideSupport(folder.path());
    const QString path = logind.addSession(QStringLiteral("c2"));
    setSessionId("c2");
    for (const bool lock : {true, false}) {
        SCOPED_TRACE(lock ? "lock" : "user switch");
        test::VirtualClock clock;
        auto backend = std::make_shared<test::RecordingCursorBackend>();
        SystemCursor cursor(backend);
        auto windows = std::make_shared<test::FakeWindowSystem>();
        windows->screenList = {
            test::FakeWindowSystem::screen(QStringLiteral("ONE"), QRectF(0, 0, 640, 800))};
        auto sprites = std::make_shared<test::RecordingSprites>();
        sprites->setPointer(QPointF(100, 200));
        auto input = std::make_shared<test::ScriptedInputWatch>();
        const auto session = listening();
        ASSERT_TRUE(session);
        CursorGlow::Parts parts;
        parts.sprites = sprites;
        parts.windows = windows;
        parts.cursor = &cursor;
        parts.input = input;
        parts.session = session.get();
        CursorGlow glow(std::move(parts));
        glow.update(true);
        clock.runDue();
        ASSERT_TRUE(glow.pointerWanted());

        if (lock)
            logind.lock(path);
        else
            logind.setActive(path, false);
        ASSERT_TRUE(test::waitUntil([&] { return glow.userHasPointer(); }));
        EXPECT_FALSE(glow.pointerWanted());
        EXPECT_EQ(backend->calls().show, 1);
        EXPECT_FALSE(cursor.hidden());
        clock.advance(seconds(CursorGlow::followPeriod));
        EXPECT_FALSE(sprites->state(glow.overlays()[0].pointer)->shown);
        EXPECT_TRUE(sprites->state(glow.overlays()[0].glow)->shown);

        // Back at the desk, the agent's next event takes over again.
        input->send(
            test::ScriptedInputWatch::event(InputEvent::Kind::mouseMoved, QPointF(100, 200), true));
        EXPECT_TRUE(glow.pointerWanted());
        EXPECT_EQ(backend->calls().hide, 2);
    }
}

} // namespace
} // namespace ixo
