// The island's windows on virtual time over a recording desktop: where the panel goes, when it
// shows and hides, which of it takes clicks and is drawn, who has the keyboard, and the glows.
#include "overlay/IslandController.h"
#include "agent/UserTakeover.h"
#include "assistant/AppState.h"
#include "base/AppPaths.h"
#include "overlay/EdgeGlowView.h"
#include "overlay/IslandViewModel.h"
#include "support/EventLoop.h"
#include "support/FakeWindowSystem.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/ViewChecks.h"
#include "support/VirtualClock.h"
#include "tour/Onboarding.h"

#include <QWindow>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ixo {
namespace {

using test::FakeWindowSystem;

using test::nan;

// A bounding shape as written: the whole window, or cut to a region.
using Bounding = std::optional<std::optional<QRegion>>;
const Bounding whole{std::in_place};
Bounding cutTo(const QRegion& region) {
    return Bounding{std::in_place, region};
}

ScreenRecord screen(const QString& name, QRectF geometry, double strut = 0) {
    return FakeWindowSystem::screen(name, geometry, geometry.adjusted(0, strut, 0, 0));
}

ScreenRecord notched(QRectF geometry, double leftWidth, double rightWidth, double inset,
                     double strut = 0) {
    ScreenRecord made = screen(QStringLiteral("built-in"), geometry, strut);
    made.auxiliaryTopLeft = QRectF(geometry.left(), geometry.top(), leftWidth, inset);
    made.auxiliaryTopRight =
        QRectF(geometry.right() - rightWidth, geometry.top(), rightWidth, inset);
    made.safeAreaTop = inset;
    return made;
}

// ---- Where things go ----

struct AnchorCase {
    const char* what;
    ScreenRecord screen;
    QRectF anchor;
    QRectF panel;
    bool notch;
};

TEST(IslandPlace, AnchorAndPanelFrameFollowTheScreen) {
    ScreenRecord oneSided = notched(QRectF(0, 0, 1512, 982), 656, 656, 32);
    oneSided.auxiliaryTopRight.reset();
    const AnchorCase cases[] = {
        {"no top panel: the pill at its floor", screen("LEFT", QRectF(0, 0, 1280, 800)),
         QRectF(548, 0, 184, 28), QRectF(320, 0, 640, 440), false},
        {"a 32-point top panel", screen("LEFT", QRectF(0, 0, 1280, 800), 32),
         QRectF(548, 0, 184, 32), QRectF(320, 0, 640, 440), false},
        {"a 20-point top panel keeps the floor", screen("LEFT", QRectF(0, 0, 1280, 800), 20),
         QRectF(548, 0, 184, 28), QRectF(320, 0, 640, 440), false},
        {"a second screen to the right", screen("RIGHT", QRectF(1280, 0, 1920, 1080), 40),
         QRectF(2148, 0, 184, 40), QRectF(1920, 0, 640, 440), false},
        {"a screen above the primary", screen("TOP", QRectF(0, -768, 1024, 768)),
         QRectF(420, -768, 184, 28), QRectF(192, -768, 640, 440), false},
        {"a strut that is not a number", screen("ODD", QRectF(0, 0, 1280, 800), nan),
         QRectF(548, 0, 184, 28), QRectF(320, 0, 640, 440), false},
        {"a notch 200 wide", notched(QRectF(0, 0, 1512, 982), 656, 656, 32),
         QRectF(656, 0, 200, 32), QRectF(436, 0, 640, 440), true},
        {"an off-centre notch is centred all the same",
         notched(QRectF(0, 0, 1512, 982), 600, 712, 38), QRectF(656, 0, 200, 38),
         QRectF(436, 0, 640, 440), true},
        {"auxiliary areas leaving no width: the pill",
         notched(QRectF(0, 0, 1512, 982), 756, 756, 32, 24), QRectF(664, 0, 184, 28),
         QRectF(436, 0, 640, 440), true},
        {"areas wider than the screen: the pill", notched(QRectF(0, 0, 1512, 982), 900, 900, 32),
         QRectF(664, 0, 184, 28), QRectF(436, 0, 640, 440), true},
        {"no safe-area inset: no notch", notched(QRectF(0, 0, 1512, 982), 656, 656, 0),
         QRectF(664, 0, 184, 28), QRectF(436, 0, 640, 440), false},
        {"one auxiliary area: no notch", oneSided, QRectF(664, 0, 184, 28),
         QRectF(436, 0, 640, 440), false},
    };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IslandController::hasNotch(c.screen), c.notch);
        const QRectF anchor = IslandController::islandAnchor(c.screen);
        EXPECT_EQ(anchor, c.anchor);
        EXPECT_EQ(IslandController::panelFrame(c.screen, anchor), c.panel);
    }
}

