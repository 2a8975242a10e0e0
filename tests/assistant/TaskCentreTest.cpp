// The life of a delegated task on virtual time, over a scripted live transport: the voice
// model's hand-off, the backend model's events, the follow-up request once every call of a
// response is answered, narration and the user's newer words holding the follow-up back, the
// end of a task, late events of finished tasks, transcript updates and recording notes.
#include "ConversationFixture.h"

#include "accessibility/AX.h"
#include "base/Json.h"
#include "base/Text.h"
#include "knowledge/ConversationWorkflows.h"
#include "knowledge/PlaceStore.h"
#include "knowledge/WorkflowStore.h"
#include "support/FakeAccessibilityTree.h"
#include "support/FakeDesktop.h"

#include <QJsonArray>

#include <mutex>

using namespace ixo;
using namespace ixo::test;

namespace {

// A teaching recorder that writes down what reaches it.
class RecordingWorkflows final : public ConversationWorkflows {
public:
    bool isBusy() const override { return false; }
    void sessionEnded() override {}
    QCoro::Task<std::optional<QString>> handle(QString, QJsonObject) override {
        co_return std::nullopt;
    }
    bool isRecording() const override { return recording; }
    void noteIxo(const QString& text, const std::optional<AXInfo>& control) override {
        notes.append(text);
        controls.append(control);
    }

    bool recording = false;
    QStringList notes;
    QList<std::optional<AXInfo>> controls;
};

QJsonObject created() {
    return event(QStringLiteral("response.created"));
}
QJsonObject done(const QJsonObject& item) {
    return event(QStringLiteral("response.output_item.done"), {{QStringLiteral("item"), item}});
}
// A function call of a tool nobody has: it is answered at once with an error.
QJsonObject functionCall(const QString& callId,
                         const QString& name = QStringLiteral("fly_to_the_moon")) {
    return done(QJsonObject{
        {"type", "function_call"}, {"call_id", callId}, {"name", name}, {"arguments", "{}"}});
}
QJsonObject computerCall(const QString& callId) {
    return done(QJsonObject{
        {"type", "computer_call"},
        {"call_id", callId},
        {"actions", QJsonArray{QJsonObject{{"type", "screenshot"}}}},
        {"pending_safety_checks", QJsonArray{QJsonObject{{"id", "sc_1"}, {"message", "Sure?"}}}}});
}
QJsonObject message(const QStringList& texts) {
    QJsonArray content;
    for (const QString& text : texts)
        content.append(QJsonObject{{"type", "output_text"}, {"text", text}});
    content.append(QJsonObject{{"type", "refusal"}}); // a part without text is skipped
    return done(QJsonObject{{"type", "message"}, {"content", content}});
}
QJsonObject completed(const QString& tier = {}) {
    QJsonObject response;
    if (!tier.isEmpty()) response.insert(QStringLiteral("service_tier"), tier);
    return event(QStringLiteral("response.completed"), {{QStringLiteral("response"), response}});
}
QJsonObject clientHandOff(const QString& id) {
    return event(QStringLiteral("session.delegation.created"),
                 {{QStringLiteral("delegation"), QJsonObject{{"id", id}, {"target", "client"}}}});
}

// The sent events as short labels: "message", "function_call_output", "response.create", ...
QStringList sequence(const ScriptedLive& live, qsizetype from = 0) {
    QStringList out;
    for (qsizetype i = from; i < live.log.size(); ++i) {
        const QJsonObject& e = live.log[i];
        const QString type = e.value(QStringLiteral("type")).toString();
        out.append(type == itemCreate ? e.value(QStringLiteral("item"))
                                            .toObject()
                                            .value(QStringLiteral("type"))
                                            .toString()
                                      : type);
    }
    return out;
}

QCoro::Task<void> holding(SerialGate& gate, std::optional<SerialGate::Hold>& hold) {
    hold = co_await gate.acquire();
}

} // namespace

class TaskCentreTest : public ConversationFixture {
protected:
    void SetUp() override {
        ConversationFixture::SetUp();
        Conversation::Services given = services();
        given.workflows = &workflows;
        given.grabber = desktop;
        controller = std::make_unique<Conversation>(given);
    }
    void TearDown() override {
        desktop->release(); // a grab a test held back must not outlive it
        controller.reset();
    }

    std::shared_ptr<ScriptedLive> start() { return startScripted(controller.get()); }
    std::shared_ptr<Delegation> task(const QString& id) const {
        const auto found = controller->delegations().find(id);
        return found == controller->delegations().end() ? nullptr : found->second;
    }
    // What the log gained since `before`.
    static QString logSince(const QString& before) { return logText().mid(before.size()); }

    RecordingWorkflows workflows;
    std::shared_ptr<PlainDesktop> desktop = std::make_shared<PlainDesktop>();
    std::unique_ptr<Conversation> controller;
    // The conversation under test and its parts.
    Conversation& conversation() { return *controller; }
    TaskCentre& centre() { return controller->taskCentre(); }
    ConversationState& shared() { return controller->conversationState(); }
    Transcript& transcript() { return controller->transcript(); }
};

// ---- Hand-off -----------------------------------------------------------------------------------

