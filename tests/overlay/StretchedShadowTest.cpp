// A large rounded box's shadow made for its core box and stretched must be the shadow blurred
// for the whole box, pixel for pixel (within rounding), at each scale.
#include "overlay/Blur.h"
#include "overlay/NotchShape.h"

#include <QPainter>
#include <QtNumeric>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace ixo {
namespace {

struct ShadowCase {
    const char* name;
    QSizeF box;
    double corner;
    double radius;
    double ratio;
};

// The largest difference of any channel between two pictures of the same size.
int stretchedDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (int shift : {0, 8, 16, 24})
                largest = std::max(largest, std::abs(int((left[x] >> shift) & 0xff) -
                                                     int((right[x] >> shift) & 0xff)));
    }
    return largest;
}

TEST(StretchedShadow, MatchesTheShadowBlurredForTheWholeBox) {
    const ShadowCase cases[] = {
        {"content panel", {980, 640}, 12, 8, 1},
        {"settings sheet", {720, 560}, 16, 30, 1},
        {"sign-in card", {400, 480}, 16, 20, 2},
        {"fractional scale", {610.5, 333.25}, 12, 8, 1.5},
        {"square corners", {500, 300}, 0, 10, 1},
        {"wide and short: only across", {900, 40}, 12, 8, 1},
        {"smaller than its core", {30, 20}, 6, 8, 1},
    };
    const Rgba colour{0, 0, 0, 0.18};
    for (const ShadowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage whole = roundedBoxShadow(c.box, c.corner, c.radius, colour, c.ratio);
        ASSERT_FALSE(whole.isNull());
        const QSizeF core = roundedBoxShadowCore(c.box, c.corner, c.radius);
        EXPECT_LE(core.width(), c.box.width());
        EXPECT_LE(core.height(), c.box.height());
        const QImage picture = roundedBoxShadow(core, c.corner, c.radius, colour, c.ratio);
        ASSERT_FALSE(picture.isNull());

        QImage drawn(whole.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(c.ratio);
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            drawStretchedShadow(painter, picture,
                                QRectF(QPointF(0, 0), QSizeF(whole.size()) / c.ratio),
                                stretchedShadowEdge(c.corner, c.radius));
        }
        EXPECT_LE(stretchedDifference(drawn, whole), 2);
    }
}

TEST(StretchedShadow, TheCoreOfALargeBoxIsSmallAndTheSameWhateverItsLength) {
    const QSizeF core = roundedBoxShadowCore({1200, 900}, 12, 8);
    EXPECT_EQ(core, roundedBoxShadowCore({1600, 700}, 12, 8)) << "a resize keeps the picture";
    EXPECT_LT(core.width() * core.height(), 100 * 100);
}

// The island's card as it was drawn before its shadow was stretched: the whole canvas blurred.
QImage islandBlurredWhole(QSizeF canvas, const QRectF& shape, double top, double bottom,
                          double opacity, double radius, double offsetY, double ratio) {
    const QSize pixels(int(std::ceil(canvas.width() * ratio)),
                       int(std::ceil(canvas.height() * ratio)));
    QImage source(pixels, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::transparent);
    const QPainterPath outline = notchShape(shape, top, bottom);
    {
        QPainter s(&source);
        s.setRenderHint(QPainter::Antialiasing);
        s.scale(ratio, ratio);
        s.fillPath(outline, Qt::black);
    }
    const QImage shadow = gaussianShadow(source, radius / 2 * ratio, Rgba{0, 0, 0, opacity});
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QPointF(0, offsetY * ratio), shadow);
    p.scale(ratio, ratio);
    p.fillPath(outline, Qt::black);
    return image;
}

