// Hiding and giving back the real cursor, on virtual time over a recording backend: one hide at
// a time, the check that the desktop really stopped drawing the cursor, the watchdog that gives
// it back when the main thread stalls, and the desktops that cannot hide it.
#include "overlay/SystemCursor.h"

#include "base/AppPaths.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/RecordingCursorBackend.h"
#include "support/VirtualClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ixo;
using namespace std::chrono_literals;
using test::RecordingCursorBackend;

namespace {

const QString stalledLine =
    QStringLiteral("Ixo's main thread stopped answering; gave the cursor back");
const QString keptDrawingLine =
    QStringLiteral("Ixo's pointer: the X server kept drawing the cursor; keeping the real one");

class SystemCursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
    }

    int linesWith(const QString& text) const { return int(test::logText().count(text)); }

    // What the forced show's handler saw: how often it ran, when, and whether off the main thread.
    struct Forced {
        std::atomic<int> runs{0};
        std::atomic<Clock::Duration::rep> at{-1};
        std::atomic<bool> offMain{false};
    };
    void watchForcedShow(SystemCursor& cursor, Forced& forced) {
        const std::thread::id main = std::this_thread::get_id();
        cursor.setOnForcedShow([&forced, main] {
            ++forced.runs;
            forced.at = Clock::instance().monotonicNow().count();
            forced.offMain = std::this_thread::get_id() != main;
        });
    }

    test::LogFolder folder;
    test::VirtualClock clock;
    std::shared_ptr<RecordingCursorBackend> backend = std::make_shared<RecordingCursorBackend>();
};