TEST(IslandPlace, TheScreenUnderThePointerElseThePrimary) {
    const QList<ScreenRecord> screens = {screen("LEFT", QRectF(0, 0, 640, 800)),
                                         screen("RIGHT", QRectF(640, 0, 640, 800))};
    struct Case {
        const char* what;
        std::optional<QPointF> pointer;
        const char* expected;
    } const cases[] = {
        {"on the left", QPointF(10, 10), "LEFT"},
        {"on the right", QPointF(1000, 400), "RIGHT"},
        {"on the edge between them: the right one", QPointF(640, 400), "RIGHT"},
        {"on the right one's far edge: on none", QPointF(1280, 400), "LEFT"},
        {"off every screen", QPointF(-5, 900), "LEFT"},
        {"unknown", std::nullopt, "LEFT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ScreenRecord> chosen = IslandController::screenFor(screens, c.pointer);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->name, QString::fromLatin1(c.expected));
    }
    EXPECT_FALSE(IslandController::screenFor({}, QPointF(0, 0)));
}

TEST(IslandPlace, ClicksReachTheDrawnIslandGrownByTwoPointsInsideThePanel) {
    struct Case {
        const char* what;
        QRectF drawn;
        bool driving;
        QRegion expected;
    } const cases[] = {
        {"the pill", QRectF(228, 0, 184, 28), false, QRegion(226, 0, 188, 30)},
        {"an open island", QRectF(110, 0, 420, 120.5), false, QRegion(108, 0, 424, 123)},
        {"fractions round outwards", QRectF(228.5, 0, 183, 27.25), false, QRegion(226, 0, 188, 30)},
        {"kept inside the panel", QRectF(0, 0, 640, 440), false, QRegion(0, 0, 640, 440)},
        {"the agent drives", QRectF(228, 0, 184, 28), true, QRegion()},
        {"an empty island", QRectF(228, 0, 0, 28), false, QRegion()},
        {"a frame that is not a number", QRectF(nan, 0, 184, 28), false, QRegion()},
        {"an endless frame", QRectF(0, 0, std::numeric_limits<double>::infinity(), 28), false,
         QRegion()},
        {"outside the panel", QRectF(700, 500, 20, 20), false, QRegion()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IslandController::inputRegion(c.drawn, c.driving), c.expected);
    }
}

// ---- The controller over a recording desktop ----

class IslandControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A log of this test's own, whatever ran before it in the process.
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        desktop->screenList = {screen("LEFT", QRectF(0, 0, 640, 800)),
                               screen("RIGHT", QRectF(640, 0, 640, 800))};
        desktop->pointerAt = QPointF(100, 100);
        // Another program's window has the keyboard.
        desktop->focusOn(&elsewhere);
    }
    void TearDown() override { island.reset(); }

    test::LogFolder folder;

    void make() {
        IslandController::Parts parts;
        parts.state = &state;
        parts.takeover = &takeover;
        parts.tour = &tour;
        parts.windows = desktop;
        parts.factory.panel = [this](IslandViewModel&) {
            ++panelsMade;
            return frameless();
        };
        // The glow is told its window's size, as the item that shows it does.
        parts.factory.edgeGlow = [](EdgeGlowView& glow) {
            std::unique_ptr<QWindow> window = frameless();
            QWindow* shown = window.get();
            const auto follow = [shown, &glow] { glow.setSize(QSizeF(shown->size())); };
            QObject::connect(shown, &QWindow::widthChanged, shown, follow);
            QObject::connect(shown, &QWindow::heightChanged, shown, follow);
            return window;
        };
        parts.actions = IslandController::typedCommands(&state, [this](const QString& text) {
            sent << text;
            typingWhenSent << state.typing();
        });
        island = std::make_unique<IslandController>(std::move(parts));
    }
    // Plain windows as the real ones are: without a frame around them.
    static std::unique_ptr<QWindow> frameless() {
        auto window = std::make_unique<QWindow>();
        window->setFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        return window;
    }
    void after(double s) { clock.advance(seconds(s)); }
    void drawn(const QRectF& frame) {
        ASSERT_NE(island->view(), nullptr);
        island->view()->setDrawnFrame(frame);
    }
    FakeWindowSystem::Shapes panelShapes() const { return desktop->shapesOf(island->panel()); }
    FakeWindowSystem::Shapes overlayShapes() const { return desktop->shapesOf(island->overlay()); }
    bool panelShown() const { return island->panel() && island->panel()->isVisible(); }
    bool overlayShown() const { return island->overlay() && island->overlay()->isVisible(); }
    static int logged(const QString& what) { return int(test::logText().count(what)); }

    test::VirtualClock clock;
    AppState state;
    UserTakeover takeover{nullptr};
    Onboarding tour;
    std::shared_ptr<FakeWindowSystem> desktop = std::make_shared<FakeWindowSystem>();
    QWindow elsewhere;
    std::unique_ptr<IslandController> island;
    int panelsMade = 0;
    QStringList sent;
    QList<bool> typingWhenSent;
};

