// The user-takeover watcher on virtual time, fed by a hand-driven input watch: when the
// user's mouse and keyboard pause the program's screen actions, when they resume by
// themselves, what holds them, which input never counts, and what the model is told.
#include "agent/UserTakeover.h"
#include "base/AppPaths.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/ScriptedInputWatch.h"
#include "support/VirtualClock.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace ixo;
using ixo::test::VirtualClock;

namespace {

InputEvent inputOf(InputEvent::Kind kind, QPointF at = {}) {
    InputEvent event;
    event.kind = kind;
    event.location = at;
    return event;
}

QCoro::Task<void> waitThenNote(UserTakeover& takeover, std::vector<int>& woken, int id) {
    QCoro::Task<void> wait = takeover.waitWhilePaused();
    co_await std::move(wait);
    woken.push_back(id);
}

QJsonObject action(const QJsonValue& type, const QString& text = {}) {
    QJsonObject object;
    if (!type.isUndefined()) object.insert(QStringLiteral("type"), type);
    if (!text.isNull()) object.insert(QStringLiteral("text"), text);
    return object;
}

class UserTakeoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        takeover = std::make_unique<UserTakeover>(input);
        takeover->onStop = [this] { ++stopCalls; };
        QObject::connect(takeover.get(), &UserTakeover::resumeInChanged,
                         [this](std::optional<int> seconds) { countdown.push_back(seconds); });
    }

    // A task runs and is about to act: the watcher watches.
    void begin() {
        takeover->setTaskRunning(true);
        takeover->taskActing();
        ASSERT_TRUE(takeover->watching());
    }
    void after(double s) { clock.advance(seconds(s)); }
    void moveTo(double x, double y = 100) {
        input->send(inputOf(InputEvent::Kind::mouseMoved, {x, y}));
    }
    void click() { input->send(inputOf(InputEvent::Kind::mouseDown, {5, 5})); }
    // A movement pause: 30 px in one run.
    void nudge() {
        moveTo(100);
        after(0.25);
        moveTo(130);
        ASSERT_TRUE(takeover->paused());
        ASSERT_FALSE(takeover->tookOver());
    }
    static int count(const QString& what) { return int(test::logText().count(what)); }

    test::LogFolder folder;
    VirtualClock clock;
    std::shared_ptr<test::ScriptedInputWatch> input = std::make_shared<test::ScriptedInputWatch>();
    std::unique_ptr<UserTakeover> takeover;
    int stopCalls = 0;
    std::vector<std::optional<int>> countdown;
};

const QString movedLine =
    QStringLiteral("The user moved the mouse while Ixo worked: Ixo holds off until it stops");
const QString carriesOn = QStringLiteral("Ixo carries on (");

} // namespace

