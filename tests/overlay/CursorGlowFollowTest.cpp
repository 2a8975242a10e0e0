// The cursor glow on virtual time, through its own interface: the sprites it makes per screen,
// the follow step that moves them on its own thread, the fades, the hand-over of the pointer
// between the agent and the user, the ring and the press where the agent clicks, and the
// cursor's watchdog taking the pointer back. The desktop is recorded: sprites, screens, cursor
// and mouse.
#include "overlay/CursorGlow.h"

#include "agent/ComputerController.h"
#include "base/AppPaths.h"
#include "overlay/Animation.h"
#include "overlay/OrbPalette.h"
#include "overlay/SystemCursor.h"
#include "settings/Settings.h"
#include "support/FakeWindowSystem.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/RecordingCursorBackend.h"
#include "support/RecordingSprites.h"
#include "support/ScriptedInputWatch.h"
#include "support/TestOutput.h"
#include "support/ViewChecks.h"
#include "support/VirtualClock.h"

#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace ixo {
namespace {

using Kind = InputEvent::Kind;
using test::FakeWindowSystem;
using test::RecordingSprites;
using test::ScriptedInputWatch;

using test::inf;
using test::nan;
using test::oneFrame;
constexpr TimingCurve glowCurve{0.22, 1.0, 0.36, 1.0};

const QRectF leftScreen(0, 0, 640, 800);
const QRectF rightScreen(640, 0, 640, 800);

// Where the sprites of a pointer at `at` go: the glow's centre 4 right and 7 below the tip, the
// own pointer's tip on it.
QRectF glowAt(QPointF at) {
    return QRectF(at + QPointF(4 - 26, 7 - 26), QSizeF(52, 52));
}
QRectF pointerAt(QPointF at) {
    return QRectF(at - QPointF(4, 4), QSizeF(34, 37));
}

// The ring's radius in a painted ring picture, in points: where the stroke's ink lies along
// the middle row, left of the centre (two pixels per point).
double ringRadius(const QImage& image) {
    const int middle = image.height() / 2;
    double ink = 0;
    double moment = 0;
    for (int x = 0; x < image.width() / 2; ++x) {
        const double alpha = qAlpha(image.pixel(x, middle));
        ink += alpha;
        moment += alpha * (x + 0.5);
    }
    return ink > 0 ? (image.width() / 2.0 - moment / ink) / 2 : 0;
}

// How far the dart's body reaches right of the pointer's tip, in pixels (the soft shadow, cut
// by the picture's edge, does not count).
int reachRightOfTip(const QImage& image) {
    int right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() - 1; x > right; --x)
            if (qAlpha(image.pixel(x, y)) > 128) right = x;
    return right - int(CursorGlow::pointerTip.x()) * CursorGlow::pointerScale;
}

class CursorGlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.filePath(QStringLiteral("support")));
        settings = std::make_unique<Settings>(std::make_unique<QSettings>(
            folder.filePath(QStringLiteral("Ixo.conf")), QSettings::IniFormat));
        windows->screenList = {FakeWindowSystem::screen(QStringLiteral("LEFT"), leftScreen),
                               FakeWindowSystem::screen(QStringLiteral("RIGHT"), rightScreen)};
        sprites->setPointer(QPointF(100, 200));
    }

    CursorGlow& make() {
        CursorGlow::Parts parts;
        parts.sprites = sprites;
        parts.windows = windows;
        parts.cursor = &cursor;
        parts.settings = settings.get();
        parts.input = input;
        glow = std::make_unique<CursorGlow>(std::move(parts));
        return *glow;
    }

    // Switches the glow on and lets its first follow step run.
    CursorGlow& on() {
        if (!glow) make();
        glow->update(true);
        clock.runDue();
        return *glow;
    }

    void periods(int count = 1) { clock.advance(seconds(CursorGlow::followPeriod * count)); }
    void moveTo(QPointF at) {
        sprites->setPointer(at);
        periods();
    }
    void send(Kind kind, bool ours = false, bool scripted = false) {
        input->send(ScriptedInputWatch::event(kind, QPointF(100, 200), ours, scripted));
    }

    RecordingSprites::Sprite sprite(OverlaySprites::Id id) const {
        const auto found = sprites->sprite(id);
        EXPECT_TRUE(found) << "no sprite " << id;
        return found.value_or(RecordingSprites::Sprite{});
    }
    bool shown(OverlaySprites::Id id) const { return sprite(id).shown; }
    QRectF geometry(OverlaySprites::Id id) const {
        const RecordingSprites::Sprite s = sprite(id);
        return QRectF(s.at, s.size);
    }
    const CursorGlow::Overlay& overlay(std::size_t i) const { return glow->overlays().at(i); }
    // Sprites made since the glow was switched on that are not its screens' own: the rings.
    std::vector<OverlaySprites::Id> rings() const {
        std::vector<OverlaySprites::Id> found;
        for (const OverlaySprites::Id id : sprites->alive()) {
            bool own = false;
            for (const CursorGlow::Overlay& o : glow->overlays())
                own = own || id == o.glow || id == o.pointer;
            if (!own) found.push_back(id);
        }
        return found;
    }

    test::LogFolder folder;
    test::VirtualClock clock;
    std::shared_ptr<test::RecordingCursorBackend> backend =
        std::make_shared<test::RecordingCursorBackend>();
    SystemCursor cursor{backend};
    std::unique_ptr<Settings> settings;
    std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
    std::shared_ptr<RecordingSprites> sprites = std::make_shared<RecordingSprites>();
    std::shared_ptr<ScriptedInputWatch> input = std::make_shared<ScriptedInputWatch>();
    std::unique_ptr<CursorGlow> glow;
};

// ---- Where things go ----

TEST(CursorGlowPlace, LocalAndPositionAreHalfOpenWithYFlippedByTop) {
    // Screens side by side and one above the first; `top` is the first one's bottom edge.
    const double top = 800;
    const QRectF left = CursorGlow::frameOf(leftScreen, top);
    const QRectF right = CursorGlow::frameOf(rightScreen, top);
    const QRectF above = CursorGlow::frameOf(QRectF(0, -768, 1024, 768), top);
    EXPECT_EQ(left, QRectF(0, 0, 640, 800));
    EXPECT_EQ(right, QRectF(640, 0, 640, 800));
    EXPECT_EQ(above, QRectF(0, 800, 1024, 768));

    struct Case {
        const char* what;
        QPointF point;
        QRectF frame;
        std::optional<QPointF> local;
    } const cases[] = {
        {"inside, y up from the bottom", QPointF(10, 10), left, QPointF(10, 790)},
        {"the top left pixel", QPointF(0, 0), left, QPointF(0, 800)},
        {"the last pixel", QPointF(639.5, 799.5), left, QPointF(639.5, 0.5)},
        {"the right edge belongs to the next screen", QPointF(640, 10), left, std::nullopt},
        {"... which holds it as its first column", QPointF(640, 10), right, QPointF(0, 790)},
        {"the bottom edge is off the screen", QPointF(10, 800), left, std::nullopt},
        {"left of the screen", QPointF(-0.5, 10), left, std::nullopt},
        {"the bottom row of the screen above", QPointF(10, -1), above, QPointF(10, 1)},
        {"the top row of the screen above", QPointF(10, -768), above, QPointF(10, 768)},
        {"above the first screen is not on it", QPointF(10, -1), left, std::nullopt},
        {"not a number", QPointF(nan, 10), left, std::nullopt},
        {"infinitely far", QPointF(10, inf), left, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CursorGlow::local(c.point, c.frame, top), c.local);
        const std::optional<QPointF> position = CursorGlow::position(c.point, c.frame, top);
        if (c.local)
            EXPECT_EQ(position, *c.local + QPointF(4, -7));
        else
            EXPECT_FALSE(position);
    }
}

// ---- Switching on and off ----

