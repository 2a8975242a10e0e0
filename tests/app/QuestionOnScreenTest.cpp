// A safety question of the backend's computer model, asked by the conversation controller and
// shown by the island's windows as the application puts them together (one state between
// them), on virtual time: the idle end waits while the user can read it, and counts again from
// the moment it is answered. A question the island cannot show keeps nothing open.
#include "assistant/ConversationFixture.h"

#include "agent/PressWitness.h"
#include "agent/UserTakeover.h"
#include "app/ConversationServices.h"
#include "app/Notifier.h"
#include "app/ScriptConsent.h"
#include "base/Json.h"
#include "overlay/EdgeGlowView.h"
#include "overlay/IslandController.h"
#include "overlay/IslandViewModel.h"
#include "platform/PostedEventLedger.h"
#include "support/FakeDesktop.h"
#include "support/FakeNotificationServer.h"
#include "support/FakeWindowSystem.h"
#include "support/ScriptedInputWatch.h"
#include "support/ScriptedSteps.h"

#include <QWindow>

using namespace ixo;
using namespace ixo::test;

namespace {

QJsonObject backendEvent(const QString& type, QJsonObject members = {}) {
    return event(type, std::move(members));
}

// A model step that carries out `actions`, and needs the user's approval first.
QJsonObject needingApproval(const QString& callId, const QJsonArray& actions) {
    return backendEvent(
        QStringLiteral("response.output_item.done"),
        {{QStringLiteral("item"),
          QJsonObject{{"type", "computer_call"},
                      {"call_id", callId},
                      {"actions", actions},
                      {"pending_safety_checks",
                       QJsonArray{QJsonObject{{"id", "sc_1"}, {"message", "Send the email?"}}}}}}});
}

// A model step that clicks, and needs the user's approval first.
QJsonObject clickNeedingApproval(const QString& callId) {
    return needingApproval(callId, QJsonArray{QJsonObject{{"type", "click"}, {"x", 5}, {"y", 5}}});
}

class QuestionOnScreen : public ConversationFixture {
protected:
    void SetUp() override {
        ConversationFixture::SetUp();
        settings->setIdleTimeout(30);
        windows->screenList = {
            FakeWindowSystem::screen(QStringLiteral("ONLY"), QRectF(0, 0, 1280, 800))};
        windows->pointerAt = QPointF(100, 100);
    }
    void TearDown() override {
        if (assistant->isOpen()) assistant->end(QStringLiteral("test over"));
        settle(1);
        island.reset();
    }

    // The island as the delegate makes it, over this desktop or over none.
    void makeIsland(bool withWindows) {
        IslandController::Parts parts;
        parts.state = &state;
        parts.takeover = &takeover;
        if (withWindows) {
            parts.windows = windows;
            parts.factory.panel = [](IslandViewModel&) { return std::make_unique<QWindow>(); };
            parts.factory.edgeGlow = [](EdgeGlowView&) { return std::make_unique<QWindow>(); };
        }
        island = std::make_unique<IslandController>(std::move(parts));
    }

    // A conversation whose task waits on the model's safety question.
    std::shared_ptr<ScriptedLive> askTheQuestion() {
        auto live = startScripted();
        live->play(handOff(task));
        live->backend(task, backendEvent(QStringLiteral("response.created")));
        live->backend(task, clickNeedingApproval(QStringLiteral("call_1")));
        settle(0.2);
        EXPECT_TRUE(state.hasConfirmation());
        EXPECT_EQ(state.confirmationMessage(), QStringLiteral("Send the email?"));
        return live;
    }

    bool ended() const { return assistant->isEnding() || !assistant->isOpen(); }
    bool islandAsks() const {
        return island->panel() && island->panel()->isVisible() && island->view() &&
               island->view()->mode() == IslandViewModel::Mode::Confirm;
    }

