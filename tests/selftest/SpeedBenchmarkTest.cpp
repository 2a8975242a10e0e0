// The speed benchmark on virtual time: its command line, one timed run of the agent over a
// scripted session and a recording screen, the jobs on a fake desktop, the loop and the report.
#include "selftest/SpeedBenchmark.h"

#include "agent/ComputerController.h"
#include "agent/ComputerError.h"
#include "agent/ScriptedSession.h"
#include "base/AppPaths.h"
#include "base/Async.h"
#include "base/Reporter.h"

#include "support/LogFolder.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
namespace SB = ixo::SpeedBenchmark;

namespace {

template <typename T>
QCoro::Task<void> into(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
    T value = co_await std::move(task);
    *out = std::move(value);
}

// Runs `task` to its end on virtual time.
template <typename T> T finished(test::VirtualClock& clock, QCoro::Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    into<T>(std::move(task), out);
    for (int i = 0; i < 200000 && !*out; ++i)
        clock.advance(std::chrono::milliseconds(10));
    EXPECT_TRUE(out->has_value()) << "never finished";
    return out->has_value() ? std::move(**out) : T{};
}

QJsonObject action(const char* type, QJsonObject members = {}) {
    members.insert(QStringLiteral("type"), QString::fromLatin1(type));
    return members;
}

ScriptedSession::Step acting(QList<QJsonObject> actions) {
    return {AgentTurn{{AgentCall::act(QStringLiteral("a"), std::move(actions))}, {}, {}},
            std::nullopt};
}
ScriptedSession::Step saying(const QString& words) {
    return {AgentTurn{{}, words, {}}, std::nullopt};
}

// A scripted model that takes `delay` seconds of Clock for every answer.
class TimedSession final : public ComputerSession {
public:
    TimedSession(QList<ScriptedSession::Step> steps, double delay)
        : inner(std::make_shared<ScriptedSession>(std::move(steps))), delay(delay) {}
    QString model() const override { return inner->model(); }
    double screenshotWidth() const override { return 1280; }
    bool seesAfterTools() const override { return true; }
    QCoro::Task<AgentTurn> send(std::optional<QString> text, std::optional<ScreenFrame> frame,
                                QList<AgentResult> results,
                                CancellationToken cancel = {}) override {
        co_await sleepFor(seconds(delay));
        QCoro::Task<AgentTurn> answer =
            inner->send(std::move(text), std::move(frame), std::move(results));
        AgentTurn turn = co_await answer;
        co_return turn;
    }
    std::shared_ptr<ScriptedSession> inner;
    double delay;
};

// What the recording screen saw, each line after the seconds since the run's screen was made.
struct ScreenLog {
    QStringList events;
    int failCapture = 0;   // the capture (counted from 1) that fails; 0: none
    QSet<QString> failing; // action types that fail
    int captures = 0;
    double start = 0;
};

class RecordingScreen final : public SB::Screen {
public:
    explicit RecordingScreen(std::shared_ptr<ScreenLog> log) : log(std::move(log)) {
        this->log->start = Clock::monotonicSeconds();
    }
    QCoro::Task<ScreenFrame> capture(double maxWidth) override {
        ++log->captures;
        note(QStringLiteral("capture %1").arg(maxWidth));
        if (log->captures == log->failCapture) throw ComputerError::noDisplay();
        co_return frame(maxWidth);
    }
    QCoro::Task<ScreenFrame> zoom(QRectF, double maxWidth) override {
        note(QStringLiteral("zoom"));
        co_return frame(maxWidth);
    }
    QCoro::Task<void> perform(QJsonObject a) override {
        const QString type = a.value(QStringLiteral("type")).toString();
        note(QStringLiteral("perform ") + type);
        if (log->failing.contains(type)) throw ComputerError::unsupported(type);
        co_return;
    }
    QCoro::Task<void> settle(double least, double most) override {
        note(QString::asprintf("settle %.2f %.2f", least, most));
        // The screen is still at once.
        co_await sleepFor(seconds(least));
    }
    QPointF cursor() const override { return {3, 4}; }
    void release() override { note(QStringLiteral("release")); }

private:
    void note(const QString& what) {
        log->events.append(QString::asprintf("%.2f ", Clock::monotonicSeconds() - log->start) +
                           what);
    }
    static ScreenFrame frame(double width) {
        ScreenFrame f;
        f.jpegBase64 = "AAAA";
        f.displayBounds = QRectF(0, 0, width, 800);
        f.pixelSize = QSizeF(width, 800);
        return f;
    }
    std::shared_ptr<ScreenLog> log;
};

struct Asked {
    QString model;
    QString tier;
    QString reasoning;
    QStringList tools;
};

class SpeedBenchmarkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        Reporter::setTesting(true);
    }

    SB::Parts parts(QList<ScriptedSession::Step> steps, double delay = 0.5) {
        SB::Parts p;
        p.screen = [log = log]() { return std::make_unique<RecordingScreen>(log); };
        p.session = [this, steps, delay](const QString& model, const QString& instructions,
                                         const QJsonArray& offered, const QString& reasoning,
                                         const QString& tier) -> std::shared_ptr<ComputerSession> {
            Asked asked{model, tier, reasoning, {}};
            for (const QJsonValue& t : offered)
                asked.tools.append(t.toObject().value(QStringLiteral("name")).toString());
            EXPECT_EQ(instructions, QStringLiteral("You are the benchmark's agent."));
            asks.append(asked);
            session = std::make_shared<TimedSession>(steps, delay);
            return session;
        };
        p.instructions = [] { return QStringLiteral("You are the benchmark's agent."); };
        p.tool = [this](QString name, QJsonObject) -> QCoro::Task<QString> {
            toolCalls.append(name);
            co_return QStringLiteral("{\"ok\":true}");
        };
        return p;
    }

    SB::Job calculatorJob() {
        SB::Job job;
        job.id = QStringLiteral("calculator");
        job.request = QStringLiteral("Work out 1234 × 56.");
        job.check = [](QString answer) -> QCoro::Task<bool> {
            co_return answer.contains(QStringLiteral("69,104"));
        };
        return job;
    }

    SB::Row time(const QString& model, QList<ScriptedSession::Step> steps, double delay = 0.5) {
        return finished(clock, SB::time(model, calculatorJob(), QStringLiteral("low"),
                                        parts(std::move(steps), delay)));
    }

    test::LogFolder folder;
    test::VirtualClock clock;
    std::shared_ptr<ScreenLog> log = std::make_shared<ScreenLog>();
    std::shared_ptr<TimedSession> session;
    QList<Asked> asks;
    QStringList toolCalls;
};

} // namespace

