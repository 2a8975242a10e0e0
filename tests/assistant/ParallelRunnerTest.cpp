// Agents that work side by side, on virtual time over scripted sessions, a recording input
// poster, a plain grey 1000×500 screen, a desktop of fake windows and recording dividers: the
// columns, the statuses and the JSON answer, the screen gate, and which windows each agent
// claims and places.
#include "assistant/ParallelRunner.h"

#include "account/IxoAccount.h"
#include "account/Keychain.h"
#include "agent/AnswerBudget.h"
#include "agent/ComputerController.h"
#include "agent/ComputerModels.h"
#include "agent/IxoRelay.h"
#include "agent/LocalTools.h"
#include "agent/RelayHarness.h"
#include "agent/ScreenCapture.h"
#include "agent/ScriptedSession.h"
#include "agent/UserTakeover.h"
#include "assistant/ColumnDividers.h"
#include "assistant/SerialGate.h"
#include "base/AppPaths.h"
#include "base/Json.h"
#include "base/Worker.h"
#include "knowledge/FilePlaceStore.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/FakeDesktop.h"
#include "support/FakeDesktopWindows.h"
#include "support/FakeRelay.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/MemorySecretStore.h"
#include "support/RecordingDesktopOpener.h"
#include "support/RecordingWindowRedraws.h"
#include "support/ScriptedSteps.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
using namespace ixo::test;

namespace {

class RecordingDividers : public ColumnDividers {
public:
    QList<QList<QRectF>> shown;
    int hidden = 0;
    void show(const QList<QRectF>& dividers) override { shown << dividers; }
    void hide() override { ++hidden; }
};

class ParallelRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The log goes into this test's own support folder.
        AppPaths::overrideSupport(folder.filePath(QStringLiteral("support")));
        settings = std::make_unique<Settings>(std::make_unique<QSettings>(
            folder.filePath(QStringLiteral("Ixo.conf")), QSettings::IniFormat));
        settings->setAgentModel(QStringLiteral("claude-haiku-5-5"));
    }
    void TearDown() override { screen->release(); }

    ParallelRunner::Services services() {
        ParallelRunner::Services given;
        given.settings = settings.get();
        given.gate = &gate;
        given.takeover = &takeover;
        given.sessions = [this](const QString& model, const QString& instructions,
                                const QJsonArray& tools) -> std::shared_ptr<ComputerSession> {
            asked.append({model, instructions, tools});
            const qsizetype index = asked.size() - 1;
            if (index >= sessions.size()) return nullptr;
            return sessions[index];
        };
        given.controllers = [this](QRectF column) {
            return std::make_unique<ComputerController>(
                poster, column, nullptr,
                std::make_unique<ScreenCapture>(column, screen, captureWorker));
        };
        given.windows = windows;
        given.opener = opener;
        given.dividers = dividers;
        given.workArea = [] { return std::optional<QRectF>(QRectF(0, 0, 1000, 500)); };
        return given;
    }

    // Runs the jobs to their end on virtual time; the runner's answer as JSON.
    QJsonObject run(QList<ParallelRunner::Job> jobs,
                    std::optional<ParallelRunner::Services> given = std::nullopt) {
        auto runner = std::make_shared<ParallelRunner>(
            given ? *given : services(), [this] { return stopped; },
            [this](bool on) {
                actingCalls << on;
                actingAt << Clock::monotonicSeconds();
                depth += on ? 1 : -1;
                deepest = std::max(deepest, depth);
            });
        std::optional<QString> answer;
        auto running = [](std::shared_ptr<ParallelRunner> runner, QList<ParallelRunner::Job> jobs,
                          std::optional<QString>& out) -> QCoro::Task<void> {
            out = co_await runner->run(std::move(jobs));
        }(runner, std::move(jobs), answer);
        for (double t = 0; t < 120 && !answer; t += 0.01) {
            untilCapturesArrived();
            clock.advance(ixo::seconds(0.01));
            if (!answer) waitUntil([&] { return answer.has_value(); }, 2);
        }
        EXPECT_TRUE(answer) << "the run ends";
        if (!answer) return {};
        raw = *answer;
        return Json::parseObject(answer->toUtf8()).value_or(QJsonObject());
    }

    // Screenshots are grabbed on a worker thread. The clock moves on only once every frame
    // asked for has reached the main thread, so which agent gets the gate first never depends
    // on how busy the machine is.
    void untilCapturesArrived() {
        for (int round = 0; round < 100; ++round) {
            captureWorker->sync([] {});
            QCoreApplication::sendPostedEvents();
            const int grabbed = screen->grabCount();
            // A frame that arrived may have had its agent ask for the next one at once.
            captureWorker->sync([] {});
            QCoreApplication::sendPostedEvents();
            if (screen->grabCount() == grabbed) return;
        }
    }

    static QStringList statuses(const QJsonObject& answer) {
        QStringList list;
        for (const QJsonValue& result : answer.value(QStringLiteral("results")).toArray())
            list << result.toObject().value(QStringLiteral("status")).toString();
        return list;
    }
    static QStringList summaries(const QJsonObject& answer) {
        QStringList list;
        for (const QJsonValue& result : answer.value(QStringLiteral("results")).toArray())
            list << result.toObject().value(QStringLiteral("result")).toString();
        return list;
    }

    struct Asked {
        QString model;
        QString instructions;
        QJsonArray tools;
    };

    VirtualClock clock;
    test::LogFolder folder;
    std::unique_ptr<Settings> settings;
    std::shared_ptr<RecordingPoster> poster = std::make_shared<RecordingPoster>();
    std::shared_ptr<PlainDesktop> screen = std::make_shared<PlainDesktop>();
    std::shared_ptr<Worker> captureWorker = std::make_shared<Worker>(QStringLiteral("capture"));
    UserTakeover takeover{nullptr};
    SerialGate gate{&takeover};
    std::shared_ptr<FakeDesktopWindows> windows = std::make_shared<FakeDesktopWindows>();
    std::shared_ptr<RecordingDesktopOpener> opener = std::make_shared<RecordingDesktopOpener>();
    std::shared_ptr<RecordingDividers> dividers = std::make_shared<RecordingDividers>();
    QList<std::shared_ptr<ScriptedSession>> sessions;
    QList<Asked> asked;
    bool stopped = false;
    QList<bool> actingCalls;
    // When each of them came, in virtual seconds.
    QList<double> actingAt;
    int depth = 0;
    int deepest = 0;
    QString raw;

    // The longest that one agent held the screen gate, in virtual seconds.
    double longestHold() const {
        double longest = 0;
        for (qsizetype i = 0; i + 1 < actingCalls.size(); ++i)
            if (actingCalls[i] && !actingCalls[i + 1])
                longest = std::max(longest, actingAt[i + 1] - actingAt[i]);
        return longest;
    }
};

