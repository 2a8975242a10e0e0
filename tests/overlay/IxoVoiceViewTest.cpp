// The voice indicator on virtual time: which layers show in each mode and how they cross-fade,
// when the display link runs, the wave arcs' geometry, colours and fade-in, the thinking dots
// and the wind's gusts, and what it draws.
#include "overlay/IxoVoiceView.h"
#include "assistant/AppState.h"
#include "overlay/BirdPalette.h"
#include "support/TestOutput.h"
#include "support/ViewChecks.h"
#include "support/VirtualClock.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <numbers>
#include <set>

using namespace ixo;
using ixo::test::VirtualClock;

namespace {

using test::expectColor;
using test::inf;
using test::nan;
using test::oneFrame;

const char* nameOf(VoiceMode mode) {
    switch (mode) {
    case VoiceMode::hearing:
        return "hearing";
    case VoiceMode::speaking:
        return "speaking";
    case VoiceMode::quiet:
        return "quiet";
    case VoiceMode::thinking:
        return "thinking";
    case VoiceMode::wind:
        return "wind";
    case VoiceMode::muted:
        return "muted";
    case VoiceMode::hush:
        return "hush";
    }
    return "?";
}

const VoiceMode allModes[] = {VoiceMode::hearing,  VoiceMode::speaking, VoiceMode::quiet,
                              VoiceMode::thinking, VoiceMode::wind,     VoiceMode::muted,
                              VoiceMode::hush};

double number(const AnimValue& value) {
    return std::get<double>(value);
}
double opacityAt(const Layer& layer, double t) {
    return number(layer.presentationValue("opacity", t));
}

// Hands out the given values, one per call, for the gusts' staggers.
class ScriptedRandom final : public Random {
public:
    explicit ScriptedRandom(std::deque<double> values) : values(std::move(values)) {}
    double uniform(double lo, double hi) override {
        asked.emplace_back(lo, hi);
        const double v = values.empty() ? lo : values.front();
        if (!values.empty()) values.pop_front();
        return v;
    }
    bool coin() override { return false; }
    int index(int) override { return 0; }

    std::deque<double> values;
    std::vector<std::pair<double, double>> asked;
};

// Frames straight through advance(), without the link, from `from` to `to` seconds.
void frames(IxoVoiceView& view, double from, double to) {
    for (double t = from; t <= to + 1e-9; t += oneFrame)
        view.advance(t);
}

// The colour of a pixel, not premultiplied.
QRgb colorAt(const QImage& image, int x, int y) {
    return qUnpremultiply(image.pixel(x, y));
}

// The largest alpha in an image, 0 to 1.
double maxAlpha(const QImage& image) {
    int best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, qAlpha(image.pixel(x, y)));
    return best / 255.0;
}

class IxoVoiceViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.setSize({28, 22});
        view.setScale(2);
    }

    static double now() { return Clock::monotonicSeconds(); }
    void run(double s) { clock.advance(seconds(s)); }
    // The four layers the modes switch between, in the order waves, dots, wind, mic.
    std::array<double, 4> opacities(double t) const {
        return {opacityAt(view.waves(), t), opacityAt(view.dots(), t), opacityAt(view.wind(), t),
                opacityAt(view.mic(), t)};
    }

    VirtualClock clock;
    AppState state;
    std::unique_ptr<Random> random = seededRandom(11);
    IxoVoiceView view{state, *random};
};

TEST_F(IxoVoiceViewTest, NothingShowsAndNoLinkRunsBeforeTheFirstUpdate) {
    view.moveToWindow(true);
    run(0.5);
    EXPECT_FALSE(view.isLinkRunning());
    for (double o : opacities(now()))
        EXPECT_EQ(o, 0);
    const QImage image = view.render(now(), 2);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(maxAlpha(image), 0);
}

