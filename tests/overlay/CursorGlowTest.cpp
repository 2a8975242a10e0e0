// The own pointer and glow images: the dart outline, the face pattern, the pointer's body,
// face, outline and shadow, and the glow's gradient.
#include "overlay/CursorGlow.h"
#include "overlay/Blur.h"
#include "overlay/OrbPalette.h"

#include "support/TestOutput.h"

#include <QColor>
#include <QPainterPathStroker>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>

using namespace ixo;

namespace {

constexpr int scale = CursorGlow::pointerScale;

QColor colourAt(const QImage& image, int x, int y) {
    return QColor::fromRgba(qUnpremultiply(image.pixel(x, y)));
}

// A pixel's centre in the dart's own coordinates (points, origin at the tip).
QPointF dartPoint(int x, int y) {
    return QPointF((x + 0.5) / scale, (y + 0.5) / scale) - CursorGlow::pointerTip;
}

QPoint pixelOf(QPointF dartPoint) {
    const QPointF p = (dartPoint + CursorGlow::pointerTip) * scale;
    return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

// Points within `distance` of the path's area.
QPainterPath grown(const QPainterPath& path, double distance) {
    QPainterPathStroker stroker;
    stroker.setWidth(2 * distance);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    QPainterPath result = path.united(stroker.createStroke(path));
    result.setFillRule(Qt::WindingFill);
    return result;
}

QPainterPath shrunk(const QPainterPath& path, double distance) {
    QPainterPathStroker stroker;
    stroker.setWidth(2 * distance);
    return path.subtracted(stroker.createStroke(path));
}

} // namespace

TEST(CursorGlow, DartHugsItsCornersWithRoundedEdges) {
    const QPainterPath& dart = CursorGlow::dart();
    EXPECT_EQ(&dart, &CursorGlow::dart());
    EXPECT_EQ(dart.fillRule(), Qt::WindingFill);

    // The rounded tip reaches the corner T = (0, 0) along the tip's bisector and no further.
    const QPointF bisector(0.6563, 0.7545);
    EXPECT_TRUE(dart.contains(0.05 * bisector));
    EXPECT_FALSE(dart.contains(-0.05 * bisector));
    // The notch bends in toward the tip: the midpoint between the wings is outside, the
    // point just tipward of the notch inside.
    EXPECT_FALSE(dart.contains(QPointF(17, 20)));
    EXPECT_TRUE(dart.contains(QPointF(11, 12.5)));
    EXPECT_TRUE(dart.contains(QPointF(20, 12)));
    EXPECT_TRUE(dart.contains(QPointF(10, 23)));

    // Each edge lies 1.7 outside the inset figure; the rounded corners stay inside the
    // triangle's corners R = (24.5, 12.5) and L = (9.5, 27.5).
    const QRectF bounds = dart.boundingRect();
    EXPECT_NEAR(bounds.left(), 1.1156 - 1.7, 0.02);
    EXPECT_NEAR(bounds.top(), 1.2827 - 1.7, 0.02);
    EXPECT_NEAR(bounds.right(), 21.7854 + 1.7, 0.02);
    EXPECT_NEAR(bounds.bottom(), 24.8025 + 1.7, 0.02);
}

TEST(CursorGlow, CheckerboardBlendsDarkAndLightCellsInQuarters) {
    const QImage face = CursorGlow::checkerboard(102, 111, 3);
    ASSERT_EQ(face.size(), QSize(102, 111));
    EXPECT_EQ(face.format(), QImage::Format_ARGB32_Premultiplied);
    struct Case {
        int x, y;
        QRgb expected;
    };
    const Case cases[] = {
        {0, 0, qRgba(114, 198, 154, 255)},     // four dark samples
        {10, 10, qRgba(246, 238, 225, 255)},   // none dark
        {101, 110, qRgba(180, 218, 189, 255)}, // two of four dark; 189.5 truncated
    };
    for (const auto& c : cases)
        EXPECT_EQ(face.pixel(c.x, c.y), c.expected) << c.x << "," << c.y;

    // Every pixel is opaque and a blend in quarters of the two cell colours, and both pure
    // colours and at least one edge blend occur.
    QSet<QRgb> seen;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            seen.insert(face.pixel(x, y));
    QSet<QRgb> quarters;
    for (int n = 0; n <= 4; ++n) {
        const double f = n / 4.0;
        quarters.insert(qRgba(int(114 * f + 246 * (1 - f)), int(198 * f + 238 * (1 - f)),
                              int(154 * f + 225 * (1 - f)), 255));
    }
    EXPECT_TRUE(quarters.contains(seen));
    EXPECT_GE(seen.size(), 3);

    // The same pattern at another scale is the same picture, finer or coarser.
    const QImage fine = CursorGlow::checkerboard(204, 222, 6);
    EXPECT_EQ(fine.pixel(0, 0), face.pixel(0, 0));
    EXPECT_EQ(fine.pixel(21, 21), face.pixel(10, 10));
}

TEST(CursorGlow, CheckerboardOfNoSizeIsNull) {
    const struct {
        int width, height;
        double scale;
    } cases[] = {
        {0, 10, 3},   {10, 0, 3},        {-1, 10, 3},      {10, -5, 3},     {10, 10, 0},
        {10, 10, -3}, {10, 10, qQNaN()}, {10, 10, qInf()}, {100000, 10, 3},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(CursorGlow::checkerboard(c.width, c.height, c.scale).isNull())
            << c.width << "x" << c.height << " at " << c.scale;
    // A tiny scale still gives a picture, not a fault.
    EXPECT_FALSE(CursorGlow::checkerboard(4, 4, 1e-300).isNull());
}

TEST(CursorGlow, PointerIsAGreenDartWithACheckeredFaceMadeOnce) {
    const QImage& pointer = CursorGlow::pointerImage();
    ASSERT_EQ(pointer.size(), QSize(102, 111));
    EXPECT_EQ(pointer.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(&pointer, &CursorGlow::pointerImage());
    EXPECT_EQ(pointer.cacheKey(), CursorGlow::pointerImage().cacheKey());
    EXPECT_TRUE(pointer.save(test::outputPath(QStringLiteral("own-pointer.png"))));

    const QPainterPath& dart = CursorGlow::dart();
    const QImage face = CursorGlow::checkerboard(102, 111, 3);

    // Inside the face, away from the outline, every pixel is the pattern's, upside down:
    // pattern row 0 lies along the box's bottom edge.
    const QPainterPath inner = shrunk(dart, 0.8);
    int facePixels = 0;
    int flippedDiffers = 0;
    for (int y = 0; y < pointer.height(); ++y)
        for (int x = 0; x < pointer.width(); ++x) {
            if (!inner.contains(dartPoint(x, y))) continue;
            ++facePixels;
            const QRgb expected = face.pixel(x, pointer.height() - 1 - y);
            if (expected != face.pixel(x, y)) ++flippedDiffers;
            ASSERT_EQ(pointer.pixel(x, y), expected) << x << "," << y;
        }
    EXPECT_GT(facePixels, 500);
    EXPECT_GT(flippedDiffers, 50);

    // Along the dart's edge runs the green outline, and below and right of it, past the
    // outline, the body shows: both solid dark green.
    const QColor green = qColor(CursorGlow::dartGreen);
    const auto expectGreen = [&](const QPainterPath& region, const char* what) {
        int count = 0;
        for (int y = 0; y < pointer.height(); ++y)
            for (int x = 0; x < pointer.width(); ++x) {
                if (!region.contains(dartPoint(x, y))) continue;
                ++count;
                const QColor c = colourAt(pointer, x, y);
                ASSERT_EQ(c.alpha(), 255) << what << " " << x << "," << y;
                ASSERT_NEAR(c.red(), green.red(), 2) << what << " " << x << "," << y;
                ASSERT_NEAR(c.green(), green.green(), 2) << what << " " << x << "," << y;
                ASSERT_NEAR(c.blue(), green.blue(), 2) << what << " " << x << "," << y;
            }
        EXPECT_GT(count, 40) << what;
    };
    // A pixel is fully inside the 0.9-wide line when its centre is within 0.45 less half a
    // pixel's diagonal of the edge.
    expectGreen(grown(dart, 0.2).subtracted(shrunk(dart, 0.2)), "outline");
    expectGreen(shrunk(dart.translated(0.9, 1.8), 0.3).subtracted(grown(dart, 0.8)), "body");

    // It points up and to the left: the opaque pixel nearest the top-left corner is the tip.
    int best = 1 << 30;
    QPoint tip;
    for (int y = 0; y < pointer.height(); ++y)
        for (int x = 0; x < pointer.width(); ++x)
            if (qAlpha(pointer.pixel(x, y)) > 128 && x + y < best) {
                best = x + y;
                tip = QPoint(x, y);
            }
    EXPECT_LE(std::abs(tip.x() - 12), 2);
    EXPECT_LE(std::abs(tip.y() - 12), 2);
}

TEST(CursorGlow, PointerShadowFallsBelowAndNothingElseIsPainted) {
    const QImage& pointer = CursorGlow::pointerImage();
    ASSERT_EQ(pointer.size(), QSize(102, 111));

    // Below the body's lowest point the shadow shows: dark, partly transparent, and denser
    // 4 pixels below the body than 4 pixels above the face's top.
    const int column = pixelOf(QPointF(9.8491 + 0.9, 0)).x();
    int bottom = -1;
    for (int y = 0; y < pointer.height(); ++y)
        if (qAlpha(pointer.pixel(column, y)) == 255) bottom = y;
    ASSERT_GT(bottom, 0);
    for (int below : {4, 5}) {
        ASSERT_LT(bottom + below, pointer.height());
        const QColor shadow = colourAt(pointer, column, bottom + below);
        EXPECT_GT(shadow.alpha(), 10) << below;
        EXPECT_LT(shadow.alpha(), 255 * 0.3 + 1) << below;
        EXPECT_LT(shadow.red() + shadow.green() + shadow.blue(), 30) << below;
    }
    int top = 0;
    while (top < pointer.height() && qAlpha(pointer.pixel(column, top)) < 255)
        ++top;
    ASSERT_GE(top - 4, 0);
    EXPECT_LT(qAlpha(pointer.pixel(column, top - 4)),
              qAlpha(pointer.pixel(column, bottom + 4)) / 2);

    // Far from the dart, its body and its shadow, the pointer is fully transparent: the
    // corners and everything more than the shadow's reach away.
    QPainterPath reach = CursorGlow::dart();
    for (int i = 1; i <= 6; ++i)
        reach = reach.united(CursorGlow::dart().translated(0.9 * i / 6, 1.8 * i / 6 + 1.5));
    reach = grown(reach, 5.0);
    int clear = 0;
    for (int y = 0; y < pointer.height(); ++y)
        for (int x = 0; x < pointer.width(); ++x)
            if (!reach.contains(dartPoint(x, y))) {
                ++clear;
                ASSERT_EQ(pointer.pixel(x, y), 0u) << x << "," << y;
            }
    EXPECT_GT(clear, 2000);
    for (const QPoint corner : {QPoint(101, 0), QPoint(0, 110), QPoint(0, 0)})
        EXPECT_EQ(pointer.pixel(corner), 0u) << corner.x() << "," << corner.y();
}

TEST(CursorGlow, GlowIsAnActingColouredDiscWithClearCorners) {
    const QImage& glow = CursorGlow::image();
    ASSERT_EQ(glow.size(), QSize(104, 104));
    EXPECT_EQ(glow.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(&glow, &CursorGlow::image());
    EXPECT_EQ(glow.cacheKey(), CursorGlow::image().cacheKey());
    EXPECT_TRUE(glow.save(test::outputPath(QStringLiteral("cursor-glow.png"))));

    for (const QPoint corner : {QPoint(0, 0), QPoint(103, 0), QPoint(0, 103), QPoint(103, 103),
                                QPoint(10, 10), QPoint(93, 93)})
        EXPECT_EQ(glow.pixel(corner), 0u) << corner.x() << "," << corner.y();

    const QColor acting = qColor(OrbPalette::forPhase(Phase::acting()).colors[0]);
    for (const QPoint centre : {QPoint(51, 51), QPoint(52, 52), QPoint(51, 52)}) {
        const QColor c = colourAt(glow, centre.x(), centre.y());
        EXPECT_NEAR(c.alphaF(), 0.55, 0.02);
        EXPECT_NEAR(c.red(), acting.red(), 6);
        EXPECT_NEAR(c.green(), acting.green(), 6);
        EXPECT_NEAR(c.blue(), acting.blue(), 6);
    }
    // It fades outward: about 0.3 at 0.42 of the radius, nearly nothing at the rim.
    EXPECT_NEAR(colourAt(glow, 52 + 22, 52).alphaF(), 0.3, 0.03);
    EXPECT_LT(qAlpha(glow.pixel(103, 52)), 6);
    // Toward the rim the colour itself turns from the first acting colour to the second.
    const QColor second = qColor(OrbPalette::forPhase(Phase::acting()).colors[1]);
    const QColor rim = colourAt(glow, 52 + 44, 52);
    EXPECT_GT(rim.blue(), acting.blue() + 40);
    EXPECT_LT(rim.green(), acting.green() - 15);
    EXPECT_LE(rim.blue(), second.blue());
}

TEST(Blur, ShadowSpreadsAGaussianOfTheAlphaInTheGivenColour) {
    // One opaque pixel spreads into the kernel itself.
    QImage dot(41, 41, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    dot.setPixel(20, 20, qRgba(255, 255, 255, 255));
    const QImage shadow = gaussianShadow(dot, 3, Rgba{1, 0, 0, 1});
    ASSERT_EQ(shadow.size(), dot.size());
    EXPECT_EQ(shadow.format(), QImage::Format_ARGB32_Premultiplied);
    const auto weight = [](int k) { return std::exp(-k * k / 18.0); };
    double sum = 0;
    for (int k = -9; k <= 9; ++k)
        sum += weight(k);
    const auto expectedAlpha = [&](int dx, int dy) {
        return 255 * weight(dx) * weight(dy) / (sum * sum);
    };
    EXPECT_NEAR(qAlpha(shadow.pixel(20, 20)), expectedAlpha(0, 0), 1);
    EXPECT_NEAR(qAlpha(shadow.pixel(23, 20)), expectedAlpha(3, 0), 1);
    EXPECT_NEAR(qAlpha(shadow.pixel(22, 24)), expectedAlpha(2, 4), 1);
    // Red, premultiplied; nothing past three deviations.
    EXPECT_EQ(qRed(shadow.pixel(20, 20)), qAlpha(shadow.pixel(20, 20)));
    EXPECT_EQ(qGreen(shadow.pixel(20, 20)), 0);
    EXPECT_EQ(shadow.pixel(30, 20), 0u);

    // A wide opaque area keeps its inside, times the colour's alpha, and its edge falls to
    // half.
    QImage block(100, 60, QImage::Format_ARGB32_Premultiplied);
    block.fill(Qt::transparent);
    for (int y = 0; y < 60; ++y)
        for (int x = 30; x < 100; ++x)
            block.setPixel(x, y, qRgba(0, 0, 0, 255));
    const QImage soft = gaussianShadow(block, 4.5, Rgba{0, 0, 0, 0.3});
    EXPECT_NEAR(qAlpha(soft.pixel(60, 30)), 0.3 * 255, 1);
    EXPECT_NEAR((qAlpha(soft.pixel(29, 30)) + qAlpha(soft.pixel(30, 30))) / 2.0, 0.15 * 255, 1);
    EXPECT_EQ(qAlpha(soft.pixel(10, 30)), 0);

    // No blur keeps the shape; a null source gives a null shadow.
    for (double sigma : {0.0, -2.0, qQNaN(), qInf()}) {
        const QImage sharp = gaussianShadow(dot, sigma, Rgba{0, 0, 0, 1});
        EXPECT_EQ(qAlpha(sharp.pixel(20, 20)), 255) << sigma;
        EXPECT_EQ(qAlpha(sharp.pixel(21, 20)), 0) << sigma;
    }
    EXPECT_TRUE(gaussianShadow(QImage(), 3, Rgba{}).isNull());
}

TEST(Blur, APanelsShadowReachesThreeDeviationsAndHalvesAtItsEdge) {
    // A 200 x 100 panel, radius 30 (deviation 15): the picture grows by 45 on every side, at two
    // pixels a point.
    const Rgba black{0, 0, 0, 0.18};
    EXPECT_EQ(shadowReach(30), 45);
    const QImage shadow = roundedBoxShadow(QSizeF(200, 100), 16, 30, black, 2);
    ASSERT_EQ(shadow.size(), QSize(2 * 290, 2 * 190));
    EXPECT_EQ(shadow.devicePixelRatio(), 2);
    // Under the middle of the panel: the colour's own alpha; half of it along a straight edge;
    // nothing at the picture's border.
    EXPECT_NEAR(qAlpha(shadow.pixel(290, 190)), 0.18 * 255, 1);
    EXPECT_NEAR(qAlpha(shadow.pixel(2 * 45, 190)), 0.09 * 255, 1.5);
    EXPECT_LE(qAlpha(shadow.pixel(1, 190)), 1);
    // The rounded corner casts less than the straight edge beside it.
    EXPECT_LT(qAlpha(shadow.pixel(2 * 45 + 2, 2 * 45 + 2)), qAlpha(shadow.pixel(2 * 45 + 2, 190)));

    for (const QSizeF& bad : {QSizeF(0, 100), QSizeF(-5, 10), QSizeF(qQNaN(), 10),
                              QSizeF(10, qInf()), QSizeF(9000, 10)})
        EXPECT_TRUE(roundedBoxShadow(bad, 4, 8, black, 1).isNull()) << bad.width();
    EXPECT_TRUE(roundedBoxShadow(QSizeF(10, 10), 4, 8, black, qQNaN()).isNull());
    // No blur: the sharp panel.
    EXPECT_EQ(shadowReach(qQNaN()), 0);
    const QImage sharp = roundedBoxShadow(QSizeF(10, 10), 0, 0, Rgba{0, 0, 0, 1}, 1);
    ASSERT_EQ(sharp.size(), QSize(10, 10));
    EXPECT_EQ(qAlpha(sharp.pixel(0, 0)), 255);
}