const QList<ParallelRunner::Job> twoJobs = {
    {QStringLiteral("Look up the opening hours of the Harbour Library"), QStringLiteral("Firefox")},
    {QStringLiteral("Write the weekly note in the text editor"), QString()}};

} // namespace

TEST(ParallelRunnerLayout, ColumnsDividersAndPartNames) {
    struct Case {
        QRectF area;
        int count;
        QList<QRectF> columns;
    };
    const QList<Case> cases = {
        {QRectF(0, 0, 1512, 945), 2, {QRectF(0, 0, 751, 945), QRectF(761, 0, 751, 945)}},
        {QRectF(0, 0, 1512, 945),
         3,
         {QRectF(0, 0, 497, 945), QRectF(507, 0, 497, 945), QRectF(1014, 0, 497, 945)}},
        // A panel at the top and the left: the work area starts below and beside it.
        {QRectF(48, 27, 1000, 700), 2, {QRectF(48, 27, 495, 700), QRectF(553, 27, 495, 700)}},
        {QRectF(0, 0, 1512, 945), 1, {QRectF(0, 0, 1512, 945)}},
        {QRectF(0, 0, 1512, 945), 0, {}},
        {QRectF(), 2, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParallelRunner::columns(
                      c.area.isNull() ? std::nullopt : std::optional<QRectF>(c.area), c.count),
                  c.columns)
            << c.count << " in " << c.area.width();

    // Each 8-point divider sits in the middle of its 10-point gap.
    const QList<QRectF> three = ParallelRunner::columns(QRectF(0, 0, 1512, 945), 3);
    EXPECT_EQ(ParallelRunner::dividerRects(three),
              (QList<QRectF>{QRectF(498, 0, 8, 945), QRectF(1005, 0, 8, 945)}));
    EXPECT_TRUE(
        ParallelRunner::dividerRects(ParallelRunner::columns(QRectF(0, 0, 900, 500), 1)).isEmpty());

    EXPECT_EQ(ParallelRunner::partName(0, 2), QStringLiteral("left half of the screen"));
    EXPECT_EQ(ParallelRunner::partName(1, 2), QStringLiteral("right half of the screen"));
    EXPECT_EQ(ParallelRunner::partName(1, 3), QStringLiteral("middle third of the screen"));
    EXPECT_EQ(ParallelRunner::partName(5, 3), QStringLiteral("right third of the screen"));
}

TEST(ParallelRunnerRules, WaitBoundsVerdictsAndTools) {
    struct Wait {
        QJsonValue ms;
        double least, most;
    };
    for (const Wait& w : QList<Wait>{{QJsonValue(), 0.3, 1.0},
                                     {8000, 0.3, 5.0},
                                     {200, 0.2, 0.2},
                                     {2000, 0.3, 2.0},
                                     {QStringLiteral("1500"), 0.3, 1.5},
                                     {-40, 0, 0},
                                     {QStringLiteral("soon"), 0.3, 1.0}}) {
        const auto [least, most] = ParallelRunner::waitBounds(w.ms);
        EXPECT_DOUBLE_EQ(least, w.least) << w.ms.toVariant().toString().toStdString();
        EXPECT_DOUBLE_EQ(most, w.most) << w.ms.toVariant().toString().toStdString();
    }

    using Outcome = ComputerAgent::Outcome;
    struct Verdict {
        Outcome outcome;
        QString status, summary;
    };
    const QList<Verdict> verdicts = {
        {Outcome{QStringLiteral("Booked."), false, {}, {}, 3}, "done", "Booked."},
        {Outcome{{}, false, {}, {}, 3}, "done", "Done."},
        {Outcome{{}, true, {}, {}, 2}, "stopped", "Stopped before finishing."},
        {Outcome{{}, false, {}, QStringLiteral("Confirm the payment"), 2}, "needs_user",
         "Paused for a safety check: Confirm the payment"},
        {Outcome{{}, false, QStringLiteral("Ran out of steps before finishing."), {}, 40},
         "unfinished", "Ran out of steps before finishing."},
        {Outcome{{}, false, QStringLiteral("The model isn't answering"), {}, 1}, "failed",
         "The model isn't answering"},
    };
    for (const Verdict& v : verdicts) {
        const auto [status, summary] = ParallelRunner::verdict(v.outcome);
        EXPECT_EQ(status, v.status);
        EXPECT_EQ(summary, v.summary);
    }

    QStringList names;
    for (const QJsonValue& definition : ParallelRunner::tools())
        names << definition.toObject().value(QStringLiteral("name")).toString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("open_app"), QStringLiteral("run_applescript"),
                                  QStringLiteral("open_url")}));
    EXPECT_TRUE(
        ParallelRunner::tools()
            .last()
            .toObject()
            .value(QStringLiteral("description"))
            .toString()
            .startsWith(QStringLiteral("Open a website in a new browser window of your own")));
}

