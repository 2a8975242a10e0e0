// The task watchdogs on virtual time, over a scripted live transport: the kick-off that no
// task took up, the step, continue and model watchdogs of a running backend task, the finished
// utterance that nothing answered, the program's own kick-offs, and the question that keeps a
// quiet conversation open.
#include "ConversationFixture.h"

#include "agent/UserTakeover.h"
#include "base/Log.h"
#include "knowledge/ConversationWorkflows.h"

#include <QJsonArray>

#include <cctype>
#include <ostream>
#include <string>

using namespace ixo;
using namespace ixo::test;

namespace {

const QString gaveUpNote = QStringLiteral(
    "Ixo tried to start the computer task for the user's latest request, but it didn't begin, so "
    "nothing is running on the computer right now. Don't say you're working on it. If the user "
    "still wants it done, generate <|SpawnThinking|> to hand it over.");
const QString stallNote = QStringLiteral(
    "The computer task is taking longer than usual: it has been waiting on the model for 45 "
    "seconds. If the user asks, say so plainly.");

QString unansweredNote(const QString& words) {
    return QStringLiteral(
               "Live transcript update: the user has finished speaking and nothing has answered "
               "them yet. Their words: \u201C") +
           words +
           QStringLiteral(
               "\u201D. Do what they asked, from the current screen. If it needs nothing on the "
               "computer, answer in one short sentence without using it.");
}
QString unansweredLine(const QString& words) {
    // The user's words between the log's marks, which problem reports cut out.
    return QStringLiteral("\u26A0\uFE0E Watchdog: nothing answered \u201C") +
           Log::userWords(words) +
           QStringLiteral(
               "\u201D for 6 s (no reply from GPT-Live, no task); Ixo starts it as a task");
}

// A teaching recorder whose recording the test switches.
class SwitchedWorkflows final : public ConversationWorkflows {
public:
    bool isBusy() const override { return false; }
    void sessionEnded() override {}
    QCoro::Task<std::optional<QString>> handle(QString, QJsonObject) override {
        co_return std::nullopt;
    }
    bool isRecording() const override { return recording; }
    bool recording = false;
};

int notesWith(const ScriptedLive& live, const QString& content) {
    int n = 0;
    for (const QJsonObject& e : sentOf(live, thinking))
        if (e.value(QStringLiteral("content")).toString() == content) {
            EXPECT_TRUE(e.value(QStringLiteral("delegation_id")).isNull());
            ++n;
        }
    return n;
}
// The messages sent as the user's words to the backend model.
// When the `n`th sent event of `type` went out.
QDateTime sentAt(const ScriptedLive& live, const QString& type, int n) {
    int seen = 0;
    for (int i = 0; i < live.log.size(); ++i)
        if (live.log[i].value(QStringLiteral("type")).toString() == type && seen++ == n)
            return live.sentAt[i];
    return {};
}

// A function call of a tool nobody has: answered at once with an error.
QJsonObject unknownToolCall(const QString& callId) {
    return event(QStringLiteral("response.output_item.done"),
                 {{QStringLiteral("item"), QJsonObject{{"type", "function_call"},
                                                       {"call_id", callId},
                                                       {"name", "fly_to_the_moon"},
                                                       {"arguments", "{}"}}}});
}

class TaskWatchdogTest : public ConversationFixture {
protected:
    // A controller of its own with a takeover watcher and a teaching recorder.
    std::shared_ptr<ScriptedLive> open(bool sessionStarts = true, bool clientMode = false) {
        // The waits here are long; the idle end must not close the conversation meanwhile.
        settings->setIdleTimeout(600);
        takeover = std::make_unique<UserTakeover>(nullptr);
        Conversation::Services given = services();
        given.takeover = takeover.get();
        given.workflows = &workflows;
        watched = recording(given);
        auto live = std::make_shared<ScriptedLive>();
        watched->beginForTest(live);
        shared().clientMode = clientMode;
        if (sessionStarts) live->play(event(QStringLiteral("session.started")));
        settle(0.3);
        return live;
    }
    void TearDown() override {
        watched.reset();
        takeover.reset();
    }