TEST_F(IslandControllerTest, NoPanelUntilShownThenHiddenSixTenthsOfASecondAfterClosing) {
    make();
    EXPECT_EQ(island->panel(), nullptr);
    ASSERT_NE(island->overlay(), nullptr);
    EXPECT_FALSE(overlayShown());
    EXPECT_EQ(overlayShapes().input, QRegion()) << "the glow never takes a click";

    state.setVisible(true);
    ASSERT_TRUE(panelShown());
    EXPECT_FALSE(overlayShown()) << "no glow: its window isn't mapped";
    EXPECT_EQ(island->panel()->geometry(), QRect(0, 0, 640, 440))
        << "hangs from the top, centred on the left screen's pill";
    EXPECT_EQ(panelShapes().raises, 1);

    state.setVisible(false);
    after(0.59);
    EXPECT_TRUE(panelShown());
    after(0.02);
    EXPECT_FALSE(panelShown());
    EXPECT_FALSE(overlayShown());
    EXPECT_NE(island->panel(), nullptr) << "kept for the next show";
}

// A screen-wide window costs a screen-wide first frame whenever it is mapped: the glow's is
// on screen only while the glow shows or fades out, under the panel.
TEST_F(IslandControllerTest, TheGlowsWindowIsOnScreenOnlyWhileTheGlowShowsUnderThePanel) {
    make();
    state.setVisible(true);
    ASSERT_TRUE(panelShown());
    EXPECT_FALSE(overlayShown());

    state.setTaskActive(true);
    state.setPhase(Phase::acting());
    ASSERT_TRUE(overlayShown());
    EXPECT_EQ(island->overlay()->geometry(), QRect(0, 0, 640, 800)) << "the primary screen";
    ASSERT_GE(desktop->raised.size(), 2);
    EXPECT_EQ(desktop->raised.at(desktop->raised.size() - 2), island->overlay());
    EXPECT_EQ(desktop->raised.last(), island->panel()) << "the panel stays above the glow";

    // The task ends: the glow fades out, then its window goes; the island stays.
    state.setTaskActive(false);
    state.setPhase(Phase::listening());
    after(EdgeGlowView::fadeOut - 0.01);
    EXPECT_TRUE(overlayShown());
    after(0.02);
    EXPECT_FALSE(overlayShown());
    EXPECT_TRUE(panelShown());

    // The glow comes back before its fade out ends: the window stays.
    state.setTaskActive(true);
    state.setPhase(Phase::acting());
    state.setPhase(Phase::thinking());
    state.setTaskActive(false);
    after(EdgeGlowView::fadeOut / 2);
    state.setTaskActive(true);
    after(EdgeGlowView::fadeOut);
    EXPECT_TRUE(overlayShown());

    // The island closes with the glow on: both go together; both come back with it.
    state.setVisible(false);
    after(0.61);
    EXPECT_FALSE(panelShown());
    EXPECT_FALSE(overlayShown());
    state.setVisible(true);
    EXPECT_TRUE(panelShown());
    EXPECT_TRUE(overlayShown());
    EXPECT_EQ(desktop->raised.last(), island->panel());
}

