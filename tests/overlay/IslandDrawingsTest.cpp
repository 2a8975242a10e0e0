// The island's outline, its own symbols, the recording dot and the rows' texts and colours.
#include "overlay/BirdPalette.h"
#include "overlay/IslandRows.h"
#include "overlay/IslandSymbols.h"
#include "overlay/NotchShape.h"
#include "overlay/WavePalette.h"
#include "support/Golden.h"
#include "support/TestOutput.h"

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <vector>

namespace ixo {
namespace {

// The outline as drawn: each point reached (move, line, or a curve's end) and, for curves,
// the quadratic control point (Qt keeps quadratics as cubics with controls 2/3 of the way).
struct Step {
    QPointF to;
    std::optional<QPointF> control;
};

std::vector<Step> steps(const QPainterPath& path) {
    std::vector<Step> out;
    QPointF last;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::CurveToElement) {
            const QPointF c1(e.x, e.y);
            const QPainterPath::Element end = path.elementAt(i + 2);
            const QPointF control = last + (c1 - last) * 1.5;
            out.push_back({QPointF(end.x, end.y), control});
            last = QPointF(end.x, end.y);
            i += 2;
            continue;
        }
        out.push_back({QPointF(e.x, e.y), std::nullopt});
        last = QPointF(e.x, e.y);
    }
    return out;
}

// Qt drops a line or curve that ends where it starts (a side of zero length); so do the
// expected steps.
std::vector<Step> withoutStandstills(const std::vector<Step>& all) {
    std::vector<Step> out;
    for (const Step& s : all)
        if (out.empty() || (s.to - out.back().to).manhattanLength() > 1e-9) out.push_back(s);
    return out;
}

void expectSteps(const QPainterPath& path, const std::vector<Step>& expected) {
    const std::vector<Step> got = withoutStandstills(steps(path));
    const std::vector<Step> want = withoutStandstills(expected);
    ASSERT_GE(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].to.x(), want[i].to.x(), 1e-9);
        EXPECT_NEAR(got[i].to.y(), want[i].to.y(), 1e-9);
        ASSERT_EQ(got[i].control.has_value(), want[i].control.has_value());
        if (want[i].control) {
            EXPECT_NEAR(got[i].control->x(), want[i].control->x(), 1e-9);
            EXPECT_NEAR(got[i].control->y(), want[i].control->y(), 1e-9);
        }
    }
}

TEST(NotchShapeTest, FlaresIntoTheTopEdgeAndRoundsTheBottom) {
    // 430 x 120 from (10, 0), top 10, bottom 22: nothing is clamped.
    const QPainterPath path = notchShape(QRectF(10, 0, 430, 120), 10, 22);
    expectSteps(path, {
                          {{10, 0}, {}},
                          {{20, 10}, QPointF(20, 0)},
                          {{20, 98}, {}},
                          {{42, 120}, QPointF(20, 120)},
                          {{408, 120}, {}},
                          {{430, 98}, QPointF(430, 120)},
                          {{430, 10}, {}},
                          {{440, 0}, QPointF(430, 0)},
                      });
}

