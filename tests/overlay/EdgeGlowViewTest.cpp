// The edge glow on virtual time: its colours, the fades and blends that update() starts (and
// the ones it must not start), the ring mask and its top fade, the still picture, the spinning
// frame against the still, the display link's lifetime, and sizes that draw nothing.
#include "overlay/EdgeGlowView.h"
#include "overlay/OrbPalette.h"
#include "support/EventLoop.h"
#include "support/TestOutput.h"
#include "support/ViewChecks.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace ixo;
using ixo::test::VirtualClock;

namespace {

using test::inf;
using test::nan;
using test::straight;
const QSize screen(1512, 982);

void expectColors(const std::vector<Rgba>& actual, const std::vector<Rgba>& expected,
                  double tolerance = 1e-9) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].r, expected[i].r, tolerance) << "colour " << i;
        EXPECT_NEAR(actual[i].g, expected[i].g, tolerance) << "colour " << i;
        EXPECT_NEAR(actual[i].b, expected[i].b, tolerance) << "colour " << i;
        EXPECT_NEAR(actual[i].a, expected[i].a, tolerance) << "colour " << i;
    }
}

std::vector<Rgba> mixed(const std::vector<Rgba>& a, const std::vector<Rgba>& b, double t) {
    std::vector<Rgba> out;
    for (std::size_t i = 0; i < a.size(); ++i)
        out.push_back(mix(a[i], b[i], t));
    return out;
}

int alphaAt(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y));
}

// The highest alpha in the rows [top, bottom) of the image.
int mostAlphaInRows(const QImage& image, int top, int bottom) {
    int most = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, alphaAt(image, x, y));
    return most;
}

// The largest difference of any channel between two pictures of the same size.
int largestChannelDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            most = std::max(
                {most, std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                 std::abs(qBlue(ra[x]) - qBlue(rb[x])), std::abs(qAlpha(ra[x]) - qAlpha(rb[x]))});
        }
    }
    return most;
}

// What a view announced: its activeChanged values in order and how many frames it asked for.
struct Heard {
    explicit Heard(EdgeGlowView& view) {
        QObject::connect(&view, &EdgeGlowView::activeChanged,
                         [this](bool active) { this->active.push_back(active); });
        QObject::connect(&view, &EdgeGlowView::changed, [this] { ++frames; });
    }
    std::vector<bool> active;
    int frames = 0;
};

class EdgeGlowViewTest : public ::testing::Test {
protected:
    static double now() { return Clock::monotonicSeconds(); }
    void run(double s) { clock.advance(seconds(s)); }
    // The ring for the view's size, once its own thread has drawn it (virtual time stands
    // still meanwhile).
    const QImage& drawnRing() {
        view.ring();
        test::waitUntil([&] { return view.ringDrawn() || !view.ringUnderWay(); }, 30000);
        return view.ring();
    }

    VirtualClock clock;
    EdgeGlowView view;
    Heard heard{view};
};

TEST(EdgeGlowColors, ThePaletteOfThePhaseOpaqueWithTheFirstColourClosingTheCircle) {
    struct Case {
        bool acting;
        std::array<std::uint32_t, 4> hex;
    };
    const Case cases[] = {{true, {0x1EE3A6, 0x00A8FF, 0x8CFFD2, 0x2B7BFF}},
                          {false, {0x8F5BFF, 0xD46BFF, 0x4F46E5, 0xFF7AD9}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acting ? "acting" : "thinking");
        std::vector<Rgba> expected;
        for (std::uint32_t hex : c.hex)
            expected.push_back(OrbPalette::hex(hex));
        expected.push_back(OrbPalette::hex(c.hex[0]));
        expectColors(EdgeGlowView::colors(c.acting), expected);
    }
}

TEST_F(EdgeGlowViewTest, TheFirstUpdateBlendsToTheThinkingColoursAndStaysInvisible) {
    view.setSize(QSizeF(400, 300));
    view.moveToWindow(true);
    const double start = now();
    expectColors(view.colorsAt(start), EdgeGlowView::colors(true));

    view.update(false, false);
    EXPECT_EQ(view.acting(), std::optional<bool>(false));
    EXPECT_FALSE(view.isActive());
    expectColors(view.colorsAt(start), EdgeGlowView::colors(true));
    expectColors(view.colorsAt(start + 0.25),
                 mixed(EdgeGlowView::colors(true), EdgeGlowView::colors(false), 0.5));
    expectColors(view.colorsAt(start + 0.5), EdgeGlowView::colors(false));
    for (double t : {0.0, 0.2, 0.45, 0.6, 2.0})
        EXPECT_EQ(view.opacityAt(start + t), 0) << t;
    EXPECT_TRUE(heard.active.empty());
    EXPECT_FALSE(view.isLinkRunning()) << "nothing to show";
}

