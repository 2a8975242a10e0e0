// The computer agent's turn loop driven by a scripted model and recording callbacks on
// virtual time: how each kind of call is answered, when the turn's one screenshot is taken,
// how safety checks, takeovers, halts and cancellation end or shorten a turn, how many turns
// a task gets, and what its log lines say (and never say).
#include "agent/ComputerAgent.h"
#include "agent/AnswerBudget.h"
#include "agent/ScriptedSession.h"
#include "base/AppPaths.h"
#include "base/Async.h"
#include "base/Log.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/VirtualClock.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace ixo {
void PrintTo(const ComputerAgent::Outcome& outcome, std::ostream* os) {
    *os << "{message \"" << outcome.message.toStdString() << "\", stopped " << outcome.stopped
        << ", problem " << (outcome.problem ? '"' + outcome.problem->toStdString() + '"' : "none")
        << ", approval "
        << (outcome.approval ? '"' + outcome.approval->toStdString() + '"' : "none") << ", turns "
        << outcome.turns << "}";
}
} // namespace ixo

using namespace ixo;
using ixo::test::VirtualClock;

namespace {

using Burst = ComputerAgent::Burst;
using TaskOutcome = ComputerAgent::Outcome;
using Step = ScriptedSession::Step;

ScreenFrame namedFrame(const char* name) {
    ScreenFrame shot;
    shot.jpegBase64 = name;
    return shot;
}

QJsonObject plainAction(const QString& type) {
    return QJsonObject{{QStringLiteral("type"), type}};
}

QJsonObject typing(const QString& text) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("type")},
                       {QStringLiteral("text"), text}};
}

AgentCall act(const char* type, std::optional<QString> safety = std::nullopt) {
    return AgentCall::act(QStringLiteral("a"), {plainAction(QString::fromLatin1(type))},
                          std::move(safety));
}
AgentCall shot() {
    return AgentCall::screenshot(QStringLiteral("s"));
}
AgentCall zoomIn() {
    return AgentCall::zoom(QStringLiteral("z"), QRectF(10, 20, 300, 200));
}
AgentCall pointer() {
    return AgentCall::cursor(QStringLiteral("c"));
}
AgentCall tool(const char* name) {
    return AgentCall::function(QStringLiteral("f"), QString::fromLatin1(name), {});
}
AgentCall unknown(const char* name) {
    return AgentCall::unsupported(QStringLiteral("u"), QString::fromLatin1(name));
}

QCoro::Task<std::optional<QString>> readyNews(std::optional<QString> text) {
    co_return text;
}

Step turn(QList<AgentCall> calls, QString message = {}, QString note = {}) {
    return Step{AgentTurn{std::move(calls), std::move(message), std::move(note)}, std::nullopt};
}
Step answer(QString message) {
    return turn({}, std::move(message));
}
Step requestFailure(QString text) {
    return Step{AgentTurn{}, std::move(text)};
}

// A result as one line: the quoted text, the frame's name after "@", "!" when failed.
QString show(const AgentResult& result) {
    QStringList parts;
    if (result.text) parts << QStringLiteral("\"") + *result.text + QStringLiteral("\"");
    if (result.frame) parts << QStringLiteral("@") + QString::fromLatin1(result.frame->jpegBase64);
    if (result.failed) parts << QStringLiteral("!");
    return parts.join(QLatin1Char(' '));
}
QStringList show(const QList<AgentResult>& results) {
    QStringList lines;
    for (const AgentResult& result : results)
        lines << show(result);
    return lines;
}

// A scripted model that takes `delay` seconds of virtual time to answer.
class PacedSession : public ScriptedSession {
public:
    using ScriptedSession::ScriptedSession;
    double delay = 0;

    QCoro::Task<AgentTurn> send(std::optional<QString> text, std::optional<ScreenFrame> frame,
                                QList<AgentResult> results,
                                CancellationToken cancel = {}) override {
        if (delay > 0) {
            QCoro::Task<bool> waiting = sleepFor(seconds(delay));
            co_await std::move(waiting);
        }
        QCoro::Task<AgentTurn> answering =
            ScriptedSession::send(std::move(text), std::move(frame), std::move(results));
        AgentTurn next = co_await std::move(answering);
        co_return next;
    }
};

// The owner's side of a task: callbacks that record what the loop asked for, in order, and
// answer from what the test prepared.
class Owner {
public:
    explicit Owner(QList<Step> script, bool seesAfterTools = true)
        : session(std::make_shared<PacedSession>(std::move(script), QStringLiteral("scripted"),
                                                 1280, seesAfterTools)),
          agent(
              session, QStringLiteral("demo"),
              [this](QList<QJsonObject> actions, bool look) {
                  return onAct(std::move(actions), look);
              },
              [this] { return onLook(); },
              [this](QString name, QJsonObject args) {
                  return onCall(std::move(name), std::move(args));
              }) {
        agent.settle = [this](QString name) { return onSettle(std::move(name)); };
    }