TEST_F(TaskCentreTest, AHandOffRightAfterAnInstantActionStartsNothingUnlessTimeOrWordsPassed) {
    struct Case {
        const char* name;
        double instantAgo; // seconds between the instant action and the hand-off
        bool spokeSince;   // the user said something after the instant action
        bool refused;
    };
    const Case cases[] = {
        {"3.9 s after, nothing said", 3.9, false, true},
        {"4.1 s after", 4.1, false, false},
        {"3.9 s after, the user spoke since", 3.9, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = logText();
        auto live = start();
        const QString running = QStringLiteral("running_%1").arg(++n);
        live->play(handOff(running)); // a backend task the hand-off could join
        settle(0.01);
        shared().instantDoneAt = clock.wallNow();
        if (c.spokeSince) {
            settle(0.5);
            live->play(userDelta(QStringLiteral("and the other one")));
            settle(c.instantAgo - 0.5);
        } else {
            settle(c.instantAgo);
        }
        const QString id = QStringLiteral("live_hand_%1").arg(n);
        live->play(clientHandOff(id));
        settle(0.01);

        const QStringList notes = thinkingNotes(*live);
        ASSERT_GE(notes.size(), 1);
        EXPECT_EQ(notes[0], QString());
        EXPECT_EQ(sentOf(*live, thinking)[0].value(QStringLiteral("delegation_id")).toString(), id);
        const auto joined = task(running);
        ASSERT_TRUE(joined);
        const QString added = logSince(before);
        if (c.refused) {
            EXPECT_EQ(
                notes,
                (QStringList{
                    QString(),
                    "Ixo already did this on the spot, so there's nothing more to do for it."}));
            EXPECT_TRUE(
                added.contains(QStringLiteral("Hand-off ") + id.right(6) +
                               QStringLiteral(" not started: Ixo already did it on the spot")));
            EXPECT_FALSE(joined->joined);
            EXPECT_EQ(joined->liveID, running);
        } else {
            EXPECT_EQ(notes.size(), 1);
            EXPECT_TRUE(joined->joined);
            EXPECT_EQ(joined->liveID, id);
            EXPECT_TRUE(added.contains(QStringLiteral("Hand-off ") + id.right(6) +
                                       QStringLiteral(" joins task ") + running.right(6)));
        }
        controller->end(QStringLiteral("toggle"));
        settle(1);
    }
}

TEST_F(TaskCentreTest, HandOffsJoinTheRunningTaskAndKeepTheEarlierLiveIds) {
    auto live = start();
    live->play(handOff(QStringLiteral("task_old")));
    live->play(handOff(QStringLiteral("task_run"))); // supersedes task_old, which stays listed
    settle(0.1);
    const auto old = task(QStringLiteral("task_old"));
    const auto running = task(QStringLiteral("task_run"));
    ASSERT_TRUE(old && old->cancelled());

    live->play(clientHandOff(QStringLiteral("live_a")));
    live->play(clientHandOff(QStringLiteral("live_b")));
    live->play(clientHandOff(QStringLiteral("live_b"))); // the same hand-off again
    settle(0.1);
    EXPECT_EQ(running->liveID, QStringLiteral("live_b"));
    EXPECT_EQ(running->mergedIDs, (QStringList{"task_run", "live_a"}));
    EXPECT_TRUE(running->joined);
    EXPECT_FALSE(old->joined);
    EXPECT_EQ(old->liveID, QStringLiteral("task_old"));
    EXPECT_EQ(controller->delegations().size(), 2u);
}

TEST_F(TaskCentreTest, AHandOffWithOnlyCancelledTasksJoinsNone) {
    auto live = start();
    live->play(handOff(QStringLiteral("task_one")));
    settle(0.1);
    const auto one = task(QStringLiteral("task_one"));
    one->cancel();
    const QString before = logText();
    live->play(clientHandOff(QStringLiteral("live_new")));
    settle(0.1);
    EXPECT_FALSE(one->joined);
    EXPECT_TRUE(one->mergedIDs.isEmpty());
    // The hand-off went to the program's own agent, which has no session here and says so.
    const QStringList notes = thinkingNotes(*live);
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes.first(), QString());
    EXPECT_TRUE(notes.last().startsWith(QStringLiteral("Ixo couldn't start on this")));
    EXPECT_FALSE(logSince(before).contains(QStringLiteral("Hand-off")));
}

// ---- One response after another -----------------------------------------------------------------

TEST_F(TaskCentreTest, TwoCallsOfAResponseSendOneFollowUpWhicheverComesLast) {
    for (const bool completedFirst : {false, true}) {
        SCOPED_TRACE(completedFirst ? "completed before the answers"
                                    : "completed after the answers");
        auto live = start();
        const QString id = completedFirst ? QStringLiteral("task_late_answers")
                                          : QStringLiteral("task_early_answers");
        live->play(handOff(id));
        settle(1);

        // The calls wait for the screen gate while the test holds it.
        std::optional<SerialGate::Hold> hold;
        auto holder = holding(controller->screenGate(), hold);
        ASSERT_TRUE(hold && hold->holds());

        live->backend(id, created());
        live->backend(id, functionCall(QStringLiteral("call_1")));
        live->backend(id, functionCall(QStringLiteral("call_2")));
        settle(0.01);
        const auto t = task(id);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->callsThisResponse, 2);
        EXPECT_EQ(t->pending, 2);
        EXPECT_EQ(t->turns, 2);

        if (completedFirst) {
            live->backend(id, completed());
            settle(0.01);
            EXPECT_EQ(live->count(responseCreate), 0);
        }
        hold->release();
        settle(0.01);
        ASSERT_TRUE(answerTo(*live, QStringLiteral("call_1")));
        ASSERT_TRUE(answerTo(*live, QStringLiteral("call_2")));
        if (!completedFirst) {
            live->backend(id, completed());
            settle(0.01);
        }
        EXPECT_EQ(live->count(responseCreate), 1);
        // The follow-up goes after both answers.
        EXPECT_TRUE(live->sentAfter(QStringLiteral("call_2"), responseCreate));
        EXPECT_TRUE(t->awaitingResponse);
        EXPECT_EQ(t->pending, 0);
        EXPECT_TRUE(task(id)); // still running

        // Another answer of the same response sends nothing more.
        centre().tryContinue(t);
        EXPECT_EQ(live->count(responseCreate), 1);

        // The next response starts afresh.
        live->backend(id, created());
        settle(0.01);
        EXPECT_FALSE(t->awaitingResponse);
        EXPECT_FALSE(t->continued);
        EXPECT_EQ(t->callsThisResponse, 0);
        controller->end(QStringLiteral("toggle"));
        settle(1);
    }
}