// A second call with the same values must not restart the blend or the fade: both go on
// along the course they had.
TEST_F(EdgeGlowViewTest, AnUnchangedUpdateStartsNothing) {
    const double start = now();
    view.update(true, false);
    run(0.2);
    const std::vector<double> times{start + 0.3, start + 0.4, start + 0.45, start + 0.7};
    std::vector<double> opacities;
    std::vector<std::vector<Rgba>> colours;
    for (double t : times) {
        opacities.push_back(view.opacityAt(t));
        colours.push_back(view.colorsAt(t));
    }

    view.update(true, false);
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(view.opacityAt(times[i]), opacities[i]) << times[i] - start;
        expectColors(view.colorsAt(times[i]), colours[i]);
    }
    EXPECT_EQ(heard.active, std::vector<bool>{true});
}

TEST_F(EdgeGlowViewTest, FadesInEasedAndOutFromTheOpacityReachedSoFar) {
    const double on = now();
    view.update(true, true);
    EXPECT_EQ(view.opacityAt(on), 0);
    EXPECT_NEAR(view.opacityAt(on + EdgeGlowView::fadeIn / 2), 0.5, 1e-6) << "eased both ends";
    EXPECT_LT(view.opacityAt(on + 0.05), 0.05) << "starts slowly";
    EXPECT_EQ(view.opacityAt(on + EdgeGlowView::fadeIn), 1);

    run(0.15);
    const double off = now();
    const double reached = view.opacityAt(off);
    ASSERT_GT(reached, 0.05);
    ASSERT_LT(reached, 0.6);
    view.update(false, true);
    EXPECT_NEAR(view.opacityAt(off), reached, 1e-9) << "no jump";
    EXPECT_NEAR(view.opacityAt(off + EdgeGlowView::fadeOut / 2), reached / 2, 1e-6);
    EXPECT_EQ(view.opacityAt(off + EdgeGlowView::fadeOut), 0);
    EXPECT_EQ(view.opacityAt(off + 5), 0);
    EXPECT_EQ(heard.active, (std::vector<bool>{true, false}));

    // And back on half-way through the fade out: up again from where it was.
    run(EdgeGlowView::fadeOut / 2);
    const double again = now();
    view.update(true, true);
    EXPECT_NEAR(view.opacityAt(again), reached / 2, 1e-6);
    EXPECT_EQ(view.opacityAt(again + EdgeGlowView::fadeIn), 1);
}

TEST_F(EdgeGlowViewTest, SwitchingThePaletteBlendsFromTheColoursOnScreen) {
    const double start = now();
    view.update(true, true);
    expectColors(view.colorsAt(start + 1), EdgeGlowView::colors(true));
    run(1);
    view.update(true, false);
    run(0.2);
    const std::vector<Rgba> midway = view.colorsAt(now());
    expectColors(midway, mixed(EdgeGlowView::colors(true), EdgeGlowView::colors(false), 0.4));

    view.update(true, true);
    expectColors(view.colorsAt(now()), midway);
    expectColors(view.colorsAt(now() + 0.25), mixed(midway, EdgeGlowView::colors(true), 0.5));
    expectColors(view.colorsAt(now() + 0.5), EdgeGlowView::colors(true));
}