TEST(ParallelRunnerRules, OpenUrlInANewWindow) {
    RecordingDesktopOpener opener;
    EXPECT_EQ(
        Json::parseObject(ParallelRunner::openInNewWindow(
                              QStringLiteral("https://example.org/a?q=\"x\""), &opener)
                              .toUtf8()),
        (QJsonObject{{QStringLiteral("ok"), true},
                     {QStringLiteral("opened"), QStringLiteral("https://example.org/a?q=%22x%22")},
                     {QStringLiteral("new_window"), true}}));
    EXPECT_TRUE(ParallelRunner::openInNewWindow(QStringLiteral("mailto:ann@example.org"), &opener)
                    .contains(QStringLiteral("\"ok\":true")));
    ASSERT_EQ(opener.openedInNewWindow.size(), 2);
    EXPECT_EQ(opener.openedInNewWindow[1].scheme(), QStringLiteral("mailto"));

    for (const QString& bad : {QStringLiteral("example.org"), QString(), QStringLiteral("::")})
        EXPECT_EQ(ParallelRunner::openInNewWindow(bad, &opener),
                  LocalTools::error(QStringLiteral("Not a valid URL")))
            << bad.toStdString();
    // A program is never started on a model's word.
    test::LogFolder folder;
    const QString entry = folder.filePath(QStringLiteral("run.desktop"));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nExec=/bin/true\n");
    file.close();
    EXPECT_TRUE(ParallelRunner::openInNewWindow(QUrl::fromLocalFile(entry).toString(), &opener)
                    .contains(QStringLiteral("\"ok\":false")));
    EXPECT_EQ(opener.openedInNewWindow.size(), 2) << "nothing more was opened";
}

TEST_F(ParallelRunnerTest, TwoAgentsWorkInTheirColumnsTakingTurnsOnTheScreen) {
    sessions = {
        std::make_shared<ScriptedSession>(QList<ScriptedSession::Step>{
            acts({clickAt(100, 50)}), says(QStringLiteral("Open 9 to 5."))}),
        std::make_shared<ScriptedSession>(QList<ScriptedSession::Step>{
            acts({clickAt(100, 50),
                  action(QStringLiteral("type"), {{QStringLiteral("text"), QStringLiteral("x")}})}),
            says(QString())})};
    const QJsonObject answer = run(twoJobs);

    EXPECT_EQ(answer.value(QStringLiteral("ok")), true) << raw.toStdString();
    EXPECT_EQ(statuses(answer), (QStringList{QStringLiteral("done"), QStringLiteral("done")}));
    EXPECT_EQ(summaries(answer),
              (QStringList{QStringLiteral("Open 9 to 5."), QStringLiteral("Done.")}));
    const QJsonArray results = answer.value(QStringLiteral("results")).toArray();
    EXPECT_EQ(results[0].toObject().value(QStringLiteral("task")).toString(), twoJobs[0].goal);

    // Each agent has its own session for the configured model, told its part of the screen.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].model, QStringLiteral("claude-haiku-5-5"));
    EXPECT_TRUE(asked[0].instructions.contains(QStringLiteral("left half of the screen")));
    EXPECT_TRUE(asked[1].instructions.contains(QStringLiteral("right half of the screen")));
    EXPECT_EQ(asked[0].tools, ParallelRunner::tools());
    EXPECT_EQ(sessions[0]->sent[0].text, QStringLiteral("Your task: ") + twoJobs[0].goal);

    // Clicks land in each agent's own column: the same screenshot point, 505 points apart.
    const auto downs = poster->of(Posted::Kind::buttonDown);
    ASSERT_EQ(downs.size(), 2u);
    QList<double> xs;
    for (const Posted& down : downs)
        xs << down.at.x();
    std::sort(xs.begin(), xs.end());
    EXPECT_LT(xs[0], 495);
    EXPECT_GE(xs[1], 505);
    EXPECT_DOUBLE_EQ(xs[1] - xs[0], 505);

    // One agent on the screen at a time, and every take given back.
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(depth, 0);
    EXPECT_FALSE(gate.isBusy());
    EXPECT_EQ(actingCalls.count(true), 2);

    ASSERT_EQ(dividers->shown.size(), 1);
    EXPECT_EQ(dividers->shown[0], (QList<QRectF>{QRectF(496, 0, 8, 500)}));
    EXPECT_EQ(dividers->hidden, 1);

    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("parallel done in")));
    EXPECT_TRUE(log.contains(QStringLiteral("1 done in 2 turns, 2 done in 2 turns")));
    EXPECT_TRUE(log.contains(QStringLiteral("Parallel: 2 tasks \u00B7 1 (") +
                             Log::userWords(QStringLiteral("Firefox")) + QStringLiteral(") | 2 (") +
                             Log::userWordsStart + QStringLiteral("Write")));
    EXPECT_FALSE(log.contains(twoJobs[1].goal)) << "a job's words stay out of the log";
}

