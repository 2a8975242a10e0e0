// The automation centre with the desktop's services of a private session bus: a logind of our
// own whose inhibitors are real pipes (taken while a runner works and closed on every way a run
// ends), the notification server whose buttons the user presses, and the screen's lock from
// logind's LockedHint or the screen saver service. The OnPrivateBus suites run only inside
// tests/support/with-session-bus (CTest: AutomationCenterPrivateBusTest).
#include "routines/AutomationCenter.h"

#include "app/Notifier.h"
#include "app/NotifierNotices.h"
#include "base/AppPaths.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "platform/KeepAwake.h"
#include "platform/LoginSession.h"
#include "platform/ScreenLock.h"
#include "support/EventLoop.h"
#include "support/FakeLogind.h"
#include "support/FakeNotificationServer.h"
#include "support/LogFolder.h"
#include "support/NewYork.h"
#include "support/PrivateBus.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ixo;

namespace {

using Outcome = AutomationRun::Outcome;

// The desktop's screen saver service on a connection of its own.
class FakeScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    FakeScreenSaver()
        : name(QStringLiteral("ixo-fake-screensaver-%1").arg(quintptr(this))),
          connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)) {}
    ~FakeScreenSaver() override {
        connection.unregisterService(ScreenLock::service);
        connection.unregisterObject(ScreenLock::path);
        QDBusConnection::disconnectFromBus(name);
    }
    bool start() {
        return connection.registerObject(ScreenLock::path, this, QDBusConnection::ExportAllSlots) &&
               connection.registerService(ScreenLock::service);
    }

    bool active = false;
    QStringList calls;

    // The service's ActiveChanged signal.
    void announce(bool now) {
        active = now;
        connection.send(QDBusMessage::createSignal(ScreenLock::path, ScreenLock::interface,
                                                   QStringLiteral("ActiveChanged"))
                        << now);
    }

public Q_SLOTS:
    bool GetActive() { return active; }
    uint Inhibit(const QString& app, const QString& reason) {
        calls.append(QStringLiteral("Inhibit ") + app + QLatin1Char('|') + reason);
        return 7;
    }
    void UnInhibit(uint cookie) {
        calls.append(QStringLiteral("UnInhibit ") + QString::number(cookie));
    }

private:
    QString name;
    QDBusConnection connection;
};

// Takes `steps` tenths of a second, answering a stop, then gives `result` or throws.
class SlowRunner final : public AutomationRunner {
public:
    SlowRunner(int steps, Result result, bool throws)
        : steps(steps), result(result), throws(throws) {}
    QCoro::Task<Result> run(Automation, std::optional<Workflow>) override {
        const Clock::Duration step = std::chrono::milliseconds(100);
        const CancellationToken none;
        for (int i = 0; i < steps; ++i) {
            co_await sleepFor(step, none);
            if (isCancelled())
                co_return Result{Outcome::Stopped, QStringLiteral("Stopped before finishing.")};
        }
        if (throws) throw std::runtime_error("runner broke");
        const Result given = result;
        co_return given;
    }

private:
    int steps;
    Result result;
    bool throws;
};

class AutomationCenterOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        const QByteArray sandbox = qgetenv("IXO_SESSION_BUS_SANDBOX");
        ASSERT_FALSE(sandbox.isEmpty()) << "run through tests/support/with-session-bus";
        ASSERT_EQ(qgetenv("HOME"), sandbox + "/home") << "not the launcher's sandbox";
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.filePath(QStringLiteral("log")));
        Notifier::setDisabled(false);
        ASSERT_TRUE(logind.start()) << "cannot own org.freedesktop.login1";
        ASSERT_TRUE(server.start()) << "cannot own org.freedesktop.Notifications";
    }

    QString filePath() const {
        return QDir(folder.filePath(QStringLiteral("support")))
            .filePath(AutomationFile::relativePath);
    }

    std::unique_ptr<AutomationCenter> make(Automation automation) {
        QDir().mkpath(QFileInfo(filePath()).absolutePath());
        QFile out(filePath());
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(Automation::listToJson({automation})).toJson());
        out.close();
        AutomationCenter::Parts parts;
        parts.support = folder.filePath(QStringLiteral("support"));
        parts.calendar = [] { return test::newYork; };
        parts.notices = &notices;
        parts.screenLocked = [] { return std::optional<bool>(false); };
        parts.userIdle = [this] { return std::optional<double>(idle); };
        parts.keepAwake = &awake;
        parts.signedIn = [this] { return signedIn; };
        auto centre = std::make_unique<AutomationCenter>(std::move(parts));
        centre->makeRunner = [this]() -> std::unique_ptr<AutomationRunner> {
            return std::make_unique<SlowRunner>(steps, result, throws);
        };
        return centre;
    }

    static Automation report(std::optional<QDateTime> nextRun) {
        AutomationSchedule schedule;
        schedule.kind = AutomationSchedule::Kind::Daily;
        schedule.hour = 9;
        schedule.minute = 30;
        Automation automation =
            Automation::make(QStringLiteral("Report"), QStringLiteral("Get the report"), schedule);
        automation.id = QStringLiteral("a1");
        automation.nextRun = nextRun;
        return automation;
    }

    test::FakeNotificationServer::Call awaitCall(qsizetype index) {
        EXPECT_TRUE(test::waitUntil([&] { return server.calls().size() > index; }));
        return server.calls().value(index);
    }

    test::LogFolder folder;
    test::VirtualClock clock{Json::parseIsoDate(QStringLiteral("2026-11-02T15:00:00Z")).value()};
    test::FakeLogind logind;
    test::FakeNotificationServer server;
    Notifier notifier{QDBusConnection::sessionBus()};
    NotifierNotices notices{notifier};
    KeepAwake awake{QDBusConnection::sessionBus(), QDBusConnection::sessionBus(), nullptr};
    double idle = 600;
    bool signedIn = true;
    int steps = 10;
    AutomationRunner::Result result{Outcome::Done, QStringLiteral("All done.")};
    bool throws = false;
};