// Each mode shows its own layer, fading over 0.3 s: in from nothing after construction, and
// over from the previous mode when it changes.
TEST_F(IxoVoiceViewTest, EachModeFadesToItsOwnLayerOverAThirdOfASecond) {
    struct Case {
        VoiceMode mode;
        std::array<double, 4> shown; // waves, dots, wind, mic
    };
    const Case cases[] = {
        {VoiceMode::hearing, {1, 0, 0, 0}}, {VoiceMode::speaking, {1, 0, 0, 0}},
        {VoiceMode::quiet, {1, 0, 0, 0}},   {VoiceMode::thinking, {0, 1, 0, 0}},
        {VoiceMode::wind, {0, 0, 1, 0}},    {VoiceMode::muted, {0, 0, 0, 0.45}},
        {VoiceMode::hush, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.mode));
        AppState s;
        IxoVoiceView fresh(s);
        fresh.setSize({28, 22});
        const double t0 = now();
        fresh.update(true, c.mode);
        const Layer* layers[] = {&fresh.waves(), &fresh.dots(), &fresh.wind(), &fresh.mic()};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(opacityAt(*layers[k], t0), 0, 1e-9) << "layer " << k;
            EXPECT_NEAR(opacityAt(*layers[k], t0 + 0.3), c.shown[std::size_t(k)], 1e-9)
                << "layer " << k;
            if (c.shown[std::size_t(k)] > 0) {
                const double mid = opacityAt(*layers[k], t0 + 0.15);
                EXPECT_GT(mid, 0) << "layer " << k;
                EXPECT_LT(mid, c.shown[std::size_t(k)]) << "layer " << k;
            }
        }
    }

    // Cross-fades from each mode to the next one in the table.
    for (std::size_t i = 0; i + 1 < std::size(cases); ++i) {
        const Case& before = cases[i];
        const Case& after = cases[i + 1];
        SCOPED_TRACE(std::string(nameOf(before.mode)) + " -> " + nameOf(after.mode));
        view.update(true, before.mode);
        run(1);
        const double t0 = now();
        view.update(true, after.mode);
        const auto start = opacities(t0);
        const auto end = opacities(t0 + 0.3);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(start[k], before.shown[k], 1e-9) << "layer " << k;
            EXPECT_NEAR(end[k], after.shown[k], 1e-9) << "layer " << k;
        }
    }
}

TEST_F(IxoVoiceViewTest, TheLinkRunsOnlyForTheArcsAndOnlyInAWindow) {
    for (VoiceMode mode : allModes) {
        for (bool inWindow : {false, true}) {
            SCOPED_TRACE(std::string(nameOf(mode)) + (inWindow ? " in a window" : " outside"));
            AppState s;
            IxoVoiceView fresh(s);
            fresh.moveToWindow(inWindow);
            fresh.update(true, mode);
            const bool arcs = mode == VoiceMode::hearing || mode == VoiceMode::speaking ||
                              mode == VoiceMode::quiet;
            EXPECT_EQ(fresh.isLinkRunning(), arcs && inWindow);
            // Moving into a window later starts it just the same.
            fresh.moveToWindow(true);
            EXPECT_EQ(fresh.isLinkRunning(), arcs);
            fresh.moveToWindow(false);
            EXPECT_FALSE(fresh.isLinkRunning());
        }
    }

    // A mode without arcs stops a running link; the link's frames step the arcs.
    view.moveToWindow(true);
    view.update(true, VoiceMode::quiet);
    run(0.5);
    const double flowed = view.flow();
    EXPECT_GT(flowed, 0);
    view.update(true, VoiceMode::thinking);
    EXPECT_FALSE(view.isLinkRunning());
    run(0.5);
    EXPECT_EQ(view.flow(), flowed);
}

// The arcs sit on a circle centred 5 points left of the view, 1 above the middle; the
// outermost reaches `span` + 2, where span = max(10, width - 12).
TEST_F(IxoVoiceViewTest, TheArcsSpanTheWidthLessTwelveButAtLeastTen) {
    struct Case {
        double width;
        double span;
    };
    for (const Case c : {Case{16, 10}, Case{40, 28}, Case{20, 10}, Case{22, 10}, Case{30, 18}}) {
        SCOPED_TRACE(c.width);
        view.setSize({c.width, 22});
        view.update(true, VoiceMode::hearing);
        view.advance(now()); // flow 0: arc i stands at 1 - i/4 of the span
        for (int i = 0; i < IxoVoiceView::arcCount; ++i) {
            const QRectF box = view.arc(i).presentation(now()).path.boundingRect();
            const double radius = c.span * (1 - i / 4.0) + 7;
            EXPECT_NEAR(box.right(), -5 + radius, 1e-3) << "arc " << i;
        }
    }
}

