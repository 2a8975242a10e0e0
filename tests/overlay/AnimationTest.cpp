#include "overlay/Animation.h"
#include "overlay/Layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace ixo {
namespace {

double number(const AnimValue& v) { return std::get<double>(v); }

// The value a lone animation gives an opacity of 0.5 at time t.
double opacityAt(Animation a, double t, double now = 0) {
    Layer layer;
    layer.model().opacity = 0.5;
    layer.add(std::move(a), "a", now);
    return number(layer.presentationValue("opacity", t));
}

TEST(TimingCurveTest, CurvesMeetTheirKnownPoints) {
    struct Row {
        TimingCurve curve;
        double x, y;
    };
    const Row rows[] = {
        {TimingCurve::linear(), 0.3, 0.3},
        {TimingCurve::easeInEaseOut(), 0.5, 0.5},  // symmetric
        {TimingCurve::easeInEaseOut(), 0.0, 0.0},
        {TimingCurve::easeInEaseOut(), 1.0, 1.0},
        {TimingCurve::easeInEaseOut(), 0.25, 0.129},  // slow start
        {TimingCurve::easeOut(), 0.25, 0.379},       // fast start
        {TimingCurve::standard(), 0.5, 0.802},
        {TimingCurve::easeInEaseOut(), -1.0, 0.0},    // clamped
        {TimingCurve::easeInEaseOut(), NAN, 0.0},
    };
    for (const Row& r : rows) EXPECT_NEAR(r.curve.value(r.x), r.y, 0.002) << r.x;
}

TEST(AnimationTest, KeyframeValuesFollowTheirSegmentCurves) {
    // 0 -> 1 over the first half (ease in-out), 1 -> 3 over the second (linear).
    auto a = Animation::keyframes("opacity", {0.0, 1.0, 3.0}, {0, 0.5, 1}, 2.0);
    a.segmentCurves({TimingCurve::easeInEaseOut(), TimingCurve::linear()});
    struct Row {
        double t, value;
    };
    const Row rows[] = {
        {0.0, 0.0},
        {0.25, TimingCurve::easeInEaseOut().value(0.25)},
        {0.5, 0.5},
        {1.0, 1.0},
        {1.5, 2.0},
        {1.999, 2.998},
    };
    for (const Row& r : rows) EXPECT_NEAR(opacityAt(a, r.t), r.value, 1e-6) << r.t;
    // Removed once over: the model value shows again.
    EXPECT_DOUBLE_EQ(opacityAt(a, 2.0), 0.5);
}

TEST(AnimationTest, RepeatAutoreverseBeginAndFill) {
    const auto ramp = [] { return Animation::basic("opacity", 0.0, 1.0, 1.0); };
    struct Row {
        const char* name;
        Animation animation;
        double t;
        double value; // 0.5 is the model value: the animation shows nothing
    };
    const Row rows[] = {
        {"forth", ramp().autoreverse().repeat(Animation::forever), 0.25, 0.25},
        {"back", ramp().autoreverse().repeat(Animation::forever), 1.25, 0.75},
        {"forever", ramp().autoreverse().repeat(Animation::forever), 1000.25, 0.25},
        {"twice", ramp().repeat(2), 1.5, 0.5},
        {"twice over", ramp().repeat(2), 2.1, 0.5},
        {"half a play", ramp().repeat(0.5), 0.4, 0.4},
        {"before begin", ramp().beginAt(3), 2, 0.5},
        {"before begin, backwards", Animation(ramp().beginAt(3).fill(FillMode::Backwards)), 2, 0.0},
        {"after begin", ramp().beginAt(3), 3.5, 0.5 /* 0.5 into the ramp */},
        {"ended, forwards not kept", ramp().fill(FillMode::Forwards), 5, 0.5},
        {"ended, kept forwards", Animation(ramp().fill(FillMode::Forwards).keep()), 5, 1.0},
        {"ended, kept both", Animation(ramp().fill(FillMode::Both).keep()), 5, 1.0},
        {"ended, kept without fill", Animation(ramp().keep()), 5, 0.5},
        {"reversed end, kept", Animation(ramp().autoreverse().fill(FillMode::Forwards).keep()), 9,
         0.0},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(opacityAt(r.animation, r.t), r.value, 1e-9) << r.name;
}

TEST(AnimationTest, AdditiveAnimationsAddToTheModelAndToEachOther) {
    Layer layer;
    layer.model().transform = LayerTransform::rotatedThenTranslated(0.1, 0, 0);
    layer.model().position = {10, 20};
    layer.add(Animation::basic("transform.rotation.z", 0.0, 0.4, 1).additive(), "a", 0);
    layer.add(Animation::basic("transform.rotation.z", 0.2, 0.2, 1).additive(), "b", 0);
    layer.add(Animation::basic("transform.scale.y", 2.0, 2.0, 1).additive(), "c", 0);
    layer.add(Animation::basic("position.y", -9.0, 0.0, 1).additive(), "d", 0);
    const LayerState s = layer.presentation(0.5);
    EXPECT_NEAR(s.transform.rotation, 0.1 + 0.2 + 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(s.transform.scaleY, 2.0); // scales multiply
    EXPECT_DOUBLE_EQ(s.position.y(), 20 - 4.5);
    EXPECT_DOUBLE_EQ(s.position.x(), 10);

    // A plain animation of the same part replaces what came before it.
    layer.add(Animation::basic("transform.rotation.z", 1.0, 1.0, 1), "e", 0);
    EXPECT_DOUBLE_EQ(layer.presentation(0.5).transform.rotation, 1.0);
}

TEST(AnimationTest, AnimationsUnderTheSameKeyReplaceEachOther) {
    Layer layer;
    layer.add(Animation::basic("opacity", 0.0, 0.2, 1).repeat(Animation::forever), "beat", 0);
    layer.add(Animation::basic("opacity", 0.9, 0.9, 1).repeat(Animation::forever), "glow", 0);
    layer.add(Animation::basic("opacity", 0.6, 0.6, 1).repeat(Animation::forever), "beat", 0);
    EXPECT_EQ(layer.animationKeys(), (QStringList{"glow", "beat"}));
    // The newer "beat" is applied last now.
    EXPECT_DOUBLE_EQ(number(layer.presentationValue("opacity", 3.5)), 0.6);
    layer.remove("beat");
    EXPECT_DOUBLE_EQ(number(layer.presentationValue("opacity", 3.5)), 0.9);
    EXPECT_EQ(layer.animation("beat"), nullptr);
}

TEST(AnimationTest, FinishedAnimationsArePrunedUnlessKept) {
    Layer layer;
    auto sub = Layer::make();
    layer.addSublayer(sub);
    layer.add(Animation::basic("opacity", 0.0, 1.0, 1), "gone", 0);
    layer.add(Animation::basic("opacity", 0.0, 1.0, 1).keep(), "kept", 0);
    sub->add(Animation::basic("opacity", 0.0, 1.0, 1), "gone", 0);
    layer.prune(0.5);
    EXPECT_EQ(layer.animationKeys().size(), 2);
    layer.prune(1.0);
    EXPECT_EQ(layer.animationKeys(), QStringList{"kept"});
    EXPECT_TRUE(sub->animationKeys().isEmpty());
}

TEST(SpringTest, ValueAndSettlingDuration) {
    // Mass 1, stiffness 190, damping 12: under-damped, overshoots once noticeably.
    const Spring spring{1, 190, 12, 0};
    const double omega0 = std::sqrt(190.0), zeta = 12 / (2 * omega0);
    const double wd = omega0 * std::sqrt(1 - zeta * zeta);
    EXPECT_DOUBLE_EQ(spring.remaining(0), 1);
    // The first overshoot, half a damped period in.
    const double half = std::numbers::pi / wd;
    EXPECT_NEAR(spring.remaining(half), -std::exp(-zeta * omega0 * half), 1e-9);
    // The envelope e^(-ζω₀t)·√(1 + b²) drops below 0.1 % here, and the motion stays below it.
    const double b = zeta * omega0 / wd;
    const double settle = std::log(1000 * std::sqrt(1 + b * b)) / (zeta * omega0);
    EXPECT_NEAR(spring.settlingDuration(), settle, 1e-6);
    EXPECT_NEAR(settle, 1.1688, 1e-3);
    for (double t = settle; t < settle + 2; t += 0.001) ASSERT_LT(std::abs(spring.remaining(t)), 0.001);

    // Response and damping fraction: critical damping never overshoots.
    const Spring critical = Spring::fromResponse(0.5, 1);
    EXPECT_NEAR(critical.stiffness, std::pow(2 * std::numbers::pi / 0.5, 2), 1e-9);
    EXPECT_NEAR(critical.damping, 4 * std::numbers::pi / 0.5, 1e-9);
    for (double t = 0; t < 2; t += 0.01) ASSERT_GE(critical.remaining(t), 0);
    EXPECT_NEAR(critical.remaining(critical.settlingDuration()), 0.001, 1e-5);
    // Over-damped springs settle too, just later.
    const Spring slow{1, 100, 40, 0};
    EXPECT_GT(slow.settlingDuration(), critical.settlingDuration());
    EXPECT_LT(std::abs(slow.remaining(slow.settlingDuration())), 0.001 + 1e-9);
}

TEST(SpringTest, SpringAnimationRunsFromItsStartToItsTarget) {
    Layer layer;
    layer.model().position = {0, 0};
    auto rise = Animation::spring("position.y", -27.0, 0.0, Spring{1, 190, 12, 0});
    rise.additive();
    EXPECT_NEAR(rise.duration(), 1.1688, 1e-3);
    layer.add(rise, "rise", 10);
    EXPECT_DOUBLE_EQ(layer.presentation(10).position.y(), -27);
    const double wd = std::sqrt(190.0) * std::sqrt(1 - 36.0 / 190);
    EXPECT_GT(layer.presentation(10 + std::numbers::pi / wd).position.y(), 5); // overshoots up
    EXPECT_NEAR(layer.presentation(10 + 1.16).position.y(), 0, 0.03);
    EXPECT_DOUBLE_EQ(layer.presentation(12).position.y(), 0); // over and removed
}

TEST(AnimationTest, PacedEllipseKeepsAnEvenSpeed) {
    Layer layer;
    const QRectF ring(10, 20, 18, 6);
    layer.add(Animation::alongEllipse("position", ring, 1.3).repeat(Animation::forever), "orbit", 0);
    const auto at = [&](double t) { return std::get<QPointF>(layer.presentationValue("position", t)); };
    EXPECT_NEAR(at(0).x(), ring.right(), 1e-9);
    EXPECT_NEAR(at(0).y(), ring.center().y(), 1e-9);
    // Counter-clockwise with y up: the top of the ring comes first.
    EXPECT_GT(at(0.2).y(), ring.center().y());
    // Equal times cover equal lengths, on a ring three times wider than high.
    double previous = -1;
    for (int i = 0; i < 13; ++i) {
        const QPointF a = at(i * 0.1), b = at(i * 0.1 + 0.01);
        const double step = std::hypot(b.x() - a.x(), b.y() - a.y());
        if (previous > 0) {
            EXPECT_NEAR(step, previous, previous * 0.02) << i;
        }
        previous = step;
    }
    EXPECT_NEAR(at(1.3).x(), ring.right(), 1e-6); // round again
}

TEST(AnimationTest, GroupPlaysItsChildrenOnItsOwnClock) {
    Layer layer;
    layer.model().opacity = 0.5;
    auto slide = Animation::basic("transform.translation.x", 2.0, -5.0, 0.62);
    auto fade = Animation::keyframes("opacity", {0.0, 0.75, 0.0}, {0, 0.3, 1}, 0.62);
    auto stream = Animation::group({slide, fade}, 0.62);
    stream.repeat(Animation::forever).beginAt(1.0).fill(FillMode::Backwards);
    layer.add(stream, "stream", 0);
    // Before its begin the backwards fill shows the first values.
    EXPECT_DOUBLE_EQ(layer.presentation(0.5).opacity, 0);
    EXPECT_DOUBLE_EQ(layer.presentation(0.5).transform.translationX, 2);
    const LayerState s = layer.presentation(1.0 + 0.62 * 0.3 + 0.62 * 4);
    EXPECT_NEAR(s.opacity, 0.75, 1e-9);
    EXPECT_NEAR(s.transform.translationX, 2 - 7 * 0.3, 1e-9);
}

TEST(TransactionTest, ImplicitChangesStartFromWhatIsOnScreen) {
    Layer layer;
    layer.model().opacity = 0;
    {
        Transaction tx(10, 1.0, TimingCurve::linear());
        layer.set("opacity", 1.0);
    }
    EXPECT_DOUBLE_EQ(number(layer.value("opacity")), 1.0); // the model changes at once
    EXPECT_DOUBLE_EQ(layer.presentation(10.5).opacity, 0.5);
    // Turned back half-way: the new change starts at 0.5, not at the model's 1.
    {
        Transaction tx(10.5, 1.0, TimingCurve::linear());
        layer.set("opacity", 0.0);
    }
    EXPECT_EQ(layer.animationKeys(), QStringList{"opacity"});
    EXPECT_DOUBLE_EQ(layer.presentation(10.5).opacity, 0.5);
    EXPECT_DOUBLE_EQ(layer.presentation(11.0).opacity, 0.25);
    EXPECT_DOUBLE_EQ(layer.presentation(12.0).opacity, 0.0);

    // Outside a transaction, or in an instant one inside it, changes land at once.
    Transaction outer(20, 1.0);
    {
        auto tx = Transaction::instant();
        layer.set("transform", LayerTransform::translation(3, 0));
    }
    EXPECT_EQ(layer.animation("transform"), nullptr);
    EXPECT_DOUBLE_EQ(layer.presentation(20).transform.translationX, 3);
    // Back in the outer transaction: animates from 3 to 0 with the standard curve.
    layer.set("transform", LayerTransform{});
    EXPECT_DOUBLE_EQ(layer.presentation(20).transform.translationX, 3);
    EXPECT_NEAR(layer.presentation(20.5).transform.translationX,
                3 * (1 - TimingCurve::standard().value(0.5)), 1e-9);
}

TEST(LayerTest, SublayersAndRemovalKeepTheTreeConsistent) {
    auto root = Layer::make();
    auto a = Layer::make();
    auto b = Layer::make();
    root->addSublayer(a);
    root->addSublayer(b);
    a->addSublayer(b); // moves
    EXPECT_EQ(root->sublayers().size(), 1u);
    EXPECT_EQ(b->superlayer(), a.get());
    std::weak_ptr<Layer> watch = b;
    b.reset();
    watch.lock()->removeFromSuperlayer();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(a->sublayers().empty());
}

} // namespace
} // namespace ixo