    SwitchedWorkflows workflows;
    std::unique_ptr<UserTakeover> takeover;
    std::unique_ptr<Conversation> watched;
    // The conversation under test and its parts.
    Conversation& conversation() { return *watched; }
    TaskCentre& centre() { return watched->taskCentre(); }
    ConversationState& shared() { return watched->conversationState(); }
    Transcript& transcript() { return watched->transcript(); }
};

// ---- Kick-off watchdog -----------------------------------------------------------------------

TEST_F(TaskWatchdogTest, KickoffWithoutTaskIsAskedForOnceThenGivenUp) {
    auto live = open();
    conversation().earlyWork().startEarlyTask(QStringLiteral("Open the mail"));
    const QDateTime kickoff = clock.wallNow();
    ASSERT_EQ(live->count(responseCreate), 1);

    settle(3.8);
    EXPECT_EQ(live->count(responseCreate), 1) << "asked again too early";
    settle(1.3); // 5.1 s
    ASSERT_EQ(live->count(responseCreate), 2);
    const QJsonObject retry = *live->lastSent(responseCreate);
    EXPECT_EQ(retry, (QJsonObject{{QStringLiteral("type"), responseCreate}}));
    EXPECT_TRUE(shared().kickoffRetried);
    EXPECT_EQ(notesWith(*live, gaveUpNote), 0);

    settle(3.7); // 8.8 s
    EXPECT_EQ(notesWith(*live, gaveUpNote), 0) << "gave up too early";
    EXPECT_TRUE(shared().kickoffSentAt.has_value());
    settle(1.3); // 10.1 s
    EXPECT_EQ(notesWith(*live, gaveUpNote), 1);
    EXPECT_FALSE(shared().kickoffSentAt.has_value());
    ASSERT_TRUE(shared().nothingRunningSince.has_value());
    EXPECT_GE(kickoff.msecsTo(*shared().nothingRunningSince), 9000);

    settle(30);
    EXPECT_EQ(live->count(responseCreate), 2);
    EXPECT_EQ(notesWith(*live, gaveUpNote), 1);
    const QString log = logText();
    EXPECT_EQ(
        occurrences(
            log,
            QStringLiteral(
                "\u26A0\uFE0E Watchdog: a task Ixo started hadn't begun after 4 s; asking again")),
        1);
    EXPECT_EQ(
        occurrences(log, QStringLiteral("\u26A0\uFE0E Watchdog: a task Ixo started never began")),
        1);
}

TEST_F(TaskWatchdogTest, KickoffWaitsForTheSessionThenRetriesBeforeGivingUp) {
    auto live = open(false);
    conversation().earlyWork().startEarlyTask(QStringLiteral("Open the mail"));
    settle(30);
    EXPECT_EQ(live->count(responseCreate), 1);
    EXPECT_FALSE(shared().kickoffRetried);
    EXPECT_EQ(notesWith(*live, gaveUpNote), 0);

    // Once the session starts, the old kick-off is retried first and given up one pass later.
    live->play(event(QStringLiteral("session.started")));
    settle(0.2);
    EXPECT_EQ(live->count(responseCreate), 2);
    EXPECT_EQ(notesWith(*live, gaveUpNote), 0);
    settle(1.0);
    EXPECT_EQ(notesWith(*live, gaveUpNote), 1);
    EXPECT_EQ(live->count(responseCreate), 2);
}

TEST_F(TaskWatchdogTest, KickoffWhileAnotherTaskRunsIsLeftAlone) {
    auto live = open();
    centre().start(QStringLiteral("task-running"));
    conversation().earlyWork().startEarlyTask(QStringLiteral("Open the mail"));
    settle(30);
    EXPECT_EQ(live->count(responseCreate), 1);
    EXPECT_EQ(notesWith(*live, gaveUpNote), 0);
    EXPECT_TRUE(shared().kickoffSentAt.has_value());
    EXPECT_FALSE(shared().kickoffRetried);
}

// ---- The program's own kick-offs ---------------------------------------------------------------

TEST_F(TaskWatchdogTest, EarlyTasksAreNumberedAndEachKickoffIsRetriedAfresh) {
    auto live = open();
    live->play(userDelta(QStringLiteral("  open the mail \n")));
    settle(0.05);
    conversation().earlyWork().startEarlyTask(QStringLiteral("first"));
    EXPECT_EQ(shared().covered, QStringLiteral("open the mail"));
    EXPECT_EQ(shared().earlyKickoffID, QStringLiteral("ixo_early_1"));
    ASSERT_EQ(live->log.size(), 2);
    EXPECT_EQ(live->log[0],
              (QJsonObject{
                  {"type", "response.item.create"},
                  {"item", QJsonObject{{"type", "message"},
                                       {"role", "user"},
                                       {"content", QJsonArray{QJsonObject{{"type", "input_text"},
                                                                          {"text", "first"}}}}}}}));
    EXPECT_EQ(live->log[1],
              (QJsonObject{{"type", "response.create"}, {"event_id", "ixo_early_1"}}));

    settle(5.1);
    ASSERT_TRUE(shared().kickoffRetried);
    conversation().earlyWork().startEarlyTask(QStringLiteral("second"));
    EXPECT_FALSE(shared().kickoffRetried);
    EXPECT_EQ(shared().earlyKickoffID, QStringLiteral("ixo_early_2"));
    EXPECT_EQ(live->lastSent(responseCreate)->value(QStringLiteral("event_id")).toString(),
              QStringLiteral("ixo_early_2"));
    EXPECT_EQ(userMessages(*live),
              (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    const int before = live->count(responseCreate);
    settle(5.1);
    EXPECT_EQ(live->count(responseCreate), before + 1) << "the new kick-off gets its own retry";
}

TEST_F(TaskWatchdogTest, EarlyTaskOfTheOwnAgentSendsNothingToTheLiveSession) {
    auto live = open(true, true);
    ASSERT_TRUE(shared().clientMode);
    live->play(userDelta(QStringLiteral("open the mail")));
    settle(0.05);
    conversation().earlyWork().startEarlyTask(QStringLiteral("first"));
    EXPECT_EQ(shared().kickoffCount, 1);
    EXPECT_EQ(shared().covered, QStringLiteral("open the mail"));
    EXPECT_FALSE(shared().kickoffSentAt.has_value());
    EXPECT_EQ(live->count(itemCreate), 0);
    EXPECT_EQ(live->count(responseCreate), 0);
}

// ---- Step, continue and model watchdogs --------------------------------------------------------

TEST_F(TaskWatchdogTest, SilentTaskAfterItsFollowUpIsNudgedOnceThenReportedOnce) {
    auto live = open();
    const QString id = QStringLiteral("task-abc123");
    live->play(handOff(id));
    live->backend(id, event(QStringLiteral("response.created")));
    live->backend(id, unknownToolCall(QStringLiteral("call_1")));
    live->backend(id, event(QStringLiteral("response.completed"), {{"response", QJsonObject{}}}));
    settle(0.2);
    const auto task = watched->delegations().at(id);
    ASSERT_TRUE(task->continued);
    ASSERT_TRUE(task->awaitingResponse);
    const int followUps = live->count(responseCreate);
    const QDateTime lastEvent = task->lastEventAt;

    settle(9.5);
    EXPECT_EQ(live->count(responseCreate), followUps) << "nudged before 10 s";
    settle(1.6);
    ASSERT_EQ(live->count(responseCreate), followUps + 1);
    EXPECT_TRUE(task->nudged);
    const QDateTime nudge = sentAt(*live, responseCreate, followUps);
    EXPECT_GE(lastEvent.msecsTo(nudge), 10000);
    EXPECT_LT(lastEvent.msecsTo(nudge), 11000);

    settle(60);
    EXPECT_EQ(notesWith(*live, stallNote), 1);
    const QDateTime stall = sentAt(*live, thinking, live->count(thinking) - 1);
    EXPECT_GE(nudge.msecsTo(stall), 45000) << "the 45 s count from the nudge";
    EXPECT_LT(nudge.msecsTo(stall), 46000);

    settle(120);
    EXPECT_EQ(live->count(responseCreate), followUps + 1);
    EXPECT_EQ(notesWith(*live, stallNote), 1);
    const QString log = logText();
    EXPECT_EQ(
        occurrences(log,
                    QStringLiteral(
                        "\u26A0\uFE0E Watchdog: task abc123 asked for its next step 10 s ago and "
                        "the model hasn't started it; asking again")),
        1);
    EXPECT_EQ(
        occurrences(
            log,
            QStringLiteral(
                "\u26A0\uFE0E Watchdog: task abc123 has heard nothing from the model for 45 s")),
        1);
}

TEST_F(TaskWatchdogTest, AnsweredResponseThatNeverContinuedIsContinued) {
    auto live = open();
    const auto task = centre().start(QStringLiteral("task-xyz789"));
    task->callsThisResponse = 2;
    task->lastEventAt = clock.wallNow();
    const int before = live->count(responseCreate);

    settle(2.5);
    EXPECT_EQ(live->count(responseCreate), before);
    EXPECT_FALSE(task->continued);
    settle(1.6);
    EXPECT_EQ(live->count(responseCreate), before + 1);
    EXPECT_TRUE(task->continued);
    EXPECT_TRUE(task->awaitingResponse);
    EXPECT_EQ(occurrences(
                  logText(),
                  QStringLiteral("\u26A0\uFE0E Watchdog: task xyz789 finished its steps but never "
                                 "asked for the next; asking now")),
              1);
}

TEST_F(TaskWatchdogTest, TasksWithOpenCallsOrStoppedAreLeftAlone) {
    auto live = open();
    const auto working = centre().start(QStringLiteral("task-working"));
    working->callsThisResponse = 1;
    working->pending = 1;
    working->awaitingResponse = true;
    const auto stopped = centre().start(QStringLiteral("task-stopped"));
    stopped->callsThisResponse = 1;
    stopped->awaitingResponse = true;
    stopped->cancel();
    const int before = live->count(responseCreate);
    settle(60);
    EXPECT_EQ(live->count(responseCreate), before);
    EXPECT_EQ(notesWith(*live, stallNote), 0);
    for (const auto& task : {working, stopped}) {
        EXPECT_FALSE(task->nudged) << task->id.toStdString();
        EXPECT_FALSE(task->stallNoted) << task->id.toStdString();
        EXPECT_FALSE(task->continued) << task->id.toStdString();
    }
}

// While the user has the controls, a question waits on the island, or tasks run in the
// program's own agent, none of the three task watchdogs acts.
TEST_F(TaskWatchdogTest, TaskWatchdogsHoldOffWhileTakenOverAskingOrInClientMode) {
    enum class Hold { TakenOver, Question, ClientMode };
    for (const Hold hold : {Hold::TakenOver, Hold::Question, Hold::ClientMode}) {
        SCOPED_TRACE(int(hold));
        auto live = open(true, hold == Hold::ClientMode);
        ASSERT_EQ(shared().clientMode, hold == Hold::ClientMode);
        const auto step = centre().start(QStringLiteral("task-step01"));
        step->awaitingResponse = true;
        const auto follow = centre().start(QStringLiteral("task-follow"));
        follow->callsThisResponse = 1;
        const auto quiet = centre().start(QStringLiteral("task-quiet1"));
        if (hold == Hold::TakenOver) takeover->simulate(true);
        if (hold == Hold::Question)
            state.setConfirmation(ConfirmationRequest(QStringLiteral("Send it?"), [](bool) {}));
        const int before = live->count(responseCreate);

        settle(60);
        if (hold == Hold::TakenOver) {
            ASSERT_TRUE(takeover->paused());
        }
        EXPECT_EQ(live->count(responseCreate), before);
        EXPECT_EQ(notesWith(*live, stallNote), 0);
        EXPECT_FALSE(step->nudged);
        EXPECT_FALSE(follow->continued);
        EXPECT_FALSE(quiet->stallNoted);

        // Once nothing holds them back, they act.
        if (hold == Hold::TakenOver) takeover->resume(QStringLiteral("the test"));
        if (hold == Hold::Question) state.setConfirmation(std::nullopt);
        settle(1.1);
        if (hold == Hold::ClientMode) {
            EXPECT_EQ(live->count(responseCreate), before);
        } else {
            EXPECT_TRUE(step->nudged);
            EXPECT_TRUE(follow->continued);
            EXPECT_TRUE(quiet->stallNoted);
        }
        state.setConfirmation(std::nullopt);
        TearDown();
    }
}

TEST_F(TaskWatchdogTest, KickoffWatchdogStillWorksInClientMode) {
    auto live = open(true, true);
    ASSERT_TRUE(shared().clientMode);
    shared().kickoffSentAt = clock.wallNow();
    settle(5.1);
    EXPECT_EQ(live->count(responseCreate), 1);
    settle(5);
    EXPECT_EQ(notesWith(*live, gaveUpNote), 1);
}

// ---- Unanswered utterances ---------------------------------------------------------------------

struct Utterance {
    const char* words;
    bool handedOver;
};

void PrintTo(const Utterance& u, std::ostream* os) {
    *os << '"' << u.words << '"';
}

class UnansweredTest : public TaskWatchdogTest, public ::testing::WithParamInterface<Utterance> {};

TEST_P(UnansweredTest, FinishedWordsThatNothingAnsweredBecomeOneTask) {
    const Utterance u = GetParam();
    const QString words = QString::fromUtf8(u.words);
    auto live = open();
    live->play(userDelta(QStringLiteral(" ") + words + QStringLiteral("\n")));
    const QDateTime spoke = clock.wallNow();
    settle(5.8);
    EXPECT_EQ(live->count(itemCreate), 0);

    settle(30);
    if (!u.handedOver) {
        EXPECT_EQ(live->count(itemCreate), 0);
        EXPECT_FALSE(shared().kickedOffThisUtterance);
        return;
    }
    EXPECT_EQ(userMessages(*live), QStringList{unansweredNote(words)});
    const QDateTime kickoff = sentAt(*live, itemCreate, 0);
    EXPECT_GE(spoke.msecsTo(kickoff), 6000);
    EXPECT_LT(spoke.msecsTo(kickoff), 7100);
    EXPECT_EQ(sentOf(*live, responseCreate).value(0).value(QStringLiteral("event_id")).toString(),
              QStringLiteral("ixo_early_1"));
    EXPECT_TRUE(shared().kickedOffThisUtterance);
    EXPECT_EQ(shared().covered, words);
    EXPECT_EQ(occurrences(logText(), unansweredLine(words)), 1);
}

INSTANTIATE_TEST_SUITE_P(Words, UnansweredTest,
                         ::testing::Values(Utterance{"okay stop", false},
                                           Utterance{"um, okay", false}, Utterance{"mail", false},
                                           Utterance{"open mail", true},
                                           Utterance{"okay, open my mail please", true}),
                         [](const ::testing::TestParamInfo<Utterance>& info) {
                             std::string name;
                             for (const char* c = info.param.words; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                                 else if (*c == ' ')
                                     name += '_';
                             return name;
                         });

// The own agent's kick-offs leave no kick-off date behind, so only the utterance's own mark
// keeps the same words from going out again.
TEST_F(TaskWatchdogTest, UnansweredWordsGoToTheOwnAgentOnce) {
    auto live = open(true, true);
    live->play(userDelta(QStringLiteral("open my mail")));
    settle(40);
    EXPECT_EQ(shared().kickoffCount, 1);
    EXPECT_EQ(shared().covered, QStringLiteral("open my mail"));
    EXPECT_EQ(occurrences(logText(), unansweredLine(QStringLiteral("open my mail"))), 1);
    EXPECT_EQ(live->count(itemCreate), 0);

    // A new utterance is watched afresh.
    live->play(userDelta(QStringLiteral("open the calendar")));
    settle(8);
    EXPECT_EQ(shared().kickoffCount, 2);
    EXPECT_EQ(occurrences(logText(), unansweredLine(QStringLiteral("open the calendar"))), 1);
}

// What keeps the unanswered-words watchdog from acting; the releasable ones let it act once
// they are gone.
TEST_F(TaskWatchdogTest, UnansweredWordsWaitWhileSomethingElseIsGoingOn) {
    struct Case {
        const char* name;
        std::function<void(ScriptedLive&)> apply;
        std::function<void()> release; // none: the words count as answered for good
    };
    const std::vector<Case> cases{
        {"muted", [&](ScriptedLive&) { state.setMuted(true); }, [&] { state.setMuted(false); }},
        {"question on the island",
         [&](ScriptedLive&) {
             state.setConfirmation(ConfirmationRequest(QStringLiteral("Send it?"), [](bool) {}));
         },
         [&] { state.setConfirmation(std::nullopt); }},
        {"taken over", [&](ScriptedLive&) { takeover->simulate(true); },
         [&] { takeover->resume(QStringLiteral("the test")); }},
        {"teaching", [&](ScriptedLive&) { workflows.recording = true; },
         [&] { workflows.recording = false; }},
        {"instant action running", [&](ScriptedLive&) { shared().instantRunning = true; },
         [&] { shared().instantRunning = false; }},
        {"screen action", [&](ScriptedLive&) { shared().actionsInFlight = 1; },
         [&] { shared().actionsInFlight = 0; }},
        {"the voice model answered",
         [&](ScriptedLive& live) { live.play(assistantDelta(QStringLiteral("Sure."))); },
         {}},
        {"an instant action did it",
         [&](ScriptedLive&) { shared().instantDoneAt = clock.wallNow(); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto live = open();
        live->play(userDelta(QStringLiteral("open my mail")));
        settle(0.5);
        c.apply(*live);
        settle(15);
        EXPECT_EQ(live->count(itemCreate), 0);
        EXPECT_FALSE(shared().kickedOffThisUtterance);
        if (c.release) {
            c.release();
            settle(1.1);
            EXPECT_EQ(userMessages(*live),
                      QStringList{unansweredNote(QStringLiteral("open my mail"))});
        }
        TearDown();
    }
}

// ---- A question keeps the conversation open
// ------------------------------------------------------

TEST_F(TaskWatchdogTest, AwaitingAnswerFollowsTheLastLine) {
    struct Case {
        QList<std::pair<const char*, const char*>> lines;
        bool awaiting;
    };
    const std::vector<Case> cases{
        {{}, false},
        {{{"assistant", "Which folder?"}}, true},
        {{{"assistant", "Which folder?  \n \n"}}, true},
        {{{"assistant", "Which folder?"}, {"user", "Downloads"}}, false},
        {{{"assistant", "Which folder?"}, {"assistant", "I'll pick one."}}, false},
        {{{"assistant", "Is it? Done."}}, false},
        {{{"user", "Are you there?"}}, false},
    };
    for (const Case& c : cases) {
        open();
        QStringList shown;
        for (const auto& [role, text] : c.lines) {
            transcript().addLine(QString::fromUtf8(role), QString::fromUtf8(text), Clock::now());
            shown.append(QString::fromUtf8(role) + QStringLiteral(": ") + QString::fromUtf8(text));
        }
        EXPECT_EQ(watched->transcript().awaitingAnswer(), c.awaiting)
            << shown.join(QStringLiteral(" | ")).toStdString();
        TearDown();
    }
}

} // namespace
