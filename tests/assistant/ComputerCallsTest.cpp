// Carrying out the backend model's calls on virtual time, over a scripted live transport, a
// recording input poster and a plain grey screen: bursts of actions under the screen gate and
// their screenshot answers, safety questions, the user stepping in mid-burst, screenshots that
// fail or never arrive, function calls and the conversation's tools.
#include "ConversationFixture.h"
#include "agent/ActionText.h"

#include "accessibility/AX.h"
#include "agent/ComputerController.h"
#include "agent/ScriptedSession.h"
#include "agent/UserTakeover.h"
#include "assistant/ColumnDividers.h"
#include "base/Json.h"
#include "knowledge/ConversationWorkflows.h"
#include "knowledge/PlaceStore.h"
#include "support/FakeAccessibilityTree.h"
#include "support/FakeDesktop.h"
#include "support/FakeDesktopWindows.h"
#include "support/LogFile.h"
#include "support/ScriptedSteps.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>

#include <map>

using namespace ixo;
using namespace ixo::test;
using Attribute = AccessibilityBackend::Attribute;

namespace {

const QString skippedText =
    QStringLiteral(R"({"ok":false,"error":"Skipped: superseded by a newer request"})");

// The teaching and workflow tools as a conversation sees them: scripted answers by tool name,
// and a record of what reached them.
class ScriptedWorkflows final : public ConversationWorkflows {
public:
    bool isBusy() const override { return false; }
    void sessionEnded() override {}
    QCoro::Task<std::optional<QString>> handle(QString name, QJsonObject args) override {
        handled.append({name, args});
        const auto found = answers.find(name);
        std::optional<QString> answer;
        if (found != answers.end()) answer = found->second;
        co_return answer;
    }
    bool isRecording() const override { return recording; }
    void noteIxo(const QString& text, const std::optional<AXInfo>& control) override {
        notes.append(text);
        controls.append(control);
    }
    void noteIxoScreen(const QByteArray& jpegBase64) override {
        screens.append(QString::fromLatin1(jpegBase64));
    }

    std::map<QString, QString> answers;
    QList<std::pair<QString, QJsonObject>> handled;
    bool recording = false;
    QStringList notes;
    QList<std::optional<AXInfo>> controls;
    QStringList screens;
};

QJsonObject click(int x, int y) {
    return action(QStringLiteral("click"), {{"x", x}, {"y", y}});
}

QJsonObject computerCall(const QString& callId, const QList<QJsonObject>& actions,
                         QJsonArray checks = {}) {
    QJsonArray list;
    for (const QJsonObject& a : actions)
        list.append(a);
    QJsonObject item{{"type", "computer_call"}, {"call_id", callId}, {"actions", list}};
    if (!checks.isEmpty()) item.insert(QStringLiteral("pending_safety_checks"), checks);
    return item;
}

QCoro::Task<void> finishing(QCoro::Task<void> task, bool& done) {
    co_await std::move(task);
    done = true;
}

// The answer item sent for the call `callId`, if any.
int answersTo(const ScriptedLive& live, const QString& callId) {
    int n = 0;
    for (const QJsonObject& e : live.log)
        if (e.value(QStringLiteral("item"))
                .toObject()
                .value(QStringLiteral("call_id"))
                .toString() == callId)
            ++n;
    return n;
}

class ComputerCallsTest : public ConversationFixture {
protected:
    void SetUp() override {
        ConversationFixture::SetUp();
        start();
    }
    void TearDown() override { stop(); }

    // A fresh controller, desktop and conversation with one task handed off; cases of a table
    // each start their own.
    // `adding` puts a case's own services in.
    void start(const std::function<void(Conversation::Services&)>& adding = {}) {
        stop();
        poster = std::make_shared<RecordingPoster>();
        desktop = std::make_shared<PlainDesktop>();
        takeover = std::make_unique<UserTakeover>(nullptr);
        workflows = std::make_unique<ScriptedWorkflows>();
        Conversation::Services given = services();
        given.poster = poster;
        given.grabber = desktop;
        given.takeover = takeover.get();
        given.workflows = workflows.get();
        if (adding) adding(given);
        calls = std::make_unique<Conversation>(given);
        needs.clear();
        calls->onNeedsSetup = [this](SetupNeed need) { needs.append(need); };
        live = startScripted(calls.get());
        live->play(handOff(QStringLiteral("task-000001")));
        settle(0.05);
        ASSERT_EQ(calls->delegations().count(QStringLiteral("task-000001")), 1u);
        task = calls->delegations().at(QStringLiteral("task-000001"));
    }
    void stop() {
        if (!calls) return;
        desktop->release();
        settle(0.1);
        calls.reset();
        takeover.reset();
    }

    // Lets virtual time pass in small steps until `done`, giving the capture thread a moment of
    // real time at each step.
    void runUntil(const std::function<bool()>& done, double limitSeconds = 30) {
        for (double t = 0; t < limitSeconds && !done(); t += 0.01) {
            clock.advance(ixo::seconds(0.01));
            if (!done()) waitUntil(done, 2);
        }
    }

    // One computer call of the task, as the backend hands it over, carried out to its end.
    void perform(const QJsonObject& item) {
        ++task->callsThisResponse;
        ++task->pending;
        bool done = false;
        auto running = finishing(calls->computerCalls().runComputerCall(item, task, 1.25), done);
        runUntil([&] { return done; });
        ASSERT_TRUE(done) << "the call never finished";
    }

    // Runs one tool of the task to its result.
    QString tool(const QString& name, const QJsonObject& args) {
        std::optional<QString> result;
        bool done = false;
        auto running =
            storing<QString>(calls->computerCalls().runTool(name, args, task), result, done);
        runUntil([&] { return done; });
        EXPECT_TRUE(done) << "the tool never answered";
        return result.value_or(QString());
    }