TEST_F(ParallelRunnerTest, EveryJobReportsHowItEnded) {
    // The first ends well, the second's model fails, the third stops at a safety check; the
    // fourth job is dropped without a word.
    sessions = {std::make_shared<ScriptedSession>(
                    QList<ScriptedSession::Step>{acts({clickAt(10, 10)}), says(QString())}),
                std::make_shared<ScriptedSession>(
                    QList<ScriptedSession::Step>{fails(QStringLiteral("The model went away"))}),
                std::make_shared<ScriptedSession>(QList<ScriptedSession::Step>{
                    acts({clickAt(10, 10)}, QStringLiteral("Confirm the purchase"))})};
    QList<ParallelRunner::Job> jobs = twoJobs;
    jobs << ParallelRunner::Job{QStringLiteral("Buy stamps"), QStringLiteral("Post office")}
         << ParallelRunner::Job{QStringLiteral("A fourth job"), QString()};
    const QJsonObject answer = run(jobs);

    EXPECT_EQ(statuses(answer), (QStringList{QStringLiteral("done"), QStringLiteral("failed"),
                                             QStringLiteral("needs_user")}));
    EXPECT_EQ(summaries(answer)[2],
              QStringLiteral("Paused for a safety check: Confirm the purchase"));
    EXPECT_EQ(asked.size(), 3);
    EXPECT_TRUE(asked[1].instructions.contains(QStringLiteral("middle third of the screen")));
    EXPECT_EQ(poster->of(Posted::Kind::buttonDown).size(), 1u)
        << "the action with an unapproved safety check never ran";
    ASSERT_EQ(dividers->shown.size(), 1);
    EXPECT_EQ(dividers->shown[0].size(), 2);
    EXPECT_EQ(dividers->hidden, 1);
}

TEST_F(ParallelRunnerTest, RunsThatCannotStartSayWhy) {
    EXPECT_EQ(run({twoJobs[0]}),
              (QJsonObject{
                  {QStringLiteral("ok"), false},
                  {QStringLiteral("error"), QStringLiteral("run_parallel needs at least two "
                                                           "tasks. Do a single task yourself.")}}));
    ParallelRunner::Services noScreen = services();
    noScreen.workArea = [] { return std::optional<QRectF>(); };
    EXPECT_EQ(run(twoJobs, noScreen),
              (QJsonObject{{QStringLiteral("ok"), false},
                           {QStringLiteral("error"), QStringLiteral("No display available")}}));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(dividers->shown.isEmpty());

    // An agent whose first look fails is "failed" with the reason; the other still runs.
    screen->fail("the display went away");
    sessions = {std::make_shared<ScriptedSession>(), std::make_shared<ScriptedSession>()};
    const QJsonObject answer = run(twoJobs);
    EXPECT_EQ(statuses(answer), (QStringList{QStringLiteral("failed"), QStringLiteral("failed")}));
    EXPECT_TRUE(summaries(answer)[0].startsWith(QStringLiteral("Couldn't see the screen: ")));
    EXPECT_EQ(dividers->hidden, 1);
}

TEST_F(ParallelRunnerTest, ACancelledRunStopsEveryAgentAndTakesTheDividersAway) {
    QList<ScriptedSession::Step> busy;
    for (int i = 0; i < 10; ++i)
        busy << acts(
            {clickAt(20, 20), action(QStringLiteral("wait"), {{QStringLiteral("ms"), 500}})});
    sessions = {std::make_shared<ScriptedSession>(busy), std::make_shared<ScriptedSession>(busy)};
    int clicks = 0;
    poster->onPosted = [&](const Posted& event) {
        if (event.kind == Posted::Kind::buttonDown && ++clicks == 3) stopped = true;
    };
    const QJsonObject answer = run(twoJobs);
    EXPECT_EQ(statuses(answer),
              (QStringList{QStringLiteral("stopped"), QStringLiteral("stopped")}));
    EXPECT_EQ(summaries(answer)[0], QStringLiteral("Stopped before finishing."));
    EXPECT_LE(clicks, 4) << "no agent acts once the task is stopped";
    EXPECT_EQ(dividers->hidden, 1);
    EXPECT_FALSE(gate.isBusy());
    EXPECT_EQ(depth, 0);
}

