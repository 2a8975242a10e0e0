// The runtime pieces on virtual time: delays, timers, sleeps, cancellation, time-outs.
#include "base/Async.h"
#include "base/MainThread.h"
#include "base/QueueTimer.h"
#include "base/SerialQueue.h"
#include "base/Timer.h"
#include "base/WorkItem.h"
#include "base/Worker.h"
#include "support/EventLoop.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <semaphore>
#include <stdexcept>
#include <thread>

using namespace ixo;
using ixo::test::VirtualClock;

namespace {

// A task that never finishes and ignores cancellation: the worst case a time-out must survive.
struct Never {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

QCoro::Task<int> stuck(CancellationToken) {
    Never never;
    co_await never;
    co_return 1;
}

QCoro::Task<int> answerAfter(Clock::Duration delay, int value, CancellationToken token) {
    const bool slept = co_await sleepFor(delay, token);
    co_return slept ? value : -1;
}

} // namespace

TEST(WorkItemTest, ThirtySecondItemFiresOnVirtualTime) {
    VirtualClock clock;
    QObject owner;
    int runs = 0;
    auto item = WorkItem::after(&owner, seconds(30), [&] { ++runs; });
    clock.advance(seconds(29.999));
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(item.isPending());
    clock.advance(seconds(0.001));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(item.isPending());
    clock.advance(seconds(60));
    EXPECT_EQ(runs, 1);
}

TEST(WorkItemTest, CancelledOrOwnerlessItemsNeverRun) {
    VirtualClock clock;
    int runs = 0;
    auto owner = std::make_unique<QObject>();
    auto cancelled = WorkItem::after(owner.get(), seconds(1), [&] { ++runs; });
    WorkItem::after(owner.get(), seconds(2), [&] { runs += 10; }); // handle dropped: still armed
    auto orphaned = WorkItem::after(owner.get(), seconds(3), [&] { runs += 100; });
    cancelled.cancel();
    clock.advance(seconds(2));
    EXPECT_EQ(runs, 10);
    owner.reset();
    clock.advance(seconds(5));
    EXPECT_EQ(runs, 10);
    EXPECT_FALSE(orphaned.isPending());
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(VirtualClockTest, FiresInDueOrderThenArmingOrderIncludingWorkArmedOnTheWay) {
    VirtualClock clock;
    QObject owner;
    QStringList order;
    WorkItem::after(&owner, seconds(2), [&] { order << "b"; });
    WorkItem::after(&owner, seconds(1), [&] {
        order << "a";
        // Armed while firing; due within this advance, so it runs in it.
        WorkItem::after(&owner, seconds(0.5), [&] { order << "a+0.5"; });
    });
    WorkItem::after(&owner, seconds(2), [&] { order << "c"; });
    WorkItem::after(&owner, seconds(4), [&] { order << "late"; });
    const auto wallBefore = clock.wallNow();
    clock.advance(seconds(3));
    EXPECT_EQ(order, (QStringList{"a", "a+0.5", "b", "c"}));
    EXPECT_EQ(wallBefore.msecsTo(clock.wallNow()), 3000);
    EXPECT_DOUBLE_EQ(Clock::monotonicSeconds(), 3.0);
    ASSERT_TRUE(clock.nextDue().has_value());
    EXPECT_EQ(*clock.nextDue(), seconds(1));
}

// A timer armed under one test's virtual time and cancelled after it ended (a timer object, a
// sleep or a time-out that outlived it) is cancelled on the clock installed then: it must
// cancel nothing of that clock's own.
TEST(VirtualClockTest, AnIdOfAClockThatIsGoneCancelsNothingOfTheNext) {
    QObject owner;
    Clock::TimerId earlier = 0;
    {
        VirtualClock gone;
        earlier = Clock::instance().schedule(seconds(1), [] {});
    }
    VirtualClock clock;
    int runs = 0;
    WorkItem::after(&owner, seconds(1), [&] { ++runs; });
    WorkItem::after(&owner, seconds(2), [&] { ++runs; });
    Clock::instance().cancel(earlier);
    clock.advance(seconds(2));
    EXPECT_EQ(runs, 2);
}

// Threads read the time (the log's stamps, watchdogs) while the main thread installs and takes
// out a test's virtual time. A clock taken out must have no call of theirs still running in it
// afterwards, or its destruction would pull the clock from under that call.
TEST(VirtualClockTest, NoCallRunsOnInAClockOnceItIsTakenOut) {
    class Watched final : public Clock {
    public:
        QDateTime wallNow() const override {
            // Long enough a call for the main thread to take the clock out meanwhile.
            std::this_thread::yield();
            if (takenOut.load()) callsAfter.fetch_add(1);
            return Clock::system().wallNow();
        }
        Duration monotonicNow() const override { return Clock::system().monotonicNow(); }
        TimerId schedule(Duration, std::function<void()>) override { return 0; }
        void cancel(TimerId) override {}
        TimerId scheduleOn(SerialQueue&, Duration, std::function<void()>) override { return 0; }
        void cancelOn(TimerId) override {}

        std::atomic<bool> takenOut{false};
        mutable std::atomic<int> callsAfter{0};
    };
    std::vector<std::unique_ptr<Watched>> clocks;
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&] {
            while (!stop.load())
                Clock::now();
        });
    for (int round = 0; round < 20000; ++round) {
        clocks.push_back(std::make_unique<Watched>());
        Clock::install(clocks.back().get());
        std::this_thread::yield();
        Clock::uninstall(clocks.back().get());
        clocks.back()->takenOut = true;
    }
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    int after = 0;
    for (const auto& clock : clocks)
        after += clock->callsAfter.load();
    EXPECT_EQ(after, 0);
}