// At a steady level the arcs' size, stroke, opacity and colour follow the level and each
// arc's place in the flow; they flow inward while hearing and outward while speaking.
TEST_F(IxoVoiceViewTest, TheArcsFollowTheLevelAndTheirPlaceInTheFlow) {
    struct Case {
        VoiceMode mode;
        float mic;
        float output;
        std::array<Rgba, 2> colors;
        bool outward;
    };
    const Case cases[] = {
        {VoiceMode::hearing, 0.6f, 0.1f, BirdPalette::you(), false},
        {VoiceMode::speaking, 0.1f, 0.6f, BirdPalette::ixo(), true},
    };
    const double span = 16; // 28 wide
    const double midY = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.mode));
        AppState s;
        IxoVoiceView fresh(s);
        fresh.setSize({28, 22});
        fresh.moveToWindow(true);
        fresh.update(true, c.mode);
        s.setMicLevel(c.mic);
        s.setOutputLevel(c.output);
        run(3);
        ASSERT_NEAR(fresh.level(), 0.6, 1e-6);
        ASSERT_NEAR(fresh.presence(), 1, 1e-4);

        const double t = now();
        std::array<double, IxoVoiceView::arcCount> radii{};
        for (int i = 0; i < IxoVoiceView::arcCount; ++i) {
            SCOPED_TRACE(i);
            const double p = std::fmod(fresh.flow() + i / 4.0, 1.0);
            const double d = c.outward ? p : 1 - p;
            const double r = span * d + 7;
            radii[std::size_t(i)] = r;
            const LayerState arc = fresh.arc(i).presentation(t);
            const QRectF box = arc.path.boundingRect();
            EXPECT_NEAR(box.right(), -5 + r, 1e-3);
            EXPECT_NEAR(box.left(), -5 + r * std::cos(0.36), 1e-3);
            EXPECT_NEAR(box.top(), midY + 1 - r * std::sin(0.36), 1e-3);
            EXPECT_NEAR(box.bottom(), midY + 1 + r * std::sin(0.36), 1e-3);
            EXPECT_NEAR(arc.lineWidth, 0.6 * 0.8 + 1.4, 1e-6);
            EXPECT_NEAR(arc.opacity,
                        (0.6 * 0.84 + 0.16) * std::pow(std::sin(std::numbers::pi * p), 0.8), 1e-4);
            expectColor(arc.strokeColor, mix(c.colors[0], c.colors[1], d), 1e-6);
            EXPECT_EQ(arc.fillColor.a, 0);
            EXPECT_EQ(arc.lineCap, Qt::RoundCap);
        }

        // One frame later every arc not wrapping round has moved the mode's way.
        run(oneFrame);
        for (int i = 0; i < IxoVoiceView::arcCount; ++i) {
            const double r = fresh.arc(i).presentation(now()).path.boundingRect().right() + 5;
            if (std::abs(r - radii[std::size_t(i)]) > span / 2) continue; // wrapped round
            if (c.outward)
                EXPECT_GT(r, radii[std::size_t(i)]) << "arc " << i;
            else
                EXPECT_LT(r, radii[std::size_t(i)]) << "arc " << i;
        }
    }
}

TEST_F(IxoVoiceViewTest, ShowingTheViewAgainFadesTheArcsInAnewAndStartsNothingElse) {
    view.moveToWindow(true);
    view.update(true, VoiceMode::hearing);
    run(1);
    ASSERT_GT(view.presence(), 0.95);

    view.update(false, VoiceMode::hearing);
    EXPECT_GT(view.presence(), 0.95) << "hiding keeps the arcs as they are";
    run(0.5);

    const double t = now();
    view.update(true, VoiceMode::hearing);
    EXPECT_EQ(view.presence(), 0);
    // The same mode starts no cross-fade and no animation.
    for (const Layer* layer : {&view.waves(), &view.dots(), &view.wind(), &view.mic()}) {
        const Animation* fade = layer->animation("opacity");
        if (fade) {
            EXPECT_LT(*fade->beginTime(), t);
        }
    }
    for (int i = 0; i < IxoVoiceView::dotCount; ++i)
        EXPECT_TRUE(view.dot(i).animationKeys().isEmpty());
    for (int i = 0; i < IxoVoiceView::gustCount; ++i)
        EXPECT_TRUE(view.gust(i).animationKeys().isEmpty());
    EXPECT_TRUE(view.isLinkRunning());

    run(oneFrame);
    EXPECT_NEAR(view.presence(), 1 - std::exp(-4 * oneFrame), 1e-6);
}