TEST_F(IslandControllerTest, AShowWithinSixTenthsOfASecondKeepsThePanelOnScreen) {
    make();
    state.setVisible(true);
    QWindow* first = island->panel();
    int hides = 0;
    QObject watch; // goes before `hides`
    QObject::connect(first, &QWindow::visibleChanged, &watch,
                     [&](bool visible) { hides += !visible; });

    state.setVisible(false);
    after(0.4);
    state.setVisible(true);
    after(1);
    EXPECT_EQ(hides, 0);
    EXPECT_EQ(island->panel(), first);
    EXPECT_EQ(panelsMade, 1);
    EXPECT_EQ(panelShapes().raises, 2) << "raised at every show";
}

TEST_F(IslandControllerTest, TheTourAloneShowsTheIsland) {
    make();
    state.setTour(true);
    EXPECT_TRUE(panelShown());
    state.setVisible(true);
    state.setTour(false);
    after(1);
    EXPECT_TRUE(panelShown()) << "still visible through the conversation";
}

TEST_F(IslandControllerTest, AShowOnAnotherScreenRebuildsThePanelWhileTheGlowStaysOnThePrimary) {
    make();
    state.setVisible(true);
    state.setVisible(false);
    after(1);

    desktop->pointerAt = QPointF(1000, 300);
    state.setVisible(true);
    EXPECT_EQ(panelsMade, 2);
    ASSERT_TRUE(panelShown());
    EXPECT_EQ(island->panelScreen()->name, QStringLiteral("RIGHT"));
    EXPECT_EQ(island->panel()->geometry(), QRect(640, 0, 640, 440));
    state.setTaskActive(true);
    ASSERT_TRUE(overlayShown()) << "the glow shows with a task";
    EXPECT_EQ(island->overlay()->geometry(), QRect(0, 0, 640, 800)) << "the primary screen";
    state.setTaskActive(false);

    // Shown again on the same screen: the same panel.
    QWindow* onRight = island->panel();
    state.setVisible(false);
    after(1);
    desktop->pointerAt = QPointF(1200, 700);
    state.setVisible(true);
    EXPECT_EQ(panelsMade, 2);
    EXPECT_EQ(island->panel(), onRight);
}

TEST_F(IslandControllerTest, ClicksPassWhileTheAgentDrivesUnlessTheUserTookOver) {
    make();
    state.setVisible(true);
    state.setTaskActive(true);
    takeover.setTaskRunning(true);
    drawn(QRectF(110, 0, 420, 120));
    const QRegion island(108, 0, 424, 122);
    struct Case {
        bool paused;
        bool ixoActing;
        bool acting;
        bool clickable;
    } const cases[] = {
        {false, false, false, true}, {false, false, true, false}, {false, true, false, false},
        {false, true, true, false},  {true, false, false, true},  {true, false, true, true},
        {true, true, false, true},   {true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "paused " << c.paused << ", ixoActing " << c.ixoActing
                                        << ", acting " << c.acting);
        state.setPhase(c.acting ? Phase::acting() : Phase::thinking());
        takeover.setIxoActing(c.ixoActing);
        if (c.paused && !takeover.paused()) takeover.simulate(true);
        if (!c.paused && takeover.paused()) takeover.resume(QStringLiteral("test"));
        EXPECT_EQ(panelShapes().input, c.clickable ? island : QRegion());
    }
}

TEST_F(IslandControllerTest, TheInputRegionIsWrittenOnlyWhenItChanges) {
    make();
    state.setVisible(true);
    drawn(QRectF(228, 0, 184, 28));
    const int writes = panelShapes().inputWrites;
    state.setPhase(Phase::listening());
    state.setPhase(Phase::speaking());
    drawn(QRectF(228, 0, 184, 28));
    state.setTaskActive(true);
    EXPECT_EQ(panelShapes().inputWrites, writes);
    drawn(QRectF(220, 0, 200, 28));
    EXPECT_EQ(panelShapes().inputWrites, writes + 1);
    EXPECT_EQ(panelShapes().input, QRegion(218, 0, 204, 30));
}