TEST(NotchShapeTest, ANarrowShapeShrinksItsShouldersAndBottomCorners) {
    struct Case {
        const char* name;
        QRectF rect;
        double top, bottom;
        double t, b; // expected shoulder and bottom radius
    };
    const Case cases[] = {
        {"a quarter of the width caps the shoulders", QRectF(0, 0, 24, 40), 10, 22, 6, 6},
        {"what is left between the shoulders caps the bottom", QRectF(0, 0, 60, 80), 10, 30, 10,
         20},
        {"the height below the shoulders caps the bottom", QRectF(0, 0, 200, 18), 10, 22, 10, 8},
        {"the closed notch", QRectF(0, 0, 200, 32), 0, 12.8, 0, 12.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double w = c.rect.width(), h = c.rect.height();
        expectSteps(notchShape(c.rect, c.top, c.bottom),
                    {
                        {{0, 0}, {}},
                        {{c.t, c.t}, QPointF(c.t, 0)},
                        {{c.t, h - c.b}, {}},
                        {{c.t + c.b, h}, QPointF(c.t, h)},
                        {{w - c.t - c.b, h}, {}},
                        {{w - c.t, h - c.b}, QPointF(w - c.t, h)},
                        {{w - c.t, c.t}, {}},
                        {{w, 0}, QPointF(w - c.t, 0)},
                    });
    }
}

TEST(NotchShapeTest, TheSurfaceIsBlackInsideClearOutsideAndShadowedBelowWhenAsked) {
    const QRectF shape(20, 0, 100, 40);
    const QImage plain = islandSurface(QSizeF(140, 70), shape, 10, 22, 0, 14, 5, 1);
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain.pixelColor(70, 20), QColor(Qt::black));
    EXPECT_EQ(plain.pixelColor(70, 50).alpha(), 0);
    EXPECT_EQ(plain.pixelColor(2, 30).alpha(), 0);
    const QImage shadowed = islandSurface(QSizeF(140, 70), shape, 10, 22, 0.28, 14, 5, 2);
    EXPECT_EQ(shadowed.size(), QSize(280, 140));
    const int below = shadowed.pixelColor(140, 2 * 44).alpha();
    EXPECT_GT(below, 10);
    EXPECT_LT(below, 0.28 * 255);
    // Nothing to draw on: no picture.
    EXPECT_TRUE(islandSurface(QSizeF(0, 70), shape, 10, 22, 0, 14, 5, 1).isNull());
    EXPECT_TRUE(islandSurface(QSizeF(qInf(), 70), shape, 10, 22, 0, 14, 5, 1).isNull());
}

