#include "overlay/IxoBirdView.h"

#include "assistant/AppState.h"
#include "base/Random.h"
#include "overlay/BirdPalette.h"
#include "support/TestOutput.h"
#include "support/ViewChecks.h"
#include "support/VirtualClock.h"

#include <QImage>
#include <QRgb>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>

namespace ixo {
namespace {

using test::inf;
using test::nan;
using test::oneFrame;

// The seeded source, with the calls it answered written down and any answer forced.
class RecordingRandom final : public Random {
public:
    double uniform(double lo, double hi) override {
        ranges.emplace_back(lo, hi);
        return fraction ? lo + *fraction * (hi - lo) : seeded->uniform(lo, hi);
    }
    bool coin() override { return heads ? *heads : seeded->coin(); }
    int index(int n) override {
        picks.push_back(n);
        return pick ? std::min(*pick, n - 1) : seeded->index(n);
    }

    std::optional<double> fraction;
    std::optional<bool> heads;
    std::optional<int> pick;
    std::vector<std::pair<double, double>> ranges;
    std::vector<int> picks;

private:
    std::unique_ptr<Random> seeded = seededRandom(20261213);
};

const char* moodName(BirdMood mood) {
    switch (mood) {
    case BirdMood::resting:
        return "resting";
    case BirdMood::listening:
        return "listening";
    case BirdMood::hearing:
        return "hearing";
    case BirdMood::thinking:
        return "thinking";
    case BirdMood::speaking:
        return "speaking";
    case BirdMood::working:
        return "working";
    case BirdMood::asking:
        return "asking";
    case BirdMood::trouble:
        return "trouble";
    }
    return "?";
}

constexpr BirdMood allMoods[] = {BirdMood::resting,  BirdMood::listening, BirdMood::hearing,
                                 BirdMood::thinking, BirdMood::speaking,  BirdMood::working,
                                 BirdMood::asking,   BirdMood::trouble};

std::vector<double> numbers(const std::vector<AnimValue>& values) {
    std::vector<double> out;
    for (const AnimValue& v : values)
        out.push_back(std::get<double>(v));
    return out;
}

void expectNear(const std::vector<double>& actual, const std::vector<double>& expected,
                double tolerance = 1e-9) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "at " << i;
}

void expectColour(const Rgba& actual, const Rgba& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
    EXPECT_NEAR(actual.a, expected.a, tolerance);
}

double rotationOf(const Layer& layer, double t) {
    return layer.presentation(t).transform.rotation;
}

class IxoBirdViewTest : public ::testing::Test {
protected:
    std::unique_ptr<IxoBirdView> makeView(QSizeF size = {44, 30}) {
        auto made = std::make_unique<IxoBirdView>(state, random);
        made->setSize(size);
        return made;
    }
    static double now() { return Clock::monotonicSeconds(); }
    void pass(double s) { clock.advance(seconds(s)); }
    // One frame at each of `count` times 1/60 s apart, from `from`.
    void frames(IxoBirdView& bird, double from, int count) {
        for (int i = 0; i < count; ++i)
            bird.advance(from + i * oneFrame);
    }

