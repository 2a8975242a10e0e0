// A large rounded box's shadow made for its core box and stretched must be the shadow blurred
// for the whole box, pixel for pixel (within rounding), at each scale.
#include "overlay/Blur.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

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

} // namespace
} // namespace ixo