TEST_F(UserTakeoverTest, WaitReturnsAtOnceUnpausedAndOneResumeWakesEveryWaiterInArrivalOrder) {
    begin();
    std::vector<int> woken;
    QCoro::Task<void> atOnce = waitThenNote(*takeover, woken, 0);
    EXPECT_EQ(woken, std::vector<int>{0});

    takeover->simulate(true);
    std::vector<QCoro::Task<void>> parked;
    for (int id = 1; id <= 3; ++id)
        parked.push_back(waitThenNote(*takeover, woken, id));
    after(5); // within the takeover's quiet spell: nobody moves on
    EXPECT_EQ(woken, std::vector<int>{0});

    takeover->resume(QStringLiteral("pressed Carry on"));
    EXPECT_EQ(woken, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(takeover->paused());
    EXPECT_EQ(count(QStringLiteral("Ixo carries on (pressed Carry on)")), 1);
}

TEST_F(UserTakeoverTest, OnlyAMovementRunOfTwentyFourPixelsPauses) {
    // Each step: seconds to wait, then the pointer's new x.
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> steps;
        bool pauses;
    };
    const std::vector<Case> cases = {
        {"a 20 px nudge", {{0, 100}, {0.1, 110}, {0.1, 120}}, false},
        {"23 px", {{0, 100}, {0.1, 123}}, false},
        {"24 px", {{0, 100}, {0.1, 124}}, true},
        {"30 px in one run", {{0, 100}, {0.1, 115}, {0.1, 130}}, true},
        {"there and back counts the path", {{0, 100}, {0.1, 113}, {0.1, 100}}, true},
        {"two 15 px moves 0.7 s apart", {{0, 100}, {0.1, 115}, {0.7, 130}}, false},
        {"two 15 px moves 0.6 s apart", {{0, 100}, {0.1, 115}, {0.6, 130}}, false},
        {"15 px, 0.5 s, 15 px", {{0, 100}, {0.1, 115}, {0.5, 130}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock.advance(seconds(5)); // apart from the case before
        UserTakeover watcher(input);
        watcher.setTaskRunning(true);
        watcher.taskActing();
        for (const auto& [wait, x] : c.steps) {
            clock.advance(seconds(wait));
            input->send(inputOf(InputEvent::Kind::mouseMoved, {x, 300}));
        }
        EXPECT_EQ(watcher.paused(), c.pauses);
        EXPECT_FALSE(watcher.tookOver());
        EXPECT_FALSE(watcher.changedSince(QDateTime())) << "moving changes nothing on screen";
    }
    EXPECT_EQ(count(movedLine), 4);
}

TEST_F(UserTakeoverTest, MovementRightAfterAResumeDoesNotPauseAgainButAClickDoes) {
    begin();
    nudge();
    takeover->resume(QStringLiteral("pressed Carry on"));

    after(0.8);
    moveTo(200);
    after(0.1);
    moveTo(260);
    after(0.5); // 1.4 s after the resume
    moveTo(320);
    EXPECT_FALSE(takeover->paused());

    after(0.2); // 1.6 s after it: the same run, now counted
    moveTo(380);
    EXPECT_TRUE(takeover->paused());
    takeover->resume(QStringLiteral("told"));

    click();
    EXPECT_TRUE(takeover->paused());
    EXPECT_TRUE(takeover->tookOver());
}

TEST_F(UserTakeoverTest, MovementPauseLastsWhileTheMouseMovesAndEndsTwoSecondsAfterIt) {
    begin();
    nudge();
    after(1.5);
    moveTo(131); // keeps the pause alive
    after(1.75);
    EXPECT_TRUE(takeover->paused());
    EXPECT_EQ(count(carriesOn), 0);
    after(0.25);
    EXPECT_FALSE(takeover->paused());
    EXPECT_EQ(count(QStringLiteral("Ixo carries on (the mouse stopped)")), 1);
    EXPECT_EQ(count(movedLine), 1);
}

TEST_F(UserTakeoverTest,
       ClickDuringAMovementPauseIsATakeoverThatCountsDownFromThreeAfterEightSeconds) {
    begin();
    nudge();
    after(1);
    click();
    EXPECT_TRUE(takeover->tookOver());
    EXPECT_EQ(count(QStringLiteral(
                  "The user clicked while Ixo worked: Ixo waits to be told to carry on")),
              1);
    EXPECT_EQ(count(movedLine), 1);
    EXPECT_TRUE(takeover->changedSince(clock.wallNow().addMSecs(-1)));

    after(4.75);
    EXPECT_TRUE(countdown.empty()) << "nothing shown while more than 3 s are left";
    after(3); // 7.75 s after the click
    EXPECT_TRUE(takeover->paused());
    EXPECT_EQ(countdown, (std::vector<std::optional<int>>{3, 2, 1}));
    after(0.25);
    EXPECT_FALSE(takeover->paused());
    EXPECT_FALSE(takeover->tookOver());
    EXPECT_EQ(takeover->resumeIn(), std::nullopt);
    EXPECT_EQ(countdown.back(), std::nullopt);
    EXPECT_EQ(count(QStringLiteral("Ixo carries on (the user left the controls alone for 8 s)")),
              1);
}

TEST_F(UserTakeoverTest, EveryScreenChangingInputStartsATakeoverWithItsOwnWordsOnly) {
    struct Case {
        InputEvent::Kind kind;
        const char* reason;
    };
    for (const Case& c :
         {Case{InputEvent::Kind::mouseDown, "clicked"},
          Case{InputEvent::Kind::mouseDragged, "dragged"},
          Case{InputEvent::Kind::scroll, "scrolled"}, Case{InputEvent::Kind::keyDown, "typed"}}) {
        SCOPED_TRACE(c.reason);
        const QDateTime before = clock.wallNow();
        UserTakeover watcher(input);
        watcher.setTaskRunning(true);
        watcher.taskActing();
        clock.advance(seconds(1));
        input->send(inputOf(c.kind));
        EXPECT_TRUE(watcher.paused());
        EXPECT_TRUE(watcher.tookOver());
        EXPECT_TRUE(watcher.changedSince(before));
        EXPECT_FALSE(watcher.changedSince(clock.wallNow()));
        EXPECT_EQ(count(QStringLiteral("The user ") + QLatin1String(c.reason) +
                        QStringLiteral(" while Ixo worked: Ixo waits to be told to carry on")),
                  1);
        watcher.setTaskRunning(false);
    }
    EXPECT_EQ(count(QStringLiteral("Ixo holds off")), 0);
}

TEST_F(UserTakeoverTest, EscapeAndTheProgramsOwnInputNeverPause) {
    begin();
    InputEvent escape = inputOf(InputEvent::Kind::keyDown);
    escape.key = Key::escape;
    input->send(escape);
    EXPECT_FALSE(takeover->paused());

    for (const InputEvent::Kind kind : {InputEvent::Kind::mouseDown, InputEvent::Kind::keyDown,
                                        InputEvent::Kind::scroll, InputEvent::Kind::mouseDragged}) {
        InputEvent own = inputOf(kind);
        own.ours = true;
        input->send(own);
    }
    EXPECT_FALSE(takeover->paused());
    EXPECT_FALSE(takeover->changedSince(QDateTime()));

    // The program moved the pointer from 100 to 400: the user's next 10 px are a nudge, not
    // a 310 px sweep.
    moveTo(100);
    after(0.1);
    InputEvent warp = inputOf(InputEvent::Kind::mouseMoved, {400, 100});
    warp.ours = true;
    input->send(warp);
    after(0.1);
    moveTo(410);
    EXPECT_FALSE(takeover->paused());
    after(0.1);
    moveTo(430); // 30 px since the program's move: the user's own run
    EXPECT_TRUE(takeover->paused());
}

TEST_F(UserTakeoverTest, ScriptedInputIsIgnoredOnlyWhileTheProgramActs) {
    struct Case {
        const char* what;
        bool acting;
        InputEvent::Kind kind;
        bool scripted;
        bool pauses;
    };
    const std::vector<Case> cases = {
        {"scripted key while acting", true, InputEvent::Kind::keyDown, true, false},
        {"scripted click while acting", true, InputEvent::Kind::mouseDown, true, false},
        {"user's key while acting", true, InputEvent::Kind::keyDown, false, true},
        {"scripted key while not acting", false, InputEvent::Kind::keyDown, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserTakeover watcher(input);
        watcher.setTaskRunning(true);
        watcher.taskActing();
        watcher.setIxoActing(c.acting);
        InputEvent event = inputOf(c.kind);
        event.scripted = c.scripted;
        input->send(event);
        EXPECT_EQ(watcher.paused(), c.pauses);
        EXPECT_EQ(watcher.changedSince(QDateTime()), c.pauses);
    }

    // Moves are never another program's script: a scripted sweep still pauses.
    takeover->setTaskRunning(true);
    takeover->taskActing();
    takeover->setIxoActing(true);
    for (const double x : {100.0, 140.0}) {
        InputEvent move = inputOf(InputEvent::Kind::mouseMoved, {x, 100});
        move.scripted = true;
        input->send(move);
        after(0.1);
    }
    EXPECT_TRUE(takeover->paused());
}

TEST_F(UserTakeoverTest, HoldStopsTheAutomaticResumeAndAfterThreeMinutesStopsTheTask) {
    begin();
    takeover->hold();
    EXPECT_FALSE(takeover->held());
    EXPECT_EQ(count(QStringLiteral("Ixo waits until it's told to carry on")), 0);

    click();
    after(6); // the countdown shows 2
    ASSERT_EQ(takeover->resumeIn(), std::optional<int>(2));
    takeover->hold();
    takeover->hold();
    EXPECT_TRUE(takeover->held());
    EXPECT_EQ(takeover->resumeIn(), std::nullopt);
    EXPECT_EQ(count(QStringLiteral("Ixo waits until it's told to carry on")), 1);

    after(173.75); // 179.75 s without input
    EXPECT_TRUE(takeover->paused());
    EXPECT_EQ(stopCalls, 0);
    EXPECT_EQ(count(QStringLiteral("Ixo's task was left paused for 3 minutes; stopping it")), 0);
    after(0.25);
    EXPECT_EQ(stopCalls, 1);
    EXPECT_EQ(count(QStringLiteral("Ixo's task was left paused for 3 minutes; stopping it")), 1);
    EXPECT_EQ(count(carriesOn), 0);

    // Until the task's end comes in, the pause stays.
    after(0.5);
    EXPECT_EQ(stopCalls, 3);
    takeover->setTaskRunning(false);
    EXPECT_FALSE(takeover->paused());
    EXPECT_FALSE(takeover->held());
    after(1);
    EXPECT_EQ(stopCalls, 3);
}

TEST_F(UserTakeoverTest, HeldMovementPauseDoesNotEndWhenTheMouseStops) {
    begin();
    nudge();
    takeover->hold();
    after(10);
    EXPECT_TRUE(takeover->paused());
    EXPECT_TRUE(takeover->held());
    EXPECT_EQ(count(carriesOn), 0);
}

TEST_F(UserTakeoverTest, ResumeWhenNotPausedDoesNothing) {
    begin();
    bool signalled = false;
    QObject::connect(takeover.get(), &UserTakeover::pausedChanged, [&](bool) { signalled = true; });
    takeover->resume(QStringLiteral("pressed Carry on"));
    EXPECT_FALSE(signalled);
    EXPECT_EQ(count(carriesOn), 0);
}

TEST_F(UserTakeoverTest, NoteNamesTheActionsThatWereNotDone) {
    const QString start = QStringLiteral("The user took over the mouse and keyboard while you were "
                                         "working and may have changed things on screen, so ");
    const QString end = QStringLiteral("This screenshot shows the screen as they left it: carry on "
                                       "from there, without redoing anything they've "
                                       "already done.");
    struct Case {
        const char* what;
        QList<QJsonObject> skipped;
        QString middle;
    };
    QJsonObject keys = action(QStringLiteral("keypress"));
    keys.insert(QStringLiteral("keys"), QJsonArray{QStringLiteral("ctrl"), QStringLiteral("s")});
    const std::vector<Case> cases = {
        {"only looking and waiting",
         {action(QStringLiteral("screenshot")), action(QStringLiteral("wait"))},
         QStringLiteral("Ixo waited for them to finish. ")},
        {"nothing skipped", {}, QStringLiteral("Ixo waited for them to finish. ")},
        {"a click and typing",
         {action(QStringLiteral("click")), action(QStringLiteral("screenshot")),
          action(QStringLiteral("type"), QStringLiteral("hello"))},
         QStringLiteral("these actions weren't done: click, type(5 characters). ")},
        {"a key press and an action without a type",
         {keys, action(QJsonValue::Undefined), action(7)},
         QStringLiteral("these actions weren't done: keys(ctrl+s), ?, ?. ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UserTakeover::note(c.skipped), start + c.middle + end);
    }
}

TEST_F(UserTakeoverTest, TaskEndWakesWaitersAndClearsEverything) {
    begin();
    nudge();
    click();
    takeover->hold();
    std::vector<int> woken;
    QCoro::Task<void> one = waitThenNote(*takeover, woken, 1);
    QCoro::Task<void> two = waitThenNote(*takeover, woken, 2);

    takeover->setTaskRunning(true); // the same value: nothing
    EXPECT_TRUE(takeover->paused());
    EXPECT_TRUE(woken.empty());

    takeover->setTaskRunning(false);
    EXPECT_EQ(woken, (std::vector<int>{1, 2}));
    EXPECT_FALSE(takeover->paused());
    EXPECT_FALSE(takeover->tookOver());
    EXPECT_FALSE(takeover->held());
    EXPECT_FALSE(takeover->watching());
    EXPECT_FALSE(takeover->changedSince(QDateTime())) << "the last change is forgotten";
    EXPECT_EQ(input->stops, 1);
    EXPECT_EQ(count(QStringLiteral("Ixo carries on (the task is over)")), 1);

    // Input after the task's end is not seen, and a second false does nothing.
    click();
    EXPECT_FALSE(takeover->paused());
    takeover->setTaskRunning(false);
    EXPECT_EQ(input->stops, 1);
    EXPECT_EQ(count(carriesOn), 1);
}

TEST_F(UserTakeoverTest, WatchingStartsOnlyForARunningTaskAndRetriesWhenTheDesktopRefused) {
    takeover->taskActing();
    EXPECT_EQ(input->starts, 0);

    input->available = false;
    takeover->setTaskRunning(true);
    takeover->taskActing();
    EXPECT_FALSE(takeover->watching());
    EXPECT_EQ(count(QStringLiteral("no mouse here")), 1);

    input->available = true;
    takeover->taskActing();
    EXPECT_TRUE(takeover->watching());
    takeover->taskActing();
    EXPECT_EQ(input->starts, 2);

    // One tick however often watching was started: three minutes held stop the task once.
    click();
    takeover->hold();
    after(180);
    EXPECT_EQ(stopCalls, 1);
}
