// The tap state machine on virtual time, driven by a scripted keyboard: each case is a script
// of key events at given milliseconds and the signals it must give, with their times.
#include "app/HotkeyMonitor.h"
#include "support/ScriptedKeySource.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ixo;
using Side = test::ScriptedKeySource::Side;

namespace {

enum class Origin {
    user,         // a real keyboard
    ours,         // posted by this program: recorded in the ledger, from the virtual keyboard
    otherProgram, // from the virtual keyboard, but not ours
};

struct Step {
    int ms;
    KeyEvent::Kind kind = KeyEvent::Kind::press;
    Key key = Key::other;
    Side side = Side::left;
    Origin origin = Origin::user;
    // Set: this step changes the monitor's trigger instead of sending a key.
    std::optional<TriggerKey> newTrigger;
};

Step down(int ms, Key key, Side side = Side::left, Origin origin = Origin::user) {
    return {ms, KeyEvent::Kind::press, key, side, origin, {}};
}
Step up(int ms, Key key, Side side = Side::left, Origin origin = Origin::user) {
    return {ms, KeyEvent::Kind::release, key, side, origin, {}};
}
Step setTrigger(int ms, TriggerKey trigger) {
    return {ms, KeyEvent::Kind::press, Key::other, Side::left, Origin::user, trigger};
}

struct ScriptCase {
    const char* name;
    TriggerKey trigger;
    std::vector<Step> script;
    // "tap@100": the signal and the script millisecond it came at.
    std::vector<std::string> expected;
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr Key shift = Key::shift, command = Key::command, control = Key::control,
              option = Key::option, fn = Key::function, letter = Key::other, escape = Key::escape;
constexpr Side L = Side::left, R = Side::right;
constexpr Origin ours = Origin::ours, otherProgram = Origin::otherProgram;

const ScriptCase cases[] = {
    {"DoubleTap",
     TriggerKey::shift,
     {down(0, shift), up(100, shift), down(300, shift), up(400, shift)},
     {"tap@100", "trigger@400"}},
    {"ThirdQuickTapStartsAfresh",
     TriggerKey::shift,
     {down(0, shift), up(100, shift), down(300, shift), up(400, shift), down(600, shift),
      up(700, shift)},
     {"tap@100", "trigger@400", "tap@700"}},
    {"ReleasesTooFarApart",
     TriggerKey::shift,
     {down(0, shift), up(100, shift), down(500, shift), up(600, shift)},
     {"tap@100", "tap@600"}},
    {"ReleasesExactlyMaxGapApart",
     TriggerKey::shift,
     {down(0, shift), up(100, shift), down(420, shift), up(520, shift)},
     {"tap@100", "trigger@520"}},
    {"ReleasesJustOverMaxGapApart",
     TriggerKey::shift,
     {down(0, shift), up(100, shift), down(421, shift), up(521, shift)},
     {"tap@100", "tap@521"}},
    {"PressOfExactlyMaxTapDuration",
     TriggerKey::shift,
     {down(0, shift), up(320, shift)},
     {"tap@320"}},
    {"PressJustOverMaxTapDuration", TriggerKey::shift, {down(0, shift), up(321, shift)}, {}},
    {"LeftThenRightKey",
     TriggerKey::shift,
     {down(0, shift, L), up(100, shift, L), down(300, shift, R), up(400, shift, R)},
     {"tap@100", "trigger@400"}},
    {"HeldPressClearsWaitingTap",
     TriggerKey::shift,
     {down(0, shift), up(100, shift), down(200, shift), up(600, shift), down(700, shift),
      up(800, shift)},
     {"tap@100", "tap@800"}},
    {"TapWhileOtherModifierHeldBefore",
     TriggerKey::shift,
     {down(0, command), down(50, shift), up(150, shift), up(200, command), down(300, shift),
      up(400, shift)},
     {"tap@400"}},
    {"OtherModifierPressedDuringTap",
     TriggerKey::shift,
     {down(0, shift), down(50, command), up(80, command), up(100, shift)},
     {}},
    {"LetterTypedWhileTriggerHeld",
     TriggerKey::shift,
     {down(0, shift), down(50, letter), up(60, letter), up(100, shift)},
     {}},
    {"LetterTypedBetweenTaps",
     TriggerKey::shift,
     {down(0, shift), up(100, shift), down(200, letter), up(220, letter), down(300, shift),
      up(400, shift)},
     {"tap@100", "tap@400"}},
    {"LetterReleasedDuringTapDoesNotSpoilIt",
     TriggerKey::shift,
     {down(0, letter), down(50, shift), up(70, letter), up(150, shift), down(300, shift),
      up(400, shift)},
     {"tap@150", "trigger@400"}},
    {"Escape", TriggerKey::shift, {down(0, escape), up(50, escape)}, {"escape@0"}},
    {"EscapeBetweenTapsBreaksThePair",
     TriggerKey::shift,
     {down(0, shift), up(100, shift), down(200, escape), up(250, escape), down(300, shift),
      up(400, shift)},
     {"tap@100", "escape@200", "tap@400"}},
    {"EscapeWhileTriggerHeld",
     TriggerKey::shift,
     {down(0, shift), down(50, escape), up(60, escape), up(100, shift)},
     {"escape@50"}},
    {"OptionTriggerIgnoresShift",
     TriggerKey::option,
     {down(0, shift), up(100, shift), down(200, option, R), up(300, option, R), down(500, option),
      up(600, option)},
     {"tap@300", "trigger@600"}},
    {"CommandTrigger",
     TriggerKey::command,
     {down(0, command, R), up(100, command, R), down(300, command), up(400, command)},
     {"tap@100", "trigger@400"}},
    {"FnTriggerReactsToFnOnly",
     TriggerKey::fn,
     {down(0, shift), up(100, shift), down(300, shift), up(400, shift), down(1000, fn),
      up(1100, fn), down(1300, fn), up(1400, fn)},
     {"tap@1100", "trigger@1400"}},
    {"TriggerChangedBetweenPresses",
     TriggerKey::shift,
     {down(0, shift), up(100, shift), setTrigger(200, TriggerKey::control), down(1000, shift),
      up(1100, shift), down(1300, shift), up(1400, shift), down(2000, control), up(2100, control),
      down(2300, control), up(2400, control)},
     {"tap@100", "tap@2100", "trigger@2400"}},
    {"OwnDoubleTapChangesNothing",
     TriggerKey::shift,
     {down(0, shift, L, ours), up(100, shift, L, ours), down(300, shift, L, ours),
      up(400, shift, L, ours)},
     {}},
    {"OwnKeyBetweenUserTapsDoesNotBreakThem",
     TriggerKey::shift,
     {down(0, shift), up(100, shift), down(200, letter, L, ours), up(220, letter, L, ours),
      down(300, shift), up(400, shift)},
     {"tap@100", "trigger@400"}},
    {"OwnModifierDuringUserTapDoesNotSpoilIt",
     TriggerKey::shift,
     {down(0, shift), down(30, control, L, ours), up(60, control, L, ours), up(100, shift),
      down(300, shift), up(400, shift)},
     {"tap@100", "trigger@400"}},
    {"OtherProgramsPostedKeysCount",
     TriggerKey::shift,
     {down(0, shift, L, otherProgram), up(100, shift, L, otherProgram),
      down(300, shift, L, otherProgram), up(400, shift, L, otherProgram)},
     {"tap@100", "trigger@400"}},
};

// Virtual time from 0, a scripted keyboard, a ledger, and a monitor that logs its signals.
class HotkeyMonitorFixture {
public:
    HotkeyMonitorFixture() { hook(monitor, log); }