// ---- the command line ----

TEST(SpeedBenchmarkOptionsTest, OptionsTakeTheirNextArgumentAndTheRestAreModels) {
    struct Case {
        QStringList args;
        int runs;
        std::optional<QStringList> tasks;
        std::optional<QString> out;
        std::optional<QString> reasoning;
        QStringList models;
    };
    const Case cases[] = {
        {{}, 1, std::nullopt, std::nullopt, std::nullopt, {}},
        {{"--runs", "3", "gpt-6.1-terra"},
         3,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"gpt-6.1-terra"}},
        {{"--runs", "0"}, 1, std::nullopt, std::nullopt, std::nullopt, {}},
        {{"--runs", "-1"}, 1, std::nullopt, std::nullopt, std::nullopt, {}},
        {{"--runs", "many", "a"}, 1, std::nullopt, std::nullopt, std::nullopt, {"a"}},
        {{"--runs"}, 1, std::nullopt, std::nullopt, std::nullopt, {}},
        {{"--tasks", "calculator,,website"},
         1,
         QStringList{"calculator", "website"},
         std::nullopt,
         std::nullopt,
         {}},
        // Last: no job at all.
        {{"a", "--tasks"}, 1, QStringList{}, std::nullopt, std::nullopt, {"a"}},
        {{"--out", "report.md", "a"}, 1, std::nullopt, "report.md", std::nullopt, {"a"}},
        // Last: the default report.
        {{"a", "--out"}, 1, std::nullopt, std::nullopt, std::nullopt, {"a"}},
        // An option takes the next argument even when it looks like an option.
        {{"--reason", "--runs", "5"}, 1, std::nullopt, std::nullopt, "--runs", {"5"}},
        {{"--reason"}, 1, std::nullopt, std::nullopt, std::nullopt, {}},
        // Unknown options are ignored; models keep their order and their repeats.
        {{"--fast", "b", "a", "b"}, 1, std::nullopt, std::nullopt, std::nullopt, {"b", "a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const SB::Options o = SB::parse(c.args);
        EXPECT_EQ(o.runs, c.runs);
        ASSERT_EQ(o.tasks.has_value(), c.tasks.has_value());
        if (c.tasks) {
            EXPECT_EQ(*o.tasks, QSet<QString>(c.tasks->begin(), c.tasks->end()));
        }
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.reasoning, c.reasoning);
        EXPECT_EQ(o.models, c.models);
    }
}