TEST_F(IslandControllerTest, WithoutACompositorOnlyWhatIsDrawnShows) {
    desktop->composited = false;
    make();
    state.setVisible(true);
    drawn(QRectF(110, 0, 420, 120));
    EXPECT_EQ(panelShapes().bounding, cutTo(QRegion(108, 0, 424, 122)));
    EXPECT_FALSE(overlayShown()) << "the glow is off: its window isn't mapped";

    // The agent acts: once faded in (a fade would show black) the ring shows, and only the
    // ring, cleared at the top.
    state.setTaskActive(true);
    state.setPhase(Phase::acting());
    EXPECT_TRUE(overlayShown());
    EXPECT_EQ(overlayShapes().bounding, cutTo(QRegion())) << "mapped with nothing showing";
    after(EdgeGlowView::fadeIn - 0.01);
    EXPECT_EQ(overlayShapes().bounding, cutTo(QRegion()));
    after(0.01);
    // The ring is drawn aside; the shape follows it when it arrives.
    ASSERT_TRUE(test::waitUntil([&] { return island->edgeGlow()->ringDrawn(); }, 30000));
    ASSERT_TRUE(overlayShapes().bounding && *overlayShapes().bounding);
    const QRegion ring = **overlayShapes().bounding;
    EXPECT_TRUE(ring.contains(QPoint(3, 700))) << "the left edge low down";
    EXPECT_TRUE(ring.contains(QPoint(636, 700))) << "the right edge low down";
    EXPECT_FALSE(ring.contains(QPoint(320, 400))) << "the middle of the screen";
    EXPECT_FALSE(ring.contains(QPoint(3, 40))) << "the faded top";
    EXPECT_EQ(panelShapes().bounding, cutTo(QRegion(108, 0, 424, 122)))
        << "still drawn while it lets clicks pass";

    state.setVisible(false);
    EXPECT_EQ(overlayShapes().bounding, cutTo(QRegion()));
}

TEST_F(IslandControllerTest, WithACompositorTheWindowsAreWholeAndTranslucent) {
    make();
    state.setVisible(true);
    drawn(QRectF(110, 0, 420, 120));
    state.setTaskActive(true);
    state.setPhase(Phase::acting());
    EXPECT_EQ(panelShapes().bounding, whole);
    EXPECT_EQ(overlayShapes().bounding, whole);
}

TEST_F(IslandControllerTest, KeyboardWhileTypingOrAtTheToursAccountStepRepeatsDropped) {
    make();
    state.setVisible(true);
    state.setTyping(true);
    EXPECT_TRUE(desktop->holdsFocus(*island->panel()));
    EXPECT_EQ(desktop->takes, 1);
    // Inputs that change without changing the outcome do nothing.
    tour.preview(Onboarding::Step::account);
    state.setTour(true);
    EXPECT_EQ(desktop->takes, 1);

    state.setTyping(false);
    EXPECT_EQ(desktop->takes, 1) << "the tour's account step still wants it";
    tour.preview(tour.step(), {.tucked = true});
    EXPECT_EQ(desktop->givesBack, 1);
    EXPECT_EQ(desktop->focused, &elsewhere) << "back to the window that had it";
    tour.preview(tour.step(), {.tucked = false});
    EXPECT_EQ(desktop->takes, 2);
    EXPECT_TRUE(desktop->holdsFocus(*island->panel()));
    tour.preview(Onboarding::Step::shortcut);
    EXPECT_EQ(desktop->givesBack, 2);
    EXPECT_EQ(desktop->focused, &elsewhere);
}

// The tour's pages that answer keys hold the keyboard while they show untucked: the account
// step's form, and Return on the welcome, the grants and at the end; the others leave it where
// it was.
TEST_F(IslandControllerTest, TheTourHoldsTheKeyboardOnlyAtPagesThatAnswerKeys) {
    using Step = Onboarding::Step;
    const struct {
        Step step;
        bool holds;
    } cases[] = {
        {Step::welcome, true},       {Step::account, true}, {Step::microphone, true},
        {Step::accessibility, true}, {Step::screen, true},  {Step::shortcut, false},
        {Step::tryIt, false},        {Step::done, true},
    };
    make();
    state.setVisible(true);
    state.setTour(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(Onboarding::rawValue(c.step).toStdString());
        tour.preview(c.step);
        EXPECT_EQ(desktop->holdsFocus(*island->panel()), c.holds);
        tour.preview(c.step, {.tucked = true});
        EXPECT_FALSE(desktop->holdsFocus(*island->panel())) << "tucked away";
        EXPECT_EQ(desktop->focused, &elsewhere);
    }
}