// A stop while both agents' models are still answering gives up both requests at once: the run
// ends stopped within a second, not when the relay's time-out runs out.
TEST_F(ParallelRunnerTest, AStopWhileTheModelsAnswerAbortsTheirRequests) {
    SignedInRelay loopback;
    ASSERT_TRUE(loopback.signedIn);
    FakeBackend& backend = loopback.backend;
    FakeRelay& fake = loopback.fake;
    IxoRelay& relay = loopback.relay;
    fake.enqueue(FakeRelay::claude, FakeBackend::Reply::never());
    fake.enqueue(FakeRelay::claude, FakeBackend::Reply::never());
    ParallelRunner::Services given = services();
    given.sessions = [&](const QString& model, const QString& instructions,
                         const QJsonArray& tools) {
        return ComputerModels::session(model, instructions, tools, *settings, relay);
    };
    const CancellationToken stop;
    auto runner = std::make_shared<ParallelRunner>(
        given, [] { return false; }, [](bool) {}, stop);
    std::optional<QString> answer;
    auto running = [](std::shared_ptr<ParallelRunner> runner, QList<ParallelRunner::Job> jobs,
                      std::optional<QString>& out) -> QCoro::Task<void> {
        out = co_await runner->run(std::move(jobs));
    }(runner, twoJobs, answer);
    for (double t = 0; t < 10 && backend.pendingReplies() < 2; t += 0.01) {
        clock.advance(ixo::seconds(0.01));
        waitUntil([&] { return backend.pendingReplies() == 2; }, 2);
    }
    ASSERT_EQ(backend.pendingReplies(), 2);

    stop.cancel();
    for (double t = 0; t < 1 && !answer; t += 0.01) {
        clock.advance(ixo::seconds(0.01));
        waitUntil([&] { return answer.has_value(); }, 2);
    }
    ASSERT_TRUE(answer) << "the run ends within a second";
    const QJsonObject parsed = Json::parseObject(answer->toUtf8()).value_or(QJsonObject());
    EXPECT_EQ(statuses(parsed),
              (QStringList{QStringLiteral("stopped"), QStringLiteral("stopped")}));
    EXPECT_TRUE(waitUntil([&] { return backend.pendingReplies() == 0; }));
    EXPECT_FALSE(gate.isBusy());
}

// The places Ixo has worked in for the user reach each agent, as they reach the main model.
TEST_F(ParallelRunnerTest, EveryAgentIsToldThePlacesTheUsersTasksWentTo) {
    FilePlaceStore places;
    const QDateTime seen = Clock::now();
    places.setPlaces({Place{QStringLiteral("a1b2c3d4"),
                            QStringLiteral("https://shop.example.com/reports/sales"),
                            QStringLiteral("shop.example.com"),
                            QStringLiteral("Sales report"),
                            {QStringLiteral("weekly sales")},
                            5,
                            2,
                            1,
                            seen,
                            seen}});
    ParallelRunner::Services given = services();
    given.knowledge.places = &places;
    sessions = {std::make_shared<ScriptedSession>(), std::make_shared<ScriptedSession>()};
    run(twoJobs, given);
    ASSERT_EQ(asked.size(), 2);
    for (const Asked& one : std::as_const(asked))
        EXPECT_TRUE(
            one.instructions.contains(QStringLiteral("https://shop.example.com/reports/sales")))
            << one.instructions.toStdString();
}

TEST_F(ParallelRunnerTest, WindowsThatComeUpBecomeTheAgentsOwnAndMoveIntoItsColumn) {
    // A click in the left column brings window 7 to the front, one in the right column window
    // 8; agent 2's second click brings agent 1's window 7 forward. Before each later click an
    // agent's own window must be in front again.
    int leftClicks = 0, rightClicks = 0;
    QList<std::uint32_t> frontAtLeft, frontAtRight;
    poster->onPosted = [&](const Posted& event) {
        if (event.kind != Posted::Kind::buttonDown) return;
        const std::uint32_t front = windows->frontWindow ? windows->frontWindow->id : 0;
        if (event.at.x() < 495) {
            if (leftClicks++ > 0) frontAtLeft << front;
            windows->frontWindow = DesktopWindow{100, 7};
        } else {
            if (rightClicks++ > 0) frontAtRight << front;
            windows->frontWindow = DesktopWindow{101, rightClicks == 1 ? 8u : 7u};
        }
    };
    sessions = {std::make_shared<ScriptedSession>(QList<ScriptedSession::Step>{
                    acts({clickAt(10, 10)}), tool(QStringLiteral("remember"), {}),
                    acts({clickAt(10, 10)}), says(QString())}),
                std::make_shared<ScriptedSession>(QList<ScriptedSession::Step>{
                    acts({clickAt(10, 10)}), acts({clickAt(10, 10)}), says(QString())})};
    const QJsonObject answer = run(twoJobs);
    EXPECT_EQ(statuses(answer), (QStringList{QStringLiteral("done"), QStringLiteral("done")}));

    // Window 7 went to the left column and 8 to the right one; 7 was never claimed by agent
    // 2 although it came forward after agent 2's click.
    const std::string calls = windows->calls.join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(windows->calls.count(QStringLiteral("place 7 0,0 495x500")), 1) << calls;
    EXPECT_EQ(windows->calls.count(QStringLiteral("place 8 505,0 495x500")), 1) << calls;
    EXPECT_EQ(windows->placed.size(), 2) << calls;
    EXPECT_EQ(frontAtLeft, QList<std::uint32_t>{7}) << calls;
    EXPECT_EQ(frontAtRight, QList<std::uint32_t>{8}) << calls;
    // The unknown tool answered an error and the search for a new window still ran.
    ASSERT_GE(sessions[0]->sent.size(), 3);
    ASSERT_EQ(sessions[0]->sent[2].results.size(), 1);
    EXPECT_EQ(sessions[0]->sent[2].results[0].text,
              LocalTools::error(QStringLiteral("Unknown tool remember")));
}