TEST(SpeedBenchmarkOptionsTest, AModelArgumentSplitsAtItsFirstAt) {
    struct Case {
        const char* argument;
        std::optional<QString> id;
        std::optional<QString> tier;
    };
    const Case cases[] = {
        {"claude-haiku-5-5@ultrafast", "claude-haiku-5-5", "ultrafast"},
        {"gpt-6.1-terra@", "gpt-6.1-terra", std::nullopt},
        {"gpt-6.1-terra", "gpt-6.1-terra", std::nullopt},
        {"a@b@c", "a", "b@c"},
        {"@ultrafast", "ultrafast", std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"@", std::nullopt, std::nullopt},
        {"@@@", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const SB::ModelArgument split = SB::splitModel(QString::fromLatin1(c.argument));
        EXPECT_EQ(split.id, c.id);
        EXPECT_EQ(split.tier, c.tier);
    }
}

TEST(SpeedBenchmarkOptionsTest, AWaitIsReadAsOutsideInput) {
    struct Case {
        QJsonValue ms;
        double seconds;
    };
    const Case cases[] = {
        {200, 0.2},
        {QStringLiteral("1500"), 1.5},
        {QStringLiteral("x"), 1.0},
        {9000, 5.0},
        {QJsonValue(), 1.0},
        {-5, 0.0},
        {QStringLiteral(" 250 "), 0.25},
    };
    for (const Case& c : cases) {
        QJsonObject wait = action("wait");
        if (!c.ms.isNull()) wait.insert(QStringLiteral("ms"), c.ms);
        EXPECT_DOUBLE_EQ(SB::waitSeconds(wait), c.seconds)
            << QJsonDocument(wait).toJson(QJsonDocument::Compact).toStdString();
    }
}

// ---- one run ----

TEST_F(SpeedBenchmarkTest, ARunIsTimedFromTheFirstScreenshotToTheAnswer) {
    const QList<QJsonObject> burst = {action("click", {{"x", 10}, {"y", 20}}),
                                      action("wait", {{"ms", "1500"}}),
                                      action("type", {{"text", "1234*56"}})};
    const SB::Row row = time(QStringLiteral("claude-haiku-5-5@ultrafast"),
                             {acting(burst), saying(QStringLiteral("1234 × 56 = 69,104"))});

    ASSERT_EQ(asks.size(), 1);
    EXPECT_EQ(asks[0].model, QStringLiteral("claude-haiku-5-5"));
    EXPECT_EQ(asks[0].tier, QStringLiteral("ultrafast"));
    EXPECT_EQ(asks[0].reasoning, QStringLiteral("low"));
    EXPECT_EQ(asks[0].tools, (QStringList{"open_app", "open_url", "run_applescript"}));
    EXPECT_EQ(session->inner->sent.first().text, QStringLiteral("Work out 1234 × 56."));

    // Each performed action is followed by 40 ms; the wait settles (at least 0.3 s) with no
    // pause of its own; then the burst's settle delay before the screenshot.
    const double delay = ComputerController::settleDelay(burst);
    EXPECT_EQ(log->events, (QStringList{"0.00 capture 1280", "0.50 perform click",
                                        "0.54 settle 0.30 1.50", "0.84 perform type",
                                        QString::asprintf("%.2f capture 1280", 0.88 + delay),
                                        QString::asprintf("%.2f release", 0.88 + delay + 0.5)}));
    EXPECT_TRUE(row.ok);
    EXPECT_EQ(row.model, QStringLiteral("claude-haiku-5-5@ultrafast"));
    EXPECT_EQ(row.job, QStringLiteral("calculator"));
    EXPECT_EQ(row.turns, 2);
    EXPECT_NEAR(row.total, 0.88 + delay + 0.5, 1e-6);
    EXPECT_NEAR(row.first, 0.5, 1e-6);
    EXPECT_NEAR(row.perTurn, 0.5, 1e-6);
    EXPECT_EQ(row.answer, QStringLiteral("1234 × 56 = 69,104"));
}

TEST_F(SpeedBenchmarkTest, AScreenshotActionIsLookedAtWithoutThePauseThatFollowsEvents) {
    time(QStringLiteral("gpt-6.1-terra"),
         {acting({action("screenshot")}), saying(QStringLiteral("69,104"))});
    EXPECT_EQ(log->events.mid(0, 3),
              (QStringList{"0.00 capture 1280", "0.50 perform screenshot", "0.50 capture 1280"}));
}

TEST_F(SpeedBenchmarkTest, WaitsSettleForTheirOwnLengthWithoutPauses) {
    const QList<QJsonObject> burst = {
        action("wait", {{"ms", 200}}), action("wait", {{"ms", "1500"}}),
        action("wait", {{"ms", "x"}}), action("wait", {{"ms", 9000}})};
    time(QStringLiteral("gpt-6.1-terra"), {acting(burst), saying(QStringLiteral("69,104"))}, 0);
    EXPECT_EQ(log->events.mid(1, 4),
              (QStringList{"0.00 settle 0.20 0.20", "0.20 settle 0.30 1.50",
                           "0.50 settle 0.30 1.00", "0.80 settle 0.30 5.00"}));
    // A plain id runs on the default tier.
    EXPECT_EQ(asks.value(0).tier, QStringLiteral("priority"));
}

TEST_F(SpeedBenchmarkTest, FailedActionsAreToldToTheModelAndTheBurstGoesOn) {
    log->failing = {QStringLiteral("click"), QStringLiteral("scroll")};
    const QList<QJsonObject> burst = {action("click", {{"x", 1}, {"y", 1}}),
                                      action("scroll", {{"x", 1}, {"y", 1}, {"scroll_y", 3}}),
                                      action("keypress", {{"keys", QJsonArray{"a"}}})};
    const SB::Row row =
        time(QStringLiteral("gpt-6.1-terra"), {acting(burst), saying(QStringLiteral("69,104"))}, 0);
    EXPECT_EQ(log->events.mid(1, 3),
              (QStringList{"0.00 perform click", "0.04 perform scroll", "0.08 perform keypress"}));
    const QList<AgentResult> results = session->inner->sent.value(1).results;
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].text, QStringLiteral("Ixo couldn't do: click (Unsupported action: click); "
                                              "scroll (Unsupported action: scroll)"));
    EXPECT_TRUE(results[0].frame.has_value()) << "the screenshot still goes with it";
    // The model carried on and answered right.
    EXPECT_TRUE(row.ok);
}