    void hook(HotkeyMonitor& m, std::vector<std::string>& into) {
        m.onTap = [&into] { into.push_back("tap@" + now()); };
        m.onTrigger = [&into] { into.push_back("trigger@" + now()); };
        m.onEscape = [&into] { into.push_back("escape@" + now()); };
    }

    static std::string now() {
        return std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::instance().monotonicNow())
                .count());
    }

    void run(const std::vector<Step>& script) {
        for (const Step& step : script) {
            const auto at = std::chrono::milliseconds(step.ms);
            ASSERT_GE(at, clock.monotonicNow()) << "script steps go forward in time";
            clock.advance(at - clock.monotonicNow());
            if (step.newTrigger) {
                monitor.trigger = *step.newTrigger;
                continue;
            }
            send(step.kind, step.key, step.side, step.origin);
        }
    }

    void send(KeyEvent::Kind kind, Key key, Side side, Origin origin) {
        const auto code = test::ScriptedKeySource::codeOf(key, side);
        if (origin == Origin::ours)
            ledger->record(kind == KeyEvent::Kind::press ? PostedEventLedger::Kind::keyPress
                                                         : PostedEventLedger::Kind::keyRelease,
                           code);
        source->send(kind, key, code, origin != Origin::user);
    }

    void tap(Key key, Origin origin = Origin::user) {
        send(KeyEvent::Kind::press, key, Side::left, origin);
        clock.advance(std::chrono::milliseconds(50));
        send(KeyEvent::Kind::release, key, Side::left, origin);
    }

    test::VirtualClock clock;
    std::shared_ptr<test::ScriptedKeySource> source = std::make_shared<test::ScriptedKeySource>();
    std::shared_ptr<PostedEventLedger> ledger = std::make_shared<PostedEventLedger>();
    HotkeyMonitor monitor{source, ledger};
    std::vector<std::string> log;
};

class HotkeyMonitorScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(HotkeyMonitorScript, GivesExactlyTheExpectedSignals) {
    const ScriptCase& c = GetParam();
    HotkeyMonitorFixture f;
    f.monitor.trigger = c.trigger;
    f.monitor.start(false);
    f.run(c.script);
    EXPECT_EQ(f.log, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, HotkeyMonitorScript, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

class HotkeyMonitorTest : public ::testing::Test, public HotkeyMonitorFixture {};

TEST_F(HotkeyMonitorTest, RestartReplacesTheWatchAndKeepsTheTapState) {
    monitor.start(false);
    monitor.start(false);
    EXPECT_EQ(source->watchCount(), 1u);

    tap(shift);
    monitor.stop();
    EXPECT_EQ(source->watchCount(), 0u);
    tap(shift); // not seen while stopped
    monitor.start(false);
    clock.advance(std::chrono::milliseconds(100));
    tap(shift);
    EXPECT_EQ(log, (std::vector<std::string>{"tap@50", "trigger@250"}));
}

TEST_F(HotkeyMonitorTest, FallbackHotkeyTriggersWhileRegistered) {
    monitor.start(true);
    ASSERT_TRUE(monitor.hasFallbackHotkey());
    EXPECT_TRUE(source->pressHotkey(Key::space, Modifier::control | Modifier::option));
    EXPECT_EQ(log, (std::vector<std::string>{"trigger@0"}));

    monitor.start(false);
    EXPECT_FALSE(monitor.hasFallbackHotkey());
    EXPECT_EQ(source->hotkeyCount(), 0u);

    monitor.start(true);
    monitor.stop();
    EXPECT_EQ(source->hotkeyCount(), 0u);
    EXPECT_EQ(source->watchCount(), 0u);
    EXPECT_FALSE(source->pressHotkey(Key::space, Modifier::control | Modifier::option));
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(HotkeyMonitorTest, RefusedFallbackLeavesTheDoubleTapWorking) {
    source->refuseHotkeys = true;
    monitor.start(true);
    EXPECT_FALSE(monitor.hasFallbackHotkey());
    EXPECT_TRUE(monitor.isWatching());
    tap(shift);
    clock.advance(std::chrono::milliseconds(100));
    tap(shift);
    EXPECT_EQ(log, (std::vector<std::string>{"tap@50", "trigger@200"}));
}

TEST_F(HotkeyMonitorTest, UnavailableKeyboardTurnsTheFeatureOff) {
    source->available = false;
    monitor.start(true);
    EXPECT_FALSE(monitor.isWatching());
    EXPECT_FALSE(monitor.hasFallbackHotkey());

    HotkeyMonitor withoutSource(nullptr);
    withoutSource.start(true);
    EXPECT_FALSE(withoutSource.isWatching());
    EXPECT_FALSE(withoutSource.hasFallbackHotkey());
}

TEST_F(HotkeyMonitorTest, DestroyedMonitorLeavesNothingBehind) {
    std::vector<std::string> gone;
    {
        HotkeyMonitor shortLived(source, ledger);
        hook(shortLived, gone);
        shortLived.start(true);
    }
    EXPECT_EQ(source->watchCount(), 0u);
    EXPECT_EQ(source->hotkeyCount(), 0u);
    tap(shift);
    EXPECT_TRUE(gone.empty());
}

// A posted event normally comes back within milliseconds; one that takes longer than the
// ledger keeps it is no longer taken for ours.
TEST_F(HotkeyMonitorTest, PostedEventBackAfterRetentionCountsAsTheUsers) {
    monitor.start(false);
    ledger->record(PostedEventLedger::Kind::keyPress, test::ScriptedKeySource::codeOf(shift));
    ledger->record(PostedEventLedger::Kind::keyRelease, test::ScriptedKeySource::codeOf(shift));
    clock.advance(PostedEventLedger::retention + std::chrono::milliseconds(1));
    tap(shift, Origin::otherProgram);
    EXPECT_EQ(log.size(), 1u);
}

// The routine watcher and the workflow recorder read the same ledger: claiming for one
// watcher must not hide our events from another.
TEST_F(HotkeyMonitorTest, EveryWatcherSharingTheLedgerIgnoresOurEvents) {
    HotkeyMonitor second(source, ledger);
    std::vector<std::string> secondLog;
    hook(second, secondLog);
    monitor.start(false);
    second.start(false);

    tap(shift, Origin::ours);
    clock.advance(std::chrono::milliseconds(100));
    tap(shift, Origin::ours);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(secondLog.empty());

    clock.advance(std::chrono::milliseconds(1000));
    tap(shift, Origin::otherProgram);
    EXPECT_EQ(log, (std::vector<std::string>{"tap@1250"}));
    EXPECT_EQ(secondLog, log);
}

} // namespace