TEST(TimerTest, RepeatsEveryIntervalAndStopsFromItsOwnSlot) {
    VirtualClock clock;
    Timer timer;
    std::vector<double> ticks;
    QObject::connect(&timer, &Timer::timeout, [&] {
        ticks.push_back(Clock::monotonicSeconds());
        if (ticks.size() == 3) timer.stop();
    });
    timer.start(seconds(0.1));
    clock.advance(seconds(1));
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_NEAR(ticks[0], 0.1, 1e-9);
    EXPECT_NEAR(ticks[2], 0.3, 1e-9);
    EXPECT_FALSE(timer.isActive());

    Timer once;
    once.setSingleShot(true);
    int fired = 0;
    QObject::connect(&once, &Timer::timeout, [&] { ++fired; });
    once.start(seconds(0.5));
    once.start(seconds(0.5)); // a restart replaces the pending shot
    clock.advance(seconds(2));
    EXPECT_EQ(fired, 1);
}

TEST(SleepTest, SleepsOnVirtualTimeAndReturnsAtOnceWhenCancelled) {
    VirtualClock clock;
    CancellationToken token;
    std::optional<bool> first, second, already;
    auto sleeper = [&](std::optional<bool>& out, Clock::Duration d) -> QCoro::Task<void> {
        out = co_await sleepFor(d, token);
    };
    auto a = sleeper(first, seconds(1));
    auto b = sleeper(second, seconds(100));
    clock.advance(seconds(1));
    EXPECT_EQ(first, true);
    EXPECT_FALSE(second.has_value());
    token.cancel(); // no time passes
    EXPECT_EQ(second, false);
    EXPECT_EQ(clock.pendingCount(), 0u);
    auto c = sleeper(already, seconds(5));
    EXPECT_EQ(already, false); // a cancelled token never waits
}

// A step of work that gives the event loop a turn carries on after what was already queued,
// never from inside the call that started it, and takes no time of its own.
TEST(NextTurnTest, CarriesOnAfterWhatWasAlreadyQueued) {
    VirtualClock clock;
    QStringList order;
    runOnMain([&] { order << QStringLiteral("queued before"); });
    auto steps = [&]() -> QCoro::Task<void> {
        order << QStringLiteral("first step");
        co_await nextTurn();
        order << QStringLiteral("second step");
    };
    auto task = steps();
    order << QStringLiteral("caller");
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (QStringList{QStringLiteral("first step"), QStringLiteral("caller"),
                                  QStringLiteral("queued before"), QStringLiteral("second step")}));
}

TEST(CancellationTest, ChildrenFollowParentsAndDroppedRegistrationsStaySilent) {
    CancellationToken parent;
    auto child = parent.child();
    int calls = 0;
    auto kept = child.onCancel([&] { ++calls; });
    {
        auto dropped = child.onCancel([&] { calls += 100; });
    }
    child.child().cancel(); // a grandchild alone does not reach up
    EXPECT_FALSE(child.isCancelled());
    parent.cancel();
    EXPECT_TRUE(child.isCancelled());
    EXPECT_EQ(calls, 1);
    parent.cancel();
    EXPECT_EQ(calls, 1);
    auto late = child.onCancel([&] { calls += 10; });
    EXPECT_EQ(calls, 11);
}