TEST_F(TaskCentreTest, AResponseWithoutCallsIsTheAnswerAndEndsTheTask) {
    auto live = start();
    live->play(handOff(QStringLiteral("task_answer")));
    settle(0.1);
    centre().start(QStringLiteral("task_other")); // a second task keeps the task flag up
    state.setTaskActive(true);
    const auto other = task(QStringLiteral("task_other"));
    const QString before = logText();
    live->backend(QStringLiteral("task_answer"), created());
    live->backend(QStringLiteral("task_answer"), message({"The invoice is", " in Downloads. "}));
    settle(1.5);
    live->backend(QStringLiteral("task_answer"), completed(QStringLiteral("priority")));
    settle(0.01);

    EXPECT_FALSE(task(QStringLiteral("task_answer")));
    EXPECT_TRUE(centre().isFinished(QStringLiteral("task_answer")));
    EXPECT_EQ(live->count(responseCreate), 0);
    EXPECT_TRUE(state.taskActive()); // one of two tasks ended
    ASSERT_FALSE(controller->transcript().lines().isEmpty());
    EXPECT_EQ(controller->transcript().lines().last().role, QStringLiteral("result"));
    EXPECT_EQ(controller->transcript().lines().last().text,
              QStringLiteral("The invoice is  in Downloads."));
    const QString added = logSince(before);
    EXPECT_TRUE(added.contains(QStringLiteral("Result: ") +
                               Log::userWords(QStringLiteral("The invoice is  in Downloads."))));
    EXPECT_FALSE(added.contains(QStringLiteral("Narration: ")));
    EXPECT_TRUE(added.contains(QStringLiteral("\u23F1 task answer done in 1.6")));
    EXPECT_TRUE(added.contains(QStringLiteral(" over 0 turns \u00B7 priority tier")));

    // The last task to end lowers the flag.
    live->backend(QStringLiteral("task_other"), completed());
    settle(0.01);
    EXPECT_TRUE(controller->delegations().empty());
    EXPECT_FALSE(state.taskActive());
    EXPECT_TRUE(other->cancelled() == false);
}

namespace {

// Stores that write down what a finished task tells them.
struct CountedWorkflows final : WorkflowStore {
    bool isEmpty() const override { return true; }
    QString index(int) const override { return {}; }
    QList<Workflow> workflows() const override { return saved; }
    QCoro::Task<FileIO::WriteResult> recordRun(QString id, std::optional<QString> result) override {
        runs.append(id + QStringLiteral(" \u2192 ") + result.value_or(QStringLiteral("(none)")));
        const FileIO::WriteResult answer = outcome;
        co_return answer;
    }
    QStringList runs;
    QList<Workflow> saved;
    // What each record answers.
    FileIO::WriteResult outcome = FileIO::WriteResult::success();
};
struct LearningPlaces final : PlaceStore {
    QStringList names(int) const override { return {}; }
    QString promptBlock(const QString&, int, int, int) const override { return {}; }
    void record(const PageTrail& trail, const QString& request,
                const std::optional<QString>& result, const QDateTime&) override {
        trails.append(&trail);
        recorded.append(request + QStringLiteral(" \u2192 ") +
                        result.value_or(QStringLiteral("(none)")));
    }
    QList<const PageTrail*> trails;
    QStringList recorded;
};

} // namespace

TEST_F(TaskCentreTest, AFinishedTaskCountsItsWorkflowRunAndTeachesThePlacesButAStoppedOneDoesNot) {
    CountedWorkflows saved;
    LearningPlaces places;
    Conversation::Services given = services();
    given.knowledge.workflows = &saved;
    given.knowledge.places = &places;
    controller = std::make_unique<Conversation>(given);
    auto live = start();

    live->play(handOff(QStringLiteral("task_flow")));
    settle(0.1);
    const auto flow = task(QStringLiteral("task_flow"));
    ASSERT_TRUE(flow);
    flow->workflowID = QStringLiteral("wf_expenses");
    flow->sentUtterance = QStringLiteral("file my expenses");
    live->backend(QStringLiteral("task_flow"), created());
    live->backend(QStringLiteral("task_flow"), message({"Filed."}));
    live->backend(QStringLiteral("task_flow"), completed());
    settle(0.01);
    EXPECT_EQ(saved.runs, QStringList{QStringLiteral("wf_expenses \u2192 Filed.")});
    EXPECT_EQ(places.recorded, QStringList{QStringLiteral("file my expenses \u2192 Filed.")});
    ASSERT_EQ(places.trails.size(), 1);
    EXPECT_EQ(places.trails[0], flow->trail.get()) << "the task's own trail of pages";

    live->play(handOff(QStringLiteral("task_stopped")));
    settle(0.1);
    const auto stopped = task(QStringLiteral("task_stopped"));
    ASSERT_TRUE(stopped);
    stopped->workflowID = QStringLiteral("wf_other");
    centre().cancel(stopped, QStringLiteral("Stopped."));
    EXPECT_EQ(saved.runs.size(), 1) << "a stopped task records no run";
    EXPECT_EQ(places.recorded.size(), 1) << "nor its pages";
}