    test::VirtualClock clock;
    AppState state;
    RecordingRandom random;
    std::unique_ptr<IxoBirdView> view = makeView();
};

// --- The frame step -----------------------------------------------------------------------

TEST_F(IxoBirdViewTest, FrameTimeIsTheStepSinceTheLastFrameBetweenZeroAndAThirtieth) {
    // The level rises toward a loud microphone at rate 16, so the level after the frames
    // tells the time they counted: 1 - e^(-16 * total).
    const struct {
        const char* name;
        std::vector<double> times;
        double counted;
    } cases[] = {
        {"first frame counts nothing", {50}, 0},
        {"a 60th", {50, 50 + oneFrame}, oneFrame},
        {"a long pause counts a 30th", {50, 51}, 1.0 / 30},
        {"backwards counts nothing", {50, 49.5}, 0},
        {"after going back, time counts from there", {50, 49.5, 49.51}, 0.01},
        {"a repeated time counts nothing", {50, 50, 50}, 0},
    };
    state.setMicLevel(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bird = makeView();
        bird->update(false, BirdMood::listening, Phase::listening(), false);
        for (double t : c.times)
            bird->advance(t);
        EXPECT_NEAR(bird->level(), 1 - std::exp(-16 * c.counted), 1e-12);
    }
}

TEST_F(IxoBirdViewTest, TheLevelFollowsTheVoiceItShouldHear) {
    // Which level the bird follows: the reply's while speaking (even muted), else none when
    // muted, else the microphone's; what is not a finite level counts as silence.
    const struct {
        const char* name;
        Phase phase;
        bool muted;
        float mic;
        float output;
        double target;
    } cases[] = {
        {"microphone while listening", Phase::listening(), false, 0.6f, 0.9f, 0.6},
        {"reply while speaking", Phase::speaking(), false, 0.6f, 0.9f, 0.9},
        {"reply while speaking, even muted", Phase::speaking(), true, 0.6f, 0.9f, 0.9},
        {"nothing when muted", Phase::thinking(), true, 0.6f, 0.9f, 0},
        {"NaN microphone", Phase::listening(), false, float(nan), 0.9f, 0},
        {"infinite microphone", Phase::listening(), false, float(inf), 0.9f, 0},
        {"minus infinite microphone", Phase::listening(), false, float(-inf), 0.9f, 0},
        {"NaN reply", Phase::speaking(), false, 0.6f, float(nan), 0},
        {"infinite reply", Phase::speaking(), false, 0.6f, float(inf), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.setPhase(c.phase);
        state.setMuted(c.muted);
        state.setMicLevel(c.mic);
        state.setOutputLevel(c.output);
        auto bird = makeView();
        bird->update(false, BirdMood::listening, c.phase, c.muted);
        frames(*bird, 10, 2);
        EXPECT_TRUE(std::isfinite(bird->level()));
        EXPECT_NEAR(bird->level(), c.target * (1 - std::exp(-16 * oneFrame)), 1e-6);
    }
}

TEST_F(IxoBirdViewTest, TheLevelRisesQuicklyAndFallsSlowly) {
    state.setMicLevel(1);
    view->update(false, BirdMood::listening, Phase::listening(), false);
    view->advance(10);
    view->advance(10 + oneFrame);
    const double risen = 1 - std::exp(-16 * oneFrame);
    EXPECT_NEAR(view->level(), risen, 1e-12);

    state.setMicLevel(0);
    view->advance(10 + 2 * oneFrame);
    EXPECT_NEAR(view->level(), risen * std::exp(-4 * oneFrame), 1e-12);
}

TEST_F(IxoBirdViewTest, MutedOutsideSpeakingTheLevelEasesToNothingAndTheHaloSettles) {
    state.setPhase(Phase::listening());
    state.setMicLevel(1);
    view->update(false, BirdMood::listening, Phase::listening(), false);
    frames(*view, 10, 120);
    const double loud = view->level();
    ASSERT_GT(loud, 0.99);
    EXPECT_NEAR(view->halo().model().opacity, 0.5 + loud * 0.5, 1e-9);

    state.setMuted(true);
    view->update(false, BirdMood::listening, Phase::listening(), true);
    view->advance(10 + 120 * oneFrame);
    EXPECT_NEAR(view->level(), loud * std::exp(-4 * oneFrame), 1e-9) << "falls at rate 4";
    frames(*view, 10 + 121 * oneFrame, 600);
    EXPECT_LT(view->level(), 1e-6);
    EXPECT_NEAR(view->halo().model().opacity, view->haloBase(), 1e-6);
    EXPECT_NEAR(view->bird().model().shadowRadius, 3, 1e-5);
}

TEST_F(IxoBirdViewTest, EachMoodLeansTiltsAndLiftsTheBirdFromTheLevel) {
    // Two frames: the first only sets the clock, the second moves by one 60th.
    const double t0 = 100;
    const double t1 = t0 + oneFrame;
    const double voice = 0.8;
    const double level = voice * (1 - std::exp(-16 * oneFrame));
    const struct {
        BirdMood mood;
        double lean;
        double tilt;
        double lift;
    } cases[] = {
        {BirdMood::resting, 0, 0, 0},
        {BirdMood::listening, 0, 0, 0},
        {BirdMood::hearing, (level * -0.08 - 0.09) * (1 - std::exp(-6 * oneFrame)),
         (level * -0.08 - 0.09) * (1 - std::exp(-6 * oneFrame)) + std::sin(8 * t1) * level * 0.05,
         0},
        {BirdMood::thinking, 0, 0, 0},
        {BirdMood::speaking, 0, std::sin(5.5 * t1) * level * 0.07,
         std::abs(std::sin(11 * t1)) * level * 1.3},
        {BirdMood::asking, 0, 0, 0},
        {BirdMood::trouble, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(moodName(c.mood));
        const Phase phase = c.mood == BirdMood::speaking ? Phase::speaking() : Phase::listening();
        state.setPhase(phase);
        state.setMicLevel(float(voice));
        state.setOutputLevel(float(voice));
        auto bird = makeView();
        bird->update(false, c.mood, phase, false);
        bird->advance(t0);
        bird->advance(t1);

        EXPECT_NEAR(bird->level(), level, 1e-6);
        EXPECT_NEAR(bird->lean(), c.lean, 1e-6);
        const LayerTransform expected = LayerTransform::rotatedThenTranslated(c.tilt, 0, c.lift);
        const LayerTransform& actual = bird->perch().model().transform;
        EXPECT_NEAR(actual.rotation, expected.rotation, 1e-6);
        EXPECT_NEAR(actual.translationX, expected.translationX, 1e-6);
        EXPECT_NEAR(actual.translationY, expected.translationY, 1e-6);
        EXPECT_NEAR(bird->halo().model().opacity, bird->haloBase() + bird->level() * 0.5, 1e-9);
        EXPECT_NEAR(bird->bird().model().shadowRadius, bird->level() * 3.5 + 3, 1e-9);
    }
    // Speaking really lifts: the case above is not a trivial zero.
    EXPECT_GT(std::abs(std::sin(11 * t1)) * level * 1.3, 0.01);
}

TEST_F(IxoBirdViewTest, ColoursBlendTowardTheMoodOnlyOnceThereIsOne) {
    // Before the first update nothing is blended, but the colours are still painted.
    view->moveToWindow(true);
    frames(*view, 10, 30);
    EXPECT_EQ(view->painted().glow, BirdPalette::halo().glow);
    EXPECT_EQ(view->body().model().fillColor, BirdPalette::halo().body);
    EXPECT_EQ(view->halo().model().colors.size(), 2u);
    expectColour(
        view->halo().model().colors.at(0),
        {BirdPalette::halo().glow.r, BirdPalette::halo().glow.g, BirdPalette::halo().glow.b, 0.6});
    EXPECT_EQ(view->halo().model().colors.at(1).a, 0);

    // In a window the frame step blends: one 60th takes 1 - e^(-8/60) of the way.
    view->update(false, BirdMood::thinking, Phase::thinking(), false);
    EXPECT_EQ(view->painted().body, BirdPalette::halo().body) << "not before a frame";
    view->advance(10 + 30 * oneFrame);
    const double k = 1 - std::exp(-8 * oneFrame);
    expectColour(view->painted().body,
                 mix(BirdPalette::halo().body, BirdPalette::thinking().body, k));
    expectColour(view->painted().wing,
                 mix(BirdPalette::halo().wing, BirdPalette::thinking().wing, k));
    expectColour(view->painted().glow,
                 mix(BirdPalette::halo().glow, BirdPalette::thinking().glow, k));
    expectColour(view->eyelid().model().fillColor, view->painted().body);
    expectColour(view->bird().model().shadowColor, view->painted().glow);

    // Out of a window no frame runs, so a new mood is painted at once.
    auto hidden = makeView();
    hidden->update(false, BirdMood::trouble, Phase::error("x"), false);
    EXPECT_EQ(hidden->painted().body, BirdPalette::trouble().body);
    EXPECT_EQ(hidden->painted().farWing, BirdPalette::trouble().farWing);
}

TEST_F(IxoBirdViewTest, WhileWorkingTheFrameStepLeavesEveryLayerAlone) {
    struct Look {
        LayerTransform transform;
        QPointF position;
        double opacity;
        Rgba fill;
        Rgba shadow;
        double shadowRadius;
        std::vector<Rgba> colors;
        QStringList keys;
        bool operator==(const Look&) const = default;
    };
    const auto look = [](const Layer& top) {
        std::vector<Look> out;
        const std::function<void(const Layer&)> walk = [&](const Layer& layer) {
            const LayerState& m = layer.model();
            out.push_back({m.transform, m.position, m.opacity, m.fillColor, m.shadowColor,
                           m.shadowRadius, m.colors, layer.animationKeys()});
            for (const auto& sub : layer.sublayers())
                walk(*sub);
        };
        walk(top);
        return out;
    };
    state.setPhase(Phase::acting());
    state.setMicLevel(1);
    view->update(true, BirdMood::working, Phase::acting(), false);
    const auto before = look(view->rootLayer());
    frames(*view, now(), 10);
    view->advance(now() + 100);
    EXPECT_TRUE(look(view->rootLayer()) == before);
    EXPECT_EQ(view->level(), 0);
}

// --- Updates ------------------------------------------------------------------------------

TEST_F(IxoBirdViewTest, OnlyALaterShowingGreets) {
    const struct {
        const char* name;
        std::vector<bool> shown;
        bool greets;
    } cases[] = {
        {"first value shown", {true}, false},
        {"shown twice", {true, true}, false},
        {"hidden first, then shown", {false, true}, true},
        {"shown, hidden, shown", {true, false, true}, true},
        {"shown, then hidden", {true, false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bird = makeView();
        for (bool shown : c.shown)
            bird->update(shown, BirdMood::listening, Phase::listening(), false);
        EXPECT_EQ(bird->flock().animation("rise") != nullptr, c.greets);
        EXPECT_EQ(bird->halo().animation("bloom") != nullptr, c.greets);
        EXPECT_EQ(bird->wing().animation("beat") != nullptr, c.greets);
    }

    // The greeting: the flock springs up from 0.9 of the height below, then two quick beats
    // and a bloom of the halo 0.18 s later.
    view->update(false, BirdMood::resting, Phase::idle(), false);
    view->update(true, BirdMood::resting, Phase::idle(), false);
    const Animation* rise = view->flock().animation("rise");
    ASSERT_NE(rise, nullptr);
    EXPECT_EQ(rise->kind(), Animation::Kind::Spring);
    EXPECT_EQ(rise->keyPath(), "position.y");
    EXPECT_TRUE(rise->isAdditive());
    EXPECT_EQ(std::get<double>(*rise->fromValue()), -0.9 * 30);
    EXPECT_EQ(std::get<double>(rise->toValue()), 0);
    EXPECT_EQ(rise->springValues().stiffness, 190);
    EXPECT_EQ(rise->springValues().damping, 12);
    EXPECT_NEAR(view->flock().presentation(now()).position.y(), 15 - 27, 1e-6);

    const Animation* bloom = view->halo().animation("bloom");
    ASSERT_NE(bloom, nullptr);
    expectNear(numbers(bloom->values()), {0.28, 1, 0.28});
    expectNear(bloom->keyTimes(), {0, 0.35, 1});
    EXPECT_EQ(bloom->duration(), 1);
    EXPECT_NEAR(*bloom->beginTime(), now() + 0.18, 1e-9);
    const Animation* beat = view->wing().animation("beat");
    ASSERT_NE(beat, nullptr);
    EXPECT_NEAR(beat->duration(), 0.68, 1e-12);
    EXPECT_EQ(beat->repeatCount(), 1);
    EXPECT_NEAR(*beat->beginTime(), now() + 0.18, 1e-9);

    // A flying bird is greeted by the rise alone.
    auto flying = makeView();
    flying->update(false, BirdMood::working, Phase::acting(), false);
    flying->update(true, BirdMood::working, Phase::acting(), false);
    EXPECT_NE(flying->flock().animation("rise"), nullptr);
    EXPECT_EQ(flying->halo().animation("bloom"), nullptr);
}

TEST_F(IxoBirdViewTest, TheFlightLoopRestartsOnlyWhenTheFlightChanges) {
    const struct {
        Phase phase;
        bool restarts;
        double cycle;
    } steps[] = {
        {Phase::acting(), true, 2.74},    {Phase::acting(), false, 2.74},
        {Phase::thinking(), true, 2.68},  {Phase::listening(), false, 2.68},
        {Phase::speaking(), false, 2.68}, {Phase::acting(), true, 2.74},
    };
    std::optional<double> begun;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.phase.toString().toStdString());
        pass(0.5);
        view->update(true, BirdMood::working, step.phase, false);
        for (const Layer* layer : {&view->wing(), &view->farWing(), &view->bird()}) {
            const Animation* beat = layer->animation("beat");
            ASSERT_NE(beat, nullptr);
            EXPECT_NEAR(beat->duration(), step.cycle, 1e-12);
            EXPECT_EQ(beat->repeatCount(), Animation::forever);
            EXPECT_NEAR(*beat->beginTime(), step.restarts ? now() : *begun, 1e-12);
        }
        begun = *view->wing().animation("beat")->beginTime();
        ASSERT_TRUE(view->flight().has_value());
        EXPECT_NEAR(view->flight()->cycle(), step.cycle, 1e-12);
    }
}

TEST_F(IxoBirdViewTest, EachMoodRestsTheHaloAtItsOwnBrightness) {
    const struct {
        BirdMood mood;
        double base;
    } cases[] = {
        {BirdMood::resting, 0.28}, {BirdMood::listening, 0.5}, {BirdMood::hearing, 0.5},
        {BirdMood::thinking, 0.5}, {BirdMood::speaking, 0.5},  {BirdMood::working, 0.85},
        {BirdMood::asking, 0.5},   {BirdMood::trouble, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(moodName(c.mood));
        auto bird = makeView();
        bird->update(false, c.mood, Phase::listening(), false);
        EXPECT_EQ(bird->haloBase(), c.base);
        EXPECT_EQ(bird->halo().model().opacity, c.base);
        // The halo eases there over 0.45 s.
        EXPECT_NEAR(bird->halo().presentation(now() + 0.45).opacity, c.base, 1e-9);
        EXPECT_EQ(bird->spark().model().opacity, c.mood == BirdMood::thinking ? 1 : 0);
    }
}

TEST_F(IxoBirdViewTest, MutingDimsTheBirdAndAnUnchangedUpdateSchedulesNoFidget) {
    view->moveToWindow(true);
    view->update(true, BirdMood::listening, Phase::listening(), false);
    ASSERT_TRUE(view->isFidgetPending());
    const std::size_t scheduled = random.ranges.size();
    EXPECT_EQ(view->bird().model().opacity, 1);

    view->update(true, BirdMood::listening, Phase::listening(), false);
    EXPECT_EQ(random.ranges.size(), scheduled) << "an unchanged update";
    EXPECT_TRUE(view->isFidgetPending());

    view->update(true, BirdMood::listening, Phase::listening(), true);
    EXPECT_EQ(random.ranges.size(), scheduled) << "a change of mute alone";
    EXPECT_EQ(view->bird().model().opacity, 0.5);
    EXPECT_NEAR(view->bird().presentation(now() + 0.35).opacity, 0.5, 1e-9);
    EXPECT_GT(view->bird().presentation(now() + 0.1).opacity, 0.5) << "dims over 0.35 s";

    view->update(true, BirdMood::hearing, Phase::listening(), true);
    EXPECT_EQ(random.ranges.size(), scheduled + 1) << "a new mood schedules again";
    view->update(false, BirdMood::hearing, Phase::listening(), true);
    EXPECT_FALSE(view->isFidgetPending()) << "hidden";
}

TEST_F(IxoBirdViewTest, TroubleAfterWorkLandsWithoutCelebratingAndStaysDrooped) {
    view->update(true, BirdMood::working, Phase::acting(), false);
    EXPECT_NE(view->streak(0).animation("stream"), nullptr);
    pass(1);
    view->update(true, BirdMood::trouble, Phase::error("It failed"), false);
    const double t = now();

    EXPECT_FALSE(view->flight().has_value());
    for (const Layer* layer : {&view->wing(), &view->farWing(), &view->bird()})
        EXPECT_EQ(layer->animation("beat"), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(view->streak(i).animation("stream"), nullptr);
    EXPECT_EQ(view->perch().animation("hop"), nullptr);
    EXPECT_EQ(view->flock().sublayers().size(), 5u) << "no sparks";
    EXPECT_EQ(view->flock().model().transform, LayerTransform{}) << "back from the shift";

    const Animation* shake = view->perch().animation("shake");
    ASSERT_NE(shake, nullptr);
    EXPECT_EQ(shake->keyPath(), "transform.translation.x");
    expectNear(numbers(shake->values()), {0, -1.4, 1.4, -1, 1, 0});
    EXPECT_EQ(shake->duration(), 0.45);

    const Animation* droop = view->perch().animation("mood");
    ASSERT_NE(droop, nullptr);
    EXPECT_TRUE(droop->isKept());
    EXPECT_NEAR(rotationOf(view->perch(), t + 0.39), 0, 1e-12) << "not before 0.4 s";
    EXPECT_LT(rotationOf(view->perch(), t + 0.7), 0);
    EXPECT_NEAR(rotationOf(view->perch(), t + 0.9), -0.12, 1e-9);
    EXPECT_NEAR(rotationOf(view->perch(), t + 60), -0.12, 1e-9) << "and stays";
    view->advance(t + 60);
    view->advance(t + 60 + oneFrame);
    EXPECT_NEAR(rotationOf(view->perch(), t + 60 + oneFrame), -0.12, 1e-9) << "past frames too";
}

TEST_F(IxoBirdViewTest, LandingFromWorkCelebratesWithAHopAndSixSparks) {
    view->update(true, BirdMood::working, Phase::acting(), false);
    EXPECT_EQ(view->flock().model().transform, LayerTransform::translation(3, 0));
    pass(2);
    random.ranges.clear();
    view->update(true, BirdMood::listening, Phase::listening(), false);
    const double t = now();

    const Animation* hop = view->perch().animation("hop");
    ASSERT_NE(hop, nullptr);
    expectNear(numbers(hop->values()), {0, 3.5, 0});
    expectNear(hop->keyTimes(), {0, 0.4, 1});
    EXPECT_EQ(hop->duration(), 0.42);
    const Animation* beat = view->wing().animation("beat");
    ASSERT_NE(beat, nullptr);
    EXPECT_NEAR(beat->duration(), 0.3, 1e-12);
    EXPECT_EQ(beat->repeatCount(), 1);
    EXPECT_NEAR(*beat->beginTime(), t + 0.05, 1e-12);

    const auto& flock = view->flock().sublayers();
    ASSERT_EQ(flock.size(), 11u);
    const QPointF origin =
        view->perch().model().position + QPointF(0, 0.4 * view->perch().model().bounds.height());
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Layer& spark = *flock[std::size_t(5 + i)];
        EXPECT_EQ(spark.model().backgroundColor,
                  i % 2 == 0 ? BirdPalette::halo().wing : BirdPalette::ixo()[0]);
        EXPECT_EQ(spark.model().position, origin);
        const Animation* burst = spark.animation("spark");
        ASSERT_NE(burst, nullptr);
        EXPECT_TRUE(burst->isKept());
        EXPECT_EQ(burst->fillMode(), FillMode::Both);
        // Each flies 9 to 13 points within 0.3 rad of its sixth of the circle.
        const QPointF end = spark.presentation(t + 0.88).position - origin;
        const double distance = std::hypot(end.x(), end.y());
        EXPECT_GE(distance, 9 - 1e-9);
        EXPECT_LT(distance, 13);
        const double off =
            std::remainder(std::atan2(end.y(), end.x()) - i * std::numbers::pi / 3, 2 * M_PI);
        EXPECT_LE(std::abs(off), 0.3 + 1e-9);
        EXPECT_NEAR(spark.presentation(t + 0.88).opacity, 0, 1e-9);
    }
    ASSERT_GE(random.ranges.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(random.ranges[i], i % 2 == 0 ? std::pair(-0.3, 0.3) : std::pair(9.0, 13.0));

    pass(0.99);
    EXPECT_EQ(view->flock().sublayers().size(), 11u);
    pass(0.02);
    EXPECT_EQ(view->flock().sublayers().size(), 5u) << "the sparks are gone after 1 s";
}

TEST_F(IxoBirdViewTest, ThinkingCirclesTheSparkOnTheLastLaidOutRing) {
    const auto ringFor = [](double height) {
        const double scale = std::min(height * 0.6, 22.0) / 665.3;
        return QRectF(440 * scale - 9, 505.3 * scale - 3, 18, 6);
    };
    view->update(true, BirdMood::thinking, Phase::thinking(), false);
    const Animation* orbit = view->spark().animation("orbit");
    ASSERT_NE(orbit, nullptr);
    EXPECT_EQ(orbit->duration(), 1.3);
    EXPECT_EQ(orbit->repeatCount(), Animation::forever);
    ASSERT_EQ(orbit->children().size(), 2u);
    EXPECT_EQ(orbit->children()[0].kind(), Animation::Kind::Ellipse);
    EXPECT_EQ(orbit->children()[0].ellipse(), ringFor(30));
    expectNear(numbers(orbit->children()[1].values()), {0.8, 0.25, 0.8, 1, 0.8});

    view->setSize({44, 50});
    orbit = view->spark().animation("orbit");
    ASSERT_NE(orbit, nullptr);
    EXPECT_EQ(orbit->children()[0].ellipse(), ringFor(50));
    EXPECT_EQ(view->orbitRing(), ringFor(50));

    view->update(true, BirdMood::listening, Phase::listening(), false);
    EXPECT_EQ(view->spark().animation("orbit"), nullptr);
    view->setSize({44, 30});
    EXPECT_EQ(view->spark().animation("orbit"), nullptr) << "a layout starts no orbit";
}

// --- Flights ------------------------------------------------------------------------------

TEST_F(IxoBirdViewTest, EachFlightBeatsItsWingsOnItsOwnKeys) {
    using F = IxoBirdView;
    const struct {
        const char* name;
        F::Flight flight;
        std::vector<double> at; // seconds into the cycle
        std::vector<double> wing;
        std::vector<double> farWing;
        std::vector<double> offset;
    } cases[] = {
        {"working while acting",
         F::actingFlight,
         {0, 0.1428, 0.34, 0.4828, 0.68, 0.8228, 1.02, 1.1628, 1.36, 1.5028, 1.7, 1.8428, 2.04,
          2.25, 2.6, 2.74},
         {-0.22, 1.2, -0.22, 1.2, -0.22, 1.2, -0.22, 1.2, -0.22, 1.2, -0.22, 1.2, -0.22, 0.7, 0.7,
          -0.22},
         {1.05, 0.2, 1.05, 0.2, 1.05, 0.2, 1.05, 0.2, 1.05, 0.2, 1.05, 0.2, 1.05, 0.55, 0.55, 1.05},
         {-0.5, 1.1, -0.5, 1.1, -0.5, 1.1, -0.5, 1.1, -0.5, 1.1, -0.5, 1.1, -0.5, -1.0, -0.3,
          -0.5}},
        {"working otherwise",
         F::workingFlight,
         {0, 0.1932, 0.46, 0.6532, 0.92, 1.1132, 1.38, 1.77, 2.42, 2.68},
         {-0.22, 1.2, -0.22, 1.2, -0.22, 1.2, -0.22, 0.7, 0.7, -0.22},
         {1.05, 0.2, 1.05, 0.2, 1.05, 0.2, 1.05, 0.55, 0.55, 1.05},
         {-0.5, 1.1, -0.5, 1.1, -0.5, 1.1, -0.5, -1.0, -0.3, -0.5}},
        {"greeting",
         F::greetingFlight,
         {0, 0.1428, 0.34, 0.4828, 0.68},
         {-0.22, 1.2, -0.22, 1.2, -0.22},
         {1.05, 0.2, 1.05, 0.2, 1.05},
         {-0.5, 1.1, -0.5, 1.1, -0.5}},
        {"celebration",
         F::celebrationFlight,
         {0, 0.126, 0.3},
         {-0.22, 1.2, -0.22},
         {1.05, 0.2, 1.05},
         {-0.5, 1.1, -0.5}},
        {"hop",
         F::hopFlight,
         {0, 0.126, 0.3},
         {-0.22, 1.2, -0.22},
         {1.05, 0.2, 1.05},
         {-0.5, 1.1, -0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bird = makeView();
        bird->beat(c.flight, 3, 42);
        const double cycle = c.at.back();
        const struct {
            const Layer& layer;
            const char* keyPath;
            const std::vector<double>& values;
        } parts[] = {{bird->wing(), "transform.rotation.z", c.wing},
                     {bird->farWing(), "transform.scale.y", c.farWing},
                     {bird->bird(), "transform.translation.y", c.offset}};
        for (const auto& part : parts) {
            SCOPED_TRACE(part.keyPath);
            const Animation* beat = part.layer.animation("beat");
            ASSERT_NE(beat, nullptr);
            EXPECT_EQ(beat->keyPath(), part.keyPath);
            EXPECT_NEAR(beat->duration(), cycle, 1e-12);
            EXPECT_EQ(beat->repeatCount(), 3);
            EXPECT_EQ(*beat->beginTime(), 42);
            std::vector<double> seconds;
            for (double k : beat->keyTimes())
                seconds.push_back(k * cycle);
            expectNear(seconds, c.at);
            expectNear(numbers(beat->values()), part.values);
            EXPECT_EQ(beat->curves().size(), part.values.size() - 1);
            // Every cycle ends where it started, so the loop has no seam.
            EXPECT_EQ(numbers(beat->values()).front(), numbers(beat->values()).back());
        }
    }
}

TEST_F(IxoBirdViewTest, TakingOffShiftsTheFlockAndStreamsTheStreaksOneAfterAnother) {
    view->update(true, BirdMood::working, Phase::acting(), false);
    const double t = now();
    EXPECT_EQ(view->flock().model().transform, LayerTransform::translation(3, 0));
    EXPECT_NEAR(view->flock().presentation(t + 0.35).transform.translationX, 3, 1e-9);
    EXPECT_EQ(view->body().animation("shimmer")->toValue(), AnimValue(BirdPalette::shimmer()));
    EXPECT_FALSE(view->isLinkRunning());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Animation* stream = view->streak(i).animation("stream");
        ASSERT_NE(stream, nullptr);
        EXPECT_NEAR(*stream->beginTime(), t + i * 0.19, 1e-12);
        EXPECT_EQ(stream->fillMode(), FillMode::Backwards);
        EXPECT_EQ(stream->repeatCount(), Animation::forever);
        EXPECT_EQ(stream->duration(), 0.62);
        // Waiting for its turn the streak is unseen, and it flows from 2 back to -5.
        const LayerState waiting = view->streak(i).presentation(t + i * 0.19 - 0.01);
        if (i > 0) {
            EXPECT_EQ(waiting.opacity, 0);
        }
        EXPECT_NEAR(view->streak(i).presentation(t + i * 0.19).transform.translationX, 2, 1e-9);
        EXPECT_NEAR(view->streak(i).presentation(t + i * 0.19 + 0.3 * 0.62).opacity, 0.75, 1e-9);
    }
}

// --- Fidgets ------------------------------------------------------------------------------

TEST_F(IxoBirdViewTest, EachMoodFidgetsInItsOwnWays) {
    enum class Played { none, blink, glance, hop, ruffle, lookBack };
    const auto played = [](const IxoBirdView& bird) {
        if (bird.eyelid().animation("blink")) return Played::blink;
        if (bird.wing().animation("ruffle")) return Played::ruffle;
        if (bird.bird().animation("turn")) return Played::lookBack;
        if (const Animation* a = bird.perch().animation("fidget"))
            return a->keyPath() == "transform.rotation.z" ? Played::glance : Played::hop;
        return Played::none;
    };
    using P = Played;
    const struct {
        BirdMood mood;
        std::vector<Played> byPick;
    } cases[] = {
        {BirdMood::resting, {P::blink, P::ruffle}},
        {BirdMood::listening, {P::blink, P::blink, P::glance, P::hop, P::ruffle, P::lookBack}},
        {BirdMood::hearing, {P::blink}},
        {BirdMood::thinking, {P::blink}},
        {BirdMood::speaking, {P::blink}},
        {BirdMood::asking, {P::blink}},
        {BirdMood::working, {}},
        {BirdMood::trouble, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(moodName(c.mood));
        for (int pick = 0; pick < std::max<int>(1, int(c.byPick.size())); ++pick) {
            SCOPED_TRACE(pick);
            auto bird = makeView();
            bird->update(true, c.mood, Phase::listening(), false);
            random.picks.clear();
            random.pick = pick;
            bird->performFidget();
            if (c.byPick.empty()) {
                EXPECT_TRUE(random.picks.empty());
                EXPECT_EQ(played(*bird), Played::none);
                continue;
            }
            EXPECT_EQ(random.picks, std::vector<int>{int(c.byPick.size())});
            EXPECT_EQ(played(*bird), c.byPick[std::size_t(pick)]);
        }
    }
}

TEST_F(IxoBirdViewTest, TheFidgetsMoveAsTheyShould) {
    const auto fidget = [&](BirdMood mood, int pick, std::optional<bool> heads,
                            std::optional<double> fraction = {}) {
        auto bird = makeView();
        bird->update(true, mood, Phase::listening(), false);
        random.pick = pick;
        random.heads = heads;
        random.fraction = fraction;
        bird->performFidget();
        return bird;
    };
    // A resting bird blinks once, whatever the coin; others sometimes twice.
    const struct {
        BirdMood mood;
        bool heads;
        double duration;
        std::vector<double> values;
    } blinks[] = {
        {BirdMood::resting, true, 0.22, {0, 1, 1, 0}},
        {BirdMood::resting, false, 0.22, {0, 1, 1, 0}},
        {BirdMood::listening, true, 0.42, {0, 1, 0, 1, 0}},
        {BirdMood::listening, false, 0.22, {0, 1, 1, 0}},
        {BirdMood::asking, true, 0.42, {0, 1, 0, 1, 0}},
    };
    for (const auto& b : blinks) {
        SCOPED_TRACE(std::string(moodName(b.mood)) + (b.heads ? " heads" : " tails"));
        const auto bird = fidget(b.mood, 0, b.heads);
        const Animation* blink = bird->eyelid().animation("blink");
        ASSERT_NE(blink, nullptr);
        EXPECT_EQ(blink->keyPath(), "transform.scale.y");
        EXPECT_EQ(blink->duration(), b.duration);
        expectNear(numbers(blink->values()), b.values);
    }

    // A glance turns 0.1 to 0.18 one way, or 0.6 of that the other way, on top of the lean.
    for (const bool heads : {true, false}) {
        const auto bird = fidget(BirdMood::listening, 2, heads, 0.5);
        const Animation* glance = bird->perch().animation("fidget");
        ASSERT_NE(glance, nullptr);
        EXPECT_TRUE(glance->isAdditive());
        const double a = 0.14 * (heads ? 1 : -0.6);
        expectNear(numbers(glance->values()), {0, a, a, 0});
        expectNear(glance->keyTimes(), {0, 0.2, 0.75, 1});
    }

    // A hop lifts the bird 3 points with one wing beat.
    const auto hopper = fidget(BirdMood::listening, 3, {});
    const Animation* hop = hopper->perch().animation("fidget");
    ASSERT_NE(hop, nullptr);
    EXPECT_EQ(hop->keyPath(), "transform.translation.y");
    EXPECT_TRUE(hop->isAdditive());
    expectNear(numbers(hop->values()), {0, 3, 0});
    EXPECT_NEAR(hopper->wing().animation("beat")->duration(), 0.3, 1e-12);
    EXPECT_NEAR(*hopper->wing().animation("beat")->beginTime(), now(), 1e-12);

    // A ruffle is slower at rest.
    EXPECT_EQ(fidget(BirdMood::resting, 1, {})->wing().animation("ruffle")->duration(), 0.7);
    EXPECT_EQ(fidget(BirdMood::listening, 4, {})->wing().animation("ruffle")->duration(), 0.45);
    EXPECT_TRUE(fidget(BirdMood::listening, 4, {})->wing().animation("ruffle")->isAdditive());

    // Looking back mirrors the bird and turns it back.
    const auto looker = fidget(BirdMood::listening, 5, {});
    const Animation* turn = looker->bird().animation("turn");
    ASSERT_NE(turn, nullptr);
    expectNear(numbers(turn->values()), {1, -1, -1, 1});
    EXPECT_EQ(turn->duration(), 1.5);
    EXPECT_NEAR(looker->bird().presentation(now() + 0.75).transform.scaleX, -1, 1e-9);
}

TEST_F(IxoBirdViewTest, FidgetsComeAfterARandomDelayWhileShownInAWindow) {
    const struct {
        BirdMood mood;
        double lo;
        double hi;
    } cases[] = {
        {BirdMood::resting, 3.5, 7},    {BirdMood::listening, 1.8, 4.5},
        {BirdMood::hearing, 1.8, 4.5},  {BirdMood::thinking, 1.8, 4.5},
        {BirdMood::speaking, 1.8, 4.5}, {BirdMood::asking, 1.8, 4.5},
        {BirdMood::trouble, 1.8, 4.5},
    };
    random.fraction = 0.25;
    random.pick = 0;
    random.heads = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(moodName(c.mood));
        auto bird = makeView();
        bird->moveToWindow(true);
        random.ranges.clear();
        bird->update(true, c.mood, Phase::listening(), false);
        ASSERT_TRUE(bird->isFidgetPending());
        ASSERT_FALSE(random.ranges.empty());
        EXPECT_EQ(random.ranges.back(), std::pair(c.lo, c.hi));
        const double delay = c.lo + 0.25 * (c.hi - c.lo);
        pass(delay - 0.01);
        EXPECT_EQ(bird->eyelid().animation("blink"), nullptr);
        pass(0.02);
        if (c.mood != BirdMood::trouble) {
            EXPECT_NE(bird->eyelid().animation("blink"), nullptr);
        }
        EXPECT_TRUE(bird->isFidgetPending()) << "and the next one is on its way";
        bird->moveToWindow(false);
    }
}

TEST_F(IxoBirdViewTest, NoFidgetIsScheduledHiddenOutOfAWindowOrFlying) {
    const struct {
        const char* name;
        std::function<void(IxoBirdView&)> takeAway;
    } cases[] = {
        {"hidden",
         [](IxoBirdView& b) { b.update(false, BirdMood::listening, Phase::listening(), false); }},
        {"out of the window", [](IxoBirdView& b) { b.moveToWindow(false); }},
        {"flying",
         [](IxoBirdView& b) { b.update(true, BirdMood::working, Phase::acting(), false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bird = makeView();
        bird->moveToWindow(true);
        bird->update(true, BirdMood::listening, Phase::listening(), false);
        ASSERT_TRUE(bird->isFidgetPending());
        c.takeAway(*bird);
        EXPECT_FALSE(bird->isFidgetPending()) << "the pending one is cancelled";
        random.ranges.clear();
        bird->scheduleFidget();
        EXPECT_FALSE(bird->isFidgetPending());
        EXPECT_TRUE(random.ranges.empty());
        random.picks.clear();
        pass(10);
        EXPECT_TRUE(random.picks.empty()) << "nothing played";
    }
    // Shown before it is in a window: nothing until it is put in one.
    auto bird = makeView();
    bird->update(true, BirdMood::resting, Phase::idle(), false);
    EXPECT_FALSE(bird->isFidgetPending());
    bird->moveToWindow(true);
    EXPECT_TRUE(bird->isFidgetPending());
}

TEST_F(IxoBirdViewTest, AFidgetWhoseViewIsGoneDoesNothing) {
    view->moveToWindow(true);
    view->update(true, BirdMood::listening, Phase::listening(), false);
    ASSERT_TRUE(view->isFidgetPending());
    random.picks.clear();
    view.reset();
    pass(10);
    EXPECT_TRUE(random.picks.empty());
}

// --- The display link ---------------------------------------------------------------------

TEST_F(IxoBirdViewTest, TheFrameClockRunsInAWindowExceptWhileFlying) {
    EXPECT_FALSE(view->isLinkRunning());
    view->update(true, BirdMood::listening, Phase::listening(), false);
    EXPECT_FALSE(view->isLinkRunning()) << "no window yet";
    view->moveToWindow(true);
    EXPECT_TRUE(view->isLinkRunning());

    // The link's ticks step the frame.
    state.setMicLevel(1);
    pass(0.1);
    EXPECT_GT(view->level(), 0.5);

    view->update(true, BirdMood::working, Phase::acting(), false);
    EXPECT_FALSE(view->isLinkRunning());
    view->moveToWindow(false);
    view->moveToWindow(true);
    EXPECT_FALSE(view->isLinkRunning()) << "still flying";
    view->update(true, BirdMood::listening, Phase::listening(), false);
    EXPECT_TRUE(view->isLinkRunning());
    view->moveToWindow(false);
    EXPECT_FALSE(view->isLinkRunning());
}

// --- Layout and pictures ------------------------------------------------------------------

TEST_F(IxoBirdViewTest, TheBirdIsAtMost22PointsHighAndLaidOutAgainstTheRightEdge) {
    const struct {
        double height;
        double bird;
    } heights[] = {{50, 22}, {30, 18}, {10, 6}, {0, 0}, {-5, 0}, {nan, 0}, {inf, 0}};
    for (const auto& c : heights) {
        SCOPED_TRACE(c.height);
        auto bird = makeView({44, c.height});
        EXPECT_EQ(bird->birdHeight(), c.bird);
    }

    // 44 x 30: the bird 18 high, 18 * 593.7 / 665.3 wide, 7 points from the right edge.
    const double h = 18;
    const double s = h / 665.3;
    const double w = 593.7 * s;
    const QRectF box(44 - 7 - w, 6, w, h);
    EXPECT_EQ(view->perch().model().bounds, QRectF(0, 0, w, h));
    EXPECT_EQ(view->perch().model().position, QPointF(box.x() + 0.45 * w, box.y() + 0.08 * h));
    EXPECT_EQ(view->halo().model().bounds, QRectF(0, 0, 1.7 * h, 1.7 * h));
    EXPECT_EQ(view->halo().model().position, box.center());
    // Together the outlines fill the bird's box.
    const QRectF drawn = view->body().model().path.boundingRect() |
                         view->wing().model().path.boundingRect() |
                         view->farWing().model().path.boundingRect();
    EXPECT_NEAR(drawn.x(), 0, 1e-9);
    EXPECT_NEAR(drawn.y(), 0, 1e-9);
    EXPECT_NEAR(drawn.width(), w, 1e-9);
    EXPECT_NEAR(drawn.height(), h, 1e-9);
    // The wings turn about their roots: the anchor point sits where the layer is placed.
    const QPointF root(290 * s, (665.3 - 305) * s);
    EXPECT_EQ(view->wing().model().position, root);
    EXPECT_NEAR(view->wing().model().anchorPoint.x(), root.x() / w, 1e-12);
    EXPECT_NEAR(view->wing().model().anchorPoint.y(), root.y() / h, 1e-12);
    // The mask reaches a whole width past each side.
    const LayerState& mask = view->horizon().model();
    EXPECT_EQ(mask.bounds.size(), QSizeF(132, 30));
    EXPECT_EQ(mask.position - QPointF(mask.anchorPoint.x() * 132, mask.anchorPoint.y() * 30),
              QPointF(-44, 0));
    const struct {
        double length;
        double fraction;
    } streaks[] = {{6, 0.72}, {4.5, 0.5}, {5, 0.24}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const LayerState& m = view->streak(i).model();
        const QPointF corner = m.position - QPointF(m.anchorPoint.x() * m.bounds.width(),
                                                    m.anchorPoint.y() * m.bounds.height());
        EXPECT_EQ(QRectF(corner, m.bounds.size()),
                  QRectF(box.x() - streaks[i].length + 1, box.y() + streaks[i].fraction * h - 0.5,
                         streaks[i].length, 1));
    }
}

TEST_F(IxoBirdViewTest, AViewWithoutAnAreaDrawsNoPicture) {
    const QSizeF sizes[] = {{0, 0},   {44, 0},   {0, 30},   {-44, 30},
                            {44, -1}, {nan, 30}, {44, nan}, {inf, 30}};
    for (const QSizeF& size : sizes) {
        SCOPED_TRACE(testing::PrintToString(std::pair(size.width(), size.height())));
        auto bird = makeView(size);
        bird->update(true, BirdMood::listening, Phase::listening(), false);
        frames(*bird, now(), 3);
        EXPECT_TRUE(bird->render(now(), 2).isNull());
    }
    EXPECT_FALSE(view->render(now(), 2).isNull());
}

TEST_F(IxoBirdViewTest, EachMoodDrawsAGlowingBirdFacingRight) {
    const double w = 18 * 593.7 / 665.3;
    const double boxX = 44 - 7 - w;
    const double boxTop = 30 - 6 - 18; // in the picture, y down
    // An outline point (y down in the outline box) as a pixel of the 2x picture.
    // In flight the whole flock is shifted right.
    double shift = 0;
    const auto pixel = [&](double x, double y) {
        return QPoint(int((shift + boxX + x * 18 / 665.3) * 2), int((boxTop + y * 18 / 665.3) * 2));
    };
    const auto colourAt = [](const QImage& image, QPoint p) {
        const QRgb c = qUnpremultiply(image.pixel(p));
        return Rgba{qRed(c) / 255.0, qGreen(c) / 255.0, qBlue(c) / 255.0, qAlpha(c) / 255.0};
    };
    const auto near = [](const Rgba& a, const Rgba& b, double tolerance) {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
               std::abs(a.b - b.b) <= tolerance;
    };
    for (BirdMood mood : allMoods) {
        SCOPED_TRACE(moodName(mood));
        shift = mood == BirdMood::working ? IxoBirdView::flightShift : 0;
        const Phase phase = mood == BirdMood::speaking  ? Phase::speaking()
                            : mood == BirdMood::working ? Phase::acting()
                                                        : Phase::listening();
        state.setPhase(phase);
        state.setMicLevel(0.5f);
        state.setOutputLevel(0.5f);
        auto bird = makeView();
        bird->setScale(2);
        bird->update(true, mood, phase, false);
        // As a preview settles it: 41 frames over the 40/60 s up to the picture.
        for (int i = 0; i <= 40; ++i) {
            if (i > 0) pass(oneFrame);
            bird->advance(now());
        }
        const QImage image = bird->render(now(), 2);
        ASSERT_FALSE(image.isNull());
        image.save(test::outputPath(QString("bird-%1.png").arg(moodName(mood))));
        ASSERT_EQ(image.size(), QSize(88, 60));
        EXPECT_EQ(image.devicePixelRatio(), 2);

        // The body wears the mood's colour; in flight it pulses toward the shimmer.
        const BirdColors& colours = BirdPalette::colors(mood);
        const Rgba body = bird->body().presentation(now()).fillColor;
        if (mood != BirdMood::working) {
            EXPECT_EQ(body, colours.body);
        }
        const Rgba chest = colourAt(image, pixel(380, 420));
        EXPECT_GT(chest.a, 0.95);
        EXPECT_TRUE(near(chest, body, 0.04)) << chest.r << " " << chest.g << " " << chest.b;

        // Facing right: the right-most part of the body is its beak, high up (whatever the
        // mood's tilt), not its tail down below.
        int right = -1;
        int rightRow = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const Rgba c = colourAt(image, QPoint(x, y));
                if (c.a > 0.9 && near(c, body, 0.1) && x > right) {
                    right = x;
                    rightRow = y;
                }
            }
        EXPECT_GT(right / 2.0, shift + 34);
        EXPECT_LT(right / 2.0, shift + 39);
        EXPECT_LT(rightRow / 2.0, boxTop + 12);

        // The glow: soft, in the mood's glow colour, to the left of the bird.
        const Rgba glow =
            colourAt(image, QPoint(int((shift + boxX - 1) * 2), int((boxTop + 7) * 2)));
        EXPECT_GT(glow.a, 0.05);
        EXPECT_LT(glow.a, 0.8);
        EXPECT_TRUE(near(glow, colours.glow, 0.08)) << glow.r << " " << glow.g << " " << glow.b;
    }
}

} // namespace
} // namespace ixo