TEST_F(CursorGlowTest, SwitchingOnMakesSpritesPerScreenAndTakesThePointerOnce) {
    make();
    EXPECT_TRUE(glow->overlays().empty());
    glow->update(true);
    ASSERT_EQ(glow->overlays().size(), 2u);
    EXPECT_EQ(glow->top(), 800);
    EXPECT_EQ(overlay(0).frame, QRectF(0, 0, 640, 800));
    EXPECT_EQ(overlay(1).frame, QRectF(640, 0, 640, 800));
    for (const CursorGlow::Overlay& o : glow->overlays()) {
        const RecordingSprites::Sprite glowSprite = sprite(o.glow);
        EXPECT_EQ(glowSprite.size, QSizeF(52, 52));
        EXPECT_EQ(glowSprite.image, CursorGlow::image());
        EXPECT_EQ(glowSprite.opacity, 0) << "the fade starts from nothing";
        const RecordingSprites::Sprite pointer = sprite(o.pointer);
        EXPECT_EQ(pointer.size, QSizeF(34, 37));
        EXPECT_EQ(pointer.image, CursorGlow::pointerImage());
        EXPECT_EQ(pointer.opacity, 1);
        EXPECT_FALSE(glowSprite.shown || pointer.shown) << "nothing shows before the first step";
    }
    EXPECT_TRUE(glow->isActive());
    EXPECT_TRUE(glow->pointerWanted());
    EXPECT_FALSE(glow->userHasPointer());
    EXPECT_EQ(backend->calls().hide, 1);
    EXPECT_TRUE(input->watching());

    // The first step comes at once, off the main thread, and shows the screen under the
    // pointer.
    clock.runDue();
    EXPECT_TRUE(shown(overlay(0).glow));
    EXPECT_EQ(geometry(overlay(0).glow), glowAt(QPointF(100, 200)));
    EXPECT_TRUE(shown(overlay(0).pointer));
    EXPECT_EQ(geometry(overlay(0).pointer), pointerAt(QPointF(100, 200)));
    EXPECT_FALSE(shown(overlay(1).glow));
    EXPECT_FALSE(shown(overlay(1).pointer));
    for (const RecordingSprites::Call& call : sprites->calls()) {
        if (call.kind == RecordingSprites::Call::Kind::place) {
            EXPECT_TRUE(call.byMover);
            EXPECT_NE(call.thread, std::this_thread::get_id());
        }
    }

    // On again, once the fade is over: nothing changes.
    clock.advance(seconds(0.5));
    const auto calls = sprites->calls();
    glow->update(true);
    clock.runDue();
    periods(3);
    EXPECT_EQ(sprites->calls().size(), calls.size());
    EXPECT_EQ(sprites->alive().size(), 4u);
    EXPECT_EQ(backend->calls().hide, 1);
    EXPECT_EQ(input->starts, 1);
    EXPECT_EQ(sprites->movers(), 1);
}

TEST_F(CursorGlowTest, FadesInAndOutAlongTheGlowCurveThenStopsPainting) {
    on();
    const OverlaySprites::Id left = overlay(0).glow;
    const OverlaySprites::Id right = overlay(1).glow;
    clock.advance(seconds(6 * oneFrame));
    EXPECT_NEAR(sprite(left).opacity, glowCurve.value(6 * oneFrame / 0.3), 1e-3);
    EXPECT_EQ(sprite(right).opacity, sprite(left).opacity) << "every screen fades alike";
    double previous = sprite(left).opacity;
    for (int i = 0; i < 15; ++i) {
        clock.advance(seconds(oneFrame));
        EXPECT_GE(sprite(left).opacity, previous);
        previous = sprite(left).opacity;
    }
    EXPECT_EQ(sprite(left).opacity, 1);
    const int paints = sprite(left).paints;
    clock.advance(seconds(1));
    EXPECT_EQ(sprite(left).paints, paints) << "nothing to paint once the fade is over";

    glow->update(false);
    clock.advance(seconds(0.35 / 2));
    EXPECT_NEAR(sprite(left).opacity, 1 - glowCurve.value(0.5), 0.03);
    clock.advance(seconds(0.35 / 2 + oneFrame));
    EXPECT_EQ(sprite(left).opacity, 0);
}

