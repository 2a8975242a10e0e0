// The real `ixo` binary runs an automation by itself: a signed-in copy (its session in a private
// Secret Service) on a private X server finds an automation due in its support folder, waits
// until the user has left the mouse and keyboard alone for 45 s, runs it with its own
// computer-use agent through the loopback backend's relay, and records, remembers and notices
// the outcome. Runs only inside tests/support/with-secret-service and tests/support/with-xvfb
// (CTest: AutomationEndToEndOnXvfb).
//
// The idle rule is met by the X server itself: its idle count runs from the server's start
// when nobody has touched it, so the test launches the program once the server has been idle
// long enough that the centre's first tick, 20 s after the start, already reads more than 45 s.
#include "account/Keychain.h"
#include "base/AppPaths.h"
#include "base/Log.h"
#include "knowledge/FileMemoryStore.h"
#include "platform/ScreenSaver.h"
#include "platform/SecretStore.h"
#include "routines/AutomationCenter.h"
#include "routines/AutomationFile.h"
#include "support/AccessibilityBus.h"
#include "support/ChildEnvironment.h"
#include "support/ChildRun.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/FakeNotificationServer.h"
#include "support/FakeRelay.h"
#include "support/FileContents.h"
#include "support/LogFolder.h"
#include "support/MainThreadWaits.h"
#include "support/Sandboxes.h"
#include "support/SignedIn.h"
#include "support/TestServices.h"
#include "support/WriteOutcome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>

using namespace ixo;
using test::FakeBackend;

namespace {

const QString automationAccessToken = QStringLiteral("automation-access-token-5150");
const QString automationModel = QStringLiteral("claude-haiku-5-5");
const QString taskFinalWords = QStringLiteral("Done: the weekly report is filed.");

// The model's turns: a look at the screen, then the task's end.
QJsonObject claudeTaskReply(int n) {
    QJsonArray content;
    if (n == 0) {
        content.append(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("tool_use")},
                        {QStringLiteral("id"), QStringLiteral("toolu_look")},
                        {QStringLiteral("name"), QStringLiteral("screenshot")},
                        {QStringLiteral("toolset_name"), QStringLiteral("computer")},
                        {QStringLiteral("input"),
                         QJsonObject{{QStringLiteral("action"), QStringLiteral("screenshot")}}}});
    } else {
        content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                   {QStringLiteral("text"), taskFinalWords}});
    }
    return {{QStringLiteral("content"), content},
            {QStringLiteral("stop_reason"),
             n == 0 ? QStringLiteral("tool_use") : QStringLiteral("end_turn")}};
}

class AutomationEndToEndOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* missing = test::launchSandboxMissing()) GTEST_SKIP() << missing;
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.filePath(QStringLiteral("test-support")));
        keychain = std::make_shared<Keychain>(makeDesktopSecretStore());
        // The child's files are read, not signalled: a steady tick lets the waits look again.
        poll.setInterval(50);
        poll.start();

        ASSERT_EQ(test::startAccessibilityBus(accessibilityBus), QString());
        ASSERT_TRUE(notices.start()) << "the notification server could not take its name";
    }

    void TearDown() override { test::killLeftOver({&ixo, &accessibilityBus}); }

    QString data(const QString& name = {}) const {
        return folder.filePath(QStringLiteral("data")) +
               (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }
    QString support() const { return data(QStringLiteral("Ixo")); }
    QString log() const { return test::fileText(support() + QStringLiteral("/ixo.log")); }

    // Signed in (the session in the real Secret Service, as the app stores it), onboarded, the
    // backend's server at `server`.
    void prepare(FakeBackend& backend, const QUrl& server) {
        ASSERT_TRUE(test::storeSession(
            *keychain, test::sessionForAnHour(automationAccessToken,
                                              QStringLiteral("automation-refresh-token"))));
        ASSERT_TRUE(QDir().mkpath(support()));
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("config/Ixo"))));
        const QString runtime = folder.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVariantMap keys = test::onboardedWithoutWakeWord();
        keys.insert(QStringLiteral("agentModel"), automationModel);
        test::watchMainThreadWaits(keys);
        ASSERT_TRUE(test::writeBackendSettings(
            folder.filePath(QStringLiteral("config/Ixo/Ixo.conf")), backend, server, keys));
    }

    void launch() {
        ixo.setProcessEnvironment(test::childEnvironment(
            {data(), folder.filePath(QStringLiteral("config")),
             folder.filePath(QStringLiteral("runtime")), QStringLiteral("xcb")}));
        ixo.start(QStringLiteral(IXO_BINARY), {});
        ASSERT_TRUE(ixo.waitForStarted(30000));
    }

    // The child's resident memory in kB, from /proc; 0 when it cannot be read.
    qint64 residentKb() const {
        QFile status(QStringLiteral("/proc/%1/status").arg(ixo.processId()));
        if (!status.open(QIODevice::ReadOnly)) return 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        return 0;
    }

    // Waits until the idle rule can hold at the centre's first tick (see the file's head).
    void waitForAnIdleServer() {
        const auto display = std::make_unique<X11ScreenSaver>();
        ASSERT_TRUE(display->idleSeconds()) << "the X server gives no idle time";
        const double needed =
            AutomationCenter::idleSeconds - AutomationCenter::firstTickSeconds + 2;
        const bool idleEnough =
            test::waitUntil([&] { return display->idleSeconds().value_or(0) >= needed; },
                            int(needed * 1000) + 10000);
        ASSERT_TRUE(idleEnough) << "idle " << display->idleSeconds().value_or(-1) << " s";
    }

    test::LogFolder folder;
    std::shared_ptr<Keychain> keychain;
    QTimer poll;
    QProcess accessibilityBus;
    test::FakeNotificationServer notices;
    QProcess ixo;
};

// Daily at the minute that has just passed, and the moment it was due (in UTC).
struct DueJustNow {
    AutomationSchedule daily;
    QDateTime dueAt;
};

DueJustNow dailyDueJustNow() {
    const QDateTime due = QDateTime::currentDateTime().addSecs(-60);
    DueJustNow made;
    made.daily.kind = AutomationSchedule::Kind::Daily;
    made.daily.hour = due.time().hour();
    made.daily.minute = due.time().minute();
    made.dueAt = QDateTime(due.date(), QTime(made.daily.hour, made.daily.minute)).toUTC();
    return made;
}

} // namespace