TEST_F(TaskCentreTest, ATasksPageTrailTellsOnceOfABrowserInFrontWhosePagesCannotBeRead) {
    tree->assistiveTechnologies = true;
    // Firefox ESR started before the switch: not on the accessibility bus, so never the
    // service's front application; only the desktop's window in front shows it.
    const QString firefox = QStringLiteral("/usr/lib/firefox-esr/firefox-esr");
    // Chromium started normally: on the bus, its window an empty frame.
    const QString chromium = QStringLiteral("/usr/lib/chromium/chromium");
    const auto chromiumApp = tree->addApplication(QStringLiteral("Chromium"), 6001, chromium);
    chromiumApp->focusedWindow =
        tree->add(chromiumApp, QStringLiteral("AXWindow"), QStringLiteral("Chromium"));
    auto guard = std::make_shared<std::mutex>();
    auto told = std::make_shared<QStringList>();
    auto inFront =
        std::make_shared<BrowserPage::FrontWindow>(BrowserPage::FrontWindow{7002, firefox, true});
    Conversation::Services given = services();
    given.workflows = &workflows;
    given.grabber = desktop;
    given.unreadableBrowsers = std::make_shared<BrowserPage::UnreadableNotice>(
        [guard, told](const QString& sentence) {
            std::lock_guard lock(*guard);
            *told << sentence;
        },
        [guard, inFront] {
            std::lock_guard lock(*guard);
            return std::optional<BrowserPage::FrontWindow>(*inFront);
        });
    controller = std::make_unique<Conversation>(given);
    auto live = start();
    const QString before = logText();

    const QString id = QStringLiteral("task_pages");
    live->play(handOff(id));
    settle(0.1);
    const auto running = task(id);
    ASSERT_TRUE(running);
    int calls = 0;
    const auto looks = [&](int count) {
        for (int look = 1; look <= count; ++look) {
            const QString call = QStringLiteral("call_%1").arg(++calls);
            live->backend(id, done(QJsonObject{
                                  {"type", "computer_call"},
                                  {"call_id", call},
                                  {"actions", QJsonArray{QJsonObject{{"type", "screenshot"}}}}}));
            ASSERT_TRUE(waitUntil([&] { return answerTo(*live, call).has_value(); }));
            ASSERT_TRUE(
                waitUntil([&] { return running->trail->readAt && !running->trail->reading; }));
            settle(1.0);
        }
    };
    const QString firefoxSentence = BrowserPage::unreadableSentence(firefox, true);
    looks(3);
    EXPECT_EQ(running->trail->unreadable, firefoxSentence);
    {
        std::lock_guard lock(*guard);
        EXPECT_EQ(*told, QStringList{firefoxSentence});
        // Then Chromium comes to the front.
        *inFront = BrowserPage::FrontWindow{6001, chromium, true};
    }
    tree->front = chromiumApp;
    looks(3);
    {
        std::lock_guard lock(*guard);
        EXPECT_EQ(*told,
                  (QStringList{firefoxSentence, BrowserPage::unreadableSentence(chromium, true)}));
    }
    // The trail tells of it once per task, in words that hold nothing private.
    EXPECT_EQ(running->trail->unreadable, firefoxSentence);
    EXPECT_EQ(logSince(before).count(QStringLiteral("Page trail: this task's pages can't be "
                                                    "read: ") +
                                     firefoxSentence + QLatin1Char('\n')),
              1);
    EXPECT_FALSE(logSince(before).contains(QStringLiteral("Page trail: this task's pages can't be "
                                                          "read: Ixo can't read the pages in "
                                                          "Chromium")));
}

// A run whose record could not be written is told to the voice model, which tells the user,
// as a fact not remembered is; one written is not mentioned.
TEST_F(TaskCentreTest, ARunThatCouldNotBeRecordedIsToldToTheVoiceModel) {
    CountedWorkflows saved;
    Workflow expenses;
    expenses.id = QStringLiteral("wf_expenses");
    expenses.name = QStringLiteral("File expenses");
    saved.saved = {expenses};
    Conversation::Services given = services();
    given.knowledge.workflows = &saved;
    controller = std::make_unique<Conversation>(given);
    auto live = start();
    const QString told = QStringLiteral(
        "Ixo couldn't record this run of the workflow \u201CFile expenses\u201D: its file could "
        "not be written (No space left on device). Tell the user in one short sentence.");
    for (const bool written : {true, false}) {
        SCOPED_TRACE(written ? "written" : "not written");
        saved.outcome = written ? FileIO::WriteResult::success()
                                : FileIO::WriteResult::failure(
                                      QStringLiteral("Could not save /x/wf_expenses.json: No "
                                                     "space left on device"),
                                      QStringLiteral("No space left on device"));
        const QString id = written ? QStringLiteral("task_kept") : QStringLiteral("task_lost");
        live->play(handOff(id));
        settle(0.1);
        const auto flow = task(id);
        ASSERT_TRUE(flow);
        flow->workflowID = QStringLiteral("wf_expenses");
        live->backend(id, created());
        live->backend(id, message({"Filed."}));
        live->backend(id, completed());
        settle(0.01);
        EXPECT_EQ(thinkingNotes(*live).count(told), written ? 0 : 1);
    }
    EXPECT_EQ(saved.runs.size(), 2);
}

TEST_F(TaskCentreTest, BackendFailuresEndTheTaskWithTheBestReason) {
    struct Case {
        const char* type;
        const char* json; // the rest of the event
        const char* reason;
    };
    const Case cases[] = {
        {"response.failed",
         R"({"response": {"error": {"message": "model overloaded"}}, "error": {"message": "other"}})",
         "model overloaded"},
        {"error", R"({"error": {"message": "bad request"}})", "bad request"},
        {"response.incomplete",
         R"({"response": {"incomplete_details": {"reason": "max_output_tokens"}}})",
         "stopped early (max_output_tokens)"},
        {"response.incomplete", R"({"response": {}})", "unknown failure"},
    };
    auto live = start();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const QString id = QStringLiteral("task_fail_%1").arg(++n);
        live->play(handOff(id));
        live->backend(id, created());
        const QString before = logText();
        QJsonObject e = *Json::parseObject(QByteArray(c.json));
        e.insert(QStringLiteral("type"), QString::fromLatin1(c.type));
        live->backend(id, e);
        settle(0.01);
        EXPECT_FALSE(task(id));
        EXPECT_TRUE(centre().isFinished(id));
        const QString added = logSince(before);
        EXPECT_TRUE(added.contains(Log::errorMark + QStringLiteral("Task ") + id.right(6) +
                                   QStringLiteral(" ") + QString::fromLatin1(c.type) +
                                   QStringLiteral(": ") +
                                   Log::userWords(QString::fromLatin1(c.reason))))
            << added.toStdString();
        EXPECT_TRUE(added.contains(QStringLiteral("\u23F1 task ") + id.right(6) +
                                   QStringLiteral(" done in ")));
    }
    EXPECT_EQ(live->count(responseCreate), 0);
}

// ---- Late events of finished tasks --------------------------------------------------------------