TEST_F(CursorGlowTest, OffThenOnWithinTheHideDelayKeepsFollowingAndFadesFromWhereItWas) {
    on();
    const OverlaySprites::Id glowSprite = overlay(0).glow;
    const std::size_t made = sprites->alive().size();
    clock.advance(seconds(3 * oneFrame));
    const double faded = sprite(glowSprite).opacity;
    ASSERT_GT(faded, 0.2);
    ASSERT_LT(faded, 0.9);

    glow->update(false);
    EXPECT_FALSE(glow->pointerWanted());
    EXPECT_EQ(backend->calls().show, 1);
    EXPECT_FALSE(input->watching());
    clock.advance(seconds(3 * oneFrame));
    const double out = sprite(glowSprite).opacity;
    EXPECT_LT(out, faded);
    EXPECT_GT(out, 0);

    // Back on 0.05 s into the 0.4 s: the same sprites, still shown and followed.
    glow->update(true);
    clock.advance(seconds(oneFrame));
    const double back = sprite(glowSprite).opacity;
    EXPECT_GT(back, out) << "fading in from the opacity on screen, not from nothing";
    EXPECT_LT(back, 1);
    EXPECT_EQ(sprites->alive().size(), made);
    EXPECT_EQ(backend->calls().hide, 2);
    EXPECT_TRUE(input->watching());
    clock.advance(seconds(1));
    EXPECT_TRUE(shown(glowSprite));
    EXPECT_TRUE(shown(overlay(0).pointer));
    for (const RecordingSprites::Call& call : sprites->calls()) {
        if (call.kind == RecordingSprites::Call::Kind::place && call.sprite == glowSprite) {
            EXPECT_TRUE(call.shown) << "the glow was never taken off the screen";
        }
    }
    moveTo(QPointF(700, 300));
    EXPECT_TRUE(shown(overlay(1).glow)) << "the follow step still runs";

    // Off for good: everything goes 0.4 s later and the follow step stops.
    glow->update(false);
    clock.advance(seconds(0.39));
    EXPECT_TRUE(shown(overlay(1).glow));
    clock.advance(seconds(0.02));
    for (const CursorGlow::Overlay& o : glow->overlays()) {
        EXPECT_FALSE(shown(o.glow));
        EXPECT_FALSE(shown(o.pointer));
    }
    EXPECT_EQ(geometry(overlay(1).glow), glowAt(QPointF(700, 300))) << "hidden where it was";
    const int reads = sprites->pointerReads();
    clock.advance(seconds(1));
    EXPECT_EQ(sprites->pointerReads(), reads);
    EXPECT_EQ(sprites->alive().size(), made) << "the sprites stay for the next switch-on";
}

TEST_F(CursorGlowTest, ScreensChangedBetweenSwitchOnsGetNewSpritesAtTheNextOne) {
    on();
    const std::vector<CursorGlow::Overlay> first = glow->overlays();

    // A change while on is not followed.
    windows->screenList = {
        FakeWindowSystem::screen(QStringLiteral("WIDE"), QRectF(0, 0, 1920, 1080))};
    moveTo(QPointF(1000, 900));
    ASSERT_EQ(glow->overlays().size(), 2u);
    EXPECT_EQ(glow->top(), 800);
    for (const CursorGlow::Overlay& o : first) {
        EXPECT_FALSE(shown(o.glow)) << "(1000, 900) lies on none of the old screens";
    }

    // Off and on again after the hide: the old sprites go, the new screen gets its own.
    glow->update(false);
    clock.advance(seconds(0.5));
    glow->update(true);
    ASSERT_EQ(glow->overlays().size(), 1u);
    EXPECT_EQ(glow->top(), 1080);
    EXPECT_EQ(overlay(0).frame, QRectF(0, 0, 1920, 1080));
    for (const CursorGlow::Overlay& o : first) {
        EXPECT_FALSE(sprites->state(o.glow));
        EXPECT_FALSE(sprites->state(o.pointer));
    }
    EXPECT_EQ(sprites->alive().size(), 2u);
    clock.runDue();
    EXPECT_TRUE(shown(overlay(0).glow));
    EXPECT_EQ(geometry(overlay(0).glow), glowAt(QPointF(1000, 900)));

    // The same screens once more: the same sprites. Changed within the hide delay: new ones
    // at once, and they are followed.
    const std::vector<CursorGlow::Overlay> second = glow->overlays();
    glow->update(false);
    clock.advance(seconds(0.5));
    glow->update(true);
    EXPECT_EQ(glow->overlays()[0].glow, second[0].glow);
    glow->update(false);
    windows->screenList = {FakeWindowSystem::screen(QStringLiteral("LEFT"), leftScreen),
                           FakeWindowSystem::screen(QStringLiteral("RIGHT"), rightScreen)};
    clock.advance(seconds(0.1));
    glow->update(true);
    ASSERT_EQ(glow->overlays().size(), 2u);
    EXPECT_FALSE(sprites->state(second[0].glow));
    moveTo(QPointF(700, 300));
    EXPECT_TRUE(shown(overlay(1).glow));
    EXPECT_EQ(geometry(overlay(1).glow), glowAt(QPointF(700, 300)));
}

