// The unattended runner on virtual time over a scripted session, a recording input poster, a
// plain grey screen, the real screen gate and the takeover watcher on a scripted input watch:
// the outcome of the agent's last words and of its other endings, the grants checked first,
// bursts with a failing action, a takeover, a stop and waits, and the gate given back.
#include "routines/AutomationRunner.h"

#include "RoutineCentreFixture.h"
#include "account/IxoAccount.h"
#include "account/Keychain.h"
#include "agent/ActionText.h"
#include "agent/ComputerController.h"
#include "agent/ComputerModels.h"
#include "agent/IxoRelay.h"
#include "agent/LocalTools.h"
#include "agent/RelayHarness.h"
#include "agent/ScreenCapture.h"
#include "agent/ScriptedSession.h"
#include "agent/UserTakeover.h"
#include "assistant/SerialGate.h"
#include "base/AppPaths.h"
#include "base/Http.h"
#include "knowledge/PlaceStore.h"
#include "routines/AutomationCenter.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/FakeDesktop.h"
#include "support/FakePermissionProbes.h"
#include "support/FakeRelay.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/MemorySecretStore.h"
#include "support/ScriptedInputWatch.h"
#include "support/ScriptedSteps.h"
#include "support/VirtualClock.h"
#include "support/WriteOutcome.h"

#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
using namespace ixo::test;

namespace {

using Outcome = AutomationRun::Outcome;
using Result = AutomationRunner::Result;
using Burst = ComputerAgent::Burst;

struct RecordingPlaces final : PlaceStore {
    struct Recorded {
        QString request;
        std::optional<QString> result;
    };
    QList<Recorded> recorded;
    QStringList names(int) const override { return {}; }
    QString promptBlock(const QString&, int, int, int) const override { return {}; }
    void record(const PageTrail&, const QString& request, const std::optional<QString>& result,
                const QDateTime&) override {
        recorded.append({request, result});
    }
};

Automation report() {
    AutomationSchedule schedule;
    schedule.kind = AutomationSchedule::Kind::Daily;
    schedule.hour = 9;
    schedule.minute = 30;
    Automation automation = Automation::make(
        QStringLiteral("Report"), QStringLiteral("Download the payout report"), schedule);
    return automation;
}

class AutomationRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.filePath(QStringLiteral("support")));
        settings = std::make_unique<Settings>(std::make_unique<QSettings>(
            folder.filePath(QStringLiteral("Ixo.conf")), QSettings::IniFormat));
        settings->setAgentModel(QStringLiteral("claude-haiku-5-5"));
        // The delegate marks a run as a task, so the watcher watches while it acts.
        takeover.setTaskRunning(true);
    }
    void TearDown() override { screen->release(); }

    std::unique_ptr<AutomationAgentRunner> make(QList<ScriptedSession::Step> turns = {}) {
        session = std::make_shared<ScriptedSession>(std::move(turns));
        AutomationAgentRunner::Parts parts;
        parts.settings = settings.get();
        parts.knowledge.places = &places;
        parts.computer = &computer;
        parts.gate = &gate;
        parts.takeover = &takeover;
        parts.permissions = permissions.get();
        parts.sessions = [this](const QString& model, const QString& instructions,
                                const QJsonArray& tools) -> std::shared_ptr<ComputerSession> {
            asked.append({model, instructions, tools});
            if (sessions) return sessions(model, instructions, tools);
            return session;
        };
        parts.calendar = [] {
            return CalendarContext{QStringLiteral("America/New_York"), QStringLiteral("en_US")};
        };
        parts.acting = [this](bool on) { actingCalls << on; };
        return std::make_unique<AutomationAgentRunner>(std::move(parts));
    }

    // Steps virtual time until `start`'s task ends (the capture worker answers in real time).
    template <typename T> std::optional<T> drive(std::function<QCoro::Task<T>()> start) {
        std::optional<T> out;
        auto body = [](std::function<QCoro::Task<T>()> start,
                       std::optional<T>& out) -> QCoro::Task<void> {
            QCoro::Task<T> task = start();
            T value = co_await std::move(task);
            out = std::move(value);
        };
        body(std::move(start), out);
        for (double t = 0; t < 120 && !out; t += 0.01) {
            clock.advance(ixo::seconds(0.01));
            if (!out) waitUntil([&] { return out.has_value(); }, 2);
        }
        EXPECT_TRUE(out) << "it ends";
        return out;
    }

    std::optional<Result> run(AutomationAgentRunner& runner) {
        return drive<Result>([&runner] { return runner.run(report(), std::nullopt); });
    }
    std::optional<Burst> act(AutomationAgentRunner& runner, QList<QJsonObject> actions, bool look) {
        return drive<Burst>([&runner, actions, look] { return runner.act(actions, look, 1000); });
    }
    int clicks() const { return int(poster->of(Posted::Kind::buttonDown).size()); }
    // Model sessions made by the real factory, posting through `relay`.
    void useRelay(IxoRelay& relay) {
        sessions = [this, &relay](const QString& model, const QString& instructions,
                                  const QJsonArray& tools) {
            return ComputerModels::session(model, instructions, tools, *settings, relay);
        };
    }

    struct Asked {
        QString model, instructions;
        QJsonArray tools;
    };

    test::LogFolder folder;
    VirtualClock clock;
    std::unique_ptr<Settings> settings;
    std::shared_ptr<RecordingPoster> poster = std::make_shared<RecordingPoster>();
    std::shared_ptr<PlainDesktop> screen = std::make_shared<PlainDesktop>();
    ComputerController computer{poster, std::nullopt, nullptr,
                                std::make_unique<ScreenCapture>(std::nullopt, screen)};
    std::shared_ptr<ScriptedInputWatch> watch = std::make_shared<ScriptedInputWatch>();
    UserTakeover takeover{watch};
    SerialGate gate{&takeover};
    std::unique_ptr<Permissions> permissions;
    RecordingPlaces places;
    std::shared_ptr<ScriptedSession> session;
    // Makes the model sessions in place of the scripted one when set.
    AutomationAgentRunner::SessionFactory sessions;
    QList<Asked> asked;
    QList<bool> actingCalls;
};