TEST_F(TaskCentreTest, LateCallsOfAFinishedTaskAreAnsweredWithoutRunning) {
    auto live = start();
    const QString id = QStringLiteral("task_over");
    live->play(handOff(id));
    live->backend(id, completed()); // ends it
    settle(0.1);
    ASSERT_TRUE(centre().isFinished(id));
    ScreenFrame frame;
    frame.jpegBase64 = QByteArrayLiteral("/9j/LAST");
    conversation().computerCalls().setLatestFrame(frame);
    const QString before = logText();

    live->backend(id, functionCall(QStringLiteral("call_fn"), QStringLiteral("open_url")));
    live->backend(id, functionCall(QStringLiteral("call_made_up"), QStringLiteral("beam_me_up")));
    live->backend(id, computerCall(QStringLiteral("call_pc")));
    live->backend(id, message({"late words"}));
    live->backend(id, done(QJsonObject{{"type", "reasoning"}, {"call_id", "call_r"}}));
    settle(0.01);

    const auto fn = answerTo(*live, QStringLiteral("call_fn"));
    ASSERT_TRUE(fn);
    EXPECT_EQ(fn->value(QStringLiteral("type")).toString(), QStringLiteral("function_call_output"));
    EXPECT_EQ(fn->value(QStringLiteral("output")).toString(),
              QStringLiteral(R"({"ok":false,"error":"Skipped: the task was stopped"})"));
    const auto pc = answerTo(*live, QStringLiteral("call_pc"));
    ASSERT_TRUE(pc);
    EXPECT_EQ(pc->value(QStringLiteral("output"))
                  .toObject()
                  .value(QStringLiteral("image_url"))
                  .toString(),
              QStringLiteral("data:image/jpeg;base64,/9j/LAST"));
    // The safety checks of a call that was not run are not acknowledged.
    EXPECT_FALSE(pc->contains(QStringLiteral("acknowledged_safety_checks")));
    EXPECT_FALSE(answerTo(*live, QStringLiteral("call_r")));
    EXPECT_EQ(sentOf(*live, itemCreate).size(), 3);

    const QString added = logSince(before);
    EXPECT_TRUE(added.contains(
        QStringLiteral("Task k_over is over: answered its late open_url call without running it")));
    // A tool name none of ours has is the model's word: between the log's marks.
    EXPECT_TRUE(added.contains(QStringLiteral("Task k_over is over: answered its late ") +
                               Log::userWords(QStringLiteral("beam_me_up")) +
                               QStringLiteral(" call without running it")))
        << added.toStdString();
    EXPECT_TRUE(added.contains(
        QStringLiteral("Task k_over is over: answered its late computer call without running it")));
    EXPECT_EQ(added.count(QStringLiteral("is over")), 3);
    // Nothing brought the task back.
    EXPECT_TRUE(controller->delegations().empty());
    EXPECT_TRUE(controller->transcript().lines().isEmpty());
}

TEST_F(TaskCentreTest, ALateComputerCallWithoutAScreenshotGetsAFreshOneOrTheBlankOne) {
    auto live = start();
    const QString id = QStringLiteral("task_over");
    live->play(handOff(id));
    live->backend(id, completed());
    settle(0.1);

    live->backend(id, computerCall(QStringLiteral("call_fresh")));
    ASSERT_TRUE(
        waitUntil([&] { return answerTo(*live, QStringLiteral("call_fresh")).has_value(); }));
    const QString fresh = answerTo(*live, QStringLiteral("call_fresh"))
                              ->value(QStringLiteral("output"))
                              .toObject()
                              .value(QStringLiteral("image_url"))
                              .toString();
    EXPECT_TRUE(fresh.startsWith(QStringLiteral("data:image/jpeg;base64,/9j/")));
    EXPECT_EQ(desktop->grabCount(), 1);

    desktop->fail(std::string("the display went away"));
    live->backend(id, computerCall(QStringLiteral("call_blank")));
    ASSERT_TRUE(
        waitUntil([&] { return answerTo(*live, QStringLiteral("call_blank")).has_value(); }));
    const QString blank = answerTo(*live, QStringLiteral("call_blank"))
                              ->value(QStringLiteral("output"))
                              .toObject()
                              .value(QStringLiteral("image_url"))
                              .toString();
    EXPECT_TRUE(blank.startsWith(QStringLiteral("data:image/jpeg;base64,")));
    EXPECT_GT(blank.size(), qsizetype(QStringLiteral("data:image/jpeg;base64,").size()));
    EXPECT_NE(blank, fresh);
    // Both tries failed: the retry and the blank answer are in the log with why.
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("trying once more: the display went away")));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Screenshot for a late call failed, answered with a blank one: the display went away")));

    // A screen that never answers: the call still gets the blank screenshot once the
    // screenshot's time is up.
    desktop->fail(std::nullopt);
    desktop->hold();
    live->backend(id, computerCall(QStringLiteral("call_stuck")));
    settle(9.9);
    EXPECT_FALSE(answerTo(*live, QStringLiteral("call_stuck")).has_value());
    settle(0.2);
    ASSERT_TRUE(answerTo(*live, QStringLiteral("call_stuck")).has_value());
    EXPECT_EQ(answerTo(*live, QStringLiteral("call_stuck"))
                  ->value(QStringLiteral("output"))
                  .toObject()
                  .value(QStringLiteral("image_url"))
                  .toString(),
              blank);
    desktop->release();
}

TEST_F(TaskCentreTest, ANewResponseRevivesAFinishedTaskOnlyAfterTheEchoWindow) {
    auto live = start();
    const QString id = QStringLiteral("task_back");
    live->play(handOff(id));
    live->play(userDelta(QStringLiteral(" now the blue one ")));
    settle(0.1);
    live->backend(id, completed());
    settle(2);

    QString before = logText();
    live->backend(id, created());
    live->backend(id, event(QStringLiteral("response.failed")));
    settle(0.01);
    EXPECT_FALSE(task(id));
    QString added = logSince(before);
    EXPECT_TRUE(
        added.contains(QStringLiteral("Task k_back is over: ignored its response.created\n")));
    EXPECT_TRUE(added.contains(
        QStringLiteral("Task k_back is over: ignored its response.failed (") +
        Log::userWords(QStringLiteral(R"({"type":"response.failed"})")) + QStringLiteral(")")));

    settle(3); // 5 s after the end
    before = logText();
    live->backend(id, created());
    settle(0.01);
    const auto revived = task(id);
    ASSERT_TRUE(revived);
    EXPECT_FALSE(centre().isFinished(id));
    EXPECT_FALSE(revived->early);
    EXPECT_EQ(shared().covered, QStringLiteral("now the blue one"));
    EXPECT_TRUE(logSince(before).contains(
        QStringLiteral("Task k_back takes up new work where the stopped task left off (handed over "
                       "by GPT-Live): ") +
        Log::userWords(QStringLiteral("now the blue one"))));
}