    std::shared_ptr<RecordingPoster> poster;
    std::shared_ptr<PlainDesktop> desktop;
    std::unique_ptr<UserTakeover> takeover;
    std::unique_ptr<ScriptedWorkflows> workflows;
    std::unique_ptr<Conversation> calls;
    std::shared_ptr<ScriptedLive> live;
    std::shared_ptr<Delegation> task;
};

} // namespace

// ---- Computer calls ----------------------------------------------------------------------------

TEST_F(ComputerCallsTest, ABurstActsUnderTheGateSettlesAndAnswersWithOneFreshScreenshot) {
    struct Case {
        const char* name;
        QJsonObject item;
        int clicks;
        QStringList typed;
    } cases[] = {
        {"two actions",
         computerCall(QStringLiteral("call-1"), {click(10, 20), typing(QStringLiteral("hi"))}),
         1,
         {"hi"}},
        {"a single action beside an empty list",
         QJsonObject{{"call_id", "call-1"}, {"actions", QJsonArray()}, {"action", click(10, 20)}},
         1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        bool actedOutsideTheGate = false;
        QDateTime lastEventAt;
        poster->onPosted = [&](const Posted&) {
            if (!calls->screenGate().isBusy() || calls->screenActionsInFlight() != 1 ||
                !takeover->ixoActing())
                actedOutsideTheGate = true;
            lastEventAt = Clock::now();
        };
        perform(c.item);

        EXPECT_FALSE(actedOutsideTheGate);
        EXPECT_EQ(int(poster->of(Posted::Kind::buttonDown).size()), c.clicks);
        QStringList typed;
        for (const Posted& e : poster->of(Posted::Kind::text))
            typed << e.text;
        for (const Posted& e : poster->of(Posted::Kind::keyDown))
            typed << QString(QChar(char16_t(e.keysym)));
        if (!c.typed.isEmpty()) {
            EXPECT_EQ(typed.join(QString()), c.typed.join(QString()));
        }
        EXPECT_FALSE(calls->screenGate().isBusy()) << "the gate is released";
        EXPECT_EQ(calls->screenActionsInFlight(), 0);

        ASSERT_EQ(answersTo(*live, QStringLiteral("call-1")), 1);
        const QJsonObject answer = *answerTo(*live, QStringLiteral("call-1"));
        EXPECT_EQ(answer.value("type").toString(), QStringLiteral("computer_call_output"));
        EXPECT_FALSE(answer.contains(QStringLiteral("acknowledged_safety_checks")));
        const QJsonObject output = answer.value("output").toObject();
        EXPECT_EQ(output.value("type").toString(), QStringLiteral("computer_screenshot"));
        EXPECT_EQ(output.value("detail").toString(), QStringLiteral("original"));
        const QString url = output.value("image_url").toString();
        ASSERT_TRUE(url.startsWith(QStringLiteral("data:image/jpeg;base64,")));
        const QImage shot =
            QImage::fromData(QByteArray::fromBase64(url.mid(23).toLatin1()), "JPEG");
        EXPECT_EQ(shot.size(), QSize(1000, 500)) << "the grey desktop, never enlarged";
        ASSERT_TRUE(calls->computerCalls().latestFrame().has_value());
        EXPECT_EQ(calls->computerCalls().latestFrame()->jpegBase64, url.mid(23).toLatin1());

        // The answer waits for the burst's settle time after its last event.
        const int i = *live->outputIndex(QStringLiteral("call-1"));
        QList<QJsonObject> actions;
        for (const QJsonValue& a : c.item.value("actions").toArray())
            actions << a.toObject();
        if (actions.isEmpty()) actions << c.item.value("action").toObject();
        const double settle = ComputerController::settleDelay(actions);
        ASSERT_GT(settle, 0);
        EXPECT_GE(lastEventAt.msecsTo(live->sentAt[i]) / 1000.0, settle + 0.04 - 1e-9);

        EXPECT_EQ(task->pending, 0);
        EXPECT_FALSE(task->steps.isEmpty());
        EXPECT_EQ(task->steps.last(), ActionText::progressText(actions));
        EXPECT_TRUE(live->sentAfter(QStringLiteral("call-1"), QStringLiteral("response.create")))
            << "the follow-up goes once the call is answered";
        QStringList labels;
        for (const QJsonObject& a : actions)
            labels << ActionText::describe(a);
        const QRegularExpression timing(
            QStringLiteral("\u23F1 000001 turn 0 \u00B7 model 1\\.25s \u00B7 act \\d+\\.\\d\\ds "
                           "\u00B7 settle ") +
            QRegularExpression::escape(QString::asprintf("%.2f", settle)) +
            QStringLiteral("s \u00B7 shot \\d+\\.\\d\\ds \\(\\d+ KB\\) \u00B7 ") +
            QRegularExpression::escape(labels.join(QStringLiteral(", "))) + QStringLiteral("\n"));
        EXPECT_TRUE(timing.match(logText()).hasMatch()) << labels.join(", ").toStdString();
    }
}

TEST_F(ComputerCallsTest, ASafetyCheckIsAskedFirstAndADeclineActsNotAtAll) {
    const QJsonObject withMessage{
        {"id", "sc_1"}, {"code", "malicious_instructions"}, {"message", "Check the address."}};
    const QJsonObject withoutMessage{{"id", "sc_2"}, {"code", "irrelevant_domain"}};
    struct Case {
        const char* name;
        QJsonArray checks;
        bool approve;
        QString question;
        QString note;
    } cases[] = {
        {"approved",
         {withMessage},
         true,
         "Check the address.",
         "Safety check paused the task: Check the address. The user is being asked to approve on "
         "screen."},
        {"approved, no message",
         {withoutMessage},
         true,
         "This step needs your approval.",
         "Safety check paused the task:  The user is being asked to approve on screen."},
        {"declined",
         {withMessage, withoutMessage},
         false,
         "Check the address.",
         "Safety check paused the task: Check the address. The user is being asked to approve on "
         "screen."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        ++task->callsThisResponse;
        ++task->pending;
        bool done = false;
        auto running =
            finishing(calls->computerCalls().runComputerCall(
                          computerCall(QStringLiteral("call-1"), {click(5, 5)}, c.checks), task, 1),
                      done);
        settle(0.1);
        ASSERT_TRUE(state.confirmation().has_value()) << "the island asks";
        EXPECT_EQ(state.confirmation()->message(), c.question);
        EXPECT_TRUE(poster->events.empty()) << "nothing happens before the answer";
        EXPECT_TRUE(thinkingNotes(*live).contains(c.note));
        const ConfirmationRequest asked = *state.confirmation();
        asked.resolve(c.approve);
        runUntil([&] { return done; });
        ASSERT_TRUE(done);

        if (c.approve) {
            EXPECT_EQ(poster->of(Posted::Kind::buttonDown).size(), 1u);
            EXPECT_EQ(answerTo(*live, QStringLiteral("call-1"))
                          ->value("acknowledged_safety_checks")
                          .toArray(),
                      c.checks);
        } else {
            EXPECT_TRUE(poster->events.empty());
            EXPECT_TRUE(task->cancelled());
            EXPECT_TRUE(live->saidToLive(
                QStringLiteral("The user declined the safety check, so the task was stopped.")));
            runUntil([&] { return answersTo(*live, QStringLiteral("call-1")) > 0; }, 2);
            EXPECT_EQ(answersTo(*live, QStringLiteral("call-1")), 1) << "answered without running";
        }
    }
}

TEST_F(ComputerCallsTest, ClickingNeedsAccessibilityButLookingAndWaitingDoNot) {
    probes->set(true, false, false, true);
    bool refreshed = false;
    auto refreshing = finishing(permissions->refresh(), refreshed);
    ASSERT_TRUE(waitUntil([&] { return refreshed; }));

    perform(computerCall(QStringLiteral("look"),
                         {action(QStringLiteral("screenshot")), action(QStringLiteral("wait"))}));
    EXPECT_TRUE(answerTo(*live, QStringLiteral("look")).has_value());
    EXPECT_FALSE(task->cancelled());
    EXPECT_TRUE(needs.isEmpty());

    perform(computerCall(QStringLiteral("act"), {click(5, 5)}));
    EXPECT_TRUE(poster->events.empty());
    EXPECT_TRUE(task->cancelled());
    EXPECT_EQ(needs, QList<SetupNeed>{SetupNeed::permissions});
    EXPECT_TRUE(live->saidToLive(
        QStringLiteral("Ixo can't click or type: the desktop hasn't given this copy of Ixo "
                       "Accessibility, and Ixo has opened its Permissions settings.")));
    EXPECT_EQ(answersTo(*live, QStringLiteral("act")), 1);
}

TEST_F(ComputerCallsTest, AScreenshotActionIsTakenWithoutThePauseThatFollowsEvents) {
    const QDateTime asked = Clock::now();
    perform(computerCall(QStringLiteral("look"), {action(QStringLiteral("screenshot"))}));
    ASSERT_TRUE(answerTo(*live, QStringLiteral("look")).has_value());
    EXPECT_EQ(calls->computerCalls().computer().lookedAt(), asked);
}

TEST_F(ComputerCallsTest, TheUserSteppingInMidBurstSkipsTheRestAndTheModelLooksAgain) {
    // The user clicks once the first action is done.
    poster->onPosted = [&](const Posted& e) {
        if (e.kind == Posted::Kind::buttonUp && !takeover->paused()) takeover->simulate(true);
    };
    const QList<QJsonObject> burst{
        click(10, 10), typing(QStringLiteral("abc")),
        action(QStringLiteral("keypress"), {{"keys", QJsonArray{"ctrl", "s"}}})};
    ++task->callsThisResponse;
    ++task->pending;
    bool done = false;
    auto running = finishing(calls->computerCalls().runComputerCall(
                                 computerCall(QStringLiteral("call-1"), burst), task, 1),
                             done);
    runUntil([&] { return takeover->paused(); });
    ASSERT_TRUE(takeover->paused());
    settle(2);
    EXPECT_FALSE(done) << "waits while the user has the controls";
    takeover->resume(QStringLiteral("the user said carry on"));
    runUntil([&] { return done; });
    ASSERT_TRUE(done);

    EXPECT_EQ(poster->of(Posted::Kind::buttonDown).size(), 1u);
    EXPECT_TRUE(poster->of(Posted::Kind::text).empty());
    EXPECT_TRUE(poster->of(Posted::Kind::keyDown).empty()) << "neither the typing nor the keys";
    EXPECT_TRUE(answerTo(*live, QStringLiteral("call-1")).has_value())
        << "a fresh screenshot all the same";
    EXPECT_TRUE(task->lookingAgain);
    // The note goes to the model with the follow-up that the answer lets go.
    const QString note = UserTakeover::note(burst.mid(1));
    EXPECT_TRUE(note.contains(QStringLiteral("type(3 characters), keys(ctrl+s)")));
    const bool noted = task->takeoverNote == note ||
                       std::any_of(live->log.begin(), live->log.end(), [&](const QJsonObject& e) {
                           return QString::fromUtf8(Json::compact(e))
                               .contains(Json::compact(QJsonValue(note)).mid(1).chopped(1));
                       });
    EXPECT_TRUE(noted);
    EXPECT_TRUE(logText().contains(
        QStringLiteral("Task 000001 looks again: the user stepped in before 2 of its actions")));

    // A later call of the same response only looks.
    const auto events = poster->events.size();
    perform(computerCall(QStringLiteral("call-2"), {click(30, 30)}));
    EXPECT_EQ(poster->events.size(), events);
    EXPECT_TRUE(answerTo(*live, QStringLiteral("call-2")).has_value());
}

// A call of 2,000 moves and clicks carries out the first AgentCall::maxActions of them, is
// answered with its screenshot, logs the cut once, and tells the model with the follow-up.
TEST_F(ComputerCallsTest, ACallOfThousandsOfActionsCarriesOutABoundedFew) {
    QList<QJsonObject> burst;
    for (int i = 0; i < 1000; ++i) {
        burst << action(QStringLiteral("move"), {{"x", 10 + i % 50}, {"y", 20}});
        burst << click(10 + i % 50, 20);
    }
    perform(computerCall(QStringLiteral("call-1"), burst));

    EXPECT_EQ(qsizetype(poster->of(Posted::Kind::buttonDown).size()), AgentCall::maxActions / 2);
    EXPECT_EQ(answersTo(*live, QStringLiteral("call-1")), 1);
    EXPECT_EQ(task->pending, 0);
    const QString line = QStringLiteral(
        "Task 000001: a computer call asked for 2000 actions; the first 100 are done");
    EXPECT_EQ(logText().count(line), 1) << logText().toStdString();
    const QString note = cutActionsNote(2000);
    EXPECT_TRUE(note.contains(QStringLiteral("other 1900 were not")));
    const bool noted = task->takeoverNote == note ||
                       std::any_of(live->log.begin(), live->log.end(), [&](const QJsonObject& e) {
                           return QString::fromUtf8(Json::compact(e))
                               .contains(Json::compact(QJsonValue(note)).mid(1).chopped(1));
                       });
    EXPECT_TRUE(noted);
}

TEST_F(ComputerCallsTest, AFailedActionIsReportedAndTheBurstGoesOn) {
    perform(
        computerCall(QStringLiteral("call-1"), {action(QStringLiteral("warp")), click(40, 40)}));
    EXPECT_EQ(poster->of(Posted::Kind::buttonDown).size(), 1u);
    EXPECT_TRUE(answerTo(*live, QStringLiteral("call-1")).has_value());
    // An action type only the model knows is its own word: between the log's marks, in the
    // error and in the turn's labels alike.
    const QString log = logText();
    const QString warp = Log::userWords(QStringLiteral("warp"));
    EXPECT_TRUE(log.contains(Log::errorMark +
                             QStringLiteral("Task 000001: 1 action that Ixo doesn't know: ") +
                             warp + QStringLiteral("\n")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(" \u00B7 ") + warp + QStringLiteral(", click\n")))
        << log.toStdString();

    // Many of them: one line for the call, while an action that fails for another reason is
    // still logged on its own.
    QList<QJsonObject> many(30, action(QStringLiteral("warp")));
    many << action(QStringLiteral("keypress")) << click(50, 50);
    perform(computerCall(QStringLiteral("call-2"), many));
    EXPECT_EQ(poster->of(Posted::Kind::buttonDown).size(), 2u);
    EXPECT_TRUE(answerTo(*live, QStringLiteral("call-2")).has_value());
    const QString after = logText();
    EXPECT_EQ(after.count(QStringLiteral("that Ixo doesn't know")), 2) << after.toStdString();
    EXPECT_EQ(after.count(QStringLiteral("Task 000001: 30 actions that Ixo doesn't know: ") + warp),
              1)
        << after.toStdString();
    EXPECT_EQ(after.count(QStringLiteral("Action failed: ")), 1) << after.toStdString();
    EXPECT_EQ(after.count(QStringLiteral("Action failed: Bad arguments for ") +
                          Log::userWords(QStringLiteral("keypress"))),
              1)
        << after.toStdString();
}

// A long entry comes from the backend as one "type" action: it is typed whole, as the event
// brought it, and one too long for the controller is refused whole rather than cut and typed
// as if it were all.
TEST_F(ComputerCallsTest, ATypedTextFromTheBackendIsEnteredWholeOrRefusedWhole) {
    const QString id = QStringLiteral("task-000001");
    const QString longest(ComputerController::maxTypedText, QLatin1Char('w'));
    QStringList pasted;
    poster->onPosted = [&pasted](const Posted& e) {
        if (e.kind == Posted::Kind::keyDown && e.keysym == 'v')
            pasted.append(QGuiApplication::clipboard()->text());
    };
    const auto arrive = [&](const QString& callId, const QString& text) {
        live->backend(id, event(QStringLiteral("response.created")));
        live->backend(id, event(QStringLiteral("response.output_item.done"),
                                {{QStringLiteral("item"), computerCall(callId, {typing(text)})}}));
        runUntil([&] { return answerTo(*live, callId).has_value(); });
        ASSERT_TRUE(answerTo(*live, callId).has_value());
    };

    arrive(QStringLiteral("call-long"), longest);
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_EQ(pasted.first().size(), longest.size());

    const QString before = logText();
    arrive(QStringLiteral("call-runaway"), longest + QLatin1Char('w'));
    EXPECT_EQ(pasted.size(), 1) << "no part of it was entered";
    EXPECT_TRUE(logText()
                    .mid(before.size())
                    .contains(QStringLiteral(
                        "the text has 100001 characters, at most 100000 are typed at once")));
}

TEST_F(ComputerCallsTest, ACancelledTaskActsNotAtAllButIsStillAnsweredAndCountedDown) {
    task->cancel();
    perform(computerCall(QStringLiteral("call-1"), {click(40, 40), typing(QStringLiteral("x"))}));
    EXPECT_TRUE(poster->events.empty());
    EXPECT_TRUE(answerTo(*live, QStringLiteral("call-1")).has_value());
    EXPECT_EQ(task->pending, 0);
    EXPECT_TRUE(task->steps.isEmpty());
}

// ---- Stop means stop ---------------------------------------------------------------------------

TEST_F(ComputerCallsTest, ATaskStoppedWhileTypingPostsNoFurtherKeyEvent) {
    const QString text(40, QLatin1Char('x')); // typed key by key, below the paste threshold
    ++task->callsThisResponse;
    ++task->pending;
    bool done = false;
    auto running = finishing(calls->computerCalls().runComputerCall(
                                 computerCall(QStringLiteral("call-1"), {typing(text)}), task, 1),
                             done);
    runUntil([&] { return poster->of(Posted::Kind::text).size() >= 5; });
    ASSERT_GE(poster->of(Posted::Kind::text).size(), 5u);
    ASSERT_LT(poster->of(Posted::Kind::text).size(), 40u);

    calls->stopTasks(false);
    const std::size_t posted = poster->events.size();
    EXPECT_TRUE(task->cancelled());
    runUntil([&] { return done; });
    ASSERT_TRUE(done);
    settle(1);
    EXPECT_EQ(poster->events.size(), posted) << "nothing is posted after the stop";
    EXPECT_FALSE(calls->screenGate().isBusy());
    EXPECT_EQ(calls->screenActionsInFlight(), 0);
}

TEST_F(ComputerCallsTest, ATaskStoppedWhileWaitingForTheScreenGateGivesUpAtOnce) {
    std::optional<SerialGate::Hold> other;
    bool held = false;
    auto holding = [&]() -> QCoro::Task<void> {
        other = co_await calls->screenGate().acquire();
        held = true;
    };
    auto hold = holding();
    ASSERT_TRUE(held);

    ++task->callsThisResponse;
    ++task->pending;
    bool done = false;
    auto running = finishing(
        calls->computerCalls().runComputerCall(
            computerCall(QStringLiteral("call-1"), {click(10, 20), typing(QStringLiteral("hi"))}),
            task, 1),
        done);
    runUntil([&] { return calls->screenGate().waiting() == 1; }, 2);
    ASSERT_EQ(calls->screenGate().waiting(), 1u) << "the call waits behind the holder";

    calls->stopTasks(false);
    EXPECT_EQ(calls->screenGate().waiting(), 0u) << "the stopped task left the queue at once";
    runUntil([&] { return done; });
    EXPECT_TRUE(done) << "the call ended without the holder's release";

    other->release();
    settle(1);
    EXPECT_TRUE(poster->events.empty()) << "the release ran none of the stopped task's actions";
    EXPECT_FALSE(calls->screenGate().isBusy());
    EXPECT_EQ(calls->screenActionsInFlight(), 0);
}

// Keys and the button a task holds stay held from one of its calls to the next, and go back up
// when the task ends, however it ends.
TEST_F(ComputerCallsTest, NothingATaskHeldStaysDownAfterTheTaskEnds) {
    struct Case {
        const char* name;
        std::function<void()> end;
    } cases[] = {
        {"finished", [this] { calls->taskCentre().finish(task); }},
        {"stopped", [this] { calls->stopTasks(false); }},
        {"conversation ended", [this] { calls->end(QStringLiteral("test")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        perform(computerCall(QStringLiteral("call-1"),
                             {action(QStringLiteral("key_down"), {{"keys", QJsonArray{"ctrl"}}}),
                              action(QStringLiteral("mouse_down"), {{"x", 20}, {"y", 20}})}));
        perform(computerCall(QStringLiteral("call-2"),
                             {action(QStringLiteral("move"), {{"x", 40}, {"y", 40}})}));
        EXPECT_EQ(poster->keysDown.size(), 1u) << "held across the task's calls";
        EXPECT_EQ(poster->buttonsDown.size(), 1u);
        c.end();
        EXPECT_TRUE(poster->allUp());
        EXPECT_FALSE(calls->computerCalls().computer().holdsInput());
    }
}

TEST_F(ComputerCallsTest, TheEndOfTheConversationCancelsEveryTasksToken) {
    const CancellationToken token = task->token;
    EXPECT_FALSE(token.isCancelled());
    calls->end(QStringLiteral("test"));
    EXPECT_TRUE(token.isCancelled());
    EXPECT_TRUE(calls->conversationToken().isCancelled());
}

// ---- Screenshots -------------------------------------------------------------------------------

TEST_F(ComputerCallsTest, AFailedScreenshotEndsTheTaskWithTheRightNote) {
    struct Case {
        const char* name;
        bool never; // the grab never comes back
        bool screenRecording;
        QString note;
        bool opensSettings;
    } cases[] = {
        {"never arrives", true, true,
         "Ixo couldn't see the screen: the screenshot never arrived, which happens while the "
         "desktop is asking "
         "whether Ixo may record the screen. Tell the user to look for that message and allow it.",
         false},
        {"fails, recording granted", false, true,
         "Couldn't capture the screen: the display went away. Tell the user.", false},
        {"fails, recording not granted", false, false,
         "Ixo needs Screen Recording permission to see the screen, and has opened its Permissions "
         "settings. Tell the "
         "user to switch Ixo on under Screen Recording, or, if it already looks on, to press Reset "
         "there.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        probes->setCapture(c.screenRecording);
        if (c.never)
            desktop->hold();
        else
            desktop->fail("the display went away");
        std::optional<std::optional<ScreenFrame>> frame;
        bool done = false;
        auto running = storing<std::optional<ScreenFrame>>(
            calls->computerCalls().screen(1600, task), frame, done);
        if (c.never) {
            settle(9.9);
            EXPECT_FALSE(done) << "not before 10 s";
            settle(0.2);
        }
        runUntil([&] { return done; });
        ASSERT_TRUE(done);
        EXPECT_FALSE(frame->has_value());
        EXPECT_TRUE(task->cancelled());
        EXPECT_TRUE(thinkingNotes(*live).contains(c.note))
            << thinkingNotes(*live).join('\n').toStdString();
        EXPECT_EQ(needs.contains(SetupNeed::permissions), c.opensSettings);
        EXPECT_TRUE(logText().contains(Log::errorMark + QStringLiteral("Screenshot failed: ")));
    }
}

TEST_F(ComputerCallsTest, AScreenshotThatTimesOutStillAnswersTheCall) {
    desktop->hold();
    ++task->callsThisResponse;
    ++task->pending;
    bool done = false;
    auto running = finishing(calls->computerCalls().runComputerCall(
                                 computerCall(QStringLiteral("call-1"), {click(1, 1)}), task, 1),
                             done);
    runUntil([&] { return desktop->grabCount() > 0; });
    ASSERT_EQ(desktop->grabCount(), 1);
    settle(10.1);
    runUntil([&] { return done; }, 2);
    ASSERT_TRUE(done);
    EXPECT_TRUE(task->cancelled());
    EXPECT_TRUE(live->saidToLive(QStringLiteral("the screenshot never arrived")));
    EXPECT_FALSE(calls->screenGate().isBusy());
    // Answered without running, with whatever screenshot can still be had.
    desktop->release();
    // The held grab finishes on the capture thread in real time, which a busy machine may
    // stretch to seconds: no virtual time passes meanwhile.
    ASSERT_TRUE(waitUntil([&] { return answersTo(*live, QStringLiteral("call-1")) > 0; }));
    EXPECT_EQ(answersTo(*live, QStringLiteral("call-1")), 1);
}

TEST_F(ComputerCallsTest, AScreenshotTakenWhileTheTaskWasCancelledStillBecomesTheLastFrame) {
    desktop->hold();
    std::optional<std::optional<ScreenFrame>> frame;
    bool done = false;
    auto running =
        storing<std::optional<ScreenFrame>>(calls->computerCalls().screen(400, task), frame, done);
    settle(0.5);
    task->cancel();
    desktop->release();
    runUntil([&] { return done; });
    ASSERT_TRUE(done);
    ASSERT_TRUE(frame->has_value());
    EXPECT_EQ((*frame)->pixelSize, QSizeF(400, 200));
    ASSERT_TRUE(calls->computerCalls().latestFrame().has_value());
    EXPECT_EQ(calls->computerCalls().latestFrame()->jpegBase64, (*frame)->jpegBase64);
}

TEST(ComputerCallsBlankScreenshot, IsOneSmallBlackJpegMadeOnce) {
    const QByteArray& first = ComputerCalls::blankScreenshot();
    EXPECT_EQ(&first, &ComputerCalls::blankScreenshot());
    EXPECT_EQ(first, ComputerCalls::blankScreenshot());
    const QImage image = QImage::fromData(QByteArray::fromBase64(first), "JPEG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(16, 16));
    EXPECT_LT(qGray(image.pixel(8, 8)), 8);
}

// ---- Function calls and tools ------------------------------------------------------------------

TEST_F(ComputerCallsTest, FunctionCallArgumentsThatAreNotAJsonObjectCountAsNone) {
    workflows->answers[QStringLiteral("find_workflows")] =
        QStringLiteral(R"({"ok":true,"workflows":[]})");
    struct Case {
        const char* name;
        QJsonValue arguments; // undefined: missing
        QJsonObject expected;
    } cases[] = {
        {"an object", QStringLiteral(R"({"query":"invoices"})"), {{"query", "invoices"}}},
        {"not JSON", QStringLiteral("query=invoices"), {}},
        {"a list", QStringLiteral("[1,2]"), {}},
        {"missing", QJsonValue(QJsonValue::Undefined), {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString callId = QStringLiteral("fc-") + QString::number(++n);
        QJsonObject item{
            {"type", "function_call"}, {"call_id", callId}, {"name", "find_workflows"}};
        if (!c.arguments.isUndefined()) item.insert(QStringLiteral("arguments"), c.arguments);
        ++task->callsThisResponse;
        ++task->pending;
        bool done = false;
        auto running = finishing(calls->computerCalls().runFunctionCall(item, task, 0.5), done);
        runUntil([&] { return done; });
        ASSERT_TRUE(done);
        ASSERT_FALSE(workflows->handled.isEmpty());
        EXPECT_EQ(workflows->handled.last().second, c.expected);
        const auto answer = answerTo(*live, callId);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->value("type").toString(), QStringLiteral("function_call_output"));
        EXPECT_EQ(answer->value("output").toString(),
                  QStringLiteral(R"({"ok":true,"workflows":[]})"));
        EXPECT_EQ(task->pending, 0);
    }
    EXPECT_TRUE(logText().contains(
        QStringLiteral("\u23F1 000001 turn 0 \u00B7 model 0.50s \u00B7 find_workflows ")));
}

TEST_F(ComputerCallsTest, ToolsThatCanNotRunAnswerAnErrorForTheModel) {
    struct Case {
        const char* name;
        QString tool;
        QJsonObject args;
        QString error;
    } cases[] = {
        {"one parallel task among entries without goals", "run_parallel",
         QJsonObject{
             {"tasks", QJsonArray{QJsonObject{{"goal", "Book a table"}},
                                  QJsonObject{{"app", "Firefox"}}, QJsonObject{{"goal", ""}}}}},
         "run_parallel needs at least two tasks. Do a single task yourself."},
        {"two parallel tasks without a screen to share", "run_parallel",
         QJsonObject{{"tasks", QJsonArray{QJsonObject{{"goal", "A"}}, QJsonObject{{"goal", "B"}}}}},
         "No display available"},
        {"press_element without a label", "press_element", QJsonObject{{"label", "  "}},
         "Give the control's label."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = Json::parseObject(tool(c.tool, c.args).toUtf8());
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->value("ok"), QJsonValue(false));
        EXPECT_EQ(result->value("error").toString(), c.error);
        EXPECT_EQ(calls->screenActionsInFlight(), 0);
        EXPECT_FALSE(calls->screenGate().isBusy());
    }
    // A name nobody knows falls through to the local tools, which refuse it.
    const auto unknown = Json::parseObject(tool(QStringLiteral("fly_to_the_moon"), {}).toUtf8());
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->value("ok"), QJsonValue(false));
    EXPECT_TRUE(unknown->value("error").isString());
    EXPECT_EQ(workflows->handled.last().first, QStringLiteral("fly_to_the_moon"))
        << "offered to the workflows first";
}

TEST_F(ComputerCallsTest, AToolOfACancelledTaskIsSkippedAlsoWhenItWaitedForTheGate) {
    task->cancel();
    EXPECT_EQ(tool(QStringLiteral("get_workflow"), {}), skippedText);
    // A newer hand-off brings a task that is not stopped.
    live->play(handOff(QStringLiteral("task-000002")));
    settle(0.05);
    ASSERT_EQ(calls->delegations().count(QStringLiteral("task-000002")), 1u);
    task = calls->delegations().at(QStringLiteral("task-000002"));

    // Another actor holds the screen while the call comes in; the task is stopped meanwhile.
    std::optional<SerialGate::Hold> other;
    bool held = false;
    auto holding = [&]() -> QCoro::Task<void> {
        other = co_await calls->screenGate().acquire();
        held = true;
    };
    auto hold = holding();
    ASSERT_TRUE(held);
    std::optional<QString> result;
    bool done = false;
    auto running = storing<QString>(
        calls->computerCalls().runTool(QStringLiteral("get_workflow"), {}, task), result, done);
    settle(0.5);
    EXPECT_FALSE(done);
    task->cancel();
    other->release();
    runUntil([&] { return done; });
    ASSERT_TRUE(done);
    EXPECT_EQ(*result, skippedText);
    EXPECT_TRUE(workflows->handled.isEmpty()) << "the tool never ran";
    EXPECT_FALSE(calls->screenGate().isBusy());
    EXPECT_EQ(calls->screenActionsInFlight(), 0);
}

TEST_F(ComputerCallsTest, GetWorkflowRecordsWhichWorkflowTheTaskRuns) {
    task->workflowID = QStringLiteral("earlier");
    workflows->answers[QStringLiteral("get_workflow")] =
        QStringLiteral(R"({"ok":true,"name":"Expenses"})");
    EXPECT_EQ(tool(QStringLiteral("get_workflow"), {}),
              QStringLiteral(R"({"ok":true,"name":"Expenses"})"));
    EXPECT_EQ(task->workflowID, QStringLiteral("earlier")) << "no id: unchanged";

    workflows->answers[QStringLiteral("get_workflow")] =
        QStringLiteral(R"({"ok":true,"id":"wf-42","guide":"..."})");
    tool(QStringLiteral("get_workflow"), {{"name", "Expenses"}});
    EXPECT_EQ(task->workflowID, QStringLiteral("wf-42"));
}

TEST_F(ComputerCallsTest, TheProgramsOwnToolStepsAreWrittenIntoATeachingRecording) {
    const QString script = QString(450, QLatin1Char('x'));
    calls->computerCalls().noteToolForRecording(QStringLiteral("open_app"), {{"name", "Files"}});
    calls->computerCalls().noteToolForRecording(QStringLiteral("open_url"),
                                                {{"url", "https://example.com/a"}});
    calls->computerCalls().noteToolForRecording(QStringLiteral("run_applescript"),
                                                {{"script", script}});
    calls->computerCalls().noteToolForRecording(QStringLiteral("remember"),
                                                {{"fact", "likes tea"}});
    calls->computerCalls().noteToolForRecording(QStringLiteral("open_app"), {});
    EXPECT_EQ(workflows->notes,
              (QStringList{"opened the app Files", "opened https://example.com/a",
                           "ran a shell script: " + script.left(400), "opened the app "}));
    for (const auto& control : workflows->controls)
        EXPECT_FALSE(control.has_value());
}

// ---- press_element -----------------------------------------------------------------------------

class ComputerCallsPressElementTest : public ComputerCallsTest {
protected:
    void SetUp() override {
        ComputerCallsTest::SetUp();
        app = tree->addApplication(QStringLiteral("Mail"), 4242,
                                   QStringLiteral("/usr/bin/mail-client"));
        window = tree->add(app, QStringLiteral("AXWindow"), QStringLiteral("Inbox"));
        app->focusedWindow = window;
        tree->front = app;
    }
    void TearDown() override {
        tree->drain();
        ComputerCallsTest::TearDown();
    }
    FakeAccessibilityTree::NodePtr control(const QString& role, const QString& title,
                                           bool pressable, std::optional<QRectF> frame) {
        auto node = tree->add(window, role, title);
        if (pressable)
            FakeAccessibilityTree::set(node, Attribute::Actions,
                                       QStringList{QStringLiteral("AXPress")});
        if (frame) FakeAccessibilityTree::setFrame(node, *frame);
        return node;
    }
    QJsonObject press(const QJsonObject& args) {
        const auto result = Json::parseObject(tool(QStringLiteral("press_element"), args).toUtf8());
        EXPECT_TRUE(result.has_value());
        return result.value_or(QJsonObject());
    }

    FakeAccessibilityTree::NodePtr app;
    FakeAccessibilityTree::NodePtr window;
};

TEST_F(ComputerCallsPressElementTest, PressesFocusesOrClicksTheControlFoundByItsLabel) {
    auto send =
        control(QStringLiteral("AXButton"), QStringLiteral("Send"), true, QRectF(10, 10, 80, 20));
    auto to = control(QStringLiteral("AXTextField"), QStringLiteral("To"), false,
                      QRectF(100, 200, 300, 40));
    auto archive = control(QStringLiteral("AXButton"), QStringLiteral("Archive"), false,
                           QRectF(500, 50, 60, 30));
    control(QStringLiteral("AXButton"), QStringLiteral("Junk"), false, std::nullopt);
    workflows->recording = true;

    // A role no control has falls back to the label alone.
    QJsonObject result = press({{"label", " Send "}, {"role", "checkbox"}});
    EXPECT_EQ(result.value("ok"), QJsonValue(true));
    EXPECT_EQ(result.value("done").toString(), QStringLiteral("pressed"));
    EXPECT_EQ(result.value("other_matches").toInt(-1), 0);
    EXPECT_TRUE(result.value("control").toString().contains(QStringLiteral("Send")));
    EXPECT_EQ(send->presses, 1);
    EXPECT_TRUE(poster->events.empty()) << "pressed, not clicked";

    result = press({{"label", "To"}});
    EXPECT_EQ(result.value("done").toString(), QStringLiteral("focused"));
    auto downs = poster->of(Posted::Kind::buttonDown);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].at, QPointF(250, 220)) << "the field's centre";

    result = press({{"label", "Archive"}});
    EXPECT_EQ(result.value("done").toString(), QStringLiteral("clicked"));
    downs = poster->of(Posted::Kind::buttonDown);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[1].at, QPointF(530, 65));
    EXPECT_EQ(archive->presses, 0);

    result = press({{"label", "Junk"}});
    EXPECT_EQ(result.value("ok"), QJsonValue(false));
    EXPECT_EQ(result.value("error").toString(),
              QStringLiteral("Found \u201CJunk\u201D but couldn't press it; click it by sight."));

    result = press({{"label", "Reply all"}});
    EXPECT_EQ(
        result.value("error").toString(),
        QStringLiteral(
            "Nothing labelled \u201CReply all\u201D found in Mail. Click it by sight instead."));

    ASSERT_EQ(workflows->notes.size(), 3);
    EXPECT_TRUE(workflows->notes[0].startsWith(QStringLiteral("pressed ")));
    EXPECT_TRUE(workflows->notes[1].startsWith(QStringLiteral("focused ")));
    EXPECT_TRUE(workflows->notes[2].startsWith(QStringLiteral("clicked ")));
    ASSERT_TRUE(workflows->controls[1].has_value());
    EXPECT_EQ(workflows->controls[1]->label, QStringLiteral("To"));
    Q_UNUSED(to);
}

TEST_F(ComputerCallsPressElementTest, WithoutAccessibilityOrAnAppItSaysToClickBySight) {
    tree->front = nullptr;
    EXPECT_EQ(press({{"label", "Send"}, {"app", "Nowhere"}}).value("error").toString(),
              QStringLiteral("No app to search; click by sight instead."));

    tree->front = app;
    probes->set(true, false, false, true);
    EXPECT_EQ(press({{"label", "Send"}}).value("error").toString(),
              QStringLiteral("Accessibility permission is off; click by sight instead."));
    EXPECT_TRUE(needs.isEmpty()) << "press_element only answers";
}

TEST_F(ComputerCallsTest, RunParallelHandsTheTasksToAgentsOfTheirOwn) {
    class Dividers : public ColumnDividers {
    public:
        int shown = 0, hidden = 0;
        void show(const QList<QRectF>&) override { ++shown; }
        void hide() override { ++hidden; }
    };
    auto dividers = std::make_shared<Dividers>();
    // The places the user's tasks went to, which each agent is told as the conversation's own
    // agent is.
    class KnownPlaces final : public PlaceStore {
    public:
        QStringList names(int) const override { return {QStringLiteral("Shop")}; }
        QString promptBlock(const QString&, int, int, int) const override {
            return QStringLiteral("Known place: https://shop.example.com/reports/sales\n");
        }
        void record(const PageTrail&, const QString&, const std::optional<QString>&,
                    const QDateTime&) override {}
    };
    KnownPlaces places;
    QStringList instructions;
    start([&](Conversation::Services& given) {
        given.knowledge.places = &places;
        given.workArea = [] { return std::optional<QRectF>(QRectF(0, 0, 1000, 500)); };
        given.dividers = dividers;
        given.windows = std::make_shared<FakeDesktopWindows>();
        given.agentSessions = [&](const QString&, const QString& text, const QJsonArray&) {
            instructions << text;
            const QString answer =
                QStringLiteral("Finished job ") + QString::number(instructions.size());
            return std::make_shared<ScriptedSession>(QList<ScriptedSession::Step>{
                {AgentTurn{{AgentCall::act(QStringLiteral("a"),
                                           {QJsonObject{{"type", "click"}, {"x", 5}, {"y", 5}}})},
                           {},
                           {}},
                 std::nullopt},
                {AgentTurn{{}, answer, {}}, std::nullopt}});
        };
    });

    const auto result = Json::parseObject(
        tool(QStringLiteral("run_parallel"),
             QJsonObject{{"tasks",
                          QJsonArray{QJsonObject{{"goal", "Find the train times"}},
                                     QJsonObject{{"goal", ""}},
                                     QJsonObject{{"goal", "Tidy the desktop"}, {"app", "Files"}}}}})
            .toUtf8());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->value("ok"), QJsonValue(true));
    const QJsonArray results = result->value("results").toArray();
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].toObject().value("task").toString(),
              QStringLiteral("Find the train times"));
    EXPECT_EQ(results[1].toObject().value("status").toString(), QStringLiteral("done"));
    EXPECT_EQ(results[1].toObject().value("result").toString(), QStringLiteral("Finished job 2"));
    ASSERT_EQ(instructions.size(), 2);
    EXPECT_TRUE(instructions[1].contains(QStringLiteral("right half of the screen")));
    for (const QString& text : std::as_const(instructions))
        EXPECT_TRUE(text.contains(QStringLiteral("https://shop.example.com/reports/sales")))
            << text.toStdString();
    EXPECT_EQ(poster->of(Posted::Kind::buttonDown).size(), 2u);
    EXPECT_EQ(dividers->shown, 1);
    EXPECT_EQ(dividers->hidden, 1);
    // Every take of the screen was counted and given back.
    EXPECT_EQ(calls->screenActionsInFlight(), 0);
    EXPECT_FALSE(calls->screenGate().isBusy());
    // The conversation reads the places until it goes.
    stop();
}