TEST(AutomationRunnerResult, TheLastWordsGiveTheOutcome) {
    struct Case {
        const char* words;
        Outcome outcome;
        const char* summary;
    };
    const Case cases[] = {
        {"", Outcome::Done, "Done."},
        {"Done: saved the report.", Outcome::Done, "Saved the report."},
        {"Waiting for you: sign in to the bank.", Outcome::NeedsYou, "Sign in to the bank."},
        {"Couldn't finish: the site was down.", Outcome::Failed, "The site was down."},
        {"done: lower case is no prefix", Outcome::Done, "done: lower case is no prefix"},
        {"All went well.", Outcome::Done, "All went well."},
        {"Done:", Outcome::Done, "Done:"},
        {"Done: \t ", Outcome::Done, "Done: \t "},
        {"Done:\nnext line", Outcome::Done, "\nnext line"},
        {"Done: \u00DFtrasse", Outcome::Done, "SStrasse"},
        {" Done: a leading space is no prefix", Outcome::Done,
         " Done: a leading space is no prefix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(AutomationRunner::result(QString::fromUtf8(c.words)),
                  (Result{c.outcome, QString::fromUtf8(c.summary)}));
    }
}

TEST(AutomationRunnerTools, AnUnattendedRunHasOnlyTheAppAddressAndScriptTools) {
    QStringList names;
    for (const QJsonValue& tool : AutomationAgentRunner::tools())
        names << tool.toObject().value(QStringLiteral("name")).toString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("open_app"), QStringLiteral("open_url"),
                                  QStringLiteral("run_applescript")}));
}

TEST_F(AutomationRunnerTest, WithoutTheGrantsNothingElseHappens) {
    auto probes = std::make_shared<FakePermissionProbes>();
    probes->set(true, true, true, false);
    permissions = std::make_unique<Permissions>(probes);
    auto runner = make({says(QStringLiteral("Done: nothing"))});
    const std::optional<Result> result = run(*runner);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (Result{Outcome::Failed, AutomationAgentRunner::noPermission}));
    EXPECT_TRUE(asked.isEmpty()) << "no session";
    EXPECT_EQ(screen->grabCount(), 0) << "no screenshot";
    EXPECT_TRUE(places.recorded.isEmpty());
}

