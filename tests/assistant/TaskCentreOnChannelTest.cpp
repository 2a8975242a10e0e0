// The task centre, the computer calls and early work built on their own over a recording live
// channel, without a conversation: what crosses the seams between them.
#include "agent/ComputerController.h"
#include "assistant/AppState.h"
#include "assistant/ComputerCalls.h"
#include "assistant/ConversationState.h"
#include "assistant/EarlyWork.h"
#include "assistant/TaskCentre.h"
#include "assistant/Transcript.h"
#include "support/RecordingLiveChannel.h"
#include "support/VirtualClock.h"

#include <QList>

#include <utility>

#include <gtest/gtest.h>

using namespace ixo;
using namespace ixo::test;

namespace {

class TaskCentreOnChannel : public ::testing::Test {
protected:
    VirtualClock clock;
    AppState state;
    Transcript spoken;
    ConversationState conv;
    RecordingLiveChannel live;
    // Built as the conversation builds them: each refers to the other, neither uses it yet.
    TaskCentre centre{conv, spoken, live, state, calls, {}};
    ComputerCalls calls{
        conv,
        spoken,
        live,
        state,
        std::make_unique<ComputerController>(nullptr, std::nullopt, nullptr, nullptr),
        {},
        centre};
    EarlyWork early{conv, spoken, live, state, centre, nullptr, nullptr};

    // What the program's own agent was handed.
    QList<ClientStart> toClient;
    void SetUp() override {
        centre.toClient = [this](const ClientStart& task) { toClient.append(task); };
    }
    Realtime::DelegationCreated clientHandOff(const QString& id) {
        Realtime::DelegationCreated created;
        created.id = id;
        return created;
    }
};

TEST_F(TaskCentreOnChannel, AStoppedTaskTellsTheVoiceModelBeforeItsWaitsEnd) {
    const auto task = centre.start(QStringLiteral("t1"));
    ASSERT_TRUE(task);
    EXPECT_TRUE(state.taskActive());
    bool cancelledWhenTold = true;
    live.onSend = [&](const QJsonObject&) { cancelledWhenTold = task->cancelled(); };

    CallReports& reports = centre;
    reports.cancel(task, QStringLiteral("The screen can't be seen."));

    ASSERT_EQ(live.types(), QStringList{QStringLiteral("session.thinking.append")});
    EXPECT_EQ(live.sent.first().value(QStringLiteral("content")).toString(),
              QStringLiteral("The screen can't be seen."));
    EXPECT_FALSE(cancelledWhenTold) << "a cancelled token wakes the task's waits at once";
    EXPECT_TRUE(task->cancelled());
    EXPECT_TRUE(centre.empty());
    EXPECT_TRUE(centre.isFinished(QStringLiteral("t1")));
    EXPECT_FALSE(state.taskActive());
    EXPECT_FALSE(centre.start(QStringLiteral("t1"))) << "a finished task is not started again";
}

TEST_F(TaskCentreOnChannel, TheFollowUpGoesOutWhenTheLastCallOfAResponseIsAnswered) {
    const auto task = centre.start(QStringLiteral("t1"));
    task->callsThisResponse = 2;
    task->pending = 2;
    CallReports& reports = centre;

    reports.answered(task);
    EXPECT_TRUE(live.sent.isEmpty()) << "one call is still running";
    EXPECT_FALSE(task->continued);

    reports.answered(task);
    EXPECT_EQ(live.types(), QStringList{QStringLiteral("response.create")});
    EXPECT_TRUE(task->continued);
    EXPECT_TRUE(task->awaitingResponse);

    task->pending = 1;
    reports.answered(task);
    EXPECT_EQ(live.sent.size(), 1) << "one follow-up per response";
}

TEST_F(TaskCentreOnChannel, AnEarlyKickOffRemembersTheIdOfItsRequestOnlyWhenItWentOut) {
    spoken.hear(QStringLiteral("open my mail"));
    early.startEarlyTask(QStringLiteral("Do it."));
    EXPECT_EQ(live.types(), (QStringList{QStringLiteral("response.item.create"),
                                         QStringLiteral("response.create")}));
    EXPECT_EQ(conv.earlyKickoffID, QStringLiteral("event-2"));
    EXPECT_EQ(conv.kickoffCount, 1);
    EXPECT_EQ(conv.covered, QStringLiteral("open my mail"));
    EXPECT_TRUE(conv.kickoffSentAt);

    live.live = false;
    early.startEarlyTask(QStringLiteral("Do it again."));
    EXPECT_EQ(live.sent.size(), 2);
    EXPECT_FALSE(conv.earlyKickoffID) << "a kick-off that never went out can't become a task";
    EXPECT_EQ(conv.kickoffCount, 2);
}

TEST_F(TaskCentreOnChannel, AClientHandOffWithoutARunningTaskGoesToTheAgentUnderItsLiveId) {
    spoken.hear(QStringLiteral("open my mail"));
    centre.handOff(clientHandOff(QStringLiteral("c1")));
    ASSERT_EQ(toClient.size(), 1);
    EXPECT_EQ(toClient.first().id, QStringLiteral("c1"));
    EXPECT_EQ(toClient.first().liveID, QStringLiteral("c1"));
    EXPECT_FALSE(toClient.first().text) << "the agent writes the hand-over text itself";
    EXPECT_FALSE(toClient.first().early);
}

TEST_F(TaskCentreOnChannel, ARunningTaskTakesUpAClientHandOff) {
    const auto task = centre.start(QStringLiteral("c1"));
    centre.handOff(clientHandOff(QStringLiteral("c2")));
    centre.handOff(clientHandOff(QStringLiteral("c2")));
    EXPECT_TRUE(toClient.isEmpty());
    EXPECT_EQ(task->liveID, QStringLiteral("c2"));
    EXPECT_EQ(task->mergedIDs, QStringList{QStringLiteral("c1")})
        << "the same hand-off twice closes its id once";
    EXPECT_TRUE(task->joined);
}

} // namespace
