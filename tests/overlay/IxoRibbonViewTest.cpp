// The speech ribbon on virtual time: the line's height and pace by level, the waves' direction
// per voice, the colours' blend, the display link's lifetime, odd sizes and levels, and what
// reaches the screen through the tapered ends.
#include "overlay/IxoRibbonView.h"
#include "assistant/AppState.h"
#include "overlay/BirdPalette.h"
#include "support/TestOutput.h"
#include "support/ViewChecks.h"
#include "support/VirtualClock.h"

#include <QImage>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

using namespace ixo;
using ixo::test::VirtualClock;

namespace {

using test::expectColor;
using test::inf;
using test::nan;
using test::oneFrame;

std::vector<QPointF> pointsOf(const QPainterPath& path) {
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.emplace_back(path.elementAt(i));
    return points;
}

// How far the line strays from the middle, up or down.
double reach(const QPainterPath& path, double midY) {
    double most = 0;
    for (const QPointF& p : pointsOf(path))
        most = std::max(most, std::abs(p.y() - midY));
    return most;
}

// The phase of the line's main wave (0.17 radians per point) as it stands: it grows as the
// waves travel toward lower x and shrinks as they travel toward higher x.
double mainWavePhase(const QPainterPath& path, double midY) {
    std::complex<double> sum;
    for (const QPointF& p : pointsOf(path))
        sum += (p.y() - midY) * std::polar(1.0, -0.17 * p.x());
    return std::arg(sum);
}

// The change from phase a to phase b, taken the short way round.
double turn(double a, double b) {
    return std::remainder(b - a, 2 * std::numbers::pi);
}

class IxoRibbonViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.setSize({120, 16});
        view.setScale(2);
    }

    static double now() { return Clock::monotonicSeconds(); }
    void run(double s) { clock.advance(seconds(s)); }
    QPainterPath path() const { return view.line().presentation(now()).path; }

    VirtualClock clock;
    AppState state;
    IxoRibbonView view{state};
};

TEST_F(IxoRibbonViewTest, TheLinkRunsWhileInAWindowInEitherVoice) {
    EXPECT_FALSE(view.isLinkRunning());
    run(0.5);
    EXPECT_EQ(view.travel(), 0);

    for (RibbonVoice voice : {RibbonVoice::you, RibbonVoice::ixo}) {
        view.setVoice(voice);
        view.moveToWindow(true);
        EXPECT_TRUE(view.isLinkRunning());
        run(0.5);
        view.moveToWindow(false);
        EXPECT_FALSE(view.isLinkRunning());
        const double left = view.travel();
        EXPECT_GT(left, 0);
        run(0.5);
        EXPECT_EQ(view.travel(), left);
    }

    // Back in a window, the first frame takes no step, however long the view was away.
    const double before = view.travel();
    run(10);
    view.moveToWindow(true);
    run(oneFrame);
    EXPECT_EQ(view.travel(), before);
    run(oneFrame);
    EXPECT_NEAR(view.travel() - before, 2.4 * oneFrame, 1e-6);
}

TEST_F(IxoRibbonViewTest, TheFirstFrameDrawsThePathAndMovesNothing) {
    state.setMicLevel(1);
    view.advance(100);
    EXPECT_EQ(view.travel(), 0);
    EXPECT_EQ(view.level(), 0);
    const std::vector<QPointF> points = pointsOf(path());
    ASSERT_EQ(points.size(), std::size_t(120 / 1.5 + 1));
    EXPECT_TRUE(path().elementAt(0).isMoveTo());
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_NEAR(points[i].x(), i * 1.5, 1e-9);
    EXPECT_GT(reach(path(), 8), 0.2);
    EXPECT_LE(reach(path(), 8), 0.5 + 1e-9);
}

// Silent, the ribbon keeps moving: waves half a point high, travelling 2.4 a second.
TEST_F(IxoRibbonViewTest, AtLevelZeroTheWavesAreHalfAPointHighAndStillTravel) {
    for (RibbonVoice voice : {RibbonVoice::you, RibbonVoice::ixo}) {
        view.setVoice(voice);
        view.moveToWindow(true);
        run(0.5);
        const double before = view.travel();
        run(1);
        EXPECT_NEAR(view.travel() - before, 2.4 * 60 * oneFrame, 1e-6);
        EXPECT_EQ(view.amplitude(), 0.5);
        EXPECT_LE(reach(path(), 8), 0.5 + 1e-9);
        EXPECT_GT(reach(path(), 8), 0.3);
        EXPECT_NEAR(view.line().presentation(now()).lineWidth, 1.4, 1e-9);
        view.moveToWindow(false);
    }
}