TEST_F(SystemCursorTest, HidesOnceAndShowsOnlyWhatItHid) {
    struct Case {
        const char* name;
        std::vector<const char*> steps; // "hide" or "show", in order
        int hides;
        int shows;
        bool hiddenAfter;
    };
    const std::vector<Case> cases = {
        {"hide twice", {"hide", "hide"}, 1, 0, true},
        {"show without a hide", {"show"}, 0, 0, false},
        {"hide twice, show once", {"hide", "hide", "show"}, 1, 1, false},
        {"show twice after a hide", {"hide", "show", "show"}, 1, 1, false},
        {"hide again after a show", {"hide", "show", "hide"}, 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto recording = std::make_shared<RecordingCursorBackend>();
        SystemCursor cursor(recording);
        for (const char* step : c.steps) {
            if (std::string_view(step) == "hide")
                EXPECT_TRUE(cursor.hide());
            else
                cursor.show();
        }
        EXPECT_EQ(recording->calls().hide, c.hides);
        EXPECT_EQ(recording->calls().show, c.shows);
        EXPECT_EQ(cursor.hidden(), c.hiddenAfter);
    }
}

TEST_F(SystemCursorTest, GoingAwayGivesTheCursorBack) {
    {
        SystemCursor cursor(backend);
        ASSERT_TRUE(cursor.hide());
        clock.advance(1s);
    }
    EXPECT_EQ(backend->calls().show, 1);
}

TEST_F(SystemCursorTest, DesktopsThatCannotHideKeepTheRealCursor) {
    struct Case {
        const char* name;
        std::optional<CursorAccess> access; // none: no backend at all
        QString line;
    };
    const std::vector<Case> cases = {
        {"no XFixes",
         CursorAccess{CursorAccess::Answer::Unavailable, QStringLiteral("no XFixes"), 0},
         QStringLiteral("Ixo's pointer: the X server has no way to hide the cursor (no XFixes); "
                        "keeping the real one")},
        {"no display",
         CursorAccess{CursorAccess::Answer::Unavailable, QStringLiteral("no display"), 0},
         QStringLiteral("Ixo's pointer: the X server has no way to hide the cursor (no display); "
                        "keeping the real one")},
        {"refused", CursorAccess{CursorAccess::Answer::Refused, {}, 17},
         QStringLiteral("Ixo's pointer: the X server refused to hide the cursor (17)")},
        {"not on X11", std::nullopt,
         QStringLiteral("Ixo's pointer: the X server has no way to hide the cursor (not on X11); "
                        "keeping the real one")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto recording = c.access ? std::make_shared<RecordingCursorBackend>(*c.access) : nullptr;
        SystemCursor cursor(recording);
        EXPECT_FALSE(cursor.hide());
        EXPECT_FALSE(cursor.hide());
        cursor.show();
        EXPECT_FALSE(cursor.hidden());
        // Asked once, said once; nothing hidden, shown, or left running.
        EXPECT_EQ(linesWith(c.line), 1) << test::logText().toStdString();
        if (recording) {
            EXPECT_EQ(recording->calls().access, 1);
            EXPECT_EQ(recording->calls().hide, 0);
            EXPECT_EQ(recording->calls().show, 0);
        }
        EXPECT_EQ(clock.pendingCount(), 0u);
    }
}

TEST_F(SystemCursorTest, AHideTheDesktopTurnsDownLeavesNothingHidden) {
    backend->setHideAnswer(false);
    SystemCursor cursor(backend);
    EXPECT_FALSE(cursor.hide());
    EXPECT_FALSE(cursor.hidden());
    cursor.show();
    EXPECT_EQ(backend->calls().show, 0);
    // It may work the next time.
    backend->setHideAnswer(true);
    EXPECT_TRUE(cursor.hide());
    EXPECT_EQ(backend->calls().hide, 2);
}

TEST_F(SystemCursorTest, LooksWhetherTheCursorIsStillDrawnOnceAHideIsOlderThan0_3s) {
    backend->setVisible(false);
    SystemCursor cursor(backend);
    ASSERT_TRUE(cursor.hide());
    // The watchdog's first step, 0.25 s after the hide, is too early to look.
    clock.advance(250ms);
    EXPECT_EQ(backend->calls().isVisible, 0);
    clock.advance(250ms);
    EXPECT_EQ(backend->calls().isVisible, 1);
    // Once per hide: the cursor stays hidden and nobody looks again.
    clock.advance(5s);
    EXPECT_EQ(backend->calls().isVisible, 1);
    EXPECT_TRUE(cursor.hidden());
    EXPECT_EQ(backend->calls().show, 0);
}

TEST_F(SystemCursorTest, AHideShownAgainWithin0_3sIsNeverChecked) {
    backend->setVisible(true);
    SystemCursor cursor(backend);
    ASSERT_TRUE(cursor.hide());
    clock.advance(200ms);
    cursor.show();
    clock.advance(5s);
    EXPECT_EQ(backend->calls().isVisible, 0);
    // Not given up: the next hide works.
    EXPECT_TRUE(cursor.hide());
}

TEST_F(SystemCursorTest, ADesktopThatCannotTellKeepsTheCursorHidden) {
    backend->setVisible(std::nullopt);
    SystemCursor cursor(backend);
    ASSERT_TRUE(cursor.hide());
    clock.advance(5s);
    EXPECT_TRUE(cursor.hidden());
    EXPECT_EQ(backend->calls().show, 0);
    EXPECT_EQ(linesWith(keptDrawingLine), 0);
}

TEST_F(SystemCursorTest, ACursorStillDrawnAfterAHideGivesUpHidingForGood) {
    backend->setVisible(true);
    SystemCursor cursor(backend);
    Forced forced;
    watchForcedShow(cursor, forced);
    ASSERT_TRUE(cursor.hide());
    clock.advance(500ms);
    EXPECT_FALSE(cursor.hidden());
    EXPECT_EQ(backend->calls().show, 1);
    EXPECT_EQ(forced.runs, 1);
    EXPECT_EQ(linesWith(keptDrawingLine), 1);

    EXPECT_FALSE(cursor.hide());
    clock.advance(5s);
    EXPECT_FALSE(cursor.hide());
    EXPECT_EQ(backend->calls().hide, 1);
    EXPECT_EQ(linesWith(keptDrawingLine), 1);
}

TEST_F(SystemCursorTest, TheWatchdogGivesTheCursorBackWhenTheMainThreadStallsOver3s) {
    struct Case {
        const char* name;
        Clock::Duration stall;
        bool forced;
    };
    // The main thread last beats 1 s after the hide; the watchdog looks every 0.25 s.
    const std::vector<Case> cases = {
        {"3 s is not yet too long", 3s, false},
        {"3.8 s is", 3800ms, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto recording = std::make_shared<RecordingCursorBackend>();
        SystemCursor cursor(recording);
        Forced forced;
        watchForcedShow(cursor, forced);
        const int linesBefore = linesWith(stalledLine);
        const Clock::Duration start = clock.monotonicNow();
        ASSERT_TRUE(cursor.hide());
        clock.advance(1s);
        clock.stall(c.stall);
        EXPECT_EQ(cursor.hidden(), !c.forced);
        EXPECT_EQ(recording->calls().show, c.forced ? 1 : 0);
        EXPECT_EQ(forced.runs, c.forced ? 1 : 0);
        EXPECT_EQ(linesWith(stalledLine) - linesBefore, c.forced ? 1 : 0);
        if (c.forced) {
            // Back before the stall ended: at the first look after 3 s of silence, 4.25 s after
            // the hide, on the watchdog's thread.
            EXPECT_EQ(Clock::Duration(forced.at.load()) - start, 4250ms);
            EXPECT_TRUE(forced.offMain);
        }
        // The stall is over: the main thread's work goes on, and a hide works again.
        clock.advance(0s);
        EXPECT_TRUE(cursor.hide());
        EXPECT_EQ(recording->calls().hide, c.forced ? 2 : 1);
        clock.advance(10s);
        EXPECT_TRUE(cursor.hidden());
        cursor.show();
    }
}

TEST_F(SystemCursorTest, ABusyButLivelyMainThreadKeepsTheCursorHidden) {
    SystemCursor cursor(backend);
    Forced forced;
    watchForcedShow(cursor, forced);
    ASSERT_TRUE(cursor.hide());
    // Two and a half seconds of stall at a time, with beats in between.
    for (int i = 0; i < 4; ++i) {
        clock.stall(2500ms);
        clock.advance(500ms);
    }
    EXPECT_TRUE(cursor.hidden());
    EXPECT_EQ(forced.runs, 0);
    EXPECT_EQ(linesWith(stalledLine), 0);
}

} // namespace