TEST_F(AutomationCenterOnPrivateBus, TheInhibitorIsHeldWhileTheRunnerWorksAndClosedOnEveryEnding) {
    enum class End { Done, Failed, Stopped, Throws, CentreGone };
    const std::pair<End, const char*> cases[] = {
        {End::Done, "done"},
        {End::Failed, "failed"},
        {End::Stopped, "stopped"},
        {End::Throws, "the runner throws"},
        {End::CentreGone, "the centre goes away"},
    };
    int index = 0;
    for (const auto& [end, what] : cases) {
        SCOPED_TRACE(what);
        result = end == End::Failed
                     ? AutomationRunner::Result{Outcome::Failed, QStringLiteral("No.")}
                     : AutomationRunner::Result{Outcome::Done, QStringLiteral("Yes.")};
        throws = end == End::Throws;
        steps = 100;
        auto centre = make(report(Clock::now().addSecs(-60)));
        centre->tick();
        ASSERT_TRUE(centre->running());
        ASSERT_TRUE(test::waitUntil([&] { return logind.inhibitors() > index; }));
        EXPECT_TRUE(logind.calls.contains(QStringLiteral(
            "Inhibit sleep:idle|Ixo|Running the Ixo automation \u201CReport\u201D|block")));
        ASSERT_TRUE(test::waitUntil([&] { return logind.inhibitorOpen(index); }));
        clock.advance(ixo::seconds(5));
        EXPECT_TRUE(logind.inhibitorOpen(index)) << "held while the runner works";

        if (end == End::Stopped) centre->stop();
        if (end == End::CentreGone) centre.reset();
        clock.advance(ixo::seconds(6));
        EXPECT_TRUE(test::waitUntil([&] { return !logind.inhibitorOpen(index); }))
            << "closed once the runner returned";
        if (centre) {
            EXPECT_FALSE(centre->running());
            const Outcome expected = end == End::Failed || end == End::Throws ? Outcome::Failed
                                     : end == End::Stopped                    ? Outcome::Stopped
                                                                              : Outcome::Done;
            EXPECT_EQ(centre->automation(QStringLiteral("a1"))->runs.value(0).outcome, expected);
        }
        ++index;
    }
}

TEST_F(AutomationCenterOnPrivateBus, AFailedCheckTakesNoInhibitor) {
    signedIn = false;
    auto centre = make(report(Clock::now().addSecs(-60)));
    centre->tick();
    EXPECT_EQ(centre->automation(QStringLiteral("a1"))->runs.value(0).summary,
              AutomationCenter::signedOut);
    // The bus has seen everything we sent.
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(test::PrivateBus::roundTrip(bus));
    QCoreApplication::processEvents();
    EXPECT_EQ(logind.inhibitors(), 0);
}

TEST_F(AutomationCenterOnPrivateBus, AHoldEndedBeforeLogindAnswersClosesTheDescriptorOnArrival) {
    FakeScreenSaver saver;
    ASSERT_TRUE(saver.start());
    std::unique_ptr<KeepAwake::Hold> hold = awake.hold(QStringLiteral("a test"));
    hold.reset();
    ASSERT_TRUE(test::waitUntil([&] { return logind.inhibitors() == 1; }));
    EXPECT_TRUE(test::waitUntil([&] { return !logind.inhibitorOpen(0); }));
    // The screen saver service's cookie is given back too.
    EXPECT_TRUE(
        test::waitUntil([&] { return saver.calls.contains(QStringLiteral("UnInhibit 7")); }));
    EXPECT_TRUE(saver.calls.contains(QStringLiteral("Inhibit Ixo|a test")));
}

