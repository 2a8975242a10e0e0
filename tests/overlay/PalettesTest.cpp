// The overlay's fixed colours (phase palettes, bird palettes and gradient pairs) and the
// bird's outlines.
#include "overlay/BirdPalette.h"
#include "overlay/BirdShape.h"
#include "overlay/OrbPalette.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

using namespace ixo;

namespace ixo {
inline void PrintTo(const Rgba& c, std::ostream* os) {
    *os << "Rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}
} // namespace ixo

namespace {

std::array<Rgba, 4> hexes(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return {OrbPalette::hex(a), OrbPalette::hex(b), OrbPalette::hex(c), OrbPalette::hex(d)};
}

} // namespace

TEST(OrbPalette, HexReadsTheLowestThreeBytesAsOpaqueRgb) {
    const Rgba green{46 / 255.0, 232 / 255.0, 156 / 255.0, 1};
    EXPECT_EQ(OrbPalette::hex(0x2EE89C), green);
    // Bits above the colour are ignored, whatever they are.
    EXPECT_EQ(OrbPalette::hex(0xAB2EE89C), green);
    EXPECT_EQ(OrbPalette::hex(0xFF000000), (Rgba{0, 0, 0, 1}));
    EXPECT_EQ(OrbPalette::hex(0x01000000), (Rgba{0, 0, 0, 1}));
    EXPECT_EQ(OrbPalette::hex(0xFFFFFF), (Rgba{1, 1, 1, 1}));
    EXPECT_EQ(OrbPalette::hex(0x0000FF), (Rgba{0, 0, 1, 1}));
}

TEST(OrbPalette, EachPhaseHasItsFixedColours) {
    struct Case {
        Phase phase;
        std::array<Rgba, 4> colors;
        double speed;
        double glow;
    };
    const Case cases[] = {
        {Phase::idle(), hexes(0x8EA2C8, 0x4C5D85, 0xC3D0EA, 0x6F7FA6), 0.5, 0.25},
        {Phase::connecting(), hexes(0x8EA2C8, 0x4C5D85, 0xC3D0EA, 0x6F7FA6), 0.5, 0.25},
        {Phase::listening(), hexes(0x2FD4FF, 0x3B6CFF, 0x8CF3FF, 0x5A4BFF), 0.8, 0.45},
        {Phase::thinking(), hexes(0x8F5BFF, 0xD46BFF, 0x4F46E5, 0xFF7AD9), 1.9, 0.55},
        {Phase::acting(), hexes(0x1EE3A6, 0x00A8FF, 0x8CFFD2, 0x2B7BFF), 1.5, 0.6},
        {Phase::speaking(), hexes(0xFF7A59, 0xFF4FA3, 0xFFC15A, 0xB55CFF), 1.1, 0.65},
        {Phase::error(QStringLiteral("No connection")),
         hexes(0xFF5A5A, 0xB3003C, 0xFF9A8A, 0x7A0030), 0.6, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase.toString().toStdString());
        const OrbPalette& palette = OrbPalette::forPhase(c.phase);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(palette.colors[i], c.colors[i]) << "colour " << i;
        EXPECT_EQ(palette.speed, c.speed);
        EXPECT_EQ(palette.glow, c.glow);
    }
}

TEST(OrbPalette, EveryErrorIsRedAndIdleLooksLikeConnecting) {
    const OrbPalette& red = OrbPalette::forPhase(Phase::error(QStringLiteral("x")));
    for (const QString& message :
         {QString(), QStringLiteral("Microphone unavailable"), QString(5000, QLatin1Char('e'))})
        EXPECT_EQ(OrbPalette::forPhase(Phase::error(message)), red) << message.size();
    EXPECT_EQ(OrbPalette::forPhase(Phase::idle()), OrbPalette::forPhase(Phase::connecting()));
    EXPECT_EQ(OrbPalette::forPhase(Phase()), OrbPalette::forPhase(Phase::idle()));
}

TEST(BirdPalette, EveryMoodWearsItsPalette) {
    struct Case {
        BirdMood mood;
        const BirdColors& palette;
        std::array<Rgba, 4> colors; // wing, body, far wing, glow
    };
    const Case cases[] = {
        {BirdMood::resting, BirdPalette::dozing(), hexes(0xA9D8C2, 0x6FB597, 0x4A8B70, 0x3E9E78)},
        {BirdMood::listening, BirdPalette::halo(), hexes(0xA6FFD3, 0x5CF2AA, 0x27C584, 0x2EE89C)},
        {BirdMood::hearing, BirdPalette::hearing(), hexes(0xCDF7FF, 0x62DDFF, 0x2AA2D6, 0x3CCBFF)},
        {BirdMood::thinking, BirdPalette::thinking(),
         hexes(0xE4D8FF, 0xAA8CFF, 0x7457E0, 0x9B7BFF)},
        {BirdMood::speaking, BirdPalette::speaking(),
         hexes(0xFFF3C4, 0xFFD45E, 0xE5A332, 0xFFBE3A)},
        {BirdMood::working, BirdPalette::flying(), hexes(0xB8FFDA, 0x3CF59C, 0x17BD74, 0x1FF0A0)},
        {BirdMood::asking, BirdPalette::asking(), hexes(0xFFE2BD, 0xFFAA4D, 0xDE7A22, 0xFF9A3D)},
        {BirdMood::trouble, BirdPalette::trouble(), hexes(0xFFCBC6, 0xFF6F6A, 0xD6423F, 0xFF4F4F)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mood));
        const BirdColors& colors = BirdPalette::colors(c.mood);
        EXPECT_EQ(&colors, &c.palette);
        EXPECT_EQ(colors.wing, c.colors[0]);
        EXPECT_EQ(colors.body, c.colors[1]);
        EXPECT_EQ(colors.farWing, c.colors[2]);
        EXPECT_EQ(colors.glow, c.colors[3]);
    }
}