// Windows that never take the keyboard (a clock, a meter) are never the active window: the one
// that agent 1's first click brings up on top is its own as any other, while windows that were
// there before, or that take the keyboard but did not get it, are left alone. Another
// application keeps the keyboard throughout; agent 2 clicks twice, and a click of its after
// agent 1's first raises a window of its own when the case says so.
TEST_F(ParallelRunnerTest, AWindowThatNeverTakesTheKeyboardIsClaimedWhenItComesUpOnTop) {
    struct Case {
        const char* what;
        // On top before the run.
        std::optional<StackedWindow> before;
        // On top after agent 1's first click.
        std::optional<StackedWindow> afterClick;
        // Agent 2's later click brings its window 8 up, active and on top.
        bool rightRaises;
        // The windows placed in agent 1's column.
        QList<std::uint32_t> placedLeft;
    };
    const DesktopWindow clock{100, 7};
    const DesktopWindow oldClock{200, 5};
    const QList<Case> cases = {
        {"a clock comes up", std::nullopt, StackedWindow{clock, false}, false, {7}},
        {"a clock comes up over another clock",
         StackedWindow{oldClock, false},
         StackedWindow{clock, false},
         false,
         {7}},
        {"a clock comes up, then agent 2's window covers it",
         std::nullopt,
         StackedWindow{clock, false},
         true,
         {7}},
        {"a clock that was on top before stays there",
         StackedWindow{oldClock, false},
         std::nullopt,
         false,
         {}},
        {"a window that takes the keyboard comes up on top without it",
         std::nullopt,
         StackedWindow{clock, true},
         false,
         {}},
    };
    const DesktopWindow other{300, 30};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        windows = std::make_shared<FakeDesktopWindows>();
        windows->frontWindow = other;
        windows->topWindow = c.before;
        windows->withoutFocus = {clock.id, oldClock.id};
        int leftClicks = 0;
        // What is on top when agent 1 clicks again.
        std::optional<StackedWindow> topAtSecondLeft;
        poster->onPosted = [&](const Posted& event) {
            if (event.kind != Posted::Kind::buttonDown) return;
            if (event.at.x() < 495) {
                if (leftClicks++ == 0) {
                    if (c.afterClick) windows->topWindow = c.afterClick;
                } else {
                    topAtSecondLeft = windows->topWindow;
                }
            } else if (c.rightRaises && leftClicks > 0) {
                windows->frontWindow = DesktopWindow{101, 8};
                windows->topWindow = StackedWindow{DesktopWindow{101, 8}, true};
            }
        };
        sessions = {std::make_shared<ScriptedSession>(QList<ScriptedSession::Step>{
                        acts({clickAt(10, 10)}), acts({clickAt(20, 20)}), says(QString())}),
                    std::make_shared<ScriptedSession>(QList<ScriptedSession::Step>{
                        acts({clickAt(10, 10)}), acts({clickAt(20, 20)}), says(QString())})};
        asked.clear();
        const QJsonObject answer = run(twoJobs);
        EXPECT_EQ(statuses(answer), (QStringList{QStringLiteral("done"), QStringLiteral("done")}));

        const std::string calls = windows->calls.join(QStringLiteral(" / ")).toStdString();
        QList<std::uint32_t> placedLeft;
        for (const auto& [id, frame] : std::as_const(windows->placed)) {
            if (frame == QRectF(0, 0, 495, 500)) placedLeft << id;
            EXPECT_TRUE(id == clock.id || id == 8) << "window " << id << " is nobody's: " << calls;
        }
        EXPECT_EQ(placedLeft, c.placedLeft) << calls;
        if (!c.placedLeft.isEmpty()) {
            // The agent's own clock is in front again before each of its later actions, and
            // nothing else was made the active window for it.
            ASSERT_TRUE(topAtSecondLeft) << calls;
            EXPECT_EQ(topAtSecondLeft->window, clock) << calls;
            EXPECT_EQ(windows->frontWindow, c.rightRaises && windows->placed.size() > 1
                                                ? std::optional(DesktopWindow{101, 8})
                                                : std::optional(other))
                << calls;
        }
    }
    poster->onPosted = nullptr;
}

TEST_F(ParallelRunnerTest, AWindowThatClosedIsDroppedNotActedOn) {
    // Window 7 comes up after agent 1's first click and closes right after it was placed;
    // another application's window is in front from then on.
    class ClosingWindows : public FakeDesktopWindows {
    public:
        void place(const DesktopWindow& window, const QRectF& frame) override {
            FakeDesktopWindows::place(window, frame);
            closed << window.id;
            frontWindow = DesktopWindow{300, 30};
        }
    };
    auto closing = std::make_shared<ClosingWindows>();
    windows = closing;
    bool first = true;
    poster->onPosted = [&](const Posted& event) {
        if (event.kind == Posted::Kind::buttonDown && std::exchange(first, false))
            closing->frontWindow = DesktopWindow{100, 7};
    };
    sessions = {std::make_shared<ScriptedSession>(QList<ScriptedSession::Step>{
                    acts({clickAt(10, 10)}), acts({clickAt(20, 20)}), says(QString())}),
                std::make_shared<ScriptedSession>(QList<ScriptedSession::Step>{says(QString())})};
    const QJsonObject answer = run(twoJobs);

    EXPECT_EQ(statuses(answer), (QStringList{QStringLiteral("done"), QStringLiteral("done")}));
    EXPECT_EQ(closing->calls.count(QStringLiteral("place 7 0,0 495x500")), 1);
    EXPECT_FALSE(closing->calls.contains(QStringLiteral("activate 7")))
        << "the closed window is not brought forward: " << closing->calls.join(", ").toStdString();
    EXPECT_FALSE(closing->calls.contains(QStringLiteral("place 30 0,0 495x500")))
        << "a window that was in front before the burst is not the burst's";
}