    // Records zooms and pointer questions too (the default agent answers them with nothing).
    void recordZoomAndCursor(std::optional<QPointF> at = QPointF(640.7, 400.2)) {
        agent.zoom = [this](QRectF region) { return onZoom(region); };
        agent.cursor = [this, at] {
            events << QStringLiteral("cursor");
            return at;
        };
    }
    // Approves every check except `refused`.
    void approveAllBut(const QString& refused = {}) {
        agent.approve = [this, refused](QString safety) { return onApprove(safety, refused); };
    }

    QCoro::Task<Burst> onAct(QList<QJsonObject> actions, bool look) {
        QStringList types;
        for (const QJsonObject& one : actions)
            types << one.value(QStringLiteral("type")).toString();
        events << QStringLiteral("act(") + types.join(QLatin1Char('+')) +
                      (look ? QStringLiteral(", look)") : QStringLiteral(")"));
        if (actSeconds > 0) {
            QCoro::Task<bool> acting = sleepFor(seconds(actSeconds));
            co_await std::move(acting);
        }
        if (cancelAfterAct) cancelled = true;
        if (actError) throw std::runtime_error(actError);
        if (!bursts.empty()) {
            Burst next = bursts.front();
            bursts.erase(bursts.begin());
            co_return next;
        }
        co_return Burst::done(look ? std::optional(namedFrame("after")) : std::nullopt);
    }
    QCoro::Task<std::optional<ScreenFrame>> onLook() {
        events << QStringLiteral("look");
        co_return lookFails ? std::nullopt : std::optional(namedFrame("look"));
    }
    QCoro::Task<QString> onCall(QString name, QJsonObject) {
        events << QStringLiteral("call(") + name + QStringLiteral(")");
        co_return name + QStringLiteral(" ok");
    }
    QCoro::Task<void> onSettle(QString name) {
        events << QStringLiteral("settle(") + name + QStringLiteral(")");
        co_return;
    }
    QCoro::Task<std::optional<ScreenFrame>> onZoom(QRectF region) {
        events << QStringLiteral("zoom");
        EXPECT_EQ(region, QRectF(10, 20, 300, 200));
        co_return namedFrame("zoom");
    }
    QCoro::Task<bool> onApprove(QString safety, QString refused) {
        events << QStringLiteral("approve(") + safety + QStringLiteral(")");
        co_return safety != refused;
    }

    // Runs the task to its end, letting virtual time pass while it waits.
    TaskOutcome run(VirtualClock& clock, QString goal = QStringLiteral("Book a table"),
                    std::optional<ScreenFrame> first = std::nullopt) {
        std::optional<TaskOutcome> outcome;
        QCoro::Task<void> task = collect(agent, std::move(goal), std::move(first), outcome);
        for (int i = 0; !outcome && i < 10000; ++i)
            clock.advance(seconds(0.25));
        EXPECT_TRUE(outcome.has_value()) << "the task never ended";
        return outcome.value_or(TaskOutcome{});
    }

    static QCoro::Task<void> collect(ComputerAgent& agent, QString goal,
                                     std::optional<ScreenFrame> first,
                                     std::optional<TaskOutcome>& into) {
        QCoro::Task<TaskOutcome> running = agent.run(std::move(goal), std::move(first));
        TaskOutcome outcome = co_await std::move(running);
        into = outcome;
    }

    std::shared_ptr<PacedSession> session;
    ComputerAgent agent;
    QStringList events;
    std::vector<Burst> bursts;
    bool lookFails = false;
    double actSeconds = 0;
    bool cancelAfterAct = false;
    bool cancelled = false;
    const char* actError = nullptr;
};

TaskOutcome ended(QString message, int turns) {
    TaskOutcome outcome;
    outcome.message = std::move(message);
    outcome.turns = turns;
    return outcome;
}
TaskOutcome stopped(int turns) {
    TaskOutcome outcome;
    outcome.stopped = true;
    outcome.turns = turns;
    return outcome;
}
TaskOutcome problem(QString text, int turns) {
    TaskOutcome outcome;
    outcome.problem = std::move(text);
    outcome.turns = turns;
    return outcome;
}
TaskOutcome needsApproval(QString text, int turns) {
    TaskOutcome outcome;
    outcome.approval = std::move(text);
    outcome.turns = turns;
    return outcome;
}

class ComputerAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
    }
    // The log writes on its own queue: done before the folder goes.
    void TearDown() override { Log::flush(); }

    test::LogFolder folder;
    VirtualClock clock;
};

} // namespace