TEST(EdgeGlowRing, ALineAndHaloAlongTheEdgesGoneNearTheTop) {
    const QImage ring = EdgeGlowView::ringImage(QSizeF(screen));
    ASSERT_EQ(ring.size(), screen);
    ASSERT_EQ(ring.format(), QImage::Format_ARGB32_Premultiplied);
    const int w = ring.width(), h = ring.height();

    // The line runs one point inside the edges, three wide, over its own glow.
    EXPECT_GE(alphaAt(ring, w / 2, h - 2), 240) << "bottom line";
    EXPECT_GE(alphaAt(ring, 1, h * 3 / 4), 240) << "left line";
    EXPECT_GE(alphaAt(ring, w - 2, h * 3 / 4), 240) << "right line";
    EXPECT_EQ(qRed(ring.pixel(w / 2, h - 2)), alphaAt(ring, w / 2, h - 2)) << "white";
    // The halo: half-bright over its 14 points (8 of them on screen), with a soft light
    // spreading a few tens of points further in and gone by 55.
    const int inBand = alphaAt(ring, w / 2, h - 5);
    const int past10 = alphaAt(ring, w / 2, h - 11);
    const int past30 = alphaAt(ring, w / 2, h - 31);
    EXPECT_GT(inBand, 120);
    EXPECT_LT(inBand, 200);
    EXPECT_GT(past10, 12);
    EXPECT_LT(past10, 40);
    EXPECT_GT(past30, 1);
    EXPECT_LT(past30, past10);
    EXPECT_EQ(alphaAt(ring, w / 2, h - 56), 0);
    EXPECT_EQ(alphaAt(ring, w / 2, h / 2), 0) << "the middle of the screen stays clear";
    EXPECT_EQ(alphaAt(ring, w / 2, h - 100), 0);

    // Whole in the lower 65 %, fading above, erased in the top 90 rows.
    EXPECT_EQ(mostAlphaInRows(ring, 0, 90), 0);
    EXPECT_EQ(alphaAt(ring, 1, int(h * 0.4)), alphaAt(ring, 1, h * 3 / 4)) << "still whole";
    const int fading = alphaAt(ring, 1, int(h * 0.2));
    EXPECT_GT(fading, 30);
    EXPECT_LT(fading, 200);
    EXPECT_LT(alphaAt(ring, 1, 100), fading);
}

// Under about 257 points the fade's end lies below its start: the lower part is erased and
// the upper part kept.
TEST(EdgeGlowRing, OnALowViewTheFadeRunsDownward) {
    const QImage ring = EdgeGlowView::ringImage(QSizeF(400, 200));
    ASSERT_EQ(ring.size(), QSize(400, 200));
    EXPECT_GE(alphaAt(ring, 200, 1), 240) << "top line kept";
    EXPECT_GE(alphaAt(ring, 1, 40), 240) << "upper left line kept";
    EXPECT_EQ(mostAlphaInRows(ring, 91, 200), 0) << "below height - 90, all gone";
    EXPECT_GT(alphaAt(ring, 1, 80), 0);
    EXPECT_LT(alphaAt(ring, 1, 80), alphaAt(ring, 1, 40)) << "fading in between";

    // Just above the turning height the fade runs upward as usual.
    const QImage taller = EdgeGlowView::ringImage(QSizeF(400, 260));
    EXPECT_EQ(mostAlphaInRows(taller, 0, 90), 0);
    EXPECT_GE(alphaAt(taller, 200, 258), 240) << "bottom line kept";
}

TEST(EdgeGlowRing, SizesThatDrawNothing) {
    struct Case {
        const char* name;
        QSizeF size;
    };
    const Case cases[] = {
        {"zero width", {0, 982}},      {"zero height", {1512, 0}}, {"negative", {-40, 300}},
        {"under a pixel", {0.6, 300}}, {"NaN", {nan, 300}},        {"infinite", {300, inf}},
        {"too wide", {8193, 64}},      {"too high", {64, 100000}}, {"huge", {1e300, 1e300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(EdgeGlowView::ringImage(c.size).isNull());
    }
    for (const QSize whole : {QSize(0, 982), QSize(1512, 0), QSize(-40, 300), QSize(8193, 64)})
        EXPECT_TRUE(EdgeGlowView::still(whole, true).isNull())
            << whole.width() << "x" << whole.height();
    EXPECT_EQ(EdgeGlowView::ringImage(QSizeF(8192, 8)).size(), QSize(8192, 8)) << "the largest";
    EXPECT_EQ(EdgeGlowView::ringImage(QSizeF(300.7, 200.2)).size(), QSize(300, 200))
        << "cut to whole pixels";
}

TEST(EdgeGlowStill, TheActingColoursThroughTheRingTopRowsClear) {
    const QImage still = EdgeGlowView::still(screen, true);
    ASSERT_EQ(still.size(), screen);
    EXPECT_EQ(mostAlphaInRows(still, 0, 90), 0);
    EXPECT_EQ(alphaAt(still, 756, 491), 0);

    // The colours start straight down from the middle and run counter-clockwise: the first at
    // the bottom, the second on the right, the fourth on the left.
    const std::vector<Rgba> acting = EdgeGlowView::colors(true);
    struct Probe {
        const char* where;
        QPoint at;
        std::size_t colour;
    };
    const Probe probes[] = {
        {"bottom", {756, 980}, 0}, {"right", {1510, 491}, 1}, {"left", {1, 491}, 3}};
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.where);
        const Rgba seen = straight(still.pixel(p.at));
        EXPECT_GE(seen.a, 0.9);
        expectColors({Rgba{seen.r, seen.g, seen.b, 1}}, {acting[p.colour]}, 0.02);
    }
    // Everywhere, the picture is the ring's alpha.
    const QImage ring = EdgeGlowView::ringImage(QSizeF(screen));
    for (int y = 0; y < screen.height(); y += 7)
        for (int x = 0; x < screen.width(); x += 7)
            ASSERT_NEAR(alphaAt(still, x, y), alphaAt(ring, x, y), 1) << x << "," << y;

    EdgeGlowView::still(screen, true)
        .save(test::outputPath(QStringLiteral("edge-glow-acting.png")));
    EdgeGlowView::still(screen, false)
        .save(test::outputPath(QStringLiteral("edge-glow-thinking.png")));
}