TEST(TimeoutTest, RacesOperationsAgainstTheLimit) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<int>(CancellationToken)> op;
        std::optional<int> expected;
        double decidedAt;
    };
    const std::vector<Case> cases = {
        {"finishes in time", [](CancellationToken t) { return answerAfter(seconds(2), 7, t); }, 7,
         2},
        {"too slow, honours the token",
         [](CancellationToken t) { return answerAfter(seconds(60), 7, t); }, std::nullopt, 5},
        {"stuck and deaf to cancellation", stuck, std::nullopt, 5},
        {"answers at once", [](CancellationToken) -> QCoro::Task<int> { co_return 3; }, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        std::optional<std::optional<int>> outcome;
        double decidedAt = -1;
        auto run = [&]() -> QCoro::Task<void> {
            outcome = co_await withTimeout<int>(seconds(5), c.op);
            decidedAt = Clock::monotonicSeconds();
        };
        auto task = run();
        clock.advance(seconds(10));
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(*outcome, c.expected);
        EXPECT_DOUBLE_EQ(decidedAt, c.decidedAt);
    }
}

TEST(TimeoutTest, LateResultsAreDroppedErrorsPassOnAndOuterCancelEndsTheWait) {
    VirtualClock clock;
    // A result produced in reply to the time-out's cancellation is late, not a success.
    bool sawCancel = false;
    std::optional<std::optional<int>> late;
    auto lateRun = [&]() -> QCoro::Task<void> {
        late = co_await withTimeout<int>(seconds(1), [&](CancellationToken t) -> QCoro::Task<int> {
            co_await sleepFor(seconds(30), t);
            sawCancel = t.isCancelled();
            co_return 42;
        });
    };
    auto a = lateRun();
    clock.advance(seconds(1));
    EXPECT_TRUE(sawCancel);
    ASSERT_TRUE(late.has_value());
    EXPECT_FALSE(late->has_value());

    bool threw = false;
    auto failing = [&]() -> QCoro::Task<void> {
        try {
            co_await withTimeout<int>(seconds(1), [](CancellationToken t) -> QCoro::Task<int> {
                co_await sleepFor(seconds(0.5), t);
                throw std::runtime_error("boom");
            });
        } catch (const std::runtime_error&) {
            threw = true;
        }
    };
    auto b = failing();
    clock.advance(seconds(1));
    EXPECT_TRUE(threw);

    CancellationToken outer;
    std::optional<bool> finished;
    auto voidRun = [&]() -> QCoro::Task<void> {
        finished = co_await withTimeout(
            seconds(10),
            [](CancellationToken t) -> QCoro::Task<void> { co_await sleepFor(seconds(20), t); },
            outer);
    };
    auto c = voidRun();
    clock.advance(seconds(3));
    outer.cancel();
    EXPECT_EQ(finished, false);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(SerialQueueTest, RunsJobsInOrderOffTheCallingThreadAndFinishesThemOnDestruction) {
    std::vector<int> seen;
    std::atomic<bool> offCaller{true};
    const auto caller = std::this_thread::get_id();
    {
        SerialQueue queue(QStringLiteral("test.queue"));
        for (int i = 0; i < 100; ++i)
            queue.async([&, i] {
                if (std::this_thread::get_id() == caller) offCaller = false;
                seen.push_back(i);
            });
        queue.drain();
        EXPECT_EQ(seen.size(), 100u);
        queue.async([&] { seen.push_back(100); });
    }
    ASSERT_EQ(seen.size(), 101u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(offCaller);
}

// ---- Timers on serial queues: the beat of a watchdog that must not need the main thread --------

TEST(QueueTimerTest, StepsOnItsQueueEveryIntervalAlsoWhileTheMainThreadStalls) {
    VirtualClock clock;
    SerialQueue queue(QStringLiteral("test.watch"));
    std::vector<double> steps; // written on the queue; advance() waits for each step
    std::atomic<bool> offMain{true};
    QueueTimer watch(queue, seconds(0.25), [&] {
        if (isMainThread()) offMain = false;
        steps.push_back(Clock::monotonicSeconds());
    });
    Timer beat;
    int beats = 0;
    QObject::connect(&beat, &Timer::timeout, [&] { ++beats; });
    beat.start(seconds(0.5));
    watch.start();
    watch.start(); // running already: no second beat

    clock.advance(seconds(0.5));
    EXPECT_EQ(steps, (std::vector<double>{0.25, 0.5}));
    EXPECT_EQ(beats, 1);
    // A stalled main thread: the watch goes on, the main thread's timer waits.
    clock.stall(seconds(1));
    EXPECT_EQ(steps.size(), 6u);
    EXPECT_NEAR(steps.back(), 1.5, 1e-9);
    EXPECT_EQ(beats, 1);
    clock.runDue();
    EXPECT_EQ(beats, 2);
    EXPECT_TRUE(offMain);

    watch.stop();
    EXPECT_FALSE(watch.isActive());
    clock.advance(seconds(2));
    EXPECT_EQ(steps.size(), 6u);
}

TEST(QueueTimerTest, AStopFromItsOwnStepIsTheLast) {
    VirtualClock clock;
    SerialQueue queue(QStringLiteral("test.watch"));
    std::atomic<int> steps{0};
    std::unique_ptr<QueueTimer> watch;
    watch = std::make_unique<QueueTimer>(queue, seconds(0.25), [&] {
        if (++steps == 2) watch->stop();
    });
    watch->start();
    clock.advance(seconds(3));
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(QueueTimerTest, TheSystemClockHandsCallsToTheirQueueInDueOrderAndDropsCancelledOnes) {
    SerialQueue queue(QStringLiteral("test.watch"));
    Clock& system = Clock::instance();
    std::vector<int> order; // on the queue
    std::promise<std::thread::id> last;
    const Clock::TimerId cancelled =
        system.scheduleOn(queue, seconds(0.02), [&] { order.push_back(1); });
    system.scheduleOn(queue, seconds(0.04), [&] {
        order.push_back(2);
        last.set_value(std::this_thread::get_id());
    });
    system.scheduleOn(queue, Clock::Duration::zero(), [&] { order.push_back(0); });
    system.cancelOn(cancelled);
    auto arrived = last.get_future();
    ASSERT_EQ(arrived.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(arrived.get(), queue.threadId());
    queue.drain();
    EXPECT_EQ(order, (std::vector<int>{0, 2}));
}

// ---- The worker: jobs off the main thread, results back on it ---------------------------------

namespace {

QCoro::Task<void> collect(Worker& worker, std::function<int()> job, std::optional<int>& value,
                          QString& error, bool& resumedOnMain) {
    try {
        value = co_await worker.run<int>(std::move(job));
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    resumedOnMain = isMainThread();
}

} // namespace

TEST(WorkerTest, ResultsAndErrorsComeBackOnTheMainThreadInOrder) {
    Worker worker(QStringLiteral("test"));
    std::optional<int> first, second;
    QString firstError, secondError;
    bool firstOnMain = false, secondOnMain = false;
    std::atomic<bool> ranOffMain = false;
    collect(
        worker,
        [&] {
            ranOffMain = !isMainThread();
            return 7;
        },
        first, firstError, firstOnMain);
    collect(
        worker, []() -> int { throw std::runtime_error("no display"); }, second, secondError,
        secondOnMain);
    ASSERT_TRUE(test::waitUntil([&] { return first || !secondError.isEmpty(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !secondError.isEmpty(); }));
    EXPECT_TRUE(ranOffMain);
    EXPECT_EQ(first, 7);
    EXPECT_TRUE(firstOnMain);
    EXPECT_FALSE(second);
    EXPECT_EQ(secondError, QStringLiteral("no display"));
    EXPECT_TRUE(secondOnMain);
}

TEST(WorkerTest, AResultThatArrivesAfterTheWorkerIsGoneIsDropped) {
    auto worker = std::make_unique<Worker>(QStringLiteral("test"));
    std::binary_semaphore ran{0};
    std::optional<int> value;
    QString error;
    bool onMain = false;
    collect(
        *worker,
        [&] {
            ran.release();
            return 1;
        },
        value, error, onMain);
    // The job has run and its delivery waits in the main thread's queue; the owner goes first.
    ran.acquire();
    worker.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(value);
    EXPECT_TRUE(error.isEmpty());
}