    const QString task = QStringLiteral("task_mail");
    UserTakeover takeover{nullptr};
    std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
    std::unique_ptr<IslandController> island;
};

TEST_F(QuestionOnScreen, TheIslandsQuestionKeepsTheConversationAndItsTaskUntilAnswered) {
    makeIsland(true);
    auto live = askTheQuestion();
    ASSERT_TRUE(islandAsks());

    // Nobody answers for ten minutes: the question, the task and the conversation stay.
    settle(600);
    EXPECT_FALSE(ended());
    EXPECT_TRUE(state.hasConfirmation());
    EXPECT_TRUE(islandAsks());
    EXPECT_EQ(assistant->delegations().count(task), 1u);
    EXPECT_FALSE(logText().contains(QStringLiteral("Session end")));

    // The user declines; the task stops and nothing else holds the conversation, whose idle
    // time counts from the answer, not from before the question.
    island->view()->deny();
    settle(0.2);
    EXPECT_FALSE(state.hasConfirmation());
    EXPECT_FALSE(islandAsks());
    EXPECT_TRUE(assistant->delegations().empty());
    settle(29.5);
    EXPECT_FALSE(ended());
    settle(1);
    EXPECT_TRUE(ended());
    EXPECT_TRUE(logText().contains(QStringLiteral("Session end: idle")));
}

// Without a window to show it the question is answered by nobody: it and the task waiting on
// it don't keep the conversation open, and the end answers it no.
TEST_F(QuestionOnScreen, AQuestionNothingShowsEndsIdleAndIsDeclined) {
    makeIsland(false);
    auto live = askTheQuestion();
    settle(29.5);
    EXPECT_FALSE(ended());
    settle(1);
    EXPECT_TRUE(ended());
    EXPECT_TRUE(logText().contains(QStringLiteral("Session end: idle")));
    EXPECT_FALSE(state.hasConfirmation());
}

// The task waiting on the question goes another way: a newer hand-off supersedes it, or the
// user stops it. Its question leaves the island with it, its call is answered as not carried
// out, and nothing is clicked, typed, acknowledged or logged as done for it, even when the
// user's answer would have been yes.
class TaskQuestionGoes : public QuestionOnScreen {
protected:
    void SetUp() override {
        QuestionOnScreen::SetUp();
        Conversation::Services given = services();
        given.poster = poster;
        given.grabber = screen;
        assistant = recording(given);
    }
    void TearDown() override {
        screen->release();
        QuestionOnScreen::TearDown();
    }

    // Lets virtual time pass in small steps until `done`, giving the capture thread a moment
    // of real time at each.
    void runUntil(const std::function<bool()>& done, double limitSeconds = 5) {
        for (double t = 0; t < limitSeconds && !done(); t += 0.05) {
            settle(0.05);
            if (!done()) waitUntil(done, 2);
        }
    }