TEST_F(IxoRibbonViewTest, InALowViewTheWavesStayInsideHoweverLoud) {
    struct Case {
        double height;
        double cap; // height / 2 - 1.5
    };
    for (const Case c : {Case{8, 2.5}, Case{6, 1.5}, Case{3, 0}, Case{2, 0}}) {
        for (float loud : {0.8f, 1.0f, 50.0f}) {
            SCOPED_TRACE(std::to_string(c.height) + " high at " + std::to_string(loud));
            AppState s;
            IxoRibbonView ribbon(s);
            ribbon.setSize({120, c.height});
            s.setMicLevel(loud);
            ribbon.moveToWindow(true);
            for (int k = 0; k < 120; ++k) {
                run(oneFrame);
                EXPECT_LE(ribbon.amplitude(), c.cap + 1e-12);
                EXPECT_LE(reach(ribbon.line().presentation(now()).path, c.height / 2),
                          c.cap + 1e-9);
            }
            EXPECT_EQ(ribbon.amplitude(), c.cap);
        }
    }
    // With room to spare the level sets the height: 3.8 per unit of level, plus 0.5.
    state.setMicLevel(0.5f);
    view.moveToWindow(true);
    run(3);
    EXPECT_NEAR(view.amplitude(), 0.5 * 3.8 + 0.5, 1e-6);
    EXPECT_NEAR(view.line().presentation(now()).lineWidth, 0.5 * 0.7 + 1.4, 1e-6);
}

// The user's waves travel one way, the program's the other; a change of voice turns them at
// once and follows the other level.
TEST_F(IxoRibbonViewTest, EachVoiceFollowsItsOwnLevelAndTravelsItsOwnWay) {
    state.setMicLevel(0.6f);
    state.setOutputLevel(0.2f);
    view.moveToWindow(true);
    run(1);
    EXPECT_NEAR(view.level(), 0.6, 1e-3);

    struct Case {
        RibbonVoice voice;
        double sign;
        double level;
    };
    for (const Case c : {Case{RibbonVoice::you, 1, 0.6}, Case{RibbonVoice::ixo, -1, 0.2},
                         Case{RibbonVoice::you, 1, 0.6}}) {
        view.setVoice(c.voice);
        // The turn itself redraws the line from the other side; the steps after it show the
        // direction.
        run(oneFrame);
        for (int k = 0; k < 20; ++k) {
            const double before = mainWavePhase(path(), 8);
            run(5 * oneFrame);
            const double change = turn(before, mainWavePhase(path(), 8));
            EXPECT_GT(change * c.sign, 0) << "voice " << int(c.voice) << " step " << k;
        }
        run(2);
        EXPECT_NEAR(view.level(), c.level, 1e-3);
    }
}

TEST_F(IxoRibbonViewTest, TheColoursBlendTowardTheVoiceAtRateEight) {
    const auto& you = BirdPalette::you();
    const auto& ixo = BirdPalette::ixo();
    view.advance(0);
    expectColor(view.tint()[0], you[0]);
    expectColor(view.line().presentation(0).strokeColor, mix(you[0], you[1], 0.35));

    view.setVoice(RibbonVoice::ixo);
    for (int k = 1; k <= 15; ++k)
        view.advance(k * oneFrame);
    const double share = 1 - std::exp(-8 * 0.25);
    const Rgba light = mix(you[0], ixo[0], share);
    const Rgba dark = mix(you[1], ixo[1], share);
    expectColor(view.tint()[0], light, 1e-6);
    expectColor(view.tint()[1], dark, 1e-6);
    const LayerState line = view.line().presentation(0.25);
    expectColor(line.strokeColor, mix(light, dark, 0.35), 1e-6);
    expectColor(line.shadowColor, dark, 1e-6);

    // A long gap between frames counts as one thirtieth of a second.
    view.advance(100);
    const double capped = 1 - std::exp(-8.0 / 30);
    expectColor(view.tint()[1], mix(dark, ixo[1], capped), 1e-6);
}