// The spinning frame, unturned and at full opacity, is the still picture; a quarter turn
// later the first colour has moved from the bottom to the right.
TEST_F(EdgeGlowViewTest, TheSpinningFrameIsTheStillTurnedCounterClockwise) {
    view.update(true, false);
    for (const QSize size : {QSize(600, 400), screen}) {
        SCOPED_TRACE(size.width());
        view.setSize(QSizeF(size));
        ASSERT_EQ(drawnRing().size(), size);
        run(EdgeGlowView::spinPeriod);
        ASSERT_NEAR(std::remainder(view.rotationAt(now()), 2 * std::numbers::pi), 0, 1e-6);
        const QImage live = view.render(now(), 1);
        ASSERT_EQ(live.size(), size);
        EXPECT_LE(largestChannelDifference(live, EdgeGlowView::still(size, false)), 3);
    }

    run(EdgeGlowView::spinPeriod / 4);
    EXPECT_NEAR(view.rotationAt(now()), std::numbers::pi / 2, 1e-6);
    const QImage turned = view.render(now(), 1);
    const Rgba right = straight(turned.pixel(1510, 491));
    expectColors({Rgba{right.r, right.g, right.b, 1}}, {EdgeGlowView::colors(false)[0]}, 0.02);
    const Rgba bottom = straight(turned.pixel(756, 980));
    expectColors({Rgba{bottom.r, bottom.g, bottom.b, 1}}, {EdgeGlowView::colors(false)[3]}, 0.02);
    turned.save(test::outputPath(QStringLiteral("edge-glow-live.png")));

    // A time that is not a number still gives a frame of the right size.
    for (const double odd : {nan, inf, -inf})
        EXPECT_EQ(view.render(odd, 1).size(), screen);
}

TEST_F(EdgeGlowViewTest, TheFrameCarriesTheOpacityOnScreen) {
    view.setSize(QSizeF(600, 400));
    EXPECT_EQ(mostAlphaInRows(view.render(now(), 1), 0, 400), 0) << "invisible at start";
    const double on = now();
    view.update(true, true);
    ASSERT_FALSE(drawnRing().isNull());
    const int full = alphaAt(view.render(on + 1, 1), 300, 398);
    ASSERT_GE(full, 240);
    const int half = alphaAt(view.render(on + EdgeGlowView::fadeIn / 2, 1), 300, 398);
    EXPECT_NEAR(half, full / 2.0, 2);

    const QImage frame = view.render(on + 1, 2);
    EXPECT_EQ(frame.size(), QSize(600, 400)) << "one pixel per point at any ratio";
    EXPECT_EQ(frame.devicePixelRatio(), 1);
}

TEST_F(EdgeGlowViewTest, TheRingIsDrawnOnlyWhenTheWholeSizeChanges) {
    EXPECT_TRUE(view.ring().isNull());
    EXPECT_TRUE(view.render(now(), 1).isNull());
    view.setSize(QSizeF(0, 300));
    EXPECT_TRUE(view.ring().isNull()) << "width 0 keeps no ring";

    view.setSize(QSizeF(500, 300));
    ASSERT_EQ(drawnRing().size(), QSize(500, 300));
    const qint64 first = view.ring().cacheKey();
    view.setSize(QSizeF(500, 300));
    view.setSize(QSizeF(500.4, 300.9));
    EXPECT_FALSE(view.ringUnderWay());
    EXPECT_EQ(view.ring().cacheKey(), first);

    view.setSize(QSizeF(520, 300));
    EXPECT_EQ(drawnRing().size(), QSize(520, 300));
    EXPECT_NE(view.ring().cacheKey(), first);

    for (const QSizeF odd : {QSizeF(0, 300), QSizeF(nan, nan), QSizeF(-1, -1), QSizeF(9000, 10)}) {
        view.setSize(odd);
        EXPECT_TRUE(view.ring().isNull());
        EXPECT_TRUE(view.render(now(), 1).isNull());
    }
    view.setSize(QSizeF(500, 300));
    EXPECT_EQ(drawnRing().size(), QSize(500, 300)) << "a real size again";
}