TEST_F(IxoVoiceViewTest, QuietArcsFlowAtAFixedPaceAndStayFaintHoweverLoud) {
    state.setMicLevel(1);
    state.setOutputLevel(1);
    view.moveToWindow(true);
    view.update(true, VoiceMode::quiet);
    run(0.5);
    const double before = view.flow();
    double brightest = 0;
    for (int k = 0; k < 120; ++k) {
        run(oneFrame);
        for (int i = 0; i < IxoVoiceView::arcCount; ++i) {
            const double o = view.arc(i).presentation(now()).opacity;
            EXPECT_LE(o, 0.16 + 1e-12);
            brightest = std::max(brightest, o);
        }
    }
    EXPECT_NEAR(view.flow() - before, 0.35 * 120 * oneFrame, 1e-6);
    EXPECT_GT(brightest, 0.14);
    EXPECT_EQ(view.level(), 0);
    expectColor(view.tint()[0], BirdPalette::accent()[0], 1e-6);
    expectColor(view.tint()[1], BirdPalette::accent()[1], 1e-6);
}

TEST_F(IxoVoiceViewTest, NonFiniteLevelsCountAsSilence) {
    for (double bad : {nan, inf, -inf}) {
        for (VoiceMode mode : {VoiceMode::hearing, VoiceMode::speaking}) {
            SCOPED_TRACE(std::string(nameOf(mode)) + " " + std::to_string(bad));
            AppState s;
            IxoVoiceView fresh(s);
            fresh.setSize({28, 22});
            fresh.update(true, mode);
            s.setMicLevel(0.5f);
            s.setOutputLevel(0.5f);
            frames(fresh, 0, 0.5);
            ASSERT_GT(fresh.level(), 0.4);
            (mode == VoiceMode::hearing ? s.setMicLevel(float(bad)) : s.setOutputLevel(float(bad)));
            frames(fresh, 0.5 + oneFrame, 3);
            EXPECT_NEAR(fresh.level(), 0, 1e-3);
            for (int i = 0; i < IxoVoiceView::arcCount; ++i) {
                const LayerState arc = fresh.arc(i).presentation(3);
                EXPECT_TRUE(std::isfinite(arc.lineWidth));
                EXPECT_TRUE(std::isfinite(arc.opacity));
                EXPECT_TRUE(std::isfinite(arc.path.boundingRect().width()));
            }
        }
    }
}

TEST_F(IxoVoiceViewTest, ThinkingBouncesTheDotsInTurn) {
    const double t0 = now();
    view.update(true, VoiceMode::thinking);
    for (int i = 0; i < IxoVoiceView::dotCount; ++i) {
        SCOPED_TRACE(i);
        const Layer& dot = view.dot(i);
        const double begin = t0 + i * 0.16;
        for (const char* key : {"transform.translation.y", "opacity"}) {
            const Animation* a = dot.animation(key);
            ASSERT_NE(a, nullptr) << key;
            EXPECT_NEAR(*a->beginTime(), begin, 1e-9);
            EXPECT_EQ(a->repeatCount(), Animation::forever);
            EXPECT_EQ(a->duration(), 1);
        }
        // Waiting for its turn at the low point, dim; up 2.2 and fully lit half a second in;
        // down again after a second, and the same a second later.
        EXPECT_NEAR(number(dot.presentationValue("opacity", t0)), 0.35, 1e-9);
        EXPECT_NEAR(number(dot.presentationValue("transform.translation.y", t0)), 0, 1e-9);
        for (double cycle : {0.0, 1.0}) {
            EXPECT_NEAR(
                number(dot.presentationValue("transform.translation.y", begin + cycle + 0.5)), 2.2,
                1e-9);
            EXPECT_NEAR(number(dot.presentationValue("opacity", begin + cycle + 0.5)), 1, 1e-9);
            EXPECT_NEAR(number(dot.presentationValue("opacity", begin + cycle + 0.999)), 0.35,
                        1e-3);
        }
    }
    // Laid out 6.5 points apart around 3 left of the middle, in the thought colours.
    const auto& thought = BirdPalette::thought();
    for (int i = 0; i < IxoVoiceView::dotCount; ++i) {
        const LayerState dot = view.dot(i).model();
        EXPECT_NEAR(dot.position.x(), 14 - 3 + (i - 1) * 6.5, 1e-9);
        EXPECT_NEAR(dot.position.y(), 11, 1e-9);
        expectColor(dot.backgroundColor, mix(thought[0], thought[1], i * 0.5));
    }
}

