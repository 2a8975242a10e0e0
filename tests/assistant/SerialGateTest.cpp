// The screen gate on virtual time: first come, first served; one holder at a time; a
// cancelled waiter leaves the queue; a Hold gives its turn back exactly once; the user's
// take-over holds the next turn back.
#include "assistant/SerialGate.h"
#include "agent/UserTakeover.h"
#include "assistant/Delegation.h"
#include "base/Async.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace ixo;
using ixo::test::VirtualClock;

namespace {

// What the actors saw, in the order they got the screen.
struct Journal {
    std::vector<int> order;
    std::vector<double> acquiredAt, releasedAt;
    std::vector<bool> actingOnEntry;
    int holding = 0;
    int mostHolding = 0;
    std::size_t mostWaiting = 0;
};

// Arrives after `arriveAfter`, takes the screen, works for `holdFor`, gives it back: odd
// actors by letting their Hold go out of scope, even ones by releasing it.
QCoro::Task<void> actor(SerialGate& gate, const UserTakeover& takeover, Journal& journal, int id,
                        Clock::Duration arriveAfter, Clock::Duration holdFor) {
    const bool arrived = co_await sleepFor(arriveAfter);
    Q_UNUSED(arrived);
    SerialGate::Hold hold = co_await gate.acquire();
    journal.order.push_back(id);
    journal.acquiredAt.push_back(Clock::monotonicSeconds());
    journal.actingOnEntry.push_back(takeover.ixoActing());
    journal.mostHolding = std::max(journal.mostHolding, ++journal.holding);
    journal.mostWaiting = std::max(journal.mostWaiting, gate.waiting());
    const bool worked = co_await sleepFor(holdFor);
    Q_UNUSED(worked);
    --journal.holding;
    journal.releasedAt.push_back(Clock::monotonicSeconds());
    if (id % 2 == 0) hold.release();
}

// Acquires and parks the outcome where the test can see and end it.
QCoro::Task<void> take(SerialGate& gate, std::optional<SerialGate::Hold>& out,
                       CancellationToken token) {
    SerialGate::Hold hold = co_await gate.acquire(token);
    out = std::move(hold);
}

bool holds(const std::optional<SerialGate::Hold>& out) {
    return out && out->holds();
}

} // namespace

TEST(SerialGateTest, ManyActorsGetTheScreenOneAtATimeInArrivalOrder) {
    VirtualClock clock;
    UserTakeover takeover(nullptr);
    SerialGate gate(&takeover);
    Journal journal;
    constexpr int actors = 12;
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < actors; ++i)
        tasks.push_back(
            actor(gate, takeover, journal, i, seconds(0.03 * i), seconds(0.1 * (i % 3 + 1))));

    clock.advance(seconds(3));

    std::vector<int> expected(actors);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(journal.order, expected);
    EXPECT_EQ(journal.mostHolding, 1);
    EXPECT_GE(journal.mostWaiting, 5u) << "the actors should have queued";
    ASSERT_EQ(journal.releasedAt.size(), std::size_t(actors));
    // Each turn starts the moment the previous one ends.
    for (int i = 1; i < actors; ++i)
        EXPECT_DOUBLE_EQ(journal.acquiredAt[i], journal.releasedAt[i - 1]) << i;
    EXPECT_EQ(journal.actingOnEntry, std::vector<bool>(actors, true));
    EXPECT_FALSE(gate.isBusy());
    EXPECT_EQ(gate.waiting(), 0u);
    EXPECT_FALSE(takeover.ixoActing());
}

TEST(SerialGateTest, CancelledWaiterLeavesTheQueueWithoutATurn) {
    VirtualClock clock;
    SerialGate gate;
    std::optional<SerialGate::Hold> a, b, c, d;
    CancellationToken cToken;
    auto ta = take(gate, a, {});
    auto tb = take(gate, b, {});
    auto tc = take(gate, c, cToken);
    auto td = take(gate, d, {});
    ASSERT_TRUE(holds(a));
    EXPECT_EQ(gate.waiting(), 3u);

    cToken.cancel();
    ASSERT_TRUE(c.has_value()) << "the cancelled caller returns at once";
    EXPECT_FALSE(c->holds());
    EXPECT_EQ(gate.waiting(), 2u);

    a->release();
    EXPECT_TRUE(holds(b));
    EXPECT_FALSE(d.has_value());
    b->release();
    EXPECT_TRUE(holds(d));
    d->release();
    EXPECT_FALSE(gate.isBusy());

    // A caller cancelled before it asks never takes the gate, even a free one.
    std::optional<SerialGate::Hold> late;
    auto tl = take(gate, late, cToken);
    ASSERT_TRUE(late.has_value());
    EXPECT_FALSE(late->holds());
    EXPECT_FALSE(gate.isBusy());
}