// The glow's window is made with the island at start-up, and a screen-wide ring takes tens of
// milliseconds: its size alone draws nothing, and until the glow shows its frames are clear.
TEST_F(EdgeGlowViewTest, TheRingIsDrawnWhenTheGlowFirstShowsNotWhenItsWindowIsSized) {
    view.moveToWindow(true);
    view.setSize(QSizeF(screen));
    EXPECT_FALSE(view.ringDrawn());
    const QImage idle = view.render(now(), 1);
    ASSERT_EQ(idle.size(), screen);
    EXPECT_EQ(mostAlphaInRows(idle, 0, screen.height()), 0);
    EXPECT_FALSE(view.ringDrawn()) << "a clear frame needs no ring";
    EXPECT_FALSE(view.isLinkRunning());

    view.update(true, true);
    EXPECT_TRUE(view.ringUnderWay());
    EXPECT_TRUE(view.isLinkRunning());
    ASSERT_FALSE(drawnRing().isNull());
    run(EdgeGlowView::fadeIn + 0.1);
    const QImage shown = view.render(now(), 1);
    ASSERT_EQ(shown.size(), screen);
    EXPECT_GT(mostAlphaInRows(shown, 0, screen.height()), 200) << "the glow shows";

    // A new size while the glow shows starts the new ring at once.
    view.setSize(QSizeF(800, 600));
    EXPECT_TRUE(view.ringUnderWay());
    EXPECT_EQ(drawnRing().size(), QSize(800, 600));
    EXPECT_EQ(view.render(now(), 1).size(), QSize(800, 600));
    // Faded out, a new size waits again; the frame after a fade out is clear.
    view.update(false, true);
    run(EdgeGlowView::fadeOut + 0.1);
    view.setSize(QSizeF(screen));
    EXPECT_FALSE(view.ringDrawn());
    EXPECT_FALSE(view.ringUnderWay());
    EXPECT_EQ(mostAlphaInRows(view.render(now(), 1), 0, screen.height()), 0);
}

// The ring is drawn on the view's own thread: the glow's frames are clear until it arrives,
// and a glow that showed nothing yet then fades in from nothing, so the user sees the whole
// fade. A ring drawn for a size the view no longer has is thrown away for the present one.
TEST_F(EdgeGlowViewTest, TheRingIsDrawnAsideAndTheGlowFadesInOnceItArrives) {
    int ready = 0;
    QObject::connect(&view, &EdgeGlowView::ringReady, [&] { ++ready; });
    view.moveToWindow(true);
    view.setSize(QSizeF(screen));
    view.update(true, true);
    EXPECT_TRUE(view.ringUnderWay());
    EXPECT_FALSE(view.ringDrawn()) << "update() returns before the ring is drawn";
    // Time passes on screen while the ring is drawn: the frames stay clear.
    run(EdgeGlowView::fadeIn + 0.2);
    EXPECT_EQ(mostAlphaInRows(view.render(now(), 1), 0, screen.height()), 0);
    EXPECT_TRUE(view.ringRegion().isEmpty());

    ASSERT_FALSE(drawnRing().isNull());
    EXPECT_EQ(ready, 1);
    EXPECT_NEAR(view.opacityAt(now()), 0, 1e-9) << "the fade starts over";
    EXPECT_NEAR(view.opacityAt(now() + EdgeGlowView::fadeIn / 2), 0.5, 0.01);
    EXPECT_NEAR(view.opacityAt(now() + EdgeGlowView::fadeIn), 1, 1e-9);

    // The region is the ring's half-opaque pixels, as drawn.
    const QImage& ring = view.ring();
    const QRegion region = view.ringRegion();
    for (const QPoint p : {QPoint(screen.width() / 2, screen.height() - 2), QPoint(1, 700),
                           QPoint(screen.width() / 2, screen.height() / 2), QPoint(5, 5),
                           QPoint(screen.width() / 2, screen.height() - 30)})
        EXPECT_EQ(region.contains(p), alphaAt(ring, p.x(), p.y()) >= 128) << p.x() << "," << p.y();
    EXPECT_GT(region.rectCount(), 0);

    // A size changed while a ring is drawn: the old one is dropped, the new one drawn.
    view.setSize(QSizeF(700, 500));
    view.setSize(QSizeF(640, 480));
    EXPECT_FALSE(view.ringDrawn());
    EXPECT_EQ(drawnRing().size(), QSize(640, 480));
    EXPECT_EQ(ready, 2) << "only the ring for the present size is announced";
}