// The wind takes over from the dots: their bounce stops, and each gust sweeps across from
// right to left after its own random delay, dark until it starts.
TEST_F(IxoVoiceViewTest, WindReplacesTheDotsWithGustsStaggeredAtRandom) {
    ScriptedRandom scripted({0.05, 0.599, 0.3, 0});
    AppState s;
    IxoVoiceView fresh(s, scripted);
    fresh.setSize({28, 22});
    fresh.update(true, VoiceMode::thinking);
    run(0.7);
    const double t0 = now();
    fresh.update(true, VoiceMode::wind);

    for (int i = 0; i < IxoVoiceView::dotCount; ++i)
        EXPECT_TRUE(fresh.dot(i).animationKeys().isEmpty()) << "dot " << i;
    ASSERT_EQ(scripted.asked.size(), std::size_t(IxoVoiceView::gustCount));
    for (const auto& [lo, hi] : scripted.asked) {
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 0.6);
    }

    const double staggers[] = {0.05, 0.599, 0.3, 0};
    for (int i = 0; i < IxoVoiceView::gustCount; ++i) {
        SCOPED_TRACE(i);
        const IxoVoiceView::Gust& g = IxoVoiceView::gusts[std::size_t(i)];
        const Layer& line = fresh.gust(i);
        const Animation* gust = line.animation("gust");
        ASSERT_NE(gust, nullptr);
        const double begin = t0 + staggers[i];
        EXPECT_NEAR(*gust->beginTime(), begin, 1e-9);
        EXPECT_EQ(gust->repeatCount(), Animation::forever);

        // Before its start it waits, transparent, at the right edge.
        EXPECT_NEAR(line.presentation(t0).position.x(), 28 + g.length / 2, 1e-9);
        EXPECT_NEAR(opacityAt(line, t0), 0, 1e-9);
        for (double cycle : {0.0, 2.0}) {
            const double start = begin + cycle * g.duration;
            EXPECT_NEAR(line.presentation(start + g.duration / 2).position.x(), 14, 1e-6);
            EXPECT_NEAR(opacityAt(line, start + 0.25 * g.duration), g.peak, 1e-6);
            EXPECT_NEAR(opacityAt(line, start + 0.5 * g.duration), g.peak, 1e-6);
            EXPECT_NEAR(line.presentation(start + 0.999 * g.duration).position.x(), -g.length / 2,
                        0.05);
        }
        EXPECT_NEAR(line.presentation(t0).position.y(), 11 + g.y, 1e-9);
        EXPECT_EQ(line.model().bounds.size(), QSizeF(g.length, 1));
    }

    // Back to thinking: the gusts stop, the dots bounce again.
    fresh.update(true, VoiceMode::thinking);
    for (int i = 0; i < IxoVoiceView::gustCount; ++i)
        EXPECT_TRUE(fresh.gust(i).animationKeys().isEmpty()) << "gust " << i;
    EXPECT_NE(fresh.dot(0).animation("opacity"), nullptr);
}

TEST_F(IxoVoiceViewTest, StaggersStayWithinSixTenthsOfASecond) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        auto seeded = seededRandom(seed);
        AppState s;
        IxoVoiceView fresh(s, *seeded);
        fresh.setSize({28, 22});
        const double t0 = now();
        fresh.update(true, VoiceMode::wind);
        std::set<double> begins;
        for (int i = 0; i < IxoVoiceView::gustCount; ++i) {
            const double stagger = *fresh.gust(i).animation("gust")->beginTime() - t0;
            EXPECT_GE(stagger, 0);
            EXPECT_LT(stagger, 0.6);
            begins.insert(stagger);
        }
        EXPECT_GT(begins.size(), 1u) << "seed " << seed;
    }
}

TEST_F(IxoVoiceViewTest, HushLeavesEveryLayerTransparent) {
    view.moveToWindow(true);
    for (VoiceMode mode :
         {VoiceMode::hearing, VoiceMode::thinking, VoiceMode::wind, VoiceMode::muted}) {
        SCOPED_TRACE(nameOf(mode));
        view.update(true, mode);
        run(0.5);
        view.update(true, VoiceMode::hush);
        run(0.3);
        for (double o : opacities(now()))
            EXPECT_NEAR(o, 0, 1e-9);
        for (int i = 0; i < IxoVoiceView::dotCount; ++i)
            EXPECT_TRUE(view.dot(i).animationKeys().isEmpty());
        for (int i = 0; i < IxoVoiceView::gustCount; ++i)
            EXPECT_TRUE(view.gust(i).animationKeys().isEmpty());
        EXPECT_FALSE(view.isLinkRunning());
        EXPECT_EQ(maxAlpha(view.render(now(), 2)), 0);
    }
}