TEST(SerialGateTest, AHoldGivesItsTurnBackExactlyOnce) {
    // However the first holder's turn ends, the second waiter must get the screen and the
    // third must still wait: a second release would hand the screen to both.
    const std::vector<std::pair<const char*, std::function<void(SerialGate::Hold&)>>> endings{
        {"released twice",
         [](SerialGate::Hold& h) {
             h.release();
             h.release();
         }},
        {"released, then destroyed",
         [](SerialGate::Hold& h) {
             SerialGate::Hold local = std::move(h);
             local.release();
         }},
        {"moved from: the moved-from one releases nothing",
         [](SerialGate::Hold& h) {
             SerialGate::Hold moved = std::move(h);
             h.release();
             h = SerialGate::Hold();
         }},
        {"move-assigned into an empty one, released twice",
         [](SerialGate::Hold& h) {
             SerialGate::Hold other;
             other = std::move(h);
             other.release();
             other.release();
             h.release();
         }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        VirtualClock clock;
        SerialGate gate;
        std::optional<SerialGate::Hold> a, b, c;
        auto ta = take(gate, a, {});
        auto tb = take(gate, b, {});
        auto tc = take(gate, c, {});
        ASSERT_TRUE(holds(a));

        end(*a);
        EXPECT_FALSE(a->holds());
        EXPECT_TRUE(holds(b));
        EXPECT_FALSE(c.has_value());
        EXPECT_EQ(gate.waiting(), 1u);

        b.reset(); // destroyed while holding
        EXPECT_TRUE(holds(c));
        c->release();
        EXPECT_FALSE(gate.isBusy());
    }
}

TEST(SerialGateTest, AssigningOverALiveHoldGivesBackItsTurn) {
    VirtualClock clock;
    SerialGate first, second;
    std::optional<SerialGate::Hold> one, two;
    auto t1 = take(first, one, {});
    auto t2 = take(second, two, {});
    ASSERT_TRUE(holds(one) && holds(two));
    *two = std::move(*one);
    EXPECT_FALSE(second.isBusy());
    EXPECT_TRUE(first.isBusy());
    two->release();
    EXPECT_FALSE(first.isBusy());
}

TEST(SerialGateTest, UserTakeOverHoldsTheTurnWithTheGateAlreadyTaken) {
    VirtualClock clock;
    UserTakeover takeover(nullptr);
    SerialGate gate(&takeover);
    QStringList acting;
    QObject::connect(&takeover, &UserTakeover::ixoActingChanged, [&](bool value) {
        acting << (value ? QStringLiteral("on") : QStringLiteral("off"));
    });
    takeover.simulate(true); // the user clicks

    std::optional<SerialGate::Hold> first, second;
    auto t1 = take(gate, first, {});
    auto t2 = take(gate, second, {});
    EXPECT_TRUE(gate.isBusy()) << "the gate is taken at once";
    EXPECT_FALSE(first.has_value()) << "but the turn waits for the user";
    EXPECT_EQ(gate.waiting(), 1u);
    EXPECT_FALSE(takeover.ixoActing());

    takeover.resume(QStringLiteral("the user handed back"));
    ASSERT_TRUE(holds(first));
    EXPECT_TRUE(takeover.ixoActing());
    EXPECT_FALSE(second.has_value());

    first->release();
    ASSERT_TRUE(holds(second));
    EXPECT_TRUE(takeover.ixoActing());
    second->release();
    EXPECT_FALSE(takeover.ixoActing());
    EXPECT_FALSE(gate.isBusy());
    EXPECT_EQ(acting, (QStringList{"on", "off", "on", "off"}));
}

TEST(SerialGateTest, CallerCancelledDuringTakeOverPassesTheTurnOn) {
    VirtualClock clock;
    UserTakeover takeover(nullptr);
    SerialGate gate(&takeover);
    takeover.simulate(true); // the user clicks
    CancellationToken token;
    std::optional<SerialGate::Hold> first, second;
    auto t1 = take(gate, first, token);
    auto t2 = take(gate, second, {});
    token.cancel();
    EXPECT_FALSE(first.has_value()) << "still waiting for the user";

    takeover.resume(QStringLiteral("the user handed back"));
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->holds());
    EXPECT_TRUE(holds(second));
    EXPECT_TRUE(takeover.ixoActing());
    second->release();
    EXPECT_FALSE(gate.isBusy());
}

TEST(DelegationTest, NewTaskStartsAtClockNowWithNothingDone) {
    VirtualClock clock;
    clock.advance(seconds(42));
    const Delegation task(QStringLiteral("task-1"));
    EXPECT_EQ(task.id, QStringLiteral("task-1"));
    EXPECT_EQ(task.startedAt, clock.wallNow());
    EXPECT_EQ(task.requestedAt, clock.wallNow());
    EXPECT_EQ(task.lastEventAt, clock.wallNow());
    EXPECT_EQ(task.turns + task.callsThisResponse + task.pending, 0);
    EXPECT_FALSE(task.cancelled() || task.continued || task.early || task.awaitingResponse);
    EXPECT_FALSE(task.result || task.liveID || task.workflowID);
    EXPECT_TRUE(task.steps.isEmpty() && task.mergedIDs.isEmpty() && task.typed.isEmpty());
}