TEST_F(AutomationRunnerTest, ARunFromGoalToItsLastWords) {
    auto probes = std::make_shared<FakePermissionProbes>();
    probes->set(true, true, true, true);
    permissions = std::make_unique<Permissions>(probes);
    auto runner =
        make({acts({clickAt(10, 10)}),
              tool(QStringLiteral("open_app"), {{QStringLiteral("name"), QStringLiteral("Files")}}),
              says(QStringLiteral("Done: saved the report."))});
    const std::optional<Result> result = run(*runner);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (Result{Outcome::Done, QStringLiteral("Saved the report.")}));

    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].model, settings->computerModel());
    EXPECT_EQ(asked[0].tools, AutomationAgentRunner::tools());
    EXPECT_TRUE(asked[0].instructions.contains(QStringLiteral("\u201CReport\u201D")));
    ASSERT_FALSE(session->sent.isEmpty());
    EXPECT_EQ(session->sent[0].text, QStringLiteral("Run the automation \u201CReport\u201D now."));
    EXPECT_TRUE(session->sent[0].frame) << "the first screenshot goes with the goal";
    EXPECT_EQ(clicks(), 1);
    EXPECT_TRUE(poster->allUp());
    // A burst and a tool call, each under the gate, which is free again.
    EXPECT_EQ(actingCalls, (QList<bool>{true, false, true, false}));
    EXPECT_FALSE(gate.isBusy());
    EXPECT_FALSE(takeover.ixoActing());
    ASSERT_EQ(places.recorded.size(), 1);
    EXPECT_EQ(places.recorded[0].request,
              QStringLiteral("Automation \u201CReport\u201D: Download the payout report"));
    EXPECT_EQ(places.recorded[0].result, QStringLiteral("Done: saved the report."));
}

TEST_F(AutomationRunnerTest, TheAgentsOtherEndings) {
    enum class Blind { Never, FromTheStart, AfterTheFirstClick };
    struct Case {
        const char* what;
        QList<ScriptedSession::Step> turns;
        Blind blind;
        Result expected;
        bool placesRecorded;
    };
    const QList<Case> cases = {
        {"a safety check",
         {acts({clickAt(1, 1)}, QStringLiteral("Buys a thing."))},
         Blind::Never,
         {Outcome::NeedsYou, QStringLiteral("Paused for a safety check: Buys a thing.")},
         true},
        {"the model fails",
         {{AgentTurn{}, QStringLiteral("backend down")}},
         Blind::Never,
         {Outcome::Failed, QStringLiteral("backend down")},
         true},
        {"no first screenshot",
         {says(QStringLiteral("Done: never"))},
         Blind::FromTheStart,
         {Outcome::Failed, QStringLiteral("Couldn't see the screen: broken screen")},
         false},
        {"no screenshot after a burst",
         {acts({clickAt(1, 1)}), says(QStringLiteral("never"))},
         Blind::AfterTheFirstClick,
         {Outcome::Failed, QStringLiteral("Couldn't see the screen.")},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        places.recorded.clear();
        actingCalls.clear();
        screen->fail(std::nullopt);
        poster->onPosted = nullptr;
        if (c.blind == Blind::FromTheStart) screen->fail(std::string("broken screen"));
        if (c.blind == Blind::AfterTheFirstClick)
            poster->onPosted = [this](const Posted&) {
                screen->fail(std::string("broken screen"));
            };
        auto runner = make(c.turns);
        const std::optional<Result> result = run(*runner);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, c.expected);
        EXPECT_EQ(places.recorded.size(), c.placesRecorded ? 1 : 0);
        EXPECT_FALSE(gate.isBusy());
        EXPECT_TRUE(actingCalls.isEmpty() || actingCalls.last() == false);
        poster->onPosted = nullptr;
    }
}

TEST_F(AutomationRunnerTest, AFailingMiddleActionDoesNotEndTheBurst) {
    auto runner = make();
    const QJsonObject odd = action(QStringLiteral("frobnicate"));
    const std::optional<Burst> burst = act(*runner, {clickAt(1, 1), odd, clickAt(2, 2)}, false);
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->kind, Burst::Kind::Done);
    EXPECT_FALSE(burst->frame);
    EXPECT_EQ(burst->problem, QStringLiteral("Ixo couldn't do: ") + ActionText::describe(odd) +
                                  QStringLiteral(" (Unsupported action: frobnicate)"));
    EXPECT_EQ(clicks(), 2) << "the third action still ran";
}

// Actions no controller knows fail one by one for the model, while the log names them once for
// the answer, their type between its marks (it is the model's word); an action that fails for
// another reason is still logged on its own.
TEST_F(AutomationRunnerTest, UnknownActionsAreLoggedOnceForTheAnswer) {
    auto probes = std::make_shared<FakePermissionProbes>();
    probes->set(true, true, true, true);
    permissions = std::make_unique<Permissions>(probes);
    QList<QJsonObject> burst(40, action(QStringLiteral("frobnicate")));
    burst << clickAt(1, 1) << action(QStringLiteral("keypress"));
    auto runner = make({acts(burst), says(QStringLiteral("Done: tried."))});
    const std::optional<Result> result = run(*runner);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::Done);
    EXPECT_EQ(clicks(), 1);
    ASSERT_GE(session->sent.size(), 2);
    ASSERT_EQ(session->sent[1].results.size(), 1);
    const QString told = session->sent[1].results[0].text.value_or(QString());
    EXPECT_EQ(told.count(QStringLiteral("(Unsupported action: frobnicate)")), 40);

    const QString log = test::logText();
    EXPECT_EQ(log.count(QStringLiteral("automation: 40 actions that Ixo doesn't know: ") +
                        Log::userWords(QStringLiteral("frobnicate"))),
              1)
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Automation action failed: ")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Automation action failed: Bad arguments for ") +
                        Log::userWords(QStringLiteral("keypress"))),
              1)
        << log.toStdString();
}

