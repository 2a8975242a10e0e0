// A safety question of the backend's computer model, asked by the conversation controller and
// shown by the island's windows as the application puts them together (one state between
// them), on virtual time: the idle end waits while the user can read it, and counts again from
// the moment it is answered. A question the island cannot show keeps nothing open.
#include "assistant/ConversationFixture.h"

#include "agent/UserTakeover.h"
#include "overlay/EdgeGlowView.h"
#include "overlay/IslandController.h"
#include "overlay/IslandViewModel.h"
#include "support/FakeWindowSystem.h"

#include <QWindow>

using namespace ixo;
using namespace ixo::test;

namespace {

QJsonObject backendEvent(const QString& type, QJsonObject members = {}) {
    return event(type, std::move(members));
}

// A model step that clicks, and needs the user's approval first.
QJsonObject clickNeedingApproval(const QString& callId) {
    return backendEvent(
        QStringLiteral("response.output_item.done"),
        {{QStringLiteral("item"),
          QJsonObject{{"type", "computer_call"},
                      {"call_id", callId},
                      {"actions", QJsonArray{QJsonObject{{"type", "click"}, {"x", 5}, {"y", 5}}}},
                      {"pending_safety_checks",
                       QJsonArray{QJsonObject{{"id", "sc_1"}, {"message", "Send the email?"}}}}}}});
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

} // namespace
