// Qt's animations on the program's clock: they move by the clock's steps alone, a pause in a
// sequence too, which Qt would otherwise time in real time with its driver stopped.
#include "base/ClockAnimationDriver.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace ixo {
namespace {

class ClockAnimationDriverTest : public ::testing::Test {
protected:
    ClockAnimationDriverTest() { driver.install(); }
    ~ClockAnimationDriverTest() override { driver.uninstall(); }

    // `ms` of the clock in steps of 10 ms; what was started meanwhile joins at the next step, as
    // the event loop would let it.
    void run(int ms) {
        for (int at = 0; at < ms; at += 10) {
            QCoreApplication::sendPostedEvents();
            clock.advance(std::chrono::milliseconds(10));
            driver.step();
        }
    }

    test::VirtualClock clock;
    ClockAnimationDriver driver;
};

// A second's pause, then a rise from 0 to 100 over a second.
TEST_F(ClockAnimationDriverTest, APauseInASequenceLastsItsTimeOnTheClock) {
    QSequentialAnimationGroup sequence;
    sequence.addPause(1000);
    auto* rise = new QVariantAnimation;
    rise->setStartValue(0.0);
    rise->setEndValue(100.0);
    rise->setDuration(1000);
    sequence.addAnimation(rise);
    sequence.start();
    QCoreApplication::sendPostedEvents();

    run(900);
    EXPECT_EQ(sequence.currentAnimation(), sequence.animationAt(0)) << "the pause is over early";
    run(600);
    EXPECT_EQ(sequence.currentAnimation(), rise) << "the pause has not ended on the clock";
    EXPECT_NEAR(rise->currentValue().toDouble(), 50.0, 1.5);
}

} // namespace
} // namespace ixo