TEST_F(AutomationRunnerTest, AnEmptyBurstTakesAndGivesBackTheGate) {
    auto runner = make();
    const std::optional<Burst> burst = act(*runner, {}, false);
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->kind, Burst::Kind::Done);
    EXPECT_FALSE(burst->frame);
    EXPECT_FALSE(burst->problem);
    EXPECT_EQ(actingCalls, (QList<bool>{true, false}));
    EXPECT_FALSE(gate.isBusy());
}

TEST_F(AutomationRunnerTest, AfterTheUserClickedTheBurstDoesNothingAndLooksAgain) {
    auto runner = make();
    // The model's last look, then the user's click.
    ASSERT_TRUE(act(*runner, {}, true));
    takeover.taskActing();
    clock.advance(ixo::seconds(1));
    watch->send(ScriptedInputWatch::event(InputEvent::Kind::mouseDown, QPointF(5, 5)));
    ASSERT_TRUE(takeover.paused());
    actingCalls.clear();

    const QList<QJsonObject> actions{
        clickAt(1, 1),
        action(QStringLiteral("type"), {{QStringLiteral("text"), QStringLiteral("hi")}})};
    const std::optional<Burst> burst = act(*runner, actions, false);
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->kind, Burst::Kind::LookedAgain);
    EXPECT_TRUE(burst->frame);
    EXPECT_EQ(burst->problem, UserTakeover::note(actions));
    EXPECT_EQ(clicks(), 0);
    EXPECT_TRUE(poster->of(Posted::Kind::text).empty());
    EXPECT_FALSE(gate.isBusy());
    EXPECT_EQ(actingCalls.last(), false);
}

TEST_F(AutomationRunnerTest, AStopMidBurstLeavesTheRestUndoneAndEndsTheRunStopped) {
    auto runner = make({acts({clickAt(1, 1), clickAt(2, 2), clickAt(3, 3)}),
                        says(QStringLiteral("Done: all three"))});
    runner->isCancelled = [this] { return clicks() >= 1; };
    const std::optional<Result> result = run(*runner);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (Result{Outcome::Stopped, AutomationAgentRunner::stopped}));
    EXPECT_EQ(clicks(), 1);
    EXPECT_TRUE(places.recorded.isEmpty());
    EXPECT_FALSE(gate.isBusy());
    EXPECT_EQ(actingCalls, (QList<bool>{true, false}));

    // The burst itself halts without a reason.
    const std::optional<Burst> burst = act(*runner, {clickAt(4, 4)}, true);
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->kind, Burst::Kind::Halt);
    EXPECT_FALSE(burst->problem);
}

// A stop while the first screenshot is still being taken (a screen that doesn't answer): the
// run ends stopped at once, without waiting out the screenshot's limit, with nothing asked of
// the model, no places and the screen never taken.
TEST_F(AutomationRunnerTest, AStopDuringTheFirstScreenshotEndsTheRunStoppedAtOnce) {
    auto runner = make({says(QStringLiteral("Done: never"))});
    screen->hold();
    std::optional<Result> result;
    auto body = [](AutomationAgentRunner& runner, std::optional<Result>& out) -> QCoro::Task<void> {
        out = co_await runner.run(report(), std::nullopt);
    };
    body(*runner, result);
    ASSERT_TRUE(waitUntil([&] { return screen->grabCount() == 1; }));

    runner->stopping.cancel();
    for (double t = 0; t < 1 && !result; t += 0.01) {
        clock.advance(ixo::seconds(0.01));
        waitUntil([&] { return result.has_value(); }, 2);
    }
    ASSERT_TRUE(result) << "the run ends within a second";
    EXPECT_EQ(*result, (Result{Outcome::Stopped, AutomationAgentRunner::stopped}));
    EXPECT_TRUE(session->sent.isEmpty());
    EXPECT_TRUE(places.recorded.isEmpty());
    EXPECT_TRUE(actingCalls.isEmpty());
    EXPECT_FALSE(gate.isBusy());
}