namespace {

// Agent 1's window 7 comes up after its click, or window 9 after its open_url, and moves into
// its column; agent 2 is done at once. The window draws itself when the test says, on virtual
// time, or never.
class ParallelRedrawTest : public ParallelRunnerTest {
protected:
    ParallelRunner::Services drawingServices() {
        ParallelRunner::Services given = services();
        given.redraws = redraws;
        given.controllers = [this](QRectF column) {
            auto controller = std::make_unique<ComputerController>(
                poster, column, nullptr, std::make_unique<ScreenCapture>(column, screen));
            if (column.x() == 0) first = controller.get();
            return controller;
        };
        return given;
    }

    // Runs to the end, calling `each` before every 10 ms of virtual time; the answer.
    std::optional<QString> runStepping(CancellationToken stop, const std::function<void()>& each) {
        runner = std::make_shared<ParallelRunner>(
            drawingServices(), [] { return false; }, [](bool) {}, stop);
        std::optional<QString> answer;
        auto running = [](std::shared_ptr<ParallelRunner> runner, QList<ParallelRunner::Job> jobs,
                          std::optional<QString>& out) -> QCoro::Task<void> {
            out = co_await runner->run(std::move(jobs));
        }(runner, twoJobs, answer);
        for (double t = 0; t < 60 && !answer; t += 0.01) {
            each();
            clock.advance(ixo::seconds(0.01));
            waitUntil([&] { return answer.has_value(); }, 2);
        }
        return answer;
    }

    // Seconds from the window's move to agent 1's latest screenshot.
    double lookedAfterMove() const { return double(placedAt.msecsTo(first->lookedAt())) / 1000; }
    double sinceMove() const { return double(placedAt.msecsTo(Clock::now())) / 1000; }

    std::shared_ptr<RecordingWindowRedraws> redraws = std::make_shared<RecordingWindowRedraws>();
    std::shared_ptr<ParallelRunner> runner;
    ComputerController* first = nullptr;
    QDateTime placedAt;
};

} // namespace