TEST(IslandSymbolsTest, EachNameDrawsItsOwnSymbolInsideItsBox) {
    struct Case {
        const char* name;
        IslandSymbol symbol;
        QPointF filled; // on the 24-point grid
        QPointF hole;
    };
    const Case cases[] = {
        {"exclamationmark.triangle.fill", IslandSymbol::warning, {6, 19}, {12, 11}},
        {"clock.arrow.circlepath", IslandSymbol::clockArrow, {20.5, 12}, {9, 15}},
        {"hand.raised.fill", IslandSymbol::raisedHand, {12, 16}, {20, 20}},
        {"arrow.up.circle.fill", IslandSymbol::sendArrow, {6, 18}, {12, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(IslandSymbols::named(QString::fromLatin1(c.name)), c.symbol);
        // In a wide box the symbol takes the centred square.
        const QRectF box(100, 50, 96, 48);
        const QPainterPath path = IslandSymbols::path(c.symbol, box);
        const QRectF square(124, 50, 48, 48);
        EXPECT_TRUE(square.adjusted(-0.01, -0.01, 0.01, 0.01).contains(path.boundingRect()));
        // Substantial: it covers a good part of its square, not a speck and not all of it.
        EXPECT_GT(path.boundingRect().width() * path.boundingRect().height(), 0.5 * 48 * 48);
        const auto at = [&](QPointF grid) { return square.topLeft() + grid * 2; };
        EXPECT_TRUE(path.contains(at(c.filled)));
        EXPECT_FALSE(path.contains(at(c.hole)));
    }
    EXPECT_EQ(IslandSymbols::named(QStringLiteral("gearshape")), std::nullopt);
}

TEST(IslandSymbolsTest, TheSymbolsSideBySideMatchTheirReferencePicture) {
    // Large, then at the island's sizes, on black as the island shows them.
    QImage sheet(QSize(4 * 104, 104 + 40), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::black);
    QPainter p(&sheet);
    const IslandSymbol all[] = {IslandSymbol::warning, IslandSymbol::clockArrow,
                                IslandSymbol::raisedHand, IslandSymbol::sendArrow};
    for (int i = 0; i < 4; ++i) {
        const QImage big = IslandSymbols::render(all[i], QSizeF(96, 96), Rgba{1, 1, 1, 1},
                                                 BirdPalette::accent(), 1);
        p.drawImage(QPointF(i * 104 + 4, 4), big);
        const QImage small =
            IslandSymbols::render(all[i], QSizeF(16, 16), Rgba{1, 0.62, 0.04, 1}, std::nullopt, 2);
        p.drawImage(QPointF(i * 104 + 36, 108), small);
    }
    p.end();
    EXPECT_TRUE(sheet.save(test::outputPath(QStringLiteral("island-symbols.png")), "PNG"));
    EXPECT_TRUE(test::matchesGolden(sheet, QStringLiteral("island-symbols")));
}

TEST(IslandSymbolsTest, AGradientRunsFromTheFirstColourTopLeftToTheSecondBottomRight) {
    const std::array<Rgba, 2> pair{Rgba{1, 0, 0, 1}, Rgba{0, 0, 1, 1}};
    const QImage image =
        IslandSymbols::render(IslandSymbol::sendArrow, QSizeF(24, 24), Rgba{}, pair, 2);
    ASSERT_EQ(image.size(), QSize(48, 48));
    const QColor topLeft = image.pixelColor(14, 14);
    const QColor bottomRight = image.pixelColor(34, 34);
    EXPECT_GT(topLeft.red(), topLeft.blue());
    EXPECT_GT(bottomRight.blue(), bottomRight.red());
    const QImage plain = IslandSymbols::render(IslandSymbol::sendArrow, QSizeF(24, 24),
                                               Rgba{1, 1, 1, 0.25}, std::nullopt, 1);
    EXPECT_NEAR(plain.pixelColor(6, 18).alphaF(), 0.25, 0.01);
    EXPECT_TRUE(
        IslandSymbols::render(IslandSymbol::warning, QSizeF(), Rgba{}, std::nullopt, 1).isNull());
}

TEST(IslandRowsTest, ThePausedRowSaysWhatHappensNextFirstMatchWinning) {
    struct Case {
        bool nudge, held;
        std::optional<int> resumeIn;
        const char* title;
        const char* subtitle;
        bool wait;
    };
    const Case cases[] = {
        {false, false, std::nullopt, "You've got the controls",
         "Ixo carries on when you leave it be", true},
        {false, false, 3, "You've got the controls", "Carrying on in 3…", true},
        {false, false, 12, "You've got the controls", "Carrying on in 12…", true},
        {false, true, 2, "You've got the controls", "Ixo's waiting. Say “carry on” when done",
         false},
        {true, false, 2, "Ixo's holding off", "It carries on once the mouse is still", false},
        {true, true, std::nullopt, "Ixo's holding off", "It carries on once the mouse is still",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtitle);
        EXPECT_EQ(IslandRows::pausedTitle(c.nudge), QString::fromUtf8(c.title));
        EXPECT_EQ(IslandRows::pausedSubtitle(c.nudge, c.held, c.resumeIn),
                  QString::fromUtf8(c.subtitle));
        EXPECT_EQ(IslandRows::waitShown(c.nudge, c.held), c.wait);
    }
}

TEST(IslandRowsTest, TheSharedColoursAndTheRecordingDot) {
    const std::array<Rgba, 2>& cool = WavePalette::cool();
    EXPECT_EQ(qColor(cool[0]), QColor(0x6F, 0xE3, 0xFF));
    EXPECT_EQ(qColor(cool[1]), QColor(0x8A, 0x7C, 0xFF));
    EXPECT_EQ(qColor(IslandRows::greenFill()), QColor(0x27, 0xC5, 0x84));
    EXPECT_EQ(IslandRows::recordingTip(), QStringLiteral("Ixo is learning a workflow"));

    // The dot is red and solid in the middle, its glow fading out around it.
    const QImage dot = IslandRows::recordingDot(QSizeF(19, 19), 2);
    ASSERT_EQ(dot.size(), QSize(38, 38));
    const QColor middle = dot.pixelColor(19, 19);
    EXPECT_EQ(middle.alpha(), 255);
    EXPECT_GT(middle.red(), 240);
    EXPECT_LT(middle.green(), 80);
    const int glow = dot.pixelColor(19, 19 + 9).alpha(); // 1 point outside the dot
    EXPECT_GT(glow, 20);
    EXPECT_LT(glow, 255);
    EXPECT_EQ(dot.pixelColor(0, 0).alpha(), 0);
}

} // namespace
} // namespace ixo