// The island grows and shrinks frame by frame: its card's shadow, made for the core card and
// stretched, must be the whole canvas blurred, and the core must not change while the card
// grows past its corners, or each frame blurs again.
TEST(StretchedShadow, TheIslandsCardMatchesItsWholeCanvasBlurredAndKeepsItsCoreAsItGrows) {
    struct Case {
        const char* name;
        QSizeF card;
        double top, bottom, opacity, ratio;
    };
    const Case cases[] = {
        {"open, with a task", {400, 200}, 10, 22, 0.28, 1},
        {"open on a scaled screen", {400, 200}, 10, 22, 0.28, 2},
        {"fractional scale", {333.5, 121.25}, 10, 22, 0.28, 1.5},
        {"the closed notch", {200, 32}, 0, 12.8, 0.28, 1},
        {"shoulders as wide as a quarter", {60, 300}, 40, 10, 0.5, 1},
        {"smaller than its core", {50, 30}, 10, 22, 0.28, 1},
    };
    const double radius = 14, offsetY = 5;
    const double reach = 3 * radius / 2 + offsetY; // as the island's view lays out its canvas
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSizeF canvas(c.card.width() + 2 * reach, c.card.height() + reach);
        const QRectF shape(QPointF(reach, 0), c.card);
        const QImage whole =
            islandBlurredWhole(canvas, shape, c.top, c.bottom, c.opacity, radius, offsetY, c.ratio);
        const QImage drawn =
            islandSurface(canvas, shape, c.top, c.bottom, c.opacity, radius, offsetY, c.ratio);
        ASSERT_EQ(drawn.size(), whole.size());
        // At a fractional scale the far end of a stretched side may sit a fraction of a pixel
        // off: a step of the soft shadow's slope.
        EXPECT_LE(stretchedDifference(drawn, whole), 3);

        // Longer along each side that is stretched: the same core, no new blur.
        const NotchShadowCore core =
            notchShadowCore(canvas, shape, c.top, c.bottom, radius, c.ratio);
        const QSizeF longer(c.card.width() + (core.canvas.width() < canvas.width() ? 37 : 0),
                            c.card.height() + (core.canvas.height() < canvas.height() ? 23 : 0));
        EXPECT_EQ(notchShadowCore(QSizeF(longer.width() + 2 * reach, longer.height() + reach),
                                  QRectF(QPointF(reach, 0), longer), c.top, c.bottom, radius,
                                  c.ratio),
                  core);
    }
    // The open island's core is a small picture.
    const NotchShadowCore open =
        notchShadowCore({452, 226}, QRectF(26, 0, 400, 200), 10, 22, radius, 1);
    EXPECT_LT(open.canvas.width() * open.canvas.height(), 170 * 170);
}

// The pieces a view places as textures: they tile the target with no gap or overlap, take the
// whole picture once, keep the ends of each side at the picture's own scale, and there are none
// for a target or a scale that draws nothing.
TEST(StretchedShadow, ThePiecesTileTheTargetAndTakeThePictureOnce) {
    struct Case {
        const char* name;
        QSize picture;
        double ratio;
        QRectF target;
        double edge;
        size_t pieces;
    };
    const Case cases[] = {
        {"stretched both ways", {90, 80}, 1, {0, 0, 900, 700}, 28, 9},
        {"at twice the scale", {180, 160}, 2, {10, 20, 900, 700}, 28, 9},
        {"stretched across only", {90, 80}, 1, {0, 0, 900, 80}, 28, 3},
        {"no larger than the picture", {90, 80}, 1, {5, 5, 90, 80}, 28, 1},
        {"an empty target", {90, 80}, 1, {0, 0, 0, 700}, 28, 0},
        {"a scale that is not a number", {90, 80}, qQNaN(), {0, 0, 900, 700}, 28, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ShadowPiece> pieces =
            stretchedShadowPieces(c.picture, c.ratio, c.target, c.edge);
        ASSERT_EQ(pieces.size(), c.pieces);
        if (pieces.empty()) continue;
        double covered = 0;
        double taken = 0;
        for (const ShadowPiece& piece : pieces) {
            EXPECT_TRUE(c.target.contains(piece.to)) << "inside the target";
            EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(c.picture)).contains(piece.from));
            covered += piece.to.width() * piece.to.height();
            taken += piece.from.width() * piece.from.height();
            for (const ShadowPiece& other : pieces) {
                if (&other != &piece) {
                    EXPECT_FALSE(piece.to.intersects(other.to)) << "no overlap";
                }
            }
        }
        EXPECT_NEAR(covered, c.target.width() * c.target.height(), 1e-6);
        EXPECT_NEAR(taken, double(c.picture.width()) * c.picture.height(), 1e-6);
        // The top left corner piece is drawn at the picture's scale, not stretched.
        EXPECT_NEAR(pieces.front().to.width() * c.ratio, pieces.front().from.width(), 1e-6);
    }
}

} // namespace
} // namespace ixo