TEST(BirdPalette, GradientPairsAreLightFirst) {
    struct Case {
        const char* name;
        const std::array<Rgba, 2>& pair;
        std::uint32_t light;
        std::uint32_t deep;
    };
    const Case cases[] = {
        {"accent", BirdPalette::accent(), 0x8DFFC9, 0x2EDB8F},
        {"you", BirdPalette::you(), 0xB8F3FF, 0x3CC8FF},
        {"ixo", BirdPalette::ixo(), 0xFFF0B0, 0xFFBE3A},
        {"thought", BirdPalette::thought(), 0xE4D8FF, 0x9B7BFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.pair[0], OrbPalette::hex(c.light));
        EXPECT_EQ(c.pair[1], OrbPalette::hex(c.deep));
    }
    EXPECT_EQ(BirdPalette::shimmer(), OrbPalette::hex(0x3DE8D2));
}

TEST(BirdShape, PointsPairNumbersSkippingJunk) {
    using Points = std::vector<QPointF>;
    struct Case {
        const char16_t* text;
        Points expected;
    };
    const Case cases[] = {
        {u"1 2 3", {{1, 2}}},
        {u"   1    2   ", {{1, 2}}},
        {u"1 x 2", {{1, 2}}},
        {u"1 2,5 2", {{1, 2}}},
        {u"1\t2\n3.5  -4 ", {{1, 2}, {3.5, -4}}},
        {u"nan 1 inf 2", {{1, 2}}},
        {u"", {}},
        {u"   ", {}},
        {u"7", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(BirdShape::points(c.text), c.expected);
    }
}

TEST(BirdShape, OutlinesHaveAllTheirPoints) {
    struct Case {
        const char* name;
        const std::vector<QPointF>& outline;
        std::size_t count;
        QPointF first;
        QPointF last;
    };
    const Case cases[] = {
        {"body", BirdShape::body(), 93, {335.2, 239.3}, {231.5, 365.5}},
        {"eye", BirdShape::eye(), 26, {444.2, 224.6}, {446.2, 224}},
        {"wing", BirdShape::wing(), 47, {231.5, 365.5}, {262, 410}},
        {"farWing", BirdShape::farWing(), 32, {238.5, 0.5}, {233.2, 2.1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.outline.size(), c.count);
        EXPECT_EQ(c.outline.front(), c.first);
        EXPECT_EQ(c.outline.back(), c.last);
    }
    // Parsed once: every call hands out the same outline.
    EXPECT_EQ(&BirdShape::body(), &BirdShape::body());
}

TEST(BirdShape, PathFlipsAndScalesEachOutlineIntoAClosedSubpath) {
    const double s = 22 / BirdShape::height;
    const QPainterPath path = BirdShape::path({BirdShape::body(), BirdShape::eye()}, s);

    // The body reaches the bottom (its lowest point, y = 665.3, lands on 0) and the spur on
    // the right; nothing leaves the scaled box.
    const QRectF bounds = path.boundingRect();
    EXPECT_NEAR(bounds.left(), 70.3 * s, 1e-9);
    EXPECT_NEAR(bounds.right(), BirdShape::width * s, 1e-9);
    EXPECT_NEAR(bounds.top(), 0, 1e-9);
    EXPECT_NEAR(bounds.bottom(), (BirdShape::height - 167.8) * s, 1e-9);

    std::vector<int> moves;
    for (int i = 0; i < path.elementCount(); ++i)
        if (path.elementAt(i).isMoveTo()) moves.push_back(i);
    ASSERT_EQ(moves.size(), 2u);
    const auto point = [&](int i) { return QPointF(path.elementAt(i)); };
    const auto flipped = [&](QPointF p) {
        return QPointF(p.x() * s, (BirdShape::height - p.y()) * s);
    };
    // The body is closed (its last element returns to its first point) before the eye starts.
    EXPECT_EQ(point(moves[0]), flipped(BirdShape::body().front()));
    EXPECT_EQ(point(moves[1] - 1), point(moves[0]));
    EXPECT_EQ(point(moves[1]), flipped(BirdShape::eye().front()));
    EXPECT_EQ(point(path.elementCount() - 1), point(moves[1]));
    EXPECT_EQ(path.fillRule(), Qt::OddEvenFill);
    // The eye is a hole in the body.
    const QPointF eyeCentre = flipped({449, 239});
    EXPECT_FALSE(path.contains(eyeCentre));
    EXPECT_TRUE(path.contains(flipped({400, 300})));
}

TEST(BirdShape, WholeBirdFillsItsBoxAndOddInputsGiveEmptyPaths) {
    const double s = 22 / BirdShape::height;
    const QRectF bounds =
        BirdShape::path(
            {BirdShape::body(), BirdShape::eye(), BirdShape::wing(), BirdShape::farWing()}, s)
            .boundingRect();
    EXPECT_NEAR(bounds.left(), 0, 1e-9);
    EXPECT_NEAR(bounds.top(), 0, 1e-9);
    EXPECT_NEAR(bounds.right(), BirdShape::width * s, 1e-9);
    EXPECT_NEAR(bounds.bottom(), 22, 1e-9);

    EXPECT_TRUE(BirdShape::path({}, s).isEmpty());
    EXPECT_TRUE(BirdShape::path({{}, {}}, s).isEmpty());
    EXPECT_TRUE(BirdShape::path({BirdShape::body()}, qQNaN()).isEmpty());
    EXPECT_TRUE(BirdShape::path({BirdShape::body()}, qInf()).isEmpty());
}