TEST_F(TaskCentreTest, AResponseAfterTheProgramsOwnRequestRevivesATaskAtOnce) {
    auto live = start();
    const QString id = QStringLiteral("task_typed");
    live->play(handOff(id));
    live->backend(id, completed());
    settle(0.5);
    live->play(userDelta(QStringLiteral("and print it")));
    controller->sendTyped(QStringLiteral("and print it")); // the program asks the backend itself
    settle(0.2);
    const QString before = logText();
    live->backend(id, created());
    settle(0.01);
    const auto revived = task(id);
    ASSERT_TRUE(revived);
    EXPECT_TRUE(revived->early);
    EXPECT_EQ(revived->sentUtterance, QStringLiteral("and print it"));
    EXPECT_FALSE(revived->heardEnd); // the user was still speaking
    EXPECT_TRUE(logSince(before).contains(QStringLiteral("(started by Ixo): ") +
                                          Log::userWords(QStringLiteral("and print it"))));
}

// ---- Follow-up waits ----------------------------------------------------------------------------

TEST_F(TaskCentreTest, TheFollowUpWaitsForANarrationToMakeRoomButNoMoreThanSixSeconds) {
    // Long words, so the voice model is still saying them well after they were handed over.
    QStringList words;
    for (int i = 0; i < 30; ++i)
        words.append(QStringLiteral("word"));
    const QString said = words.join(QLatin1Char(' '));

    for (const bool roomAfterTwoSeconds : {false, true}) {
        SCOPED_TRACE(roomAfterTwoSeconds ? "room after 2 s" : "never room");
        auto live = start();
        const QString id = QStringLiteral("task_narrated");
        live->play(handOff(id));
        settle(0.1);
        const QString before = logText();
        live->backend(id, created());
        live->backend(id, message({said}));
        live->backend(id, functionCall(QStringLiteral("call_1")));
        live->backend(id, completed());
        settle(0.01);
        const auto t = task(id);
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->narrating);
        EXPECT_TRUE(t->saidPassedOn);
        EXPECT_TRUE(
            logSince(before).contains(QStringLiteral("Narration: ") + Log::userWords(said)));
        EXPECT_EQ(live->count(responseCreate), 0);

        if (roomAfterTwoSeconds) {
            settle(2);
            EXPECT_EQ(live->count(responseCreate), 0);
            centre().dropPendingNarration();
            centre().setNarrationEnds(clock.wallNow());
            settle(0.1);
            EXPECT_EQ(live->count(responseCreate), 1);
        } else {
            settle(5.85);
            EXPECT_EQ(live->count(responseCreate), 0);
            settle(0.2);
            EXPECT_EQ(live->count(responseCreate), 1);
        }
        EXPECT_TRUE(task(id));
        controller->end(QStringLiteral("toggle"));
        settle(1);
    }
}

TEST_F(TaskCentreTest, AnEarlyTaskWaitsForTheUserToFinishThenHearsTheWordsBeforeTheRequest) {
    auto live = start();
    const QString id = QStringLiteral("task_early");
    live->play(handOff(id));
    live->play(userDelta(QStringLiteral("open the")));
    settle(0.1);
    const auto t = task(id);
    t->early = true;
    t->sentUtterance = QStringLiteral("open the");
    t->takeoverNote = QStringLiteral("The user took over; you skipped: click.");

    live->play(userDelta(QStringLiteral(" mail app")));
    const qsizetype from = live->log.size();
    live->backend(id, created());
    live->backend(id, functionCall(QStringLiteral("call_1")));
    settle(0.01);
    ASSERT_TRUE(answerTo(*live, QStringLiteral("call_1")));
    settle(0.6);
    EXPECT_EQ(live->count(responseCreate), 0); // the user is still saying the request
    settle(0.15);
    EXPECT_EQ(sequence(*live, from),
              (QStringList{"function_call_output", "message", "message", "response.create"}));
    EXPECT_EQ(
        userMessages(*live),
        (QStringList{"The user took over; you skipped: click.",
                     "Live transcript update: the user is still speaking. So far they've said: "
                     "\u201Copen the mail app\u201D."}));
    EXPECT_FALSE(t->takeoverNote);
    EXPECT_EQ(t->sentUtterance, QStringLiteral("open the mail app"));

    // The next follow-up carries no note again.
    live->backend(id, created());
    live->backend(id, functionCall(QStringLiteral("call_2")));
    settle(2);
    EXPECT_EQ(live->count(responseCreate), 2);
    EXPECT_EQ(userMessages(*live).size(), 3);
    EXPECT_EQ(userMessages(*live).last(),
              QStringLiteral(
                  "Live transcript update: the user has finished speaking. Their full request: "
                  "\u201Copen the mail app\u201D. Complete it now."));
}

TEST_F(TaskCentreTest, AFollowUpForAStoppedTaskEndsItInstead) {
    auto live = start();
    const QString id = QStringLiteral("task_stop");
    live->play(handOff(id));
    settle(0.1);
    std::optional<SerialGate::Hold> hold;
    auto holder = holding(controller->screenGate(), hold);
    live->backend(id, created());
    live->backend(id, functionCall(QStringLiteral("call_1")));
    const auto t = task(id);
    t->cancel();
    hold->release();
    settle(0.01);
    EXPECT_FALSE(task(id));
    EXPECT_TRUE(centre().isFinished(id));
    EXPECT_EQ(live->count(responseCreate), 0);
}