TEST_F(IslandControllerTest, TheKeyboardStaysWhereTheUserTookIt) {
    make();
    state.setVisible(true);
    state.setTyping(true);
    QWindow other;
    desktop->focusOn(&other);
    state.setTyping(false);
    EXPECT_EQ(desktop->givesBack, 0);
    EXPECT_EQ(desktop->focused, &other);
}

TEST_F(IslandControllerTest, TypingTurnedOnBeforeThePanelExistsTakesTheKeyboardAtTheShow) {
    make();
    state.setTyping(true);
    EXPECT_EQ(desktop->takes, 0);
    state.setVisible(true);
    ASSERT_TRUE(panelShown());
    EXPECT_TRUE(desktop->holdsFocus(*island->panel()));
}

TEST_F(IslandControllerTest, TheKeyboardGoesBackWhenThePanelHidesOrIsRebuiltHoldingIt) {
    make();
    state.setVisible(true);
    state.setTyping(true);
    state.setVisible(false);
    after(1);
    EXPECT_EQ(desktop->givesBack, 1);
    EXPECT_EQ(desktop->focused, &elsewhere) << "handed back as the panel hid";

    // Typing is still on: the panel shown on the other screen takes the keyboard, and is rebuilt
    // on the first one while it holds it.
    desktop->pointerAt = QPointF(1000, 300);
    state.setVisible(true);
    ASSERT_EQ(island->panelScreen()->name, QStringLiteral("RIGHT"));
    EXPECT_TRUE(desktop->holdsFocus(*island->panel()));
    state.setVisible(false);
    after(0.1);
    desktop->pointerAt = QPointF(100, 300);
    state.setVisible(true);
    ASSERT_EQ(island->panelScreen()->name, QStringLiteral("LEFT"));
    EXPECT_EQ(panelsMade, 3);
    EXPECT_TRUE(desktop->holdsFocus(*island->panel())) << "the new panel has it";
    state.setTyping(false);
    EXPECT_EQ(desktop->focused, &elsewhere) << "back to the window from before either panel";
}

TEST_F(IslandControllerTest, ACommandTurnsTypingOffThenGoesToTheAssistant) {
    make();
    state.setVisible(true);
    state.setTyping(true);
    IslandActions actions = IslandController::typedCommands(&state, [this](const QString& text) {
        sent << text;
        typingWhenSent << state.typing();
    });
    actions.submitText(QStringLiteral("open my mail"));
    EXPECT_EQ(sent, QStringList{QStringLiteral("open my mail")});
    EXPECT_EQ(typingWhenSent, QList<bool>{false});
    EXPECT_FALSE(desktop->holdsFocus(*island->panel())) << "typing off gives the keyboard back";
}

TEST_F(IslandControllerTest, TheCursorGlowStaysOnFromTheFirstActionUntilTheTaskEnds) {
    make();
    QList<bool> changes;
    QObject watch; // goes before `changes`
    QObject::connect(island.get(), &IslandController::cursorGlowWantedChanged, &watch,
                     [&](bool wanted) { changes << wanted; });
    state.setVisible(true);
    state.setTaskActive(true);
    state.setPhase(Phase::thinking());
    EXPECT_FALSE(island->cursorGlowWanted()) << "not before the agent acted";
    state.setPhase(Phase::acting());
    EXPECT_TRUE(island->cursorGlowWanted());
    state.setPhase(Phase::speaking());
    state.setPhase(Phase::thinking());
    EXPECT_TRUE(island->cursorGlowWanted()) << "between actions";

    takeover.setTaskRunning(true);
    takeover.simulate(true);
    EXPECT_FALSE(island->cursorGlowWanted()) << "the user took over";
    takeover.resume(QStringLiteral("test"));
    EXPECT_TRUE(island->cursorGlowWanted());

    state.setTaskActive(false);
    EXPECT_FALSE(island->cursorGlowWanted()) << "the task ended";
    state.setTaskActive(true);
    EXPECT_FALSE(island->cursorGlowWanted()) << "a new task has not acted yet";
    state.setPhase(Phase::acting());
    state.setVisible(false);
    EXPECT_FALSE(island->cursorGlowWanted()) << "the island closed";
    EXPECT_EQ(changes, (QList<bool>{true, false, true, false, true, false}));
}

