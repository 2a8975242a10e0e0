// The dividers between screen columns on virtual time: the picture of one (its colours, the
// transparent ends, the glow around the line, the breathing) and the sprites that show them
// (made, placed and shown per rectangle, faded in and out, destroyed after the fade, replaced by
// a new show), with the sprites recorded.
#include "overlay/DividerWindows.h"
#include "overlay/DividerView.h"
#include "overlay/LayerPainter.h"
#include "overlay/WavePalette.h"
#include "support/RecordingSprites.h"
#include "support/TestOutput.h"
#include "support/ViewChecks.h"
#include "support/VirtualClock.h"

#include <QImage>

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace ixo {
namespace {

using test::RecordingSprites;
using test::VirtualClock;
using CallKind = RecordingSprites::Call::Kind;

using test::inf;
using test::nan;
using test::oneFrame;
using test::straight;

const Rgba c0{111 / 255.0, 227 / 255.0, 1, 1};
const Rgba c1{138 / 255.0, 124 / 255.0, 1, 1};

double now() {
    return Clock::monotonicSeconds();
}

void expectColour(QRgb pixel, const Rgba& expected, double tolerance, const char* where) {
    const Rgba seen = straight(pixel);
    EXPECT_NEAR(seen.r, expected.r, tolerance) << where;
    EXPECT_NEAR(seen.g, expected.g, tolerance) << where;
    EXPECT_NEAR(seen.b, expected.b, tolerance) << where;
}

// The largest difference of two pictures in any channel of any pixel; 255 for different sizes.
int largestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 255;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                              std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// ---- The picture ----

TEST(DividerView, ColoursComeFromTheCoolWavePair) {
    const auto colors = DividerView::colors();
    EXPECT_EQ(colors[0], c0);
    EXPECT_EQ(colors[1], c1);
    EXPECT_EQ(colors[0].r, WavePalette::cool()[0].r);
    EXPECT_EQ(colors[1].g, WavePalette::cool()[1].g);
}

// A view 8 x 200 points at two pixels per point, at the top of a breath: 16 x 400 pixels, the
// line in the pixel columns 6 to 9.
class DividerPicture : public ::testing::Test {
protected:
    VirtualClock clock;
    const double start = now();
    DividerView view{QSizeF(8, 200), start};
    const QImage picture = view.render(start + 1.6, 2);

    int alpha(int x, int y) const { return qAlpha(picture.pixel(x, y)); }
};

TEST_F(DividerPicture, LineRunsFromLightBlueAtTheTopToVioletAtTheBottom) {
    ASSERT_EQ(picture.size(), QSize(16, 400));
    EXPECT_EQ(picture.devicePixelRatio(), 2);
    // Just past the fade-in stop (15 % of 400 rows) and just before the fade-out one.
    for (const int x : {7, 8}) {
        EXPECT_GE(alpha(x, 61), 250);
        expectColour(picture.pixel(x, 61), c0, 0.03, "near the top");
        EXPECT_GE(alpha(x, 338), 250);
        expectColour(picture.pixel(x, 338), c1, 0.03, "near the bottom");
    }
    // Between, the colours blend: halfway down, halfway between.
    expectColour(picture.pixel(7, 200), mix(c0, c1, 0.5), 0.03, "halfway");

    // For people to look at: the divider over a dark desktop, enlarged four times.
    QImage scene(64, 400, QImage::Format_ARGB32_Premultiplied);
    scene.fill(QColor(30, 32, 40));
    QPainter painter(&scene);
    painter.drawImage(QRect(0, 0, 64, 400), picture);
    painter.end();
    EXPECT_TRUE(scene.save(test::outputPath(QStringLiteral("column-divider.png"))));
}

TEST_F(DividerPicture, EndsAreTransparent) {
    for (int x = 0; x < picture.width(); ++x) {
        EXPECT_LE(alpha(x, 0), 10) << "top, column " << x;
        EXPECT_LE(alpha(x, 399), 10) << "bottom, column " << x;
    }
    // The fade toward each end is gradual.
    for (const auto& rows : {std::array{0, 10, 20, 40}, std::array{399, 389, 379, 359}}) {
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_LT(alpha(7, rows[i - 1]) + 20, alpha(7, rows[i])) << "row " << rows[i];
    }
}

TEST_F(DividerPicture, GlowReachesPastTheLineButFadesBeforeTheEdge) {
    const int middle = 200;
    // The line itself is opaque; the pixels just outside it glow light blue, on both sides
    // alike (the line sits in the middle).
    EXPECT_GE(alpha(6, middle), 250);
    EXPECT_GE(alpha(9, middle), 250);
    const int beside = alpha(5, middle);
    EXPECT_GE(beside, 40);
    EXPECT_LE(beside, 140);
    EXPECT_NEAR(alpha(10, middle), beside, 2);
    expectColour(picture.pixel(5, middle), c0, 0.03, "the glow");
    // Toward the window's edges the glow weakens, and it is far from full strength there.
    EXPECT_LT(alpha(3, middle), beside);
    EXPECT_LT(alpha(0, middle), beside / 2);
    EXPECT_LT(alpha(15, middle), beside / 2);
}

TEST_F(DividerPicture, LineBreathesEasedInAndOut) {
    // Seconds after the start and the line's opacity then.
    const struct {
        double at;
        double opacity;
    } cases[] = {
        {0, 0.55}, {0.8, 0.775}, // the curve is symmetric: halfway in time, halfway in opacity
        {1.6, 1},  {2.4, 0.775}, {3.2, 0.55}, {4.8, 1}, {100 * 3.2 + 0.8, 0.775}, // forever
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(view.breathingAt(start + c.at), c.opacity, 1e-6) << c.at << " s";
        // The glow breathes with the line.
        const QImage frame = view.render(start + c.at, 2);
        EXPECT_NEAR(qAlpha(frame.pixel(5, 200)), alpha(5, 200) * c.opacity, 2) << c.at << " s";
    }
    // Eased: slow off the bottom, slow into the top.
    EXPECT_LT(view.breathingAt(start + 0.4), 0.55 + 0.45 * 0.25 - 0.03);
    EXPECT_GT(view.breathingAt(start + 1.2), 0.55 + 0.45 * 0.75 + 0.03);
}

TEST_F(DividerPicture, FramesAreWhatTheLayerTreeDraws) {
    // render() puts each frame together from pictures drawn once; the tree is the reference.
    for (const double at : {0.0, 0.4, 0.8, 1.6, 2.9}) {
        for (const double ratio : {1.0, 2.0}) {
            const QImage frame = view.render(start + at, ratio);
            const QImage tree = renderLayerTree(view.root(), QSizeF(8, 200), ratio, start + at);
            EXPECT_EQ(frame.devicePixelRatio(), ratio);
            EXPECT_LE(largestDifference(frame, tree), 1) << at << " s at " << ratio;
        }
    }
}

TEST(DividerView, NothingDrawnForUnusableSizesAndRatios) {
    VirtualClock clock;
    const struct {
        QSizeF size;
        double ratio;
    } cases[] = {
        {{8, 0}, 2},   {{0, 100}, 2}, {{8, -5}, 2},    {{8, nan}, 2},
        {{8, inf}, 2}, {{8, 100}, 0}, {{8, 100}, nan}, {{8, 100000}, 2},
    };
    for (const auto& c : cases) {
        DividerView view(c.size, now());
        EXPECT_TRUE(view.render(now(), c.ratio).isNull()) << c.size.height() << " " << c.ratio;
    }
    // A new size lays the line out anew: in the middle, full height.
    DividerView view(QSizeF(8, 0), now());
    view.setSize(QSizeF(8, 50));
    const QImage frame = view.render(now() + 1.6, 1);
    ASSERT_EQ(frame.size(), QSize(8, 50));
    for (const int x : {3, 4})
        EXPECT_GE(qAlpha(frame.pixel(x, 25)), 250);
    for (const int x : {0, 7})
        EXPECT_LT(qAlpha(frame.pixel(x, 25)), 64);
}

// ---- The windows ----

class DividerWindowsTest : public ::testing::Test {
protected:
    void run(double s) { clock.advance(seconds(s)); }
    // The window's opacity of a sprite as last painted.
    double windowAlpha(OverlaySprites::Id id) {
        const auto sprite = sprites->sprite(id);
        return sprite ? sprite->opacity : nan;
    }
    // The alpha of the middle of a sprite's line as last painted.
    int lineAlpha(OverlaySprites::Id id) {
        const QImage image = sprites->sprite(id)->image;
        return qAlpha(image.pixel(image.width() / 2, image.height() / 2));
    }
    std::vector<OverlaySprites::Id> showTwo() {
        shownAt = now();
        windows.show({left, right});
        return sprites->alive();
    }

    VirtualClock clock;
    std::shared_ptr<RecordingSprites> sprites = std::make_shared<RecordingSprites>();
    DividerWindows windows{sprites};
    double shownAt = 0;
    const QRectF left{311, 24, 8, 760};
    const QRectF right{633, 24, 8, 760};
};

TEST_F(DividerWindowsTest, ShowMakesOneShownSpritePerRectanglePaintedBeforeItShows) {
    const auto ids = showTwo();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(windows.shown(), ids);
    const QRectF rects[] = {left, right};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto sprite = sprites->sprite(ids[i]);
        EXPECT_EQ(sprite->size, QSizeF(8, 760));
        EXPECT_EQ(sprite->at, rects[i].topLeft());
        EXPECT_TRUE(sprite->shown);
        EXPECT_EQ(sprite->opacity, 0);
        // The picture is the view's frame, at two pixels per point.
        EXPECT_EQ(sprite->image, DividerView(QSizeF(8, 760), shownAt).render(shownAt, 2));
    }
    // Each sprite is painted (clear) before it is placed on screen.
    const auto calls = sprites->calls();
    for (const OverlaySprites::Id id : ids) {
        std::vector<CallKind> kinds;
        for (const auto& call : calls)
            if (call.sprite == id) kinds.push_back(call.kind);
        EXPECT_EQ(kinds,
                  (std::vector<CallKind>{CallKind::create, CallKind::paint, CallKind::place}));
    }
    EXPECT_TRUE(windows.isLinkRunning());
}

TEST_F(DividerWindowsTest, FadesInOverFourTenthsThenBreathes) {
    const auto ids = showTwo();
    for (const double expected : {0.25, 0.5, 0.75}) {
        run(0.1);
        for (const OverlaySprites::Id id : ids)
            EXPECT_NEAR(windowAlpha(id), expected, 0.01) << now() - shownAt << " s";
    }
    run(0.1);
    for (const OverlaySprites::Id id : ids)
        EXPECT_NEAR(windowAlpha(id), 1, 1e-6);
    // Shown, the sprites keep being repainted as the line breathes, at the frame rate.
    const int before = sprites->sprite(ids[0])->paints;
    run(1.2); // 1.6 s in: the top of the breath
    EXPECT_GE(sprites->sprite(ids[0])->paints - before, 40);
    const DividerView view(QSizeF(8, 760), shownAt);
    // (A frame that looks the same as the last is not painted: the last one may be a little
    // older.)
    EXPECT_LE(largestDifference(sprites->sprite(ids[0])->image, view.render(now(), 2)), 2);
    EXPECT_GE(lineAlpha(ids[0]), 250);
    run(1.6); // the bottom
    EXPECT_LE(largestDifference(sprites->sprite(ids[0])->image, view.render(now(), 2)), 2);
    EXPECT_LT(lineAlpha(ids[0]), 200);
    EXPECT_EQ(windowAlpha(ids[0]), 1);
    EXPECT_TRUE(windows.isLinkRunning());
    EXPECT_EQ(sprites->alive(), ids);
}

TEST_F(DividerWindowsTest, HideFadesOutThenDestroysAndStopsTheFrameClock) {
    const auto ids = showTwo();
    run(1);
    windows.hide();
    // Forgotten at once, still on screen while they fade.
    EXPECT_TRUE(windows.shown().empty());
    EXPECT_EQ(windows.onScreen(), ids);
    run(0.2);
    for (const OverlaySprites::Id id : ids) {
        EXPECT_NEAR(windowAlpha(id), 0.5, 0.01);
        EXPECT_TRUE(sprites->sprite(id)->alive);
        EXPECT_TRUE(sprites->sprite(id)->shown);
    }
    run(0.15);
    EXPECT_EQ(sprites->alive(), ids);
    run(0.05 + oneFrame);
    EXPECT_TRUE(sprites->alive().empty());
    EXPECT_TRUE(windows.onScreen().empty());
    EXPECT_FALSE(windows.isLinkRunning());
    // Nothing is painted after the end.
    const std::size_t calls = sprites->calls().size();
    run(1);
    EXPECT_EQ(sprites->calls().size(), calls);
}

TEST_F(DividerWindowsTest, HideDuringTheFadeInFadesFromWhatIsOnScreen) {
    const auto ids = showTwo();
    run(0.2);
    windows.hide();
    // Half in, so half the way back out after another 0.2 s: a quarter.
    run(0.2);
    EXPECT_NEAR(windowAlpha(ids[0]), 0.25, 0.01);
    run(0.2 + oneFrame);
    EXPECT_TRUE(sprites->alive().empty());
    // A second hide, while they fade, neither restarts nor lengthens the fade.
    const auto again = showTwo();
    run(1);
    windows.hide();
    run(0.3);
    windows.hide();
    run(0.1 + oneFrame);
    EXPECT_TRUE(sprites->alive().empty());
    EXPECT_NE(again, ids);
}

TEST_F(DividerWindowsTest, ShowWhileShownReplacesTheDividers) {
    const auto first = showTwo();
    run(1);
    windows.show({QRectF(500, 0, 8, 400)});
    const auto shown = windows.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(std::count(first.begin(), first.end(), shown[0]), 0);
    EXPECT_EQ(sprites->sprite(shown[0])->size, QSizeF(8, 400));
    EXPECT_EQ(sprites->sprite(shown[0])->at, QPointF(500, 0));
    // The old ones fade out while the new one fades in.
    run(0.2);
    EXPECT_NEAR(windowAlpha(first[0]), 0.5, 0.01);
    EXPECT_NEAR(windowAlpha(shown[0]), 0.5, 0.01);
    run(0.2 + oneFrame);
    EXPECT_EQ(sprites->alive(), shown);
    EXPECT_TRUE(windows.isLinkRunning());
    windows.hide();
    run(0.4 + oneFrame);
    EXPECT_TRUE(sprites->alive().empty());
    EXPECT_FALSE(windows.isLinkRunning());
}

TEST_F(DividerWindowsTest, HideWithNothingShownDoesNothing) {
    windows.hide();
    windows.show({});
    windows.hide();
    run(1);
    EXPECT_TRUE(sprites->calls().empty());
    EXPECT_FALSE(windows.isLinkRunning());
}

TEST_F(DividerWindowsTest, UnusableRectanglesAndRefusedSpritesShowNothing) {
    windows.show({QRectF(nan, 0, 8, 100), QRectF(0, inf, 8, 100), QRectF(0, 0, 8, 0),
                  QRectF(0, 0, 8, -100), QRectF(0, 0, 8, nan), QRectF(0, 0, 8, 9000),
                  QRectF(40, 10, 8, 5000)});
    // Only the last: tall, drawn at one pixel per point.
    const auto ids = sprites->alive();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(sprites->sprite(ids[0])->at, QPointF(40, 10));
    EXPECT_EQ(sprites->sprite(ids[0])->image.size(), QSize(8, 5000));
    windows.hide();
    run(0.5);

    sprites->clearCalls();
    sprites->refuseCreate = true;
    windows.show({left, right});
    EXPECT_TRUE(windows.shown().empty());
    EXPECT_FALSE(windows.isLinkRunning());
    EXPECT_EQ(sprites->calls().size(), 0u);

    DividerWindows none(nullptr);
    none.show({left});
    none.hide();
    EXPECT_FALSE(none.isLinkRunning());
}

TEST_F(DividerWindowsTest, GoingAwayTakesTheDividersOffTheScreen) {
    {
        DividerWindows shortLived(sprites);
        shortLived.show({left, right});
        run(0.5);
        EXPECT_EQ(sprites->alive().size(), 2u);
    }
    EXPECT_TRUE(sprites->alive().empty());
}

} // namespace
} // namespace ixo