TEST_F(AutomationCenterOnPrivateBus, ARefusedInhibitorStillLetsTheRunGoOn) {
    logind.refuseInhibit = true;
    steps = 3;
    auto centre = make(report(Clock::now().addSecs(-60)));
    centre->tick();
    ASSERT_TRUE(test::waitUntil([&] { return !logind.calls.isEmpty(); }));
    clock.advance(ixo::seconds(1));
    EXPECT_FALSE(centre->running());
    EXPECT_EQ(centre->automation(QStringLiteral("a1"))->runs.value(0).outcome, Outcome::Done);
}

TEST_F(AutomationCenterOnPrivateBus, TheReadyNoticesButtonsRunItAndItsEndIsNoticed) {
    idle = 2; // the user works
    steps = 10;
    auto centre = make(report(Clock::now().addSecs(-60)));
    centre->start();
    centre->tick();
    clock.advance(ixo::seconds(601));
    const test::FakeNotificationServer::Call ready = awaitCall(0);
    EXPECT_EQ(ready.summary, QStringLiteral("\u201CReport\u201D is ready to run"));
    EXPECT_TRUE(ready.actions.contains(QStringLiteral("Run Now")));
    EXPECT_TRUE(ready.actions.contains(QStringLiteral("Skip This Time")));

    server.invoke(ready.id, QStringLiteral("runNow"));
    ASSERT_TRUE(test::waitUntil([&] { return centre->running().has_value(); }));
    clock.advance(ixo::seconds(2));
    const test::FakeNotificationServer::Call done = awaitCall(1);
    EXPECT_EQ(done.summary, QStringLiteral("\u201CReport\u201D is done"));
    EXPECT_EQ(done.body, QStringLiteral("All done."));
}

TEST_F(AutomationCenterOnPrivateBus, SkipThisTimeSkipsTheOccurrence) {
    idle = 2;
    auto centre = make(report(Clock::now().addSecs(-60)));
    centre->start();
    centre->tick();
    clock.advance(ixo::seconds(601));
    const test::FakeNotificationServer::Call ready = awaitCall(0);
    server.invoke(ready.id, QStringLiteral("skip"));
    ASSERT_TRUE(
        test::waitUntil([&] { return !centre->automation(QStringLiteral("a1"))->runs.isEmpty(); }));
    EXPECT_EQ(centre->automation(QStringLiteral("a1"))->runs[0].outcome, Outcome::Skipped);
    EXPECT_TRUE(centre->waiting().isEmpty());
    EXPECT_FALSE(centre->running());
}

TEST_F(AutomationCenterOnPrivateBus, TheLockComesFromLogindsHintElseTheScreenSaver) {
    const QString path =
        logind.addSession(QStringLiteral("c7"), uint(QCoreApplication::applicationPid()));
    logind.setLockedHint(path, true);
    const QByteArray savedId = qgetenv("XDG_SESSION_ID");
    qputenv("XDG_SESSION_ID", "c7");
    {
        LoginSession session(QDBusConnection::sessionBus());
        ScreenLock lock(&session, QDBusConnection::sessionBus());
        QList<bool> heard;
        QObject::connect(&lock, &ScreenLock::changed, [&](bool locked) { heard << locked; });
        EXPECT_TRUE(test::waitUntil([&] { return lock.locked() == true; }))
            << "the hint as it stands when the session is found";
        logind.setLockedHint(path, false);
        EXPECT_TRUE(test::waitUntil([&] { return lock.locked() == false; }));
        EXPECT_TRUE(test::waitUntil([&] { return heard.contains(false); })) << "followed";
        logind.setLockedHint(path, true);
        EXPECT_TRUE(test::waitUntil([&] { return !heard.isEmpty() && heard.last(); }));
    }
    {
        // No logind session: the screen saver service answers, and says when it changes.
        LoginSession none(QDBusConnection(QStringLiteral("never-connected")));
        ScreenLock lock(&none, QDBusConnection::sessionBus());
        QList<bool> heard;
        QObject::connect(&lock, &ScreenLock::changed, [&](bool locked) { heard << locked; });
        FakeScreenSaver saver;
        ASSERT_TRUE(saver.start());
        saver.active = true;
        EXPECT_TRUE(test::waitUntil([&] { return lock.locked() == true; }));
        saver.announce(false);
        EXPECT_TRUE(test::waitUntil([&] { return heard == QList<bool>{false}; }));
    }
    {
        LoginSession none(QDBusConnection(QStringLiteral("never-connected")));
        ScreenLock lock(&none, QDBusConnection(QStringLiteral("never-connected")));
        EXPECT_FALSE(lock.locked()) << "unknown";
    }
    qputenv("XDG_SESSION_ID", savedId);
}

} // namespace

#include "AutomationCenterOnPrivateBusTest.moc"