TEST_F(ParallelRedrawTest, TheLookAfterAWindowMovedIntoTheColumnWaitsUntilItHasDrawn) {
    struct Case {
        const char* what;
        // The window comes up after a tool call, after which the model asks for a screenshot,
        // not after a click (the burst's own screenshot follows).
        bool byTool;
        // When the window draws itself, in seconds after its move; none: never.
        std::optional<double> drawsAfter;
        // When agent 1 looks, in seconds after the move: at least, and less than.
        double from, to;
    };
    const QList<Case> cases = {
        {"click, never drawn: the bound", false, std::nullopt, 0.4, 0.41},
        {"click, drawn at 0.15 s: then", false, 0.15, 0.15, 0.17},
        {"tool, never drawn: the bound", true, std::nullopt, 0.4, 0.41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        redraws = std::make_shared<RecordingWindowRedraws>();
        windows = std::make_shared<FakeDesktopWindows>();
        opener = std::make_shared<RecordingDesktopOpener>();
        placedAt = QDateTime();
        redraws->onWatch = [this](std::uint32_t) { placedAt = Clock::now(); };
        poster->onPosted = [this](const Posted& event) {
            if (event.kind == Posted::Kind::buttonDown)
                windows->frontWindow = DesktopWindow{100, 7};
        };
        const ScriptedSession::Step screenshot{
            AgentTurn{{AgentCall::screenshot(QStringLiteral("s"))}, {}, {}}, std::nullopt};
        const QList<ScriptedSession::Step> steps =
            c.byTool ? QList<ScriptedSession::Step>{tool(QStringLiteral("open_url"),
                                                         {{QStringLiteral("url"),
                                                           QStringLiteral("https://a.test")}}),
                                                    screenshot, says(QString())}
                     : QList<ScriptedSession::Step>{acts({clickAt(10, 10)}), says(QString())};
        // A model that asks for its screenshots itself: nothing waits for the screen to settle
        // first.
        sessions = {
            std::make_shared<ScriptedSession>(steps, QStringLiteral("scripted"), 1280, false),
            std::make_shared<ScriptedSession>(QList<ScriptedSession::Step>{says(QString())})};
        asked.clear();
        bool drawn = false;
        const std::optional<QString> answer = runStepping({}, [&] {
            // The browser's new window comes to the front a moment after it was asked for.
            if (!opener->openedInNewWindow.isEmpty() && !windows->frontWindow)
                windows->frontWindow = DesktopWindow{100, 9};
            if (placedAt.isValid() && c.drawsAfter && !drawn && sinceMove() >= *c.drawsAfter) {
                drawn = true;
                redraws->redraw(c.byTool ? 9 : 7);
            }
        });
        ASSERT_TRUE(answer);
        ASSERT_EQ(redraws->watched, QList<std::uint32_t>{c.byTool ? 9u : 7u})
            << windows->calls.join(QStringLiteral(", ")).toStdString();
        ASSERT_EQ(windows->placed.size(), 1);
        EXPECT_GE(lookedAfterMove(), c.from);
        EXPECT_LT(lookedAfterMove(), c.to);
        EXPECT_EQ(statuses(Json::parseObject(answer->toUtf8()).value_or(QJsonObject())),
                  (QStringList{QStringLiteral("done"), QStringLiteral("done")}));
        ASSERT_EQ(sessions[0]->sent.size(), steps.size());
        EXPECT_TRUE(sessions[0]->sent.last().results.value(0).frame)
            << "the agent still gets its screenshot";
        EXPECT_EQ(redraws->liveWatches(), 0);
        runner.reset();
        first = nullptr;
    }
}

TEST_F(ParallelRedrawTest, AStopWhileWaitingForTheWindowToDrawEndsTheWaitAtOnce) {
    redraws->onWatch = [this](std::uint32_t) { placedAt = Clock::now(); };
    poster->onPosted = [this](const Posted& event) {
        if (event.kind == Posted::Kind::buttonDown) windows->frontWindow = DesktopWindow{100, 7};
    };
    sessions = {std::make_shared<ScriptedSession>(
                    QList<ScriptedSession::Step>{acts({clickAt(10, 10)}), says(QString())}),
                std::make_shared<ScriptedSession>(QList<ScriptedSession::Step>{says(QString())})};
    const CancellationToken stop;
    std::optional<double> stoppedAt;
    QDateTime lookedBefore;
    const std::optional<QString> answer = runStepping(stop, [&] {
        if (placedAt.isValid() && !stoppedAt && sinceMove() >= 0.1) {
            lookedBefore = first->lookedAt();
            stoppedAt = Clock::monotonicSeconds();
            stop.cancel();
            EXPECT_FALSE(gate.isBusy()) << "the screen is given back at once";
        }
    });
    ASSERT_TRUE(answer);
    ASSERT_TRUE(stoppedAt);
    EXPECT_LT(Clock::monotonicSeconds() - *stoppedAt, 0.05) << "the run ends at once";
    EXPECT_EQ(statuses(Json::parseObject(answer->toUtf8()).value_or(QJsonObject()))[0],
              QStringLiteral("stopped"));
    EXPECT_EQ(first->lookedAt(), lookedBefore) << "no screenshot after the stop";
    EXPECT_LT(lookedBefore, placedAt) << "nor one before the window drew";
    EXPECT_EQ(redraws->liveWatches(), 0) << "nothing is left waiting";
}

// One agent's model answers with 25 calls of 100 actions each: the agent carries out a bounded
// few, holds the screen for seconds rather than minutes while the other agent waits its turn,
// and the model hears which calls were left out and why. An answer full of actions that no
// controller knows writes one log line, not one per action.
TEST_F(ParallelRunnerTest, AnAnswerOfThousandsOfActionsHoldsTheScreenBriefly) {
    const QJsonObject look = action(QStringLiteral("screenshot"));
    const AgentTurn huge{
        QList<AgentCall>(25, AgentCall::act(QStringLiteral("a"), QList<QJsonObject>(100, look))),
        {},
        {}};
    sessions = {std::make_shared<ScriptedSession>(QList<ScriptedSession::Step>{
                    {huge, std::nullopt}, says(QStringLiteral("Looked."))}),
                std::make_shared<ScriptedSession>(QList<ScriptedSession::Step>{
                    acts(QList<QJsonObject>(60, action(QStringLiteral("teleport")))),
                    acts({clickAt(10, 10)}), says(QString())})};
    const QJsonObject answer = run(twoJobs);
    EXPECT_EQ(statuses(answer), (QStringList{QStringLiteral("done"), QStringLiteral("done")}));

    // 100 actions at 0.04 s each, the capture after them, and nothing more.
    EXPECT_LT(longestHold(), 6) << "the screen was held for minutes";
    ASSERT_GE(sessions[0]->sent.size(), 2);
    const QList<AgentResult>& results = sessions[0]->sent[1].results;
    ASSERT_EQ(results.size(), 25) << "every call is answered once";
    EXPECT_TRUE(results[0].frame);
    EXPECT_FALSE(results[0].failed);
    for (qsizetype i = 1; i < results.size(); ++i) {
        EXPECT_EQ(results[i].text, AnswerBudget::notDone(AnswerBudget::Cut::Actions)) << i;
        EXPECT_TRUE(results[i].failed) << i;
    }
    // The unknown actions still fail for the model, and the log names them once.
    ASSERT_GE(sessions[1]->sent.size(), 2);
    ASSERT_EQ(sessions[1]->sent[1].results.size(), 1);
    EXPECT_TRUE(sessions[1]->sent[1].results[0].text.value_or(QString()).startsWith(
        QStringLiteral("Ixo couldn't do: teleport (Unsupported action: teleport)")));
    const QString log = logText();
    EXPECT_EQ(log.count(QStringLiteral("parallel 1: an answer of 2500 actions")), 1)
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("parallel 2: 60 actions that Ixo doesn't know: ") +
                        Log::userWords(QStringLiteral("teleport"))),
              1)
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("action failed")), 0) << log.toStdString();
    EXPECT_FALSE(gate.isBusy());
    EXPECT_EQ(depth, 0);
}