TEST_F(ComputerAgentTest, TurnsEndAsTheModelAndTheCallbacksSay) {
    const QString notDone = QStringLiteral("\"Not done: the user stepped in first.\" !");
    struct Case {
        const char* what;
        QList<Step> script;
        TaskOutcome outcome;
        // What the owner was asked to do, in order.
        QStringList events;
        // The results sent with the second request; none when there was no second request.
        std::optional<QStringList> results;
        bool seesAfterTools = true;
        std::function<void(Owner&)> setup = nullptr;
    };
    const std::vector<Case> cases = {
        {"an answer at once",
         {answer(QStringLiteral("Booked."))},
         ended(QStringLiteral("Booked."), 1),
         {},
         std::nullopt},
        {"an empty answer", {answer({})}, ended({}, 1), {}, std::nullopt},
        {"the first request fails",
         {requestFailure(QStringLiteral("The model is busy."))},
         problem(QStringLiteral("The model is busy."), 0),
         {},
         std::nullopt},
        {"three actions are one burst with the turn's screenshot",
         {turn({act("click"), act("scroll"), act("drag")}), answer(QStringLiteral("Done."))},
         ended(QStringLiteral("Done."), 2),
         {QStringLiteral("act(click+scroll+drag, look)")},
         QStringList{{}, {}, QStringLiteral("@after")}},
        {"a burst's problem goes to its last call",
         {turn({act("click"), act("scroll")}), answer({})},
         ended({}, 2),
         {QStringLiteral("act(click+scroll, look)")},
         QStringList{{}, QStringLiteral("\"Missed the button.\" @after !")},
         true,
         [](Owner& owner) {
             owner.bursts = {
                 Burst::done(namedFrame("after"), QStringLiteral("Missed the button."))};
         }},
        {"a screenshot call after an action takes the turn's screenshot",
         {turn({act("click"), shot()}), answer({})},
         ended({}, 2),
         {QStringLiteral("act(click)"), QStringLiteral("look")},
         QStringList{{}, QStringLiteral("@look")}},
        {"a screen-changing tool looks after settling when the model sees after tools",
         {turn({act("click"), tool("open_url")}), answer({})},
         ended({}, 2),
         {QStringLiteral("act(click)"), QStringLiteral("call(open_url)"),
          QStringLiteral("settle(open_url)"), QStringLiteral("look")},
         QStringList{{}, QStringLiteral("\"open_url ok\" @look")}},
        {"without seeing after tools the burst takes the screenshot",
         {turn({act("click"), tool("open_url")}), answer({})},
         ended({}, 2),
         {QStringLiteral("act(click, look)"), QStringLiteral("call(open_url)")},
         QStringList{QStringLiteral("@after"), QStringLiteral("\"open_url ok\"")},
         false},
        {"a tool that leaves the screen alone gets no screenshot",
         {turn({act("click"), tool("remember")}), answer({})},
         ended({}, 2),
         {QStringLiteral("act(click, look)"), QStringLiteral("call(remember)")},
         QStringList{QStringLiteral("@after"), QStringLiteral("\"remember ok\"")}},
        {"a safety check without an approver ends the task before anything runs",
         {turn({act("click", QStringLiteral("Confirm the purchase")), shot()})},
         needsApproval(QStringLiteral("Confirm the purchase"), 1),
         {},
         std::nullopt},
        {"both checks of a burst are approved before it runs",
         {turn({act("click", QStringLiteral("First")), act("scroll", QStringLiteral("Second"))}),
          answer({})},
         ended({}, 2),
         {QStringLiteral("approve(First)"), QStringLiteral("approve(Second)"),
          QStringLiteral("act(click+scroll, look)")},
         QStringList{{}, QStringLiteral("@after")},
         true,
         [](Owner& owner) { owner.approveAllBut(); }},
        {"refusing the first check asks nothing more",
         {turn({act("click", QStringLiteral("First")), act("scroll", QStringLiteral("Second"))})},
         problem(QStringLiteral("The user didn't approve: First"), 1),
         {QStringLiteral("approve(First)")},
         std::nullopt,
         true,
         [](Owner& owner) { owner.approveAllBut(QStringLiteral("First")); }},
        {"a takeover answers the rest of the turn as not done",
         {turn({act("click"), act("scroll"), zoomIn(), pointer()}), answer({})},
         ended({}, 2),
         {QStringLiteral("act(click+scroll)")},
         QStringList{QStringLiteral("\"Not done.\" !"),
                     QStringLiteral("\"The user took over.\" @user !"), notDone, notDone},
         true,
         [](Owner& owner) {
             owner.recordZoomAndCursor();
             owner.bursts = {
                 Burst::lookedAgain(namedFrame("user"), QStringLiteral("The user took over."))};
         }},
        {"zoom and pointer answered by the owner",
         {turn({zoomIn(), pointer()}), answer({})},
         ended({}, 2),
         {QStringLiteral("zoom"), QStringLiteral("cursor")},
         QStringList{QStringLiteral("@zoom"), QStringLiteral("\"[640, 400]\"")},
         true,
         [](Owner& owner) { owner.recordZoomAndCursor(); }},
        {"the default agent has no zoom and no pointer",
         {turn({zoomIn(), pointer()}), answer({})},
         ended({}, 2),
         {},
         QStringList{QStringLiteral("\"Couldn't zoom in there.\" !"),
                     QStringLiteral("\"Couldn't find the pointer.\" !")}},
        {"a screenshot that fails",
         {turn({shot()}), answer({})},
         ended({}, 2),
         {QStringLiteral("look")},
         QStringList{QStringLiteral("\"Couldn't see the screen.\" !")},
         true,
         [](Owner& owner) { owner.lookFails = true; }},
        {"a call the session could not map",
         {turn({unknown("hold_key")}), answer({})},
         ended({}, 2),
         {},
         QStringList{QStringLiteral("\"Ixo can't do \u201Chold_key\u201D on this computer.\" !")}},
        {"every kind of call in one turn gets one result, in order",
         {turn({act("click"), shot(), zoomIn(), pointer(), tool("remember"), unknown("x"),
                act("drag"), tool("open_app")}),
          answer({})},
         ended({}, 2),
         {QStringLiteral("act(click)"), QStringLiteral("look"), QStringLiteral("zoom"),
          QStringLiteral("cursor"), QStringLiteral("call(remember)"), QStringLiteral("act(drag)"),
          QStringLiteral("call(open_app)"), QStringLiteral("settle(open_app)"),
          QStringLiteral("look")},
         QStringList{{},
                     QStringLiteral("@look"),
                     QStringLiteral("@zoom"),
                     QStringLiteral("\"[640, 400]\""),
                     QStringLiteral("\"remember ok\""),
                     QStringLiteral("\"Ixo can't do \u201Cx\u201D on this computer.\" !"),
                     {},
                     QStringLiteral("\"open_app ok\" @look")},
         true,
         [](Owner& owner) { owner.recordZoomAndCursor(); }},
        {"a halt without a reason stops the task",
         {turn({act("click"), shot()})},
         stopped(1),
         {QStringLiteral("act(click)")},
         std::nullopt,
         true,
         [](Owner& owner) { owner.bursts = {Burst::halt()}; }},
        {"a halt with a reason ends the task with it",
         {turn({act("click"), shot()})},
         problem(QStringLiteral("The screen is locked."), 1),
         {QStringLiteral("act(click)")},
         std::nullopt,
         true,
         [](Owner& owner) {
             owner.bursts = {Burst::halt(QStringLiteral("The screen is locked."))};
         }},
        {"cancelled when the turn arrives: nothing runs",
         {turn({act("click")})},
         stopped(1),
         {},
         std::nullopt,
         true,
         [](Owner& owner) { owner.cancelled = true; }},
        {"cancelled during a burst: the burst completes, the next call does not run",
         {turn({act("click"), act("scroll"), shot()})},
         stopped(1),
         {QStringLiteral("act(click+scroll)")},
         std::nullopt,
         true,
         [](Owner& owner) { owner.cancelAfterAct = true; }},
        {"cancelled during the turn's last burst: its results are not sent",
         {turn({act("click")})},
         stopped(1),
         {QStringLiteral("act(click, look)")},
         std::nullopt,
         true,
         [](Owner& owner) { owner.cancelAfterAct = true; }},
        {"a later request fails: only answers received count",
         {turn({act("click")}), requestFailure(QStringLiteral("The connection dropped."))},
         problem(QStringLiteral("The connection dropped."), 1),
         {QStringLiteral("act(click, look)")},
         QStringList{QStringLiteral("@after")}},
        {"an owner without an act callback answers the burst as not done",
         {turn({act("click"), act("scroll")}), answer({})},
         ended({}, 2),
         {},
         QStringList{QStringLiteral("!"), QStringLiteral("!")},
         true,
         [](Owner& owner) { owner.agent.act = nullptr; }},
        {"a callback that throws all the same ends the task with its words",
         {turn({act("click"), shot()})},
         problem(QStringLiteral("The input device went away."), 1),
         {QStringLiteral("act(click)")},
         std::nullopt,
         true,
         [](Owner& owner) { owner.actError = "The input device went away."; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Owner owner(c.script, c.seesAfterTools);
        owner.agent.isCancelled = [&owner] { return owner.cancelled; };
        if (c.setup) c.setup(owner);

        EXPECT_EQ(owner.run(clock), c.outcome);
        EXPECT_EQ(owner.events, c.events);
        const QList<ScriptedSession::Sent>& sent = owner.session->sent;
        ASSERT_EQ(sent.size(), c.results ? 2 : 1);
        if (c.results) {
            EXPECT_EQ(show(sent[1].results), *c.results);
            EXPECT_EQ(sent[1].frame.has_value(), false) << "screenshots ride in the results";
        }
    }
}

TEST_F(ComputerAgentTest, TheLastAllowedTurnIsCarriedOutButNotSent) {
    for (const int most : {60, 1}) {
        SCOPED_TRACE(most);
        QList<Step> script;
        for (int i = 0; i <= most; ++i)
            script << turn({act("click")});
        Owner owner(script);
        if (most != 60) owner.agent.maxTurns = most;
        ASSERT_EQ(owner.agent.maxTurns, most);

        EXPECT_EQ(owner.run(clock),
                  problem(QStringLiteral("Ran out of steps before finishing."), most));
        EXPECT_EQ(owner.events.size(), most) << "the last answer's calls were carried out";
        EXPECT_EQ(owner.session->sent.size(), most) << "their results were never sent";
    }
}

TEST_F(ComputerAgentTest, OneAnswerCarriesOutABoundedNumberOfCalls) {
    const qsizetype most = ComputerAgent::maxCallsPerTurn;
    const QString notDone =
        QStringLiteral("\"Not done: Ixo carries out at most %1 steps of one answer. Look at the "
                       "screen, then ask for the rest.\" !")
            .arg(most);
    struct Case {
        const char* name;
        QList<AgentCall> calls;
        QStringList events;
    };
    QList<AgentCall> shots(20000, shot());
    QList<AgentCall> clicks(most + 5, act("click"));
    QStringList looks(most, QStringLiteral("look"));
    QStringList clicked(most, QStringLiteral("click"));
    const Case cases[] = {
        {"twenty thousand screenshots", shots, looks},
        {"a burst of clicks",
         clicks,
         {QStringLiteral("act(") + clicked.join(QLatin1Char('+')) + QStringLiteral(", look)")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner({turn(c.calls), answer(QStringLiteral("Done."))});
        EXPECT_EQ(owner.run(clock), ended(QStringLiteral("Done."), 2));
        EXPECT_EQ(owner.events, c.events);
        ASSERT_EQ(owner.session->sent.size(), 2);
        const QStringList results = show(owner.session->sent[1].results);
        ASSERT_EQ(results.size(), c.calls.size()) << "every call is answered";
        EXPECT_NE(results.at(most - 1), notDone);
        EXPECT_EQ(results.mid(most), QStringList(c.calls.size() - most, notDone));
    }

    // A session that left the rest out already: the loop answers only what it was handed,
    // and the log names the whole answer once.
    AgentTurn bounded{QList<AgentCall>(most, shot()), {}, {}};
    bounded.refused = 69975;
    Owner owner({Step{bounded, std::nullopt}, answer(QStringLiteral("Done."))});
    EXPECT_EQ(owner.run(clock), ended(QStringLiteral("Done."), 2));
    ASSERT_EQ(owner.session->sent.size(), 2);
    EXPECT_EQ(owner.session->sent[1].results.size(), most);
    EXPECT_EQ(test::logText().count(QStringLiteral("the model asked for 70000 steps at once; the "
                                                   "first %1 are done")
                                        .arg(most)),
              1);
}

TEST_F(ComputerAgentTest, RequestsCarryTheGoalThenTheNewsAndResults) {
    Owner owner({turn({act("click")}), turn({shot()}), answer(QStringLiteral("Done."))});
    // The user adds words before the second request and nothing before the third.
    QList<std::optional<QString>> news = {QStringLiteral("Make it for four"), std::nullopt};
    owner.agent.news = [&news] {
        return readyNews(news.isEmpty() ? std::nullopt : news.takeFirst());
    };

    const TaskOutcome outcome =
        owner.run(clock, QStringLiteral("Book a table"), namedFrame("first"));
    EXPECT_EQ(outcome, ended(QStringLiteral("Done."), 3));

    const QList<ScriptedSession::Sent>& sent = owner.session->sent;
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].text, QStringLiteral("Book a table"));
    ASSERT_TRUE(sent[0].frame);
    EXPECT_EQ(sent[0].frame->jpegBase64, "first");
    EXPECT_TRUE(sent[0].results.isEmpty());

    EXPECT_EQ(sent[1].text, QStringLiteral("Make it for four"));
    EXPECT_FALSE(sent[1].frame);
    EXPECT_EQ(show(sent[1].results), QStringList{QStringLiteral("@after")});

    EXPECT_EQ(sent[2].text, std::nullopt);
    EXPECT_EQ(show(sent[2].results), QStringList{QStringLiteral("@look")});
}

TEST_F(ComputerAgentTest, PointerPositionsAreWholeNumbersOrNothing) {
    const double huge = 3e9;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QString lost = QStringLiteral("\"Couldn't find the pointer.\" !");
    struct Case {
        std::optional<QPointF> at;
        QString result;
    };
    const std::vector<Case> cases = {
        {QPointF(640.7, 400.2), QStringLiteral("\"[640, 400]\"")},
        // Toward zero, and never "-0".
        {QPointF(-3.9, -0.5), QStringLiteral("\"[-3, 0]\"")},
        {QPointF(double(INT_MAX) + 0.5, double(INT_MIN) - 0.5),
         QStringLiteral("\"[2147483647, -2147483648]\"")},
        {std::nullopt, lost},
        {QPointF(huge, 10), lost},
        {QPointF(10, -huge), lost},
        {QPointF(nan, 10), lost},
        {QPointF(10, inf), lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result.toStdString() + (c.at ? " " + std::to_string(c.at->x()) : ""));
        Owner owner({turn({pointer()}), answer({})});
        owner.recordZoomAndCursor(c.at);
        owner.run(clock);
        ASSERT_EQ(owner.session->sent.size(), 2);
        EXPECT_EQ(show(owner.session->sent[1].results), QStringList{c.result});
    }
}

TEST_F(ComputerAgentTest, LookIndexNamesTheLastScreenChangingCall) {
    struct Case {
        const char* what;
        QList<AgentCall> calls;
        bool afterTools;
        std::optional<qsizetype> index;
    };
    const std::vector<Case> cases = {
        {"no calls", {}, true, std::nullopt},
        {"one action", {act("click")}, true, 0},
        {"a screenshot after the actions", {act("click"), act("drag"), shot()}, true, std::nullopt},
        {"an action after a screenshot", {shot(), act("click")}, true, 1},
        {"a zoom clears, pointer and unknown calls leave it",
         {act("click"), zoomIn(), act("drag"), pointer(), unknown("x")},
         true,
         2},
        {"a screen tool when the model sees after tools",
         {act("click"), tool("open_url")},
         true,
         1},
        {"a screen tool when it doesn't", {act("click"), tool("open_url")}, false, 0},
        {"a tool that changes nothing", {act("click"), tool("remember")}, true, 0},
        {"a screen tool, then a screenshot", {tool("press_element"), shot()}, true, std::nullopt},
        {"the last of several", {tool("run_applescript"), act("click"), tool("open_app")}, true, 2},
        {"only a screen tool, unseen", {tool("open_app"), pointer()}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ComputerAgent::lookIndex(c.calls, c.afterTools), c.index);
    }
}

TEST_F(ComputerAgentTest, CallLabels) {
    struct Case {
        AgentCall call;
        QString label;
    };
    const std::vector<Case> cases = {
        {AgentCall::act(QStringLiteral("a"),
                        {plainAction(QStringLiteral("click")), typing(QStringLiteral("secret"))}),
         QStringLiteral("click+type(6 characters)")},
        {AgentCall::act(QStringLiteral("a"), {}), QString()},
        {shot(), QStringLiteral("screenshot")},
        {zoomIn(), QStringLiteral("zoom")},
        {pointer(), QStringLiteral("cursor")},
        {tool("open_url"), QStringLiteral("open_url")},
        {tool("run_parallel"), QStringLiteral("run_parallel")},
        // Names and action types that none of our tools or actions has are the model's own
        // words: between the log's marks.
        {tool("wire_the_money"), Log::userWords(QStringLiteral("wire_the_money"))},
        {unknown("hold_key"), Log::userWords(QStringLiteral("hold_key")) + QStringLiteral("?")},
        {unknown("open_app"), QStringLiteral("open_app?")},
        {AgentCall::act(QStringLiteral("a"), {plainAction(QStringLiteral("teleport")),
                                              plainAction(QStringLiteral("triple_click"))}),
         Log::userWords(QStringLiteral("teleport")) + QStringLiteral("+triple_click")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputerAgent::callLabel(c.call), c.label);
}

TEST_F(ComputerAgentTest, LogLinesTimeEachTurnWithoutTheTypedText) {
    const QString password = QStringLiteral("correct horse battery staple");
    // 151 characters, most of them a letter with a combining accent: the line keeps 140 of them.
    const QString accented = QStringLiteral("e\u0301");
    const QString longWords = QStringLiteral("Typing\nnow ") + accented.repeated(140);
    Owner owner({turn({AgentCall::act(QStringLiteral("a"), {typing(password)}), tool("open_url")},
                      longWords, QStringLiteral(" \u00B7 1200 in")),
                 turn({pointer()}),
                 Step{AgentTurn{{}, QStringLiteral("Signed in."), QStringLiteral(" \u00B7 80 in")},
                      std::nullopt}});
    owner.session->delay = 2;
    owner.actSeconds = 0.5;
    std::vector<double> modelSeconds;
    owner.agent.onTurn = [&modelSeconds](double s) { modelSeconds.push_back(s); };

    EXPECT_EQ(owner.run(clock, QStringLiteral("Sign in with ") + password),
              ended(QStringLiteral("Signed in."), 3));
    EXPECT_EQ(modelSeconds, (std::vector<double>{2, 2, 2}));

    const QString log = test::logText();
    const QString shown = QStringLiteral("Typing now ") + accented.repeated(129);
    EXPECT_TRUE(log.contains(QStringLiteral("\u23F1 demo turn 1 \u00B7 model 2.00s \u00B7 act "
                                            "0.50s \u00B7 type(28 characters), open_url \u00B7 "
                                            "1200 in \u00B7 \u201C") +
                             Log::userWords(shown) + QStringLiteral("\u201D\n")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(
        QStringLiteral("\u23F1 demo turn 2 \u00B7 model 2.00s \u00B7 act 0.00s \u00B7 cursor\n")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(
        QStringLiteral("\u23F1 demo turn 3 \u00B7 model 2.00s \u00B7 answer \u00B7 80 in\n")))
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("\u23F1 demo")), 3);
    EXPECT_FALSE(log.contains(QStringLiteral("horse"))) << log.toStdString();
}

namespace {

// `count` calls of `each` copies of `action`.
QList<AgentCall> repeatedCalls(qsizetype count, qsizetype each, const QJsonObject& action) {
    return QList<AgentCall>(count,
                            AgentCall::act(QStringLiteral("a"), QList<QJsonObject>(each, action)));
}

QJsonObject waitFor(int ms) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("wait")},
                       {QStringLiteral("ms"), ms}};
}

QJsonObject holdKey(double seconds) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("hold_key")},
                       {QStringLiteral("keys"), QJsonArray{QStringLiteral("SHIFT")}},
                       {QStringLiteral("seconds"), seconds}};
}