TEST_F(TaskCentreTest, TheBackendIsAskedAgainOnlyWhenSomethingWaitsForAResponse) {
    auto live = start();
    const QString id = QStringLiteral("task_retry");
    live->play(handOff(id));
    settle(0.1);
    const QJsonObject missing =
        event(QStringLiteral("error"), {{"error", QJsonObject{{"message", "outputs missing"},
                                                              {"code", "tool_outputs_required"}}}});
    live->play(missing);
    settle(1);
    EXPECT_EQ(live->count(responseCreate), 0); // nothing awaits a response

    task(id)->awaitingResponse = true;
    const QString before = logText();
    live->play(missing);
    settle(0.75);
    EXPECT_EQ(live->count(responseCreate), 0);
    settle(0.1);
    EXPECT_EQ(live->count(responseCreate), 1);
    EXPECT_TRUE(logSince(before).contains(
        QStringLiteral("Asking the backend again now that every call has its answer")));
}

// ---- Ending and cancelling ----------------------------------------------------------------------

TEST_F(TaskCentreTest, CancellingTellsTheVoiceModelUnderTheTasksLiveIdOrNull) {
    auto live = start();
    live->play(handOff(QStringLiteral("task_a")));
    live->play(handOff(QStringLiteral("task_b")));
    settle(0.1);
    state.setTaskActive(true);
    const auto a = task(QStringLiteral("task_a"));
    const auto b = task(QStringLiteral("task_b"));
    a->liveID.reset();
    a->workflowID = QStringLiteral("wf_1");
    const QString before = logText();

    centre().cancel(a, QStringLiteral("Stopped: no permission."));
    EXPECT_TRUE(state.taskActive());
    centre().cancel(b, QStringLiteral("Stopped too."));
    EXPECT_FALSE(state.taskActive());
    const auto notes = sentOf(*live, thinking);
    ASSERT_EQ(notes.size(), 2);
    EXPECT_TRUE(notes[0].value(QStringLiteral("delegation_id")).isNull());
    EXPECT_EQ(notes[0].value(QStringLiteral("content")).toString(),
              QStringLiteral("Stopped: no permission."));
    EXPECT_EQ(notes[1].value(QStringLiteral("delegation_id")).toString(), QStringLiteral("task_b"));
    EXPECT_TRUE(a->cancelled() && b->cancelled());
    EXPECT_FALSE(
        logSince(before).contains(QStringLiteral("done in"))); // cancelled tasks keep no timing

    // A stopped task that ends again changes nothing, even for a newer record under its id.
    live->backend(QStringLiteral("task_b"), created());
    settle(5);
    live->backend(QStringLiteral("task_b"), created());
    settle(0.01);
    const auto again = task(QStringLiteral("task_b"));
    ASSERT_TRUE(again);
    centre().finish(b);
    EXPECT_EQ(task(QStringLiteral("task_b")), again);
    EXPECT_FALSE(centre().isFinished(QStringLiteral("task_b")));
}

TEST_F(TaskCentreTest, TheRequestOfATaskIsItsWordsOrTheRecentUserLines) {
    auto live = start();
    const QDateTime now = clock.wallNow();
    transcript().addLine(QStringLiteral("user"), QStringLiteral("old words"), now.addSecs(-21));
    transcript().addLine(QStringLiteral("user"), QStringLiteral("book a table"), now.addSecs(-19));
    transcript().addLine(QStringLiteral("assistant"), QStringLiteral("For when?"),
                         now.addSecs(-10));
    transcript().addLine(QStringLiteral("user"), QStringLiteral("at eight"), now.addSecs(-5));
    const auto t = centre().start(QStringLiteral("task_req"));
    EXPECT_EQ(centre().request(*t), QStringLiteral("book a table at eight"));
    t->sentUtterance = QStringLiteral("book a table at eight for two");
    EXPECT_EQ(centre().request(*t), QStringLiteral("book a table at eight for two"));
}

// ---- Transcript updates -------------------------------------------------------------------------

TEST_F(TaskCentreTest, TranscriptUpdatesTellTheTaskOnlyWhatIsNew) {
    const QString still = QStringLiteral(
        "Live transcript update: the user is still speaking. So far they've said: \u201C%1\u201D.");
    const QString finished =
        QStringLiteral("Live transcript update: the user has finished speaking. Their full "
                       "request: \u201C%1\u201D. Complete it now.");
    const QString aside = QStringLiteral("Live transcript update: while you've been working, the "
                                         "user said: \u201C%1\u201D. They may just be talking "
                                         "with the voice assistant, which answers them itself. Act "
                                         "on it only if it changes or adds to your task; "
                                         "otherwise carry on.");
    struct Step {
        const char* utterance;
        bool speaking;
        QString sent; // empty: nothing is sent
        const char* logged;
    };
    const QString a = QStringLiteral("open my calendar");
    const QString aPlus = QStringLiteral("open my calendar for next week");
    const QString b = QStringLiteral("what's the weather");
    const QString bPlus = QStringLiteral("what's the weather tomorrow");
    const std::vector<Step> steps{
        {"open my calendar for next week", true, still.arg(aPlus),
         "(still speaking): open my calendar for next week"},
        {"open my calendar for next week", true, {}, nullptr},
        {"  open my calendar for next week\n", false, finished.arg(aPlus),
         "(finished): open my calendar for next week"},
        {"open my calendar for next week", false, {}, nullptr},
        {"what's the weather", true, {}, nullptr},
        {"what's the weather", false, aside.arg(b), "(aside): what's the weather"},
        {"what's the weather tomorrow", true, {}, nullptr},
        {"what's the weather tomorrow", false, aside.arg(bPlus),
         "(aside): what's the weather tomorrow"},
    };

    // "(how): words" as the log writes it, the words between the marks.
    const auto markedTail = [](const QString& line) {
        const qsizetype at = line.indexOf(QStringLiteral("): ")) + 3;
        return line.left(at) + Log::userWords(line.mid(at));
    };
    auto live = start();
    const auto t = centre().start(QStringLiteral("task_words"));
    t->early = true;
    t->sentUtterance = a;
    int step = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(step++);
        const qsizetype sentBefore = userMessages(*live).size();
        const QString before = logText();
        transcript().setUtterance(QString::fromUtf8(s.utterance));
        state.setUserSpeaking(s.speaking);
        centre().sendTranscriptUpdate(t);
        const QStringList sent = userMessages(*live).mid(sentBefore);
        if (s.sent.isEmpty()) {
            EXPECT_TRUE(sent.isEmpty());
            EXPECT_FALSE(logSince(before).contains(QStringLiteral("Sent transcript update")));
        } else {
            EXPECT_EQ(sent, QStringList{s.sent});
            EXPECT_TRUE(
                logSince(before).contains(QStringLiteral("Sent transcript update to task _words ") +
                                          markedTail(QString::fromUtf8(s.logged))));
            EXPECT_EQ(shared().covered, Text::trimmed(QString::fromUtf8(s.utterance)));
        }
    }
}