    std::shared_ptr<RecordingPoster> poster = std::make_shared<RecordingPoster>();
    std::shared_ptr<PlainDesktop> screen = std::make_shared<PlainDesktop>();
};

TEST_F(TaskQuestionGoes, ItsQuestionGoesAndItsCallIsAnsweredAsNotCarriedOut) {
    const struct Case {
        const char* name;
        std::function<void(Conversation&, ScriptedLive&)> goes;
    } cases[] = {
        {"superseded by a newer hand-off",
         [](Conversation&, ScriptedLive& live) { live.play(handOff(QStringLiteral("task_new"))); }},
        {"stopped from the keyboard", [](Conversation& c, ScriptedLive&) { c.stopTasks(false); }},
        {"stopped by voice", [](Conversation& c, ScriptedLive&) { c.stopTasks(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (assistant->isOpen()) assistant->end(QStringLiteral("next case"));
        settle(1);
        island.reset();
        makeIsland(true);
        poster->events.clear();
        const qsizetype logged = logText().size();

        auto live = startScripted();
        live->play(handOff(task));
        live->backend(task, backendEvent(QStringLiteral("response.created")));
        live->backend(task,
                      needingApproval(QStringLiteral("call_1"),
                                      QJsonArray{clickAt(5, 5), typing(QStringLiteral("hello"))}));
        settle(0.2);
        ASSERT_TRUE(islandAsks());
        const ConfirmationRequest asked = *state.confirmation();

        c.goes(*assistant, *live);
        settle(0.2);
        EXPECT_FALSE(state.hasConfirmation());
        EXPECT_FALSE(islandAsks()) << "the question stayed on the island";
        EXPECT_TRUE(asked.isResolved());
        runUntil([&] { return answerTo(*live, QStringLiteral("call_1")).has_value(); });
        const auto answer = answerTo(*live, QStringLiteral("call_1"));
        ASSERT_TRUE(answer.has_value()) << "the call was never answered";
        EXPECT_FALSE(answer->contains(QStringLiteral("acknowledged_safety_checks")));

        // A yes that arrives late changes nothing.
        asked.resolve(true);
        settle(1);
        EXPECT_TRUE(poster->events.empty()) << "something was clicked or typed";
        const QString log = logText().mid(logged);
        EXPECT_FALSE(log.contains(QStringLiteral("5 characters"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("call without running it"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("declined the safety check")));
        EXPECT_FALSE(live->saidToLive(
            QStringLiteral("The user declined the safety check, so the task was stopped.")));
    }
}

// Stopped between the two actions of an approved step: the log tells only the click that ran.
TEST_F(TaskQuestionGoes, AStepStoppedPartWayTellsOnlyWhatRan) {
    makeIsland(true);
    auto live = startScripted();
    live->play(handOff(task));
    live->backend(task, backendEvent(QStringLiteral("response.created")));
    live->backend(task,
                  needingApproval(QStringLiteral("call_1"),
                                  QJsonArray{clickAt(5, 5), typing(QStringLiteral("hello"))}));
    settle(0.2);
    ASSERT_TRUE(islandAsks());
    const qsizetype logged = logText().size();
    const auto posted = [&](Posted::Kind kind) {
        return std::any_of(poster->events.begin(), poster->events.end(),
                           [kind](const Posted& e) { return e.kind == kind; });
    };
    state.confirmation()->resolve(true);
    // In steps shorter than the pause after an action, so the stop falls inside it.
    // Each step gives the capture thread a moment of real time, as runUntil does.
    const auto clicked = [&] { return posted(Posted::Kind::buttonUp); };
    for (int step = 0; step < 400 && !clicked(); ++step) {
        settle(0.005);
        if (!clicked()) waitUntil(clicked, 2);
    }
    ASSERT_TRUE(posted(Posted::Kind::buttonUp)) << "the click never ran";
    assistant->stopTasks(false);
    runUntil([&] { return answerTo(*live, QStringLiteral("call_1")).has_value(); });
    settle(1);
    ASSERT_FALSE(posted(Posted::Kind::keyDown) || posted(Posted::Kind::text))
        << "the typing ran after the stop";
    const QString log = logText().mid(logged);
    EXPECT_FALSE(log.contains(QStringLiteral("5 characters"))) << log.toStdString();
}

// Nothing holds the conversation once the task and its question are gone: the idle time counts
// from then.
TEST_F(TaskQuestionGoes, TheIdleCountStartsAgainOnceItsQuestionIsGone) {
    makeIsland(true);
    auto live = askTheQuestion();
    settle(400);
    EXPECT_FALSE(ended());
    assistant->stopTasks(false);
    settle(29);
    EXPECT_FALSE(ended());
    settle(2);
    EXPECT_TRUE(ended());
    EXPECT_TRUE(logText().contains(QStringLiteral("Session end: idle")));
}

// The shell-script question as a notification of a server that takes notifications down after
// ten seconds of its own (saying so), while a conversation is open: the question stays, and the
// conversation with it; once the server takes it down anyway the idle time counts from then.
// Runs only inside tests/support/with-session-bus (CTest: ScriptConsentPrivateBusTest).
class ConsentInConversationOnPrivateBus : public QuestionOnScreen {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("IXO_SESSION_BUS_SANDBOX"))
            << "run through tests/support/with-session-bus";
        QuestionOnScreen::SetUp();
        Notifier::setDisabled(false);
        ASSERT_TRUE(server.start()) << "cannot own org.freedesktop.Notifications";
        server.expireAfter(FakeNotificationServer::Expiry::closes, ixo::seconds(10));
        consent = std::make_shared<ScriptConsent>(*settings, notifier, witness);
        showConsentIn(*consent, state);
        LocalTools::Desktop desktop;
        consent->attach(desktop);
        scripts = std::make_unique<LocalTools>(std::move(desktop));
    }
    void TearDown() override {
        QuestionOnScreen::TearDown();
        consent->whileOnScreen(nullptr);
    }

    void runScript() {
        bool done = false;
        std::optional<QString> answer;
        const QJsonObject args{{QStringLiteral("script"), QStringLiteral("echo ran")}};
        auto running = storing<QString>(
            scripts->run(QStringLiteral("run_applescript"), args, nullptr), answer, done);
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    std::shared_ptr<ScriptedInputWatch> watch = std::make_shared<ScriptedInputWatch>();
    std::shared_ptr<PostedEventLedger> ledger = std::make_shared<PostedEventLedger>();
    std::shared_ptr<PressWitness> witness = std::make_shared<PressWitness>(watch, ledger);
    FakeNotificationServer server;
    Notifier notifier{QDBusConnection::sessionBus()};
    std::shared_ptr<ScriptConsent> consent;
    std::unique_ptr<LocalTools> scripts;
};

TEST_F(ConsentInConversationOnPrivateBus, TheQuestionOutlastsTheServersTimeAndHoldsTheIdleEnd) {
    makeIsland(true);
    auto live = startScripted();
    runScript();
    ASSERT_TRUE(waitUntil([&] { return state.questionsShown(); }));
    ASSERT_EQ(server.calls().size(), 1);
    const uint question = server.calls().first().id;

    // Well past the server's ten seconds and the idle limit: the question and the conversation
    // are both still there.
    settle(120);
    EXPECT_TRUE(server.showing(question));
    EXPECT_TRUE(state.questionsShown());
    EXPECT_FALSE(ended());

    // A server that takes it down anyway: not answered, and the idle time counts from now.
    server.close(question, 1);
    ASSERT_TRUE(waitUntil([&] { return !state.questionsShown(); }));
    EXPECT_FALSE(consent->asking());
    EXPECT_EQ(settings->shellScripts(), Settings::ShellScripts::NotAsked);
    settle(29);
    EXPECT_FALSE(ended());
    settle(2);
    EXPECT_TRUE(ended());
    EXPECT_TRUE(logText().contains(QStringLiteral("Session end: idle")));
}

} // namespace