TEST_F(AutomationEndToEndOnXvfb, ADueAutomationRunsOnceTheUserIsAwayAndItsOutcomeIsKept) {
    FakeBackend backend;
    test::FakeRelay relay(backend);
    relay.accept(automationAccessToken);
    for (int n = 0; n < 2; ++n)
        relay.enqueue(test::FakeRelay::claude, claudeTaskReply(n));
    prepare(backend, backend.url(QStringLiteral("backend/")));
    if (HasFatalFailure()) return;

    // Daily at the minute that has just passed, due since then.
    const auto [daily, dueAt] = dailyDueJustNow();
    Automation automation = Automation::make(QStringLiteral("Weekly report"),
                                             QStringLiteral("File the weekly report."), daily);
    automation.nextRun = dueAt;
    AutomationFile file(support());
    file.save({automation});
    ASSERT_TRUE(test::outcome(file.written()));

    // Nobody has touched this X server since it started: its idle count runs from then.
    // The program's first tick comes 20 s after its start and must read at least 45 s.
    const auto display = std::make_unique<X11ScreenSaver>();
    const std::optional<double> idleAtSetUp = display->idleSeconds();
    ASSERT_TRUE(idleAtSetUp) << "the X server gives no idle time";
    const double needed = AutomationCenter::idleSeconds - AutomationCenter::firstTickSeconds + 2;
    const bool idleEnough = test::waitUntil(
        [&] { return display->idleSeconds().value_or(0) >= needed; }, int(needed * 1000) + 10000);
    ASSERT_TRUE(idleEnough) << "idle " << display->idleSeconds().value_or(-1) << " s";
    std::cout << "X server idle at set-up: " << *idleAtSetUp
              << " s; at launch: " << display->idleSeconds().value_or(-1) << " s\n";

    QElapsedTimer running;
    running.start();
    launch();
    if (HasFatalFailure()) return;

    const auto notified = [&] {
        for (const test::FakeNotificationServer::Call& call : notices.calls())
            if (call.summary ==
                AutomationCenter::title(AutomationRun::Outcome::Done, automation.name))
                return true;
        return false;
    };
    const bool done =
        test::waitUntil([&] { return notified() || ixo.state() != QProcess::Running; }, 90000);
    std::cout << "launch to notice: " << running.elapsed() << " ms\n";
    ASSERT_TRUE(done && ixo.state() == QProcess::Running)
        << "log:\n"
        << log().toStdString() << "\nstderr:\n"
        << ixo.readAllStandardError().toStdString();

    // The notice: "“Weekly report” is done" with the agent's words.
    QStringList summaries;
    for (const test::FakeNotificationServer::Call& call : notices.calls()) {
        summaries.append(call.summary);
        if (call.summary == QStringLiteral("\u201CWeekly report\u201D is done")) {
            EXPECT_EQ(call.body, QStringLiteral("The weekly report is filed."));
        }
    }
    EXPECT_EQ(summaries.count(QStringLiteral("\u201CWeekly report\u201D is done")), 1)
        << summaries.join(QStringLiteral(" | ")).toStdString();

    // The automations file: one "done" run, and the next run tomorrow. The run's record and its
    // episode are written on the disk worker, so they may land a moment after the notice.
    const QString memoryFile = support() + QLatin1Char('/') + FileMemoryStore::fileName;
    test::waitUntil(
        [&] {
            const QList<Automation> kept = AutomationFile(support()).load();
            return kept.size() == 1 && !kept[0].runs.isEmpty() &&
                   test::fileText(memoryFile).contains(QStringLiteral("Weekly report"));
        },
        10000);
    const QList<Automation> stored = AutomationFile(support()).load();
    ASSERT_EQ(stored.size(), 1) << test::fileText(file.path()).toStdString();
    ASSERT_EQ(stored[0].runs.size(), 1) << test::fileText(file.path()).toStdString();
    EXPECT_EQ(stored[0].runs[0].outcome, AutomationRun::Outcome::Done);
    EXPECT_EQ(stored[0].runs[0].summary, QStringLiteral("The weekly report is filed."));
    ASSERT_TRUE(stored[0].nextRun);
    EXPECT_EQ(*stored[0].nextRun, dueAt.toLocalTime().addDays(1).toUTC());

    // The memory: the run as an episode.
    const QString memory = test::fileText(memoryFile);
    const QJsonArray episodes = QJsonDocument::fromJson(memory.toUtf8())
                                    .object()
                                    .value(QStringLiteral("episodes"))
                                    .toArray();
    ASSERT_EQ(episodes.size(), 1) << memory.toStdString();
    EXPECT_EQ(episodes[0].toObject().value(QStringLiteral("summary")).toString(),
              QStringLiteral("Automation \u201CWeekly report\u201D: The weekly report is filed."));

    // The agent's road: two turns through the relay with the stored token, the second carrying
    // the real screen's screenshot.
    const QList<FakeBackend::Request> requests = relay.requests(test::FakeRelay::claude);
    ASSERT_EQ(requests.size(), 2) << log().toStdString();
    for (const FakeBackend::Request& request : requests)
        EXPECT_EQ(request.header("authorization"), "Bearer " + automationAccessToken.toUtf8());
    ASSERT_TRUE(requests[0].json);
    EXPECT_EQ(requests[0].json->value(QStringLiteral("model")).toString(), automationModel);
    EXPECT_TRUE(QString::fromUtf8(requests[0].body).contains(QStringLiteral("Weekly report")));

    // The run waited for the user's absence, it did not skip it.
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("Automation ") +
                              Log::userWords(QStringLiteral("\u201CWeekly report\u201D")) +
                              QStringLiteral(" started")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("automations don't wait for it")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(automationAccessToken));

    ixo.terminate();
    const bool ended = test::waitUntil([&] { return ixo.state() == QProcess::NotRunning; }, 30000);
    ASSERT_TRUE(ended) << "ixo did not quit on SIGTERM";
    EXPECT_EQ(ixo.exitStatus(), QProcess::NormalExit);

    // Start-up and the whole run, screenshots and files included, never held the main thread.
    const std::optional<qint64> longest = test::longestMainThreadWaitMs(log());
    ASSERT_TRUE(longest) << log().toStdString();
    test::printMainThreadWaits(log());
    std::cout << "longest main-thread wait: " << *longest << " ms\n";
    EXPECT_LT(*longest, test::mainThreadWaitBoundMs) << log().toStdString();
    EXPECT_LT(test::longestMainThreadWaitAfterStartUpMs(log()),
              test::mainThreadWaitAfterStartUpBoundMs)
        << log().toStdString();
}