// A stop while the model is still answering, as Escape or the menu's stop give it to the
// centre: the request in flight is given up, and the run ends stopped, is noticed so and frees
// the island within a second, not when the relay's two-minute time-out runs out.
TEST_F(AutomationRunnerTest, AStopWhileTheModelAnswersAbortsTheRequestAndEndsTheRunStopped) {
    SignedInRelay loopback;
    ASSERT_TRUE(loopback.signedIn);
    useRelay(loopback.relay);
    FakeBackend& backend = loopback.backend;
    FakeRelay& fake = loopback.fake;
    fake.enqueue(FakeRelay::claude, FakeBackend::Reply::never());

    RecordingNotices notices;
    AutomationCenter::Parts parts;
    parts.support = folder.filePath(QStringLiteral("support"));
    parts.notices = &notices;
    parts.signedIn = [&loopback] { return loopback.account.signedIn(); };
    AutomationCenter centre(std::move(parts));
    centre.makeRunner = [this]() -> std::unique_ptr<AutomationRunner> { return make(); };
    QList<std::optional<QString>> shown;
    centre.showRunning = [&shown](const std::optional<QString>& name) { shown.append(name); };
    const Automation automation = report();
    ASSERT_TRUE(test::outcome(centre.add(automation)));

    centre.runNow(automation.id);
    ASSERT_TRUE(waitUntil([&] { return backend.pendingReplies() == 1; }));
    ASSERT_EQ(fake.requests(FakeRelay::claude).size(), 1);
    ASSERT_TRUE(centre.running());

    centre.stop();
    for (double t = 0; t < 1 && centre.running(); t += 0.01) {
        clock.advance(ixo::seconds(0.01));
        waitUntil([&] { return !centre.running(); }, 2);
    }
    EXPECT_FALSE(centre.running());
    EXPECT_EQ(shown, (QList<std::optional<QString>>{automation.name, std::nullopt}));
    const std::optional<Automation> after = centre.automation(automation.id);
    ASSERT_TRUE(after);
    ASSERT_FALSE(after->runs.isEmpty());
    EXPECT_EQ(after->runs.first().outcome, Outcome::Stopped);
    ASSERT_FALSE(notices.posts.isEmpty());
    EXPECT_EQ(notices.posts.last().title, QStringLiteral("\u201CReport\u201D was stopped"));
    EXPECT_TRUE(waitUntil([&] { return backend.pendingReplies() == 0; }));
    EXPECT_TRUE(places.recorded.isEmpty());
    EXPECT_FALSE(gate.isBusy());
}

// A model that can't be reached: the run's summary, which the history, the notice and the
// memory line show, is a sentence; the network's own words stay in the log.
TEST_F(AutomationRunnerTest, AnUnreachableModelFailsTheRunWithASentence) {
    SignedInRelay loopback;
    ASSERT_TRUE(loopback.signedIn);
    useRelay(loopback.relay);
    // Qt sends a request that was hung up on once more before it gives up.
    for (int i = 0; i < 2; ++i)
        loopback.fake.enqueue(FakeRelay::claude, FakeBackend::Reply::hangUp());
    auto runner = make();
    const std::optional<Result> result = run(*runner);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (Result{Outcome::Failed, Http::unreachable}));
    EXPECT_TRUE(logText().contains(QStringLiteral("failed (RemoteHostClosedError): ")));
}

TEST_F(AutomationRunnerTest, AWaitLastsAtMostFiveSecondsAndOneWithoutALength) {
    struct Case {
        QJsonValue ms;
        double seconds;
    };
    const Case cases[] = {
        {8000, 5},  {QStringLiteral("x"), 1},      {QJsonValue(), 1},
        {100, 0.1}, {QStringLiteral("2500"), 2.5}, {-50, 0},
    };
    auto runner = make();
    // A screen that can't be glanced at never looks still: each wait runs to its limit.
    screen->fail(std::string("no glance"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms.toVariant().toString().toStdString());
        QJsonObject wait = action(QStringLiteral("wait"));
        if (!c.ms.isNull()) wait.insert(QStringLiteral("ms"), c.ms);
        const double begun = Clock::monotonicSeconds();
        const std::optional<Burst> burst = act(*runner, {wait}, false);
        ASSERT_TRUE(burst);
        const double took =
            Clock::monotonicSeconds() - begun - ComputerController::settleDelay({wait});
        EXPECT_GE(took, c.seconds - 0.011);
        EXPECT_LE(took, c.seconds + 0.1);
        EXPECT_TRUE(poster->events.empty()) << "a wait posts nothing";
    }
}

} // namespace