TEST_F(IxoVoiceViewTest, AnEmptyOrBrokenSizeDrawsNothing) {
    const QSizeF sizes[] = {{0, 0}, {28, 0}, {0, 22}, {-5, 22}, {28, -1}, {nan, 22}, {28, inf}};
    view.moveToWindow(true);
    view.update(true, VoiceMode::hearing);
    state.setMicLevel(0.6f);
    for (const QSizeF& size : sizes) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        view.setSize(size);
        run(0.2);
        EXPECT_TRUE(view.render(now(), 2).isNull());
        for (int i = 0; i < IxoVoiceView::arcCount; ++i)
            EXPECT_TRUE(std::isfinite(view.arc(i).presentation(now()).path.boundingRect().right()));
    }
    view.setSize({28, 22});
    EXPECT_FALSE(view.render(now(), 2).isNull());
    EXPECT_TRUE(view.render(now(), nan).isNull());
    EXPECT_TRUE(view.render(now(), 0).isNull());
}

// What reaches the screen: the arcs in the voice's colours, the dimmed microphone icon in
// white near the middle, and nothing outside the icon's square.
TEST_F(IxoVoiceViewTest, ItDrawsTheArcsInTheVoicesColoursAndTheIconInWhite) {
    struct Case {
        VoiceMode mode;
        // The colour's strong and weak channels among red, green, blue.
        int strong, weak;
    };
    for (const Case c : {Case{VoiceMode::hearing, 2, 0}, Case{VoiceMode::speaking, 0, 2}}) {
        SCOPED_TRACE(nameOf(c.mode));
        AppState s;
        IxoVoiceView fresh(s);
        fresh.setSize({28, 22});
        fresh.moveToWindow(true);
        fresh.update(true, c.mode);
        s.setMicLevel(0.6f);
        s.setOutputLevel(0.6f);
        run(2);
        const QImage image =
            fresh.render(now(), 2).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(image.size(), QSize(56, 44));
        int seen = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb px = colorAt(image, x, y);
                if (qAlpha(px) < 80) continue;
                ++seen;
                const int channels[] = {qRed(px), qGreen(px), qBlue(px)};
                EXPECT_GT(channels[c.strong], 240) << x << "," << y;
                EXPECT_LT(channels[c.weak], channels[1]) << x << "," << y;
            }
        }
        EXPECT_GT(seen, 20);
    }

    view.update(true, VoiceMode::muted);
    run(0.5);
    const QImage image = view.render(now(), 2).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_NEAR(maxAlpha(image), 0.45, 0.02);
    // The icon's square: 12 points around (midX - 3, midY), in pixels with y down.
    const QRectF icon(2 * (14 - 3 - 6), 2 * (11 - 6), 24, 24);
    int lit = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            if (qAlpha(px) == 0) continue;
            EXPECT_TRUE(icon.adjusted(-1, -1, 1, 1).contains(QPointF(x + 0.5, y + 0.5)))
                << x << "," << y;
            if (qAlpha(px) > 100) {
                ++lit;
                const QRgb u = colorAt(image, x, y);
                EXPECT_GT(qRed(u), 240);
                EXPECT_GT(qGreen(u), 240);
                EXPECT_GT(qBlue(u), 240);
            }
        }
    }
    EXPECT_GT(lit, 30);
}

TEST_F(IxoVoiceViewTest, TheMicrophoneIconFollowsTheScale) {
    for (qreal scale : {1.0, 2.0, 3.0}) {
        view.setScale(scale);
        const QImage& icon = view.mic().model().contents;
        EXPECT_EQ(icon.size(), QSize(int(12 * scale), int(12 * scale)));
        EXPECT_EQ(icon.devicePixelRatio(), scale);
        EXPECT_EQ(view.mic().model().contentsScale, scale);
        EXPECT_GT(maxAlpha(icon), 0.9);
    }
    EXPECT_EQ(view.mic().model().bounds.size(), QSizeF(12, 12));
}

// Pictures for a person to look at: each mode at 2 pixels per point.
TEST_F(IxoVoiceViewTest, WritesAPictureOfEachMode) {
    for (VoiceMode mode : allModes) {
        AppState s;
        IxoVoiceView fresh(s);
        fresh.setSize({28, 22});
        fresh.setScale(2);
        fresh.moveToWindow(true);
        s.setMicLevel(0.6f);
        s.setOutputLevel(0.6f);
        fresh.update(true, mode);
        run(1.3);
        const QImage image = fresh.render(now(), 2);
        ASSERT_FALSE(image.isNull());
        const QString path = test::outputPath(QStringLiteral("voice-%1.png").arg(nameOf(mode)));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
}

} // namespace