TEST_F(TaskCentreTest, AfterTheEndWordsThatCarryTheRequestOnAreNoAside) {
    auto live = start();
    const auto t = centre().start(QStringLiteral("task_more"));
    t->sentUtterance = QStringLiteral("send the report");
    t->heardEnd = true;
    transcript().setUtterance(QStringLiteral("send the report to Ana"));
    state.setUserSpeaking(true);
    centre().sendTranscriptUpdate(t);
    EXPECT_EQ(userMessages(*live),
              QStringList{"Live transcript update: the user is still speaking. So far they've "
                          "said: \u201Csend the report to Ana\u201D."});
    EXPECT_FALSE(t->inAside);
    EXPECT_FALSE(t->heardEnd);

    // Without a transport nothing is sent, but the task still learns the words.
    controller->end(QStringLiteral("toggle"));
    transcript().setUtterance(QStringLiteral("send the report to Ana and Bo"));
    state.setUserSpeaking(false);
    centre().sendTranscriptUpdate(t);
    EXPECT_EQ(userMessages(*live).size(), 1);
    EXPECT_EQ(t->sentUtterance, QStringLiteral("send the report to Ana and Bo"));
    EXPECT_TRUE(t->heardEnd);
}

// ---- Recording notes ----------------------------------------------------------------------------

class ComputerCallsRecordingNotesTest : public TaskCentreTest {
protected:
    void SetUp() override {
        TaskCentreTest::SetUp();
        app = tree->addApplication(QStringLiteral("Mail"), 42, QStringLiteral("mail"));
        window = tree->add(app, QStringLiteral("AXWindow"), QStringLiteral("Inbox"));
        FakeAccessibilityTree::setFrame(window, QRectF(0, 0, 400, 150)); // (100, 200) lies outside
        password = tree->add(window, QStringLiteral("AXTextField"), QStringLiteral("Password"));
        FakeAccessibilityTree::set(password, AccessibilityBackend::Attribute::Subrole,
                                   QStringLiteral("AXSecureTextField"));
        FakeAccessibilityTree::setFrame(password, QRectF(10, 10, 100, 20));
        workflows.recording = true;
    }
    void TearDown() override { TaskCentreTest::TearDown(); }
    bool notesArrive(qsizetype count) {
        return waitUntil([&] { return workflows.notes.size() >= count; });
    }

    FakeAccessibilityTree::NodePtr app, window, password;
};

TEST_F(ComputerCallsRecordingNotesTest, TheProgramsOwnStepsAreNotedInOrderWithoutPasswords) {
    auto live = start();
    conversation().computerCalls().noteForRecording(
        QJsonObject{{"type", "click"}, {"x", 100.7}, {"y", 200.2}}); // an empty spot
    conversation().computerCalls().noteForRecording(
        QJsonObject{{"type", "type"}, {"text", "hunter2"}}); // nothing focused
    ASSERT_TRUE(notesArrive(2));
    tree->focused = password;
    conversation().computerCalls().noteForRecording(
        QJsonObject{{"type", "type"}, {"text", "hunter2"}});
    conversation().computerCalls().noteForRecording(
        QJsonObject{{"type", "keypress"}, {"keys", QJsonArray{"ctrl", "c"}}});
    conversation().computerCalls().noteForRecording(
        QJsonObject{{"type", "scroll"}, {"scroll_y", -3}});
    conversation().computerCalls().noteForRecording(
        QJsonObject{{"type", "scroll"}, {"scroll_y", 3}});
    conversation().computerCalls().noteForRecording(QJsonObject{{"type", "drag"}});
    conversation().computerCalls().noteForRecording(
        QJsonObject{{"type", "click"}, {"x", "10"}, {"y", 20}}); // not numbers
    conversation().computerCalls().noteForRecording(QJsonObject{{"type", "wait"}});
    ASSERT_TRUE(notesArrive(7));
    settle(0.1);

    const QString field = ax->describe(FakeAccessibilityTree::element(password)).summary();
    EXPECT_EQ(workflows.notes,
              (QStringList{"clicked at 100, 200", "typed \u201Chunter2\u201D",
                           "typed a password (not recorded) into " + field, "pressed ctrl+c",
                           "scrolled up", "scrolled down", "dragged"}));
    ASSERT_EQ(workflows.controls.size(), 7);
    EXPECT_FALSE(workflows.controls[1]);
    ASSERT_TRUE(workflows.controls[2]);
    EXPECT_TRUE(workflows.controls[2]->secure);
    for (const QString& note : workflows.notes)
        EXPECT_FALSE(note.contains(QStringLiteral("hunter2")) && note.contains("into"));
}

TEST_F(ComputerCallsRecordingNotesTest, AClickOnAControlNamesItAndNothingIsNotedWhileNotRecording) {
    auto live = start();
    const auto send = tree->add(window, QStringLiteral("AXButton"), QStringLiteral("Send"));
    FakeAccessibilityTree::setFrame(send, QRectF(300, 100, 80, 30));
    conversation().computerCalls().noteForRecording(
        QJsonObject{{"type", "double_click"}, {"x", 320}, {"y", 110}});
    ASSERT_TRUE(notesArrive(1));
    EXPECT_EQ(workflows.notes,
              QStringList{"double-clicked " +
                          ax->describe(FakeAccessibilityTree::element(send)).summary()});

    workflows.recording = false;
    conversation().computerCalls().noteForRecording(
        QJsonObject{{"type", "keypress"}, {"keys", QJsonArray{"enter"}}});
    settle(0.1);
    EXPECT_EQ(workflows.notes.size(), 1);
}