// ---- The follow step ----

TEST_F(CursorGlowTest, FollowStepShowsOnlyTheScreenUnderThePointer) {
    on();
    clock.advance(seconds(0.5));
    struct Case {
        const char* what;
        std::optional<QPointF> pointer;
        // Which screen shows, by index; -1: none.
        int screen;
    } const cases[] = {
        {"on the left screen", QPointF(300, 400), 0},
        {"across the boundary in one step", QPointF(640, 400), 1},
        {"back to the left screen's last column", QPointF(639, 400), 0},
        {"the right screen's top row", QPointF(900, 0), 1},
        {"below every screen", QPointF(900, 800), -1},
        {"left of every screen", QPointF(-1, 400), -1},
        {"back on the left", QPointF(10, 10), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        moveTo(*c.pointer);
        for (int i = 0; i < 2; ++i) {
            const CursorGlow::Overlay& o = overlay(std::size_t(i));
            EXPECT_EQ(shown(o.glow), i == c.screen) << "screen " << i;
            EXPECT_EQ(shown(o.pointer), i == c.screen) << "screen " << i;
            EXPECT_EQ(geometry(o.glow), glowAt(*c.pointer));
            EXPECT_EQ(geometry(o.pointer), pointerAt(*c.pointer));
        }
    }

    // A pointer that did not move, or that the desktop cannot place, moves nothing.
    const std::size_t calls = sprites->calls().size();
    periods(5);
    sprites->setPointer(std::nullopt);
    periods(5);
    EXPECT_EQ(sprites->calls().size(), calls);
    EXPECT_TRUE(shown(overlay(0).glow));
}

TEST_F(CursorGlowTest, WithoutAMoverNothingFollowsAndItSaysSoOnce) {
    sprites->refuseMover = true;
    on();
    periods(3);
    glow->update(false);
    clock.advance(seconds(0.5));
    glow->update(true);
    periods(3);
    for (const CursorGlow::Overlay& o : glow->overlays())
        EXPECT_FALSE(shown(o.glow));
    send(Kind::mouseMoved, true);
    EXPECT_EQ(backend->calls().hide, 0) << "without an own pointer the real cursor stays";
    EXPECT_EQ(test::logText().count(QStringLiteral(
                  "Ixo's pointer: the glow cannot follow the pointer on this desktop; it stays "
                  "hidden")),
              1);
}

// ---- The hand-over ----

TEST_F(CursorGlowTest, HandOverTable) {
    enum Step { agentMove, agentClick, userMove, userClick, userDrag, otherProgram, scroll, key };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool wanted;
        bool userHas;
        int hides;
        int shows;
        bool ownPointerSetting = true;
        bool hidingWorks = true;
    } const cases[] = {
        {"switched on: the agent's pointer", {}, true, false, 1, 0},
        {"the user's move gives it back", {userMove}, false, true, 1, 1},
        {"the user's click", {userClick}, false, true, 1, 1},
        {"the user's drag", {userDrag}, false, true, 1, 1},
        {"another program's scripted input is the user's", {otherProgram}, false, true, 1, 1},
        {"the user's second move changes nothing more", {userMove, userMove}, false, true, 1, 1},
        {"the agent's next event takes over again", {userMove, agentMove}, true, false, 2, 1},
        {"so does its click", {userDrag, agentClick}, true, false, 2, 1},
        {"the agent's events while it holds the pointer",
         {agentMove, agentClick},
         true,
         false,
         1,
         0},
        {"scrolling and keys are no reason to give it back", {scroll, key}, true, false, 1, 0},
        {"own pointer off: the real cursor is never hidden",
         {agentMove, userMove, agentMove},
         false,
         false,
         0,
         0,
         false},
        {"a cursor that cannot be hidden keeps the real one",
         {agentMove},
         false,
         false,
         2,
         0,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto recording = std::make_shared<test::RecordingCursorBackend>();
        recording->setHideAnswer(c.hidingWorks);
        SystemCursor realCursor(recording);
        settings->setIxoPointer(c.ownPointerSetting);
        auto watch = std::make_shared<ScriptedInputWatch>();
        CursorGlow::Parts parts;
        parts.sprites = sprites;
        parts.windows = windows;
        parts.cursor = &realCursor;
        parts.settings = settings.get();
        parts.input = watch;
        CursorGlow tested(std::move(parts));
        tested.update(true);
        clock.runDue();
        for (const Step step : c.steps) {
            const QPointF at(100, 200);
            switch (step) {
            case agentMove:
                watch->send(ScriptedInputWatch::event(Kind::mouseMoved, at, true));
                break;
            case agentClick:
                watch->send(ScriptedInputWatch::event(Kind::mouseDown, at, true));
                break;
            case userMove:
                watch->send(ScriptedInputWatch::event(Kind::mouseMoved, at));
                break;
            case userClick:
                watch->send(ScriptedInputWatch::event(Kind::mouseDown, at));
                break;
            case userDrag:
                watch->send(ScriptedInputWatch::event(Kind::mouseDragged, at));
                break;
            case otherProgram:
                watch->send(ScriptedInputWatch::event(Kind::mouseMoved, at, false, true));
                break;
            case scroll:
                watch->send(ScriptedInputWatch::event(Kind::scroll, at));
                break;
            case key:
                watch->send(ScriptedInputWatch::event(Kind::keyDown, at));
                break;
            }
        }
        periods();
        EXPECT_EQ(tested.pointerWanted(), c.wanted);
        EXPECT_EQ(tested.userHasPointer(), c.userHas);
        EXPECT_EQ(recording->calls().hide, c.hides);
        EXPECT_EQ(recording->calls().show, c.shows);
        EXPECT_EQ(realCursor.hidden(), c.wanted);
        const CursorGlow::Overlay& o = tested.overlays().at(0);
        EXPECT_EQ(shown(o.pointer), c.wanted) << "the own pointer shows within one period";
        EXPECT_TRUE(shown(o.glow)) << "the glow shows in every case";

        // Off: the real cursor is back whoever held the pointer, and nobody is watched.
        tested.update(false);
        EXPECT_FALSE(realCursor.hidden());
        EXPECT_FALSE(tested.pointerWanted());
        EXPECT_FALSE(watch->watching());
        clock.advance(seconds(0.5));
    }
}

TEST_F(CursorGlowTest, AForcedShowHidesTheOwnPointerUntilTheAgentsNextEvent) {
    on();
    ASSERT_TRUE(shown(overlay(0).pointer));

    // The main thread stalls: the watchdog gives the cursor back and the follow step, which
    // runs on regardless, takes the own pointer off the screen.
    clock.stall(seconds(3.8));
    EXPECT_EQ(backend->calls().show, 1);
    EXPECT_FALSE(cursor.hidden());
    EXPECT_FALSE(glow->pointerWanted());
    EXPECT_FALSE(shown(overlay(0).pointer));
    EXPECT_TRUE(shown(overlay(0).glow));
    EXPECT_FALSE(glow->userHasPointer()) << "a forced show leaves the hand-over as it was";

    clock.advance(seconds(0.1));
    send(Kind::mouseMoved, true);
    EXPECT_EQ(backend->calls().hide, 2);
    EXPECT_TRUE(glow->pointerWanted());
    periods();
    EXPECT_TRUE(shown(overlay(0).pointer));
}

// ---- Clicks ----

TEST_F(CursorGlowTest, TheRingGrowsFadesAndGoesAtTheClickPoint) {
    on();
    clock.advance(seconds(0.5));
    const QPointF click(700, 300);
    moveTo(click);
    sprites->clearCalls();

    glow->clicked(click);
    const std::vector<OverlaySprites::Id> made = rings();
    ASSERT_EQ(made.size(), 1u);
    const OverlaySprites::Id ring = made[0];
    EXPECT_EQ(geometry(ring), QRectF(click - QPointF(22, 22), QSizeF(44, 44)));
    EXPECT_TRUE(shown(ring));
    EXPECT_EQ(sprite(ring).opacity, 0) << "born clear";
    EXPECT_NEAR(ringRadius(sprite(ring).image), 16 * 0.3, 0.25);

    // Frame by frame: 32 points across at full size, 0.3 to 1.2 of it, opaque to clear, along
    // the glow curve, over 0.45 s.
    const double start = Clock::monotonicSeconds();
    double lastRadius = 0;
    QImage last;
    int frames = 0;
    // Every third frame side by side over a dark ground, at its opacity, for people to look at.
    QImage strip(10 * 88, 88, QImage::Format_ARGB32_Premultiplied);
    strip.fill(QColor(30, 30, 36));
    QPainter painter(&strip);
    while (sprites->state(ring)) {
        clock.advance(seconds(oneFrame));
        if (!sprites->state(ring)) break;
        ++frames;
        const double progress = (Clock::monotonicSeconds() - start) / 0.45;
        const double eased = glowCurve.value(progress);
        SCOPED_TRACE(progress);
        EXPECT_NEAR(sprite(ring).opacity, 1 - eased, 0.01);
        last = sprite(ring).image;
        if (frames % 3 == 1 && frames / 3 < 10) {
            painter.setOpacity(sprite(ring).opacity);
            painter.drawImage(frames / 3 * 88, 0, last);
        }
        const double radius = ringRadius(last);
        EXPECT_NEAR(radius, 16 * (0.3 + 0.9 * eased), 0.3);
        EXPECT_GE(radius, lastRadius);
        lastRadius = radius;
        ASSERT_LT(frames, 40);
    }
    painter.end();
    EXPECT_TRUE(strip.save(test::outputPath(QStringLiteral("cursor-glow-ring.png"))));
    EXPECT_NEAR(frames * oneFrame, 0.45, 2 * oneFrame);
    EXPECT_GT(lastRadius, 16 * 1.15);
    EXPECT_TRUE(rings().empty());
    // The stroke, 2.4 points wide at the end, in the first acting colour at 0.9.
    const QColor stroke =
        QColor::fromRgba(qUnpremultiply(last.pixel(int((22 - lastRadius) * 2), 44)));
    const Rgba acting = OrbPalette::forPhase(Phase::acting()).colors[0];
    EXPECT_NEAR(stroke.alphaF(), 0.9, 0.02);
    EXPECT_NEAR(stroke.redF(), acting.r, 0.02);
    EXPECT_NEAR(stroke.greenF(), acting.g, 0.02);
    EXPECT_NEAR(stroke.blueF(), acting.b, 0.02);

    // The own pointer was put back above the ring within a period.
    const auto calls = sprites->calls();
    const auto ringPlaced = std::find_if(calls.begin(), calls.end(), [&](const auto& call) {
        return call.kind == RecordingSprites::Call::Kind::place && call.sprite == ring;
    });
    ASSERT_NE(ringPlaced, calls.end());
    EXPECT_TRUE(std::any_of(ringPlaced, calls.end(), [&](const auto& call) {
        return call.kind == RecordingSprites::Call::Kind::place &&
               call.sprite == overlay(1).pointer && call.shown;
    }));
}

TEST_F(CursorGlowTest, ClicksOffEveryScreenNotANumberOrWhileOffAreIgnored) {
    on();
    clock.advance(seconds(0.5));
    const int pointerPaints = sprite(overlay(0).pointer).paints;
    for (const QPointF point : {QPointF(nan, 10), QPointF(10, inf), QPointF(1280, 10),
                                QPointF(10, 800), QPointF(-1, -1)}) {
        glow->clicked(point);
        clock.advance(seconds(0.3));
        EXPECT_TRUE(rings().empty()) << point.x() << ", " << point.y();
    }
    glow->update(false);
    glow->clicked(QPointF(100, 200));
    clock.advance(seconds(0.3));
    EXPECT_TRUE(rings().empty());
    EXPECT_EQ(sprite(overlay(0).pointer).paints, pointerPaints) << "and no press";
}

TEST_F(CursorGlowTest, TheOwnPointerIsPressedOnlyWhileItShows) {
    on();
    clock.advance(seconds(0.5));
    const int fullReach = reachRightOfTip(CursorGlow::pointerImage());

    glow->clicked(QPointF(100, 200));
    double smallest = 1;
    for (int i = 0; i < 20; ++i) {
        clock.advance(seconds(oneFrame));
        for (const CursorGlow::Overlay& o : glow->overlays())
            smallest =
                std::min(smallest, double(reachRightOfTip(sprite(o.pointer).image)) / fullReach);
    }
    EXPECT_NEAR(smallest, 0.8, 0.02) << "shrunk toward its tip";
    for (const CursorGlow::Overlay& o : glow->overlays())
        EXPECT_EQ(sprite(o.pointer).image, CursorGlow::pointerImage()) << "and back";
    const int paints = sprite(overlay(0).pointer).paints;
    EXPECT_GT(paints, 10);
    clock.advance(seconds(0.5));
    EXPECT_EQ(sprite(overlay(0).pointer).paints, paints) << "the press is over after 0.24 s";

    // The user holds the pointer: the ring plays, the hidden pointer is not pressed.
    send(Kind::mouseMoved);
    glow->clicked(QPointF(100, 200));
    EXPECT_EQ(rings().size(), 1u);
    clock.advance(seconds(0.5));
    EXPECT_EQ(sprite(overlay(0).pointer).paints, paints);
}

TEST_F(CursorGlowTest, TheComputersClickNoticeRingsUntilTheGlowGoes) {
    ClickNotice notice;
    on().listenTo(notice);
    Q_EMIT notice.ixoClicked(QPointF(100, 200));
    EXPECT_EQ(rings().size(), 1u);
    glow.reset();
    Q_EMIT notice.ixoClicked(QPointF(100, 200));
    EXPECT_TRUE(sprites->alive().empty()) << "a glow that goes takes its sprites along";
    EXPECT_FALSE(cursor.hidden()) << "and gives the cursor back";
}

TEST_F(CursorGlowTest, SilencedEffectsStillFollowUnseen) {
    make().silenceEffects();
    on();
    clock.advance(seconds(0.5));
    moveTo(QPointF(700, 300));
    EXPECT_TRUE(shown(overlay(1).glow));
    EXPECT_EQ(geometry(overlay(1).glow), glowAt(QPointF(700, 300)));
    glow->clicked(QPointF(700, 300));
    for (int i = 0; i < 20; ++i) {
        clock.advance(seconds(oneFrame));
        for (const OverlaySprites::Id ring : rings())
            EXPECT_EQ(sprite(ring).opacity, 0);
    }
    for (const RecordingSprites::Call& call : sprites->calls()) {
        if (call.kind == RecordingSprites::Call::Kind::paint && call.sprite == overlay(1).glow) {
            EXPECT_EQ(call.opacity, 0);
        }
    }
}

TEST_F(CursorGlowTest, WithoutSpritesScreensOrCursorItShowsNothingAndKeepsTheRealCursor) {
    CursorGlow bare(CursorGlow::Parts{});
    bare.update(true);
    clock.runDue();
    bare.clicked(QPointF(100, 200));
    EXPECT_TRUE(bare.overlays().empty());
    EXPECT_FALSE(bare.pointerWanted());
    bare.update(false);
    clock.advance(seconds(1));

    // Screens but no sprites: the overlays are there, with nothing to show.
    CursorGlow::Parts parts;
    parts.windows = windows;
    parts.cursor = &cursor;
    CursorGlow unseen(std::move(parts));
    unseen.update(true);
    clock.runDue();
    unseen.clicked(QPointF(100, 200));
    clock.advance(seconds(1));
    ASSERT_EQ(unseen.overlays().size(), 2u);
    EXPECT_EQ(unseen.overlays()[0].glow, 0u);
    EXPECT_FALSE(unseen.pointerWanted()) << "nothing could stand in for the real cursor";
    EXPECT_EQ(backend->calls().hide, 0);
}

} // namespace
} // namespace ixo