// "act(" + `count` times `type` joined by "+" + ", look)".
QString burstOf(qsizetype count, const QString& type, bool look = true) {
    return QStringLiteral("act(") + QStringList(count, type).join(QLatin1Char('+')) +
           (look ? QStringLiteral(", look)") : QStringLiteral(")"));
}

QString failedText(const QString& text, const char* frame = nullptr) {
    return QStringLiteral("\"") + text + QStringLiteral("\"") +
           (frame ? QStringLiteral(" @") + QString::fromLatin1(frame) : QString()) +
           QStringLiteral(" !");
}

} // namespace

// However many calls an answer has and however long each is, the screen actions, the waits and
// the typed text of the whole answer are bounded: the calls past a bound are answered as not
// done with the reason, the call the bound falls in runs up to it and says so, and the cut is
// logged once. An ordinary answer, a long paragraph included, runs whole.
TEST_F(ComputerAgentTest, OneAnswerCarriesOutBoundedActionsWaitsAndTextInAll) {
    using Cut = AnswerBudget::Cut;
    const QString paste(2048, QLatin1Char('p'));
    const QString paragraph(5000, QLatin1Char('w'));
    const QString tooMany = failedText(AnswerBudget::notDone(Cut::Actions));
    const QString tooLong = failedText(AnswerBudget::notDone(Cut::Waits));
    const QString tooMuch = failedText(AnswerBudget::notDone(Cut::Text));
    struct Case {
        const char* what;
        QList<AgentCall> calls;
        QStringList events;
        QStringList results;
        // The one log line of the cut; none for an answer that runs whole.
        std::optional<QString> line;
    };
    QList<AgentCall> quarters = repeatedCalls(4, 25, plainAction(QStringLiteral("click")));
    quarters << act("click") << tool("open_url");
    QList<AgentCall> thirds = repeatedCalls(4, 30, plainAction(QStringLiteral("scroll")));
    thirds << shot();
    const QList<AgentCall> ordinary = {
        act("click"),
        AgentCall::act(QStringLiteral("a"), {typing(paragraph), waitFor(5000), waitFor(5000)}),
        AgentCall::act(QStringLiteral("a"),
                       {holdKey(10), waitFor(5000), plainAction(QStringLiteral("keypress"))}),
        tool("open_url"),
        act("click"),
        shot()};
    const std::vector<Case> cases = {
        {"25 calls of 100 screenshots",
         repeatedCalls(25, 100, plainAction(QStringLiteral("screenshot"))),
         {burstOf(100, QStringLiteral("screenshot"))},
         QStringList{QStringLiteral("@after")} + QStringList(24, tooMany),
         QStringLiteral("an answer of 2500 actions, 0 s of waits and 0 typed characters is cut "
                        "at 100 actions: 24 of its 25 calls left out\n")},
        {"2,500 waits of 5 s",
         repeatedCalls(25, 100, waitFor(5000)),
         {burstOf(6, QStringLiteral("wait"))},
         QStringList{failedText(AnswerBudget::partlyDone(Cut::Waits, 6, 100), "after")} +
             QStringList(24, tooLong),
         QStringLiteral("an answer of 2500 actions, 12500 s of waits and 0 typed characters is "
                        "cut at 30 s of waits: 24 of its 25 calls left out, call 1 keeps 6 "
                        "of its 100 actions\n")},
        {"keys held for 10 s each",
         {AgentCall::act(QStringLiteral("a"), QList<QJsonObject>(5, holdKey(60))), act("click")},
         {burstOf(3, QStringLiteral("hold_key"))},
         {failedText(AnswerBudget::partlyDone(Cut::Waits, 3, 5), "after"), tooLong},
         QStringLiteral("an answer of 6 actions, 50 s of waits and 0 typed characters is cut at "
                        "30 s of waits: 1 of its 2 calls left out, call 1 keeps 3 of its 5 "
                        "actions\n")},
        {"2,500 pastes of 2 KB",
         repeatedCalls(25, 100, typing(paste)),
         {burstOf(48, QStringLiteral("type"))},
         QStringList{failedText(AnswerBudget::partlyDone(Cut::Text, 48, 100), "after")} +
             QStringList(24, tooMuch),
         QStringLiteral("an answer of 2500 actions, 0 s of waits and 5120000 typed characters is "
                        "cut at 100000 typed characters: 24 of its 25 calls left out, call 1 "
                        "keeps 48 of its 100 actions\n")},
        {"the bound falls inside the fourth call",
         thirds,
         {burstOf(100, QStringLiteral("scroll"))},
         {{}, {}, {}, failedText(AnswerBudget::partlyDone(Cut::Actions, 10, 30), "after"), tooMany},
         QStringLiteral("an answer of 120 actions, 0 s of waits and 0 typed characters is cut at "
                        "100 actions: 1 of its 5 calls left out, call 4 keeps 10 of its 30 "
                        "actions\n")},
        {"the bound falls between two calls",
         quarters,
         {burstOf(100, QStringLiteral("click"))},
         {{}, {}, {}, QStringLiteral("@after"), tooMany, tooMany},
         QStringLiteral("an answer of 101 actions, 0 s of waits and 0 typed characters is cut at "
                        "100 actions: 2 of its 6 calls left out\n")},
        {"an ordinary answer with a long paragraph and a few waits",
         ordinary,
         {QStringLiteral("act(click+type+wait+wait+hold_key+wait+keypress)"),
          QStringLiteral("call(open_url)"), QStringLiteral("act(click)"), QStringLiteral("look")},
         {{}, {}, {}, QStringLiteral("\"open_url ok\""), {}, QStringLiteral("@look")},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype linesBefore = test::logText().count(QStringLiteral("demo: an answer of"));
        Owner owner({turn(c.calls), answer(QStringLiteral("Done."))});
        EXPECT_EQ(owner.run(clock), ended(QStringLiteral("Done."), 2));
        EXPECT_EQ(owner.events, c.events);
        ASSERT_EQ(owner.session->sent.size(), 2);
        const QStringList results = show(owner.session->sent[1].results);
        EXPECT_EQ(results.size(), c.calls.size()) << "every call is answered once";
        EXPECT_EQ(results, c.results);
        const QString log = test::logText();
        EXPECT_EQ(log.count(QStringLiteral("demo: an answer of")) - linesBefore, c.line ? 1 : 0)
            << log.toStdString();
        if (c.line) {
            EXPECT_TRUE(log.contains(QStringLiteral("demo: ") + *c.line)) << log.toStdString();
        }
    }
}

// Actions of types no controller knows are logged once for the answer, with their count and a
// few of their names between the log's marks; the ones past the answer's bound are not counted.
TEST_F(ComputerAgentTest, UnknownActionsAreLoggedOncePerAnswer) {
    QList<QJsonObject> made;
    for (const char* type : {"teleport", "fly", "teleport", "x1", "x2", "x3", "x4"})
        made << plainAction(QString::fromLatin1(type));
    made << QJsonObject{{QStringLiteral("type"), 7}};
    made << plainAction(QString(60, QLatin1Char('z')));
    QList<AgentCall> calls = {
        AgentCall::act(QStringLiteral("a"), made), act("click"),
        AgentCall::act(QStringLiteral("a"),
                       QList<QJsonObject>(90, plainAction(QStringLiteral("teleport"))))};
    // Past the bound of 100: not carried out, not counted.
    calls << AgentCall::act(QStringLiteral("a"),
                            QList<QJsonObject>(30, plainAction(QStringLiteral("warp"))));
    Owner owner(
        {turn(calls),
         turn({AgentCall::act(QStringLiteral("a"), {plainAction(QStringLiteral("click"))})}),
         answer({})});
    owner.run(clock);

    const QString log = test::logText();
    const QString line = Log::errorMark +
                         QStringLiteral("demo: 99 actions that Ixo doesn't know: ") +
                         Log::userWords(QStringLiteral("teleport, fly, x1, x2, x3 and 3 more")) +
                         QStringLiteral("\n");
    EXPECT_EQ(log.count(line), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("that Ixo doesn't know")), 1)
        << "the second answer knows all its actions";
    EXPECT_FALSE(log.contains(QStringLiteral("warp"))) << "never handed on";

    // The names themselves: clipped, and a type that is no text is "?".
    EXPECT_EQ(AnswerBudget::unknownLine({plainAction(QString(60, QLatin1Char('z'))),
                                         QJsonObject{{QStringLiteral("type"), 7}},
                                         plainAction(QStringLiteral("click"))}),
              QStringLiteral("2 actions that Ixo doesn't know: ") +
                  Log::userWords(QString(40, QLatin1Char('z')) + QStringLiteral(", ?")));
    EXPECT_EQ(AnswerBudget::unknownLine({plainAction(QStringLiteral("click"))}), std::nullopt);
}