TEST_F(SpeedBenchmarkTest, ARunThatCannotSeeTheScreenIsWrong) {
    struct Case {
        const char* name;
        int failCapture;
        int sends;
        int turns;
        const char* answer;
    };
    const Case cases[] = {
        // No agent runs: nothing is asked and every figure is 0.
        {"the first screenshot", 1, 0, 0, "Couldn't see the screen"},
        // The screenshot after a burst halts the agent.
        {"the screenshot after a burst", 2, 1, 1, "Couldn't see the screen."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log = std::make_shared<ScreenLog>();
        log->failCapture = c.failCapture;
        const SB::Row row =
            time(QStringLiteral("gpt-6.1-terra"),
                 {acting({action("click", {{"x", 1}, {"y", 1}})}), saying("69,104")});
        EXPECT_FALSE(row.ok);
        EXPECT_EQ(row.answer, QString::fromUtf8(c.answer));
        EXPECT_EQ(session->inner->sent.size(), c.sends);
        EXPECT_EQ(row.turns, c.turns);
        if (c.failCapture == 1) {
            EXPECT_EQ(row.total, 0);
            EXPECT_EQ(row.first, 0);
            EXPECT_EQ(row.perTurn, 0);
        }
    }
}

TEST_F(SpeedBenchmarkTest, AModelArgumentWithoutAnIdAsksNothing) {
    for (const char* argument : {"", "@"}) {
        const SB::Row row = time(QString::fromLatin1(argument), {saying("69,104")});
        EXPECT_FALSE(row.ok);
        EXPECT_EQ(row.answer, QStringLiteral("No model named"));
        EXPECT_EQ(row.model, QString::fromLatin1(argument));
    }
    EXPECT_TRUE(asks.isEmpty()) << "no session was made";
    EXPECT_TRUE(log->events.isEmpty()) << "the screen was not looked at";
}

TEST(SpeedBenchmarkRowTest, OnlyAnUnstoppedRunWithoutProblemAndWithARightAnswerIsRight) {
    using Outcome = ComputerAgent::Outcome;
    struct Case {
        const char* name;
        Outcome outcome;
        bool checked;
        QList<double> durations;
        bool ok;
        const char* answer;
        double first;
        double perTurn;
    };
    const Case cases[] = {
        {"right",
         Outcome{"69,104", false, {}, {}, 3},
         true,
         {1.0, 2.0, 3.0},
         true,
         "69,104",
         1.0,
         2.0},
        {"wrong answer",
         Outcome{"69.104", false, {}, {}, 1},
         false,
         {0.5},
         false,
         "69.104",
         0.5,
         0.5},
        {"stopped",
         Outcome{"69,104", true, {}, {}, 2},
         true,
         {1.0, 1.0},
         false,
         "69,104",
         1.0,
         1.0},
        {"a problem",
         Outcome{"69,104", false, QStringLiteral("Ran out of steps before finishing."), {}, 25},
         true,
         {1.0},
         false,
         "Ran out of steps before finishing.",
         1.0,
         1.0},
        {"no model call",
         Outcome{{}, false, QStringLiteral("The model isn't answering"), {}, 0},
         false,
         {},
         false,
         "The model isn't answering",
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SB::Row row = SB::finish({}, c.outcome, c.checked, c.durations);
        EXPECT_EQ(row.ok, c.ok);
        EXPECT_EQ(row.answer, QString::fromUtf8(c.answer));
        EXPECT_EQ(row.turns, c.outcome.turns);
        EXPECT_DOUBLE_EQ(row.first, c.first);
        EXPECT_DOUBLE_EQ(row.perTurn, c.perTurn);
    }
}

// ---- the jobs ----

namespace {

// A desktop whose programs answer from a script: pgrep lists `running`, the look-ups of the
// colour scheme answer `portal` and `gnome` (none: the command fails).
struct FakeJobDesktop {
    QStringList running = {QStringLiteral("100")};
    std::optional<QString> portal;
    std::optional<QString> gnome;
    QList<std::uint32_t> windows = {7};
    QStringList commands;
    QList<std::uint32_t> closed;

    SB::JobDesktop parts() {
        SB::JobDesktop d;
        d.shell = [this](QString program, QStringList arguments,
                         double) -> QCoro::Task<LocalTools::ShellOutput> {
            commands.append(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
            LocalTools::ShellOutput out;
            out.status = 0;
            if (program.endsWith(QLatin1String("pgrep"))) {
                out.stdoutText = running.join(QLatin1Char('\n')) + QLatin1Char('\n');
            } else if (program.endsWith(QLatin1String("gdbus")) ||
                       program.endsWith(QLatin1String("gsettings"))) {
                const std::optional<QString>& answer =
                    program.endsWith(QLatin1String("gdbus")) ? portal : gnome;
                out.status = answer ? 0 : 1;
                out.stdoutText = answer.value_or(QString());
            }
            co_return out;
        };
        d.entries = [] {
            DesktopEntries::Entry calculator;
            calculator.id = QStringLiteral("tiny-calculator.desktop");
            calculator.name = QStringLiteral("Tiny Calculator");
            calculator.type = QStringLiteral("Application");
            calculator.exec = QStringLiteral("/opt/tiny/tiny-calculator-program --quiet");
            calculator.categories = {QStringLiteral("Utility"), QStringLiteral("Calculator")};
            DesktopEntries::Entry settings;
            settings.id = QStringLiteral("settings.desktop");
            settings.name = QStringLiteral("Settings");
            settings.type = QStringLiteral("Application");
            settings.exec = QStringLiteral("control-center");
            return QList<DesktopEntries::Entry>{calculator, settings};
        };
        d.browserName = [] { return std::optional<QString>(QStringLiteral("Firefox ESR")); };
        d.windowsTitled = [this](QString title) {
            EXPECT_EQ(title, QStringLiteral("Example Domain"));
            return windows;
        };
        d.closeWindow = [this](std::uint32_t window) { closed.append(window); };
        return d;
    }
};

} // namespace

TEST_F(SpeedBenchmarkTest, TheJobsUseTheDesktopsOwnApplications) {
    FakeJobDesktop desktop;
    const QList<SB::Job> jobs = finished(clock, SB::jobs(desktop.parts()));
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(jobs[0].id, QStringLiteral("calculator"));
    EXPECT_EQ(jobs[0].request, QStringLiteral("Open the Tiny Calculator app and work out 1234 × 56 "
                                              "with it. Tell me the result."));
    EXPECT_EQ(jobs[1].id, QStringLiteral("website"));
    EXPECT_EQ(jobs[1].request, QStringLiteral("Open example.com in Firefox ESR and tell me the "
                                              "first sentence on its page."));
    EXPECT_EQ(jobs[2].id, QStringLiteral("settings"));
    EXPECT_EQ(jobs[2].request,
              QStringLiteral("Open Settings, go to Appearance, and tell me whether "
                             "this computer is set to Light, Dark or Auto."));
    // The process name as the kernel keeps it: 15 characters.
    EXPECT_TRUE(desktop.commands.contains(QStringLiteral("/usr/bin/pgrep -x tiny-calculator")));

    struct Case {
        int job;
        const char* answer;
        bool right;
    };
    const Case cases[] = {
        {0, "1234 × 56 = 69,104", true},
        {0, "It's 69104.", true},
        {0, "1234 × 56 = 69.104", false},
        {0, "69 104", false},
        {1, "This domain is for use in Documentation Examples without permission.", true},
        {1, "Example Domain", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const bool right = finished(clock, jobs[c.job].check(QString::fromUtf8(c.answer)));
        EXPECT_EQ(right, c.right);
    }
}

TEST_F(SpeedBenchmarkTest, TidyUpsEndOnlyWhatTheBenchmarkStarted) {
    FakeJobDesktop desktop;
    const QList<SB::Job> jobs = finished(clock, SB::jobs(desktop.parts()));
    ASSERT_EQ(jobs.size(), 3);

    // The calculator 100 ran before the benchmark; 200 came since.
    desktop.running = {QStringLiteral("100"), QStringLiteral("200")};
    desktop.commands.clear();
    finished(clock, [](SB::Job job) -> QCoro::Task<bool> {
        co_await job.tidy();
        co_return true;
    }(jobs[0]));
    EXPECT_EQ(desktop.commands,
              (QStringList{"/usr/bin/pgrep -x tiny-calculator", "/usr/bin/kill -TERM -- 200"}));

    // Nothing new: nothing ended.
    desktop.running = {QStringLiteral("100")};
    desktop.commands.clear();
    finished(clock, [](SB::Job job) -> QCoro::Task<bool> {
        co_await job.tidy();
        co_return true;
    }(jobs[2]));
    EXPECT_EQ(desktop.commands, QStringList{"/usr/bin/pgrep -x control-center"});

    // Window 7 showed the page before; 9 is the run's.
    desktop.windows = {7, 9};
    finished(clock, [](SB::Job job) -> QCoro::Task<bool> {
        co_await job.tidy();
        co_return true;
    }(jobs[1]));
    EXPECT_EQ(desktop.closed, QList<std::uint32_t>{9});
}

TEST_F(SpeedBenchmarkTest, TheAppearanceTruthComesFromThePortalElseGnome) {
    struct Case {
        const char* name;
        std::optional<QString> portal;
        std::optional<QString> gnome;
        const char* expected;
    };
    const Case cases[] = {
        {"portal dark", QStringLiteral("(<<uint32 1>>,)\n"), QStringLiteral("'default'\n"), "dark"},
        {"portal light wins over GNOME", QStringLiteral("(<<uint32 2>>,)\n"),
         QStringLiteral("'prefer-dark'\n"), "light"},
        {"portal without preference", QStringLiteral("(<<uint32 0>>,)\n"), std::nullopt, "light"},
        {"no portal, GNOME dark", std::nullopt, QStringLiteral("'prefer-dark'\n"), "dark"},
        {"no portal, GNOME light", std::nullopt, QStringLiteral("'prefer-light'\n"), "light"},
        {"nothing answers", std::nullopt, std::nullopt, "light"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SB::expectedAppearance(c.portal, c.gnome), QString::fromLatin1(c.expected));
    }

    // The check reads both at check time and compares without regard to case.
    FakeJobDesktop desktop;
    desktop.gnome = QStringLiteral("'prefer-dark'\n");
    const QList<SB::Job> jobs = finished(clock, SB::jobs(desktop.parts()));
    desktop.commands.clear();
    EXPECT_TRUE(finished(clock, jobs[2].check(QStringLiteral("This computer is set to Dark."))));
    EXPECT_EQ(desktop.commands.size(), 2);
    desktop.portal = QStringLiteral("(<<uint32 2>>,)\n");
    EXPECT_FALSE(finished(clock, jobs[2].check(QStringLiteral("It is set to Dark."))));
}

// ---- the report and the loop ----

TEST_F(SpeedBenchmarkTest, TheReportComparesTheModels) {
    SB::Row a{QStringLiteral("gpt-6.1-terra@ultrafast"),
              QStringLiteral("calculator"),
              true,
              12.34,
              4,
              1.5,
              2.25,
              QStringLiteral("69,104")};
    SB::Row b{
        QStringLiteral("claude-haiku-5-5"),       QStringLiteral("calculator"), false, 0, 0, 0, 0,
        QStringLiteral("Couldn't see the screen")};
    SB::Row c{
        QStringLiteral("gpt-6.1-terra@ultrafast"), QStringLiteral("website"), true, 20, 5, 1, 1.5,
        QStringLiteral("documentation examples")};
    const QString when =
        SB::reportTime(clock.wallNow(), QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(SB::markdown({a, b, c}, QStringLiteral("low"), when, QStringLiteral("api.ixo.test")),
              QStringLiteral(
                  "# Computer-use speed on this computer\n"
                  "\n"
                  "02.03.26, 09:00 · reasoning low · through api.ixo.test\n"
                  "\n"
                  "| Model | Task | Right | Whole task | Turns | First step | Per model call |\n"
                  "|---|---|---|---|---|---|---|\n"
                  "| gpt-6.1-terra@ultrafast | calculator | yes | 12.3 s | 4 | 1.50 s | 2.25 s |\n"
                  "| claude-haiku-5-5 | calculator | no | 0.0 s | 0 | 0.00 s | 0.00 s |\n"
                  "| gpt-6.1-terra@ultrafast | website | yes | 20.0 s | 5 | 1.00 s | 1.50 s |\n"
                  "\n"
                  "## By model\n"
                  "\n"
                  "| Model | Right | Average task | Average model call |\n"
                  "|---|---|---|---|\n"
                  "| gpt-6.1-terra@ultrafast | 2 of 2 | 16.2 s | 1.88 s |\n"
                  "| claude-haiku-5-5 | 0 of 1 | 0.0 s | 0.00 s |\n"));
    // With no rows, each table keeps its header.
    EXPECT_TRUE(SB::markdown({}, QStringLiteral("low"), when, QStringLiteral("x"))
                    .endsWith(QStringLiteral("|---|---|---|---|\n")));
}

TEST(SpeedBenchmarkLineTest, TheRowLineCutsTheAnswerAfter90CharactersAndGivesTheTimeOfATurn) {
    SB::Row row{QStringLiteral("gemini-3.5-flash-lite"),
                QStringLiteral("calculator"),
                false,
                3.04,
                2,
                1.234,
                1.0,
                QString(120, QLatin1Char('a'))};
    row.answer[10] = QLatin1Char('\n');
    const QString line = SB::rowLine(row);
    QString shown(90, QLatin1Char('a'));
    shown[10] = QLatin1Char(' ');
    EXPECT_EQ(line,
              QStringLiteral("✗ gemini-3.5-flash-lite · calculator · 3.0s over 2 turns (1520 ms "
                             "a turn) · first step 1.23s · 1.00s a call · \u201C") +
                  shown + QStringLiteral("\u201D"));
    // A run that never reached the model has no turn to time.
    const SB::Row blind{QStringLiteral("a"),
                        QStringLiteral("b"),
                        false,
                        0.2,
                        0,
                        0,
                        0,
                        QStringLiteral("Couldn't see the screen")};
    EXPECT_EQ(SB::rowLine(blind),
              QStringLiteral("✗ a · b · 0.2s over 0 turns · first step 0.00s · 0.00s a call · "
                             "\u201CCouldn't see the screen\u201D"));
}

TEST_F(SpeedBenchmarkTest, TheLoopTimesEveryModelOnEveryJobBetweenTidyUps) {
    QStringList printed;
    QStringList tidied;
    SB::World world;
    world.parts = parts({acting({action("click", {{"x", 1}, {"y", 1}})}), saying("69,104")}, 0.1);
    for (const char* id : {"calculator", "website"}) {
        SB::Job job = calculatorJob();
        job.id = QString::fromLatin1(id);
        job.tidy = [&tidied, id = job.id]() -> QCoro::Task<void> {
            tidied.append(id);
            co_return;
        };
        world.jobs.append(job);
    }
    world.signedIn = []() -> QCoro::Task<bool> { co_return true; };
    world.mayControl = []() -> QCoro::Task<bool> { co_return true; };
    world.defaultReasoning = QStringLiteral("medium");
    world.through = QStringLiteral("api.ixo.test");
    world.now = [] { return QStringLiteral("today"); };
    world.print = [&printed](const QString& line) { printed.append(line); };
    const QString out = folder.filePath(QStringLiteral("reports/bench.md"));

    // The same model twice, one job, two runs each.
    const bool passed = finished(
        clock,
        SB::run({"--tasks", "website", "--runs", "2", "--out", out, "m1", "--fast", "m1@"}, world));
    EXPECT_TRUE(passed);
    EXPECT_EQ(printed.first(), QStringLiteral("Timing m1, m1@ on website (reasoning medium). Ixo "
                                              "has the screen until it's done."));
    EXPECT_EQ(tidied, QStringList(8, QStringLiteral("website")));
    const QStringList rows = printed.filter(QStringLiteral("✓ m1"));
    ASSERT_EQ(rows.size(), 4) << printed.join('\n').toStdString();
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("✓ m1 · website · "))) << rows[0].toStdString();
    EXPECT_EQ(asks.size(), 4);
    EXPECT_EQ(asks[0].reasoning, QStringLiteral("medium"));
    EXPECT_EQ(printed.last(), QStringLiteral("Report: ") + out);
    QFile report(out);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(report.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("| m1 | 2 of 2 |"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("| m1@ | 2 of 2 |"))) << text.toStdString();
    EXPECT_TRUE(printed.contains(text.chopped(1)));

    // A wrong answer fails the run; a report that can't be written says so instead.
    printed.clear();
    world.parts = parts({saying("69.104")}, 0.1);
    const QString blocked = folder.filePath(QStringLiteral("reports"));
    const bool wrong =
        finished(clock, SB::run({"--tasks", "calculator", "--out", blocked, "m2"}, world));
    EXPECT_FALSE(wrong);
    ASSERT_FALSE(printed.isEmpty());
    EXPECT_TRUE(printed.last().startsWith(QStringLiteral("Report not written: ") + blocked + " ("))
        << printed.last().toStdString();
    EXPECT_TRUE(printed.filter(QStringLiteral("✗ m2 · calculator")).size() == 1);
}

TEST_F(SpeedBenchmarkTest, TheLoopRefusesWhatItCannotTime) {
    struct Case {
        const char* name;
        bool signedIn;
        bool mayControl;
        QStringList args;
        const char* line;
    };
    const Case cases[] = {
        {"signed out", false, true, {"m"}, "✗ Sign in to Ixo first."},
        {"no grants",
         true,
         false,
         {"m"},
         "✗ Ixo needs Accessibility and Screen Recording (Settings → Permissions). Run the "
         "installed Ixo."},
        {"no job in other capitals",
         true,
         true,
         {"--tasks", "Calculator", "m"},
         "✗ No job to time (the jobs are calculator, website)"},
        {"--tasks last",
         true,
         true,
         {"m", "--tasks"},
         "✗ No job to time (the jobs are calculator, website)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList printed;
        SB::World world;
        world.parts = parts({saying("69,104")});
        for (const char* id : {"calculator", "website"}) {
            SB::Job job = calculatorJob();
            job.id = QString::fromLatin1(id);
            world.jobs.append(job);
        }
        const bool signedIn = c.signedIn;
        const bool mayControl = c.mayControl;
        world.signedIn = [signedIn]() -> QCoro::Task<bool> { co_return signedIn; };
        world.mayControl = [mayControl]() -> QCoro::Task<bool> { co_return mayControl; };
        world.defaultOut = folder.filePath(QStringLiteral("speed-benchmark.md"));
        world.print = [&printed](const QString& line) { printed.append(line); };
        asks.clear();
        const bool passed = finished(clock, SB::run(c.args, world));
        EXPECT_FALSE(passed);
        EXPECT_EQ(printed, QStringList{QString::fromUtf8(c.line)});
        EXPECT_TRUE(asks.isEmpty());
        EXPECT_FALSE(QFile::exists(world.defaultOut)) << "no report";
    }
}

TEST(SpeedBenchmarkToolsTest, ShellScriptsAreReadNeverAsked) {
    int asked = 0;
    LocalTools::Desktop desktop;
    desktop.scriptConsent = [] { return LocalTools::ScriptConsent::NotAsked; };
    desktop.askScriptConsent = [&asked]() -> QCoro::Task<bool> {
        ++asked;
        co_return true;
    };
    const LocalTools application(desktop);
    const std::shared_ptr<LocalTools> tools = SB::quietTools(&application);
    EXPECT_FALSE(tools->parts().askScriptConsent);
    test::VirtualClock clock;
    const QString result = finished(
        clock,
        tools->run(QStringLiteral("run_applescript"),
                   QJsonObject{{QStringLiteral("script"), QStringLiteral("echo hi")}}, nullptr));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(result.contains(QStringLiteral("\"ok\":false"))) << result.toStdString();
}
