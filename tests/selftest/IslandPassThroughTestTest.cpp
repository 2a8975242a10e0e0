// The user's key press of the island pass-through test, on virtual time over a scripted watch of
// the desktop's input: what the watcher saw of the key and whether another program holds the
// keyboard decide between the pass, the skip that stands in a simulated click, and the failure.
#include "selftest/IslandPassThroughTest.h"

#include "agent/UserTakeover.h"
#include "base/Clock.h"

#include "support/ScriptedInputWatch.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace ixo;
using namespace std::chrono_literals;

namespace {

const QString keyPasses = QStringLiteral("PASS  a key the user presses pauses Ixo");
const QString keyFails = QStringLiteral("FAIL  a key the user presses pauses Ixo");
const QString skipped = QStringLiteral("SKIP  keys can't be watched while secure keyboard input "
                                       "is on; stepping in without them");
const QString stalePasses =
    QStringLiteral("PASS  and anything Ixo planned before it is out of date");
const QString staleFails =
    QStringLiteral("FAIL  and anything Ixo planned before it is out of date");

struct KeyCase {
    const char* name;
    bool seen; // the watch hears the key
    // How long after the press: the server and the watch are slow on a busy machine.
    std::chrono::milliseconds after;
    bool grabbed; // another program holds the keyboard
    QStringList lines;
    bool passed;
};

class IslandKeyPress : public ::testing::TestWithParam<KeyCase> {};

QCoro::Task<void> into(QCoro::Task<bool> task, std::optional<bool>& answer) {
    answer = co_await std::move(task);
}

TEST_P(IslandKeyPress, PausesSkipsOrFailsAsTheWatcherAndTheKeyboardAllow) {
    const KeyCase& c = GetParam();
    test::VirtualClock clock;
    auto watch = std::make_shared<test::ScriptedInputWatch>();
    UserTakeover takeover(watch);
    takeover.setTaskRunning(true);
    takeover.taskActing();
    ASSERT_TRUE(watch->watching());

    QStringList lines;
    int grabLooks = 0;
    std::optional<bool> answer;
    QCoro::Task<void> keeper = into(IslandPassThroughTest::keyPauses(
                                        takeover,
                                        [&] {
                                            // The key comes back from the server a moment after it
                                            // was posted, as the user's: XTEST input that isn't in
                                            // the ledger.
                                            if (!c.seen) return;
                                            Clock::instance().schedule(c.after, [&] {
                                                watch->send(test::ScriptedInputWatch::event(
                                                    InputEvent::Kind::keyDown, {}, false, true));
                                            });
                                        },
                                        [&] {
                                            ++grabLooks;
                                            return c.grabbed;
                                        },
                                        [&](const QString& line) { lines << line; }),
                                    answer);
    for (int step = 0; step < 2000 && !answer; ++step) {
        clock.advance(10ms);
        QCoreApplication::processEvents();
    }

    ASSERT_TRUE(answer.has_value()) << "the step never ended";
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(*answer, c.passed);
    // Paused with a take-over whenever the run goes on as if the user had typed.
    EXPECT_EQ(takeover.paused() && takeover.tookOver(), c.seen || c.grabbed);
    EXPECT_EQ(grabLooks > 0, !c.seen) << "the keyboard is looked at only for a key not seen";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IslandKeyPress,
    ::testing::Values(
        KeyCase{"Seen", true, 10ms, false, {keyPasses, stalePasses}, true},
        KeyCase{"SeenLate", true, 4s, false, {keyPasses, stalePasses}, true},
        KeyCase{"SeenWithinTheSameMillisecond", true, 0ms, false, {keyPasses, stalePasses}, true},
        KeyCase{"SeenThroughAGrab", true, 10ms, true, {keyPasses, stalePasses}, true},
        KeyCase{"GrabbedByAnotherProgram", false, 10ms, true, {skipped, stalePasses}, true},
        KeyCase{"Unseen", false, 10ms, false, {keyFails, staleFails}, false}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

} // namespace