// Only the bands along the edges are shown from frame to frame: together they hold every
// pixel the ring lights, none overlaps another (a pixel would be blended twice), and at a
// screen's size they are a small part of it, nothing at the faded top.
TEST_F(EdgeGlowViewTest, TheBandsHoldEveryLitPixelOnceAndLittleElse) {
    struct Case {
        QSize size;
        int bands;
    };
    const Case cases[] = {
        {screen, 3}, {QSize(600, 400), 3}, {QSize(400, 200), 3}, {QSize(120, 80), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        view.setSize(QSizeF(c.size));
        const QImage& ring = drawnRing();
        ASSERT_EQ(ring.size(), c.size);
        const QList<QRect> bands = view.ringBands();
        EXPECT_EQ(bands.size(), c.bands);
        qint64 area = 0;
        for (int i = 0; i < bands.size(); ++i) {
            area += qint64(bands[i].width()) * bands[i].height();
            EXPECT_TRUE(QRect(QPoint(0, 0), c.size).contains(bands[i]));
            for (int j = i + 1; j < bands.size(); ++j)
                EXPECT_FALSE(bands[i].intersects(bands[j])) << i << " and " << j;
        }
        int outside = 0;
        for (int y = 0; y < c.size.height(); ++y)
            for (int x = 0; x < c.size.width(); ++x)
                if (alphaAt(ring, x, y) > 0 &&
                    std::none_of(bands.begin(), bands.end(),
                                 [&](const QRect& band) { return band.contains(x, y); }))
                    ++outside;
        EXPECT_EQ(outside, 0) << "lit pixels outside every band";
        if (c.size == screen) {
            EXPECT_LT(double(area) / (screen.width() * screen.height()), 0.25);
            for (const QRect& band : bands)
                EXPECT_GE(band.top(), 90) << "the faded top has no band";
        }
    }
}

// A view that goes while its ring is still being drawn takes the drawing with it.
TEST(EdgeGlowViewTeardown, AViewGoneWhileItsRingIsDrawnLeavesNothingBehind) {
    VirtualClock clock;
    int ready = 0;
    {
        EdgeGlowView view;
        QObject::connect(&view, &EdgeGlowView::ringReady, [&] { ++ready; });
        view.setSize(QSizeF(screen));
        view.update(true, true);
        EXPECT_TRUE(view.ringUnderWay());
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(ready, 0);
}

// Frames tick only while the glow is in a window and visible or fading out, and each tick
// asks for a repaint.
TEST_F(EdgeGlowViewTest, TheDisplayLinkRunsOnlyWhileTheGlowShows) {
    view.setSize(QSizeF(300, 300));
    view.update(true, true);
    run(1);
    EXPECT_FALSE(view.isLinkRunning()) << "not in a window";
    EXPECT_EQ(heard.frames, 0);

    view.moveToWindow(true);
    EXPECT_TRUE(view.isLinkRunning());
    run(1);
    EXPECT_NEAR(heard.frames, 60, 2);

    view.update(false, true);
    run(EdgeGlowView::fadeOut - 0.1);
    EXPECT_TRUE(view.isLinkRunning()) << "fading out";
    run(0.2);
    EXPECT_FALSE(view.isLinkRunning()) << "faded out";
    const int painted = heard.frames;
    run(1);
    EXPECT_EQ(heard.frames, painted);

    view.update(false, false);
    EXPECT_FALSE(view.isLinkRunning()) << "a colour change alone shows nothing";
    view.update(true, false);
    EXPECT_TRUE(view.isLinkRunning());
    view.moveToWindow(false);
    EXPECT_FALSE(view.isLinkRunning());
    view.moveToWindow(true);
    view.setSize(QSizeF(0, 0));
    EXPECT_FALSE(view.isLinkRunning()) << "nothing to draw on";
}

} // namespace