TEST_F(IslandControllerTest, TheEdgeGlowFollowsTheAgentWhileTheIslandIsOpen) {
    make();
    QList<bool> active;
    QObject watch; // goes before `active`
    QObject::connect(island->edgeGlow(), &EdgeGlowView::activeChanged, &watch,
                     [&](bool on) { active << on; });
    state.setTaskActive(true);
    EXPECT_TRUE(active.isEmpty()) << "the island is closed";
    state.setVisible(true);
    ASSERT_EQ(active.size(), 1);
    EXPECT_TRUE(active.last()) << "a task runs";
    takeover.setTaskRunning(true);
    takeover.simulate(true);
    EXPECT_FALSE(active.last()) << "paused";
    takeover.resume(QStringLiteral("test"));
    state.setTaskActive(false);
    EXPECT_FALSE(active.last()) << "no task, not acting";
    state.setPhase(Phase::acting());
    EXPECT_TRUE(active.last()) << "acting alone";
}

TEST_F(IslandControllerTest, TheTuckedFlagIsCopiedIntoTheState) {
    tour.preview(tour.step(), {.tucked = true});
    make();
    EXPECT_TRUE(state.tourTucked());
    tour.preview(tour.step(), {.tucked = false});
    EXPECT_FALSE(state.tourTucked());
}

// ---- Nothing to show on ----

TEST_F(IslandControllerTest, NoScreenOrOnlyEmptyScreensShowNothingAndSaySoOnce) {
    struct Case {
        const char* what;
        QList<ScreenRecord> screens;
        QString line;
    } const cases[] = {
        {"no screen", {}, QStringLiteral("No screen to show the island on")},
        {"zero size",
         {screen("LEFT", QRectF(0, 0, 0, 0)), screen("RIGHT", QRectF(640, 0, 640, 0))},
         QStringLiteral("Every screen has no size; the island is not shown")},
        {"not a number",
         {screen("LEFT", QRectF(0, 0, nan, 800))},
         QStringLiteral("Every screen has no size; the island is not shown")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        desktop->screenList = c.screens;
        make();
        const int before = logged(c.line);
        state.setVisible(true);
        EXPECT_EQ(island->panel(), nullptr);
        EXPECT_FALSE(overlayShown());
        EXPECT_EQ(logged(c.line), before + 1);
        state.setVisible(false);
        after(1);
        island.reset();
    }
}

TEST_F(IslandControllerTest, AZeroSizeScreenIsPassedOverAndAPointerOnNoneOpensOnThePrimary) {
    desktop->screenList = {screen("GONE", QRectF(0, 0, 0, 0)),
                           screen("LEFT", QRectF(0, 0, 640, 800)),
                           screen("RIGHT", QRectF(640, 0, 640, 800))};
    desktop->pointerAt = QPointF(5000, 5000);
    make();
    const QString line = QStringLiteral("The pointer is on no screen; the island opens on LEFT");
    const int before = logged(line);
    state.setVisible(true);
    ASSERT_TRUE(panelShown());
    EXPECT_EQ(island->panelScreen()->name, QStringLiteral("LEFT"));
    state.setTaskActive(true);
    ASSERT_TRUE(overlayShown()) << "the glow shows with a task";
    EXPECT_EQ(island->overlay()->geometry(), QRect(0, 0, 640, 800)) << "the primary screen";
    state.setTaskActive(false);
    EXPECT_EQ(logged(line), before + 1);
}

TEST_F(IslandControllerTest, UntilTheViewReportsAFrameNothingIsDrawnOrClickable) {
    make();
    state.setVisible(true);
    ASSERT_TRUE(panelShown());
    EXPECT_EQ(panelShapes().input, QRegion());
    EXPECT_EQ(panelShapes().bounding, cutTo(QRegion())) << "even with a compositor";
    drawn(QRectF(228, 0, 184, 28));
    EXPECT_EQ(panelShapes().input, QRegion(226, 0, 188, 30));
    EXPECT_EQ(panelShapes().bounding, whole);
}

TEST_F(IslandControllerTest, WithoutADesktopNothingIsShownAndItSaysSoOnce) {
    IslandController::Parts parts;
    parts.state = &state;
    island = std::make_unique<IslandController>(std::move(parts));
    const QString line = QStringLiteral("The island has no windows on this desktop");
    const int before = logged(line);
    state.setVisible(true);
    state.setVisible(false);
    state.setVisible(true);
    EXPECT_EQ(island->panel(), nullptr);
    EXPECT_EQ(logged(line), before + 1);
}

} // namespace
} // namespace ixo