// The real program's resident memory once started and idle, and again after a hundred
// screenshot turns of its own agent through the relay (two automations of fifty, the agent's
// limit being sixty a task): what the turns leave behind stays within a tenth.
TEST_F(AutomationEndToEndOnXvfb, AHundredScreenshotTurnsLeaveResidentMemoryWithinATenth) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer resident memory holds its quarantine of freed blocks "
                    "(256 MB), not what the program keeps";
#endif
    constexpr int turnsEach = 50;
    FakeBackend backend;
    test::FakeRelay relay(backend);
    relay.accept(automationAccessToken);
    for (int task = 0; task < 2; ++task)
        for (int n = 0; n <= turnsEach; ++n) {
            QJsonObject reply = claudeTaskReply(n == turnsEach ? 1 : 0);
            if (n < turnsEach) {
                QJsonArray content = reply.value(QStringLiteral("content")).toArray();
                QJsonObject use = content[0].toObject();
                use.insert(QStringLiteral("id"), QStringLiteral("toolu_%1_%2").arg(task).arg(n));
                content[0] = use;
                reply.insert(QStringLiteral("content"), content);
            }
            relay.enqueue(test::FakeRelay::claude, reply);
        }
    prepare(backend, backend.url(QStringLiteral("backend/")));
    if (HasFatalFailure()) return;
    const auto [daily, dueAt] = dailyDueJustNow();
    QList<Automation> automations;
    for (const QString& name : {QStringLiteral("First look"), QStringLiteral("Second look")}) {
        Automation automation =
            Automation::make(name, QStringLiteral("Look at the screen."), daily);
        automation.nextRun = dueAt;
        automations.append(automation);
    }
    AutomationFile file(support());
    file.save(automations);
    ASSERT_TRUE(test::outcome(file.written()));
    waitForAnIdleServer();
    if (HasFatalFailure()) return;

    launch();
    if (HasFatalFailure()) return;
    // Idle after its start: the first relayed request comes only once the centre's first tick
    // has started a run.
    qint64 idleKb = 0;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (!relay.requests(test::FakeRelay::claude).isEmpty()) return true;
            idleKb = residentKb();
            return ixo.state() != QProcess::Running;
        },
        90000));
    ASSERT_GT(idleKb, 0);

    const auto doneNotices = [&] {
        int done = 0;
        for (const test::FakeNotificationServer::Call& call : notices.calls())
            for (const Automation& automation : automations)
                if (call.summary ==
                    AutomationCenter::title(AutomationRun::Outcome::Done, automation.name))
                    ++done;
        return done;
    };
    const bool ran = test::waitUntil(
        [&] { return doneNotices() == 2 || ixo.state() != QProcess::Running; }, 300000);
    ASSERT_TRUE(ran && ixo.state() == QProcess::Running) << log().toStdString();
    ASSERT_EQ(relay.requests(test::FakeRelay::claude).size(), 2 * (turnsEach + 1));
    const qint64 afterKb = residentKb();
    const double growth = double(afterKb - idleKb) * 100 / double(idleKb);
    std::cout << "resident memory idle: " << idleKb / 1024.0 << " MB; after " << 2 * turnsEach
              << " screenshot turns: " << afterKb / 1024.0 << " MB (" << growth << " %)\n";
    EXPECT_LT(growth, 10);
    ixo.terminate();
    test::waitUntil([&] { return ixo.state() == QProcess::NotRunning; }, 30000);
}
