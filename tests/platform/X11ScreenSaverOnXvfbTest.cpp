// The display's idle time, wake and screen-saver suspension on a real X server. The
// ScreenSaverOnXvfb suite runs only inside tests/support/with-xvfb (CTest:
// X11ScreenSaverOnXvfb): Xvfb has MIT-SCREEN-SAVER and XTEST but no DPMS, so a wake only
// restarts the idle count; and the program's own posted input must not count as the user's.
#include "platform/PostedEventLedger.h"
#include "platform/ScreenSaver.h"
#include "platform/X11InputPoster.h"
#include "routines/UserIdle.h"
#include "support/EventLoop.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <memory>

using namespace ixo;

namespace {

class ScreenSaverOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        display = qgetenv("DISPLAY");
        ASSERT_FALSE(display.isEmpty()) << "run through tests/support/with-xvfb";
        ASSERT_TRUE(saver.idleSeconds()) << "the server answers the idle time";
    }

    // Waits (asking every 10 ms, at most 5 s) until nothing has touched the server for `seconds`.
    bool idleFor(double seconds) {
        return test::pollUntil([&] { return saver.idleSeconds().value_or(0) >= seconds; }, 5000);
    }

    QByteArray display;
    X11ScreenSaver saver{qgetenv("DISPLAY")};
};

TEST_F(ScreenSaverOnXvfb, PostedInputAndAWakeRestartTheIdleCount) {
    ASSERT_TRUE(idleFor(0.4));
    auto ledger = std::make_shared<PostedEventLedger>();
    X11InputPoster poster(ledger, display);
    poster.move(QPointF(20, 30), {});
    EXPECT_TRUE(test::pollUntil([&] { return saver.idleSeconds().value_or(9) < 0.3; }, 2000));

    ASSERT_TRUE(idleFor(0.4));
    EXPECT_FALSE(saver.hasPowerLevels()) << "Xvfb has no DPMS";
    EXPECT_FALSE(saver.wake()) << "no power level was set";
    EXPECT_LT(saver.idleSeconds().value_or(9), 0.3) << "the wake still restarts the count";
}

TEST_F(ScreenSaverOnXvfb, SuspendingAndResumingTheScreenSaverIsAccepted) {
    EXPECT_TRUE(saver.suspend(true));
    EXPECT_TRUE(saver.suspend(false));
}

TEST_F(ScreenSaverOnXvfb, TheProgramsOwnInputIsNotTheUsers) {
    auto ledger = std::make_shared<PostedEventLedger>();
    UserIdle idle([this] { return saver.idleSeconds(); },
                  [ledger] { return ledger->lastRecorded(); });
    ASSERT_TRUE(idleFor(0.5));
    const double before = idle.seconds().value_or(0);
    ASSERT_GE(before, 0.5);

    X11InputPoster poster(ledger, display);
    poster.move(QPointF(40, 50), {});
    ASSERT_TRUE(test::pollUntil([&] { return saver.idleSeconds().value_or(9) < 0.3; }, 2000));
    EXPECT_GE(idle.seconds().value_or(0), before) << "the user has been away all along";

    // A display wake is the program's too.
    ASSERT_TRUE(idleFor(0.2));
    saver.wake();
    idle.noteOwnInput();
    EXPECT_GE(idle.seconds().value_or(0), before);
}

} // namespace