TEST_F(IxoRibbonViewTest, NonFiniteLevelsCountAsSilence) {
    for (double bad : {nan, inf, -inf}) {
        for (RibbonVoice voice : {RibbonVoice::you, RibbonVoice::ixo}) {
            SCOPED_TRACE(std::to_string(bad) + (voice == RibbonVoice::you ? " you" : " ixo"));
            AppState s;
            IxoRibbonView ribbon(s);
            ribbon.setSize({120, 16});
            ribbon.setVoice(voice);
            s.setMicLevel(float(bad));
            s.setOutputLevel(float(bad));
            for (int k = 0; k <= 30; ++k)
                ribbon.advance(k * oneFrame);
            EXPECT_EQ(ribbon.level(), 0);
            EXPECT_EQ(ribbon.amplitude(), 0.5);
            EXPECT_NEAR(ribbon.travel(), 2.4 * 30 * oneFrame, 1e-9);
            EXPECT_LE(reach(ribbon.line().presentation(1).path, 8), 0.5 + 1e-9);
        }
    }
}

TEST_F(IxoRibbonViewTest, OddSizesDrawNothingAndNegativeWidthsHaveNoPoints) {
    struct Case {
        QSizeF size;
        int points;
    };
    const Case cases[] = {
        {{0, 0}, 1},     {{0, 16}, 1},   {{120, 0}, 81}, {{-4, 16}, 0},
        {{120, -3}, 81}, {{nan, 16}, 1}, {{inf, 16}, 1}, {{120, nan}, 81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 x %2").arg(c.size.width()).arg(c.size.height()).toStdString());
        AppState s;
        IxoRibbonView ribbon(s);
        ribbon.setSize(c.size);
        ribbon.advance(0);
        ribbon.advance(oneFrame);
        EXPECT_TRUE(ribbon.render(oneFrame, 2).isNull());
        const QPainterPath line = ribbon.line().presentation(oneFrame).path;
        EXPECT_EQ(line.elementCount(), c.points);
        for (const QPointF& p : pointsOf(line)) {
            EXPECT_TRUE(std::isfinite(p.x()));
            EXPECT_TRUE(std::isfinite(p.y()));
        }
    }
}

// Through the mask the line fades out over the outer sixth at each end.
TEST_F(IxoRibbonViewTest, TheEndsFadeOut) {
    state.setMicLevel(0.6f);
    view.moveToWindow(true);
    run(1);
    const QImage image = view.render(now(), 2).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(image.size(), QSize(240, 32));
    // The strongest alpha in the column of pixels at x points.
    const auto column = [&](double x) {
        int best = 0;
        for (int y = 0; y < image.height(); ++y)
            best = std::max(best, qAlpha(image.pixel(int(x * 2), y)));
        return best / 255.0;
    };
    EXPECT_LT(column(0.5), 0.05);
    EXPECT_LT(column(119.5), 0.05);
    EXPECT_LT(column(10), 0.8 * column(60));
    EXPECT_GT(column(60), 0.8);
    EXPECT_GT(column(30), 0.8);
    EXPECT_GT(column(90), 0.8);
    // The line in the user's light blue: blue full, red below green.
    int seen = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 40; x < 200; ++x) {
            const QRgb px = qUnpremultiply(image.pixel(x, y));
            if (qAlpha(px) < 200) continue;
            ++seen;
            EXPECT_GT(qBlue(px), 240);
            EXPECT_LT(qRed(px), qGreen(px));
        }
    }
    EXPECT_GT(seen, 50);
}

// Pictures for a person to look at: each voice at 2 pixels per point.
TEST_F(IxoRibbonViewTest, WritesAPictureOfEachVoice) {
    for (RibbonVoice voice : {RibbonVoice::you, RibbonVoice::ixo}) {
        AppState s;
        IxoRibbonView ribbon(s);
        ribbon.setSize({120, 16});
        ribbon.setScale(2);
        ribbon.setVoice(voice);
        s.setMicLevel(0.6f);
        s.setOutputLevel(0.6f);
        ribbon.moveToWindow(true);
        run(1);
        const QImage image = ribbon.render(now(), 2);
        ASSERT_FALSE(image.isNull());
        const QString path = test::outputPath(
            QStringLiteral("ribbon-%1.png").arg(voice == RibbonVoice::you ? "you" : "ixo"));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
}

} // namespace
