#pragma once

#include "overlay/Rgba.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace ixo {

// How an animation's progress runs through time: a cubic Bézier from (0, 0) to (1, 1) with
// the control points (x1, y1) and (x2, y2), x being time and y progress.
class TimingCurve {
public:
    constexpr TimingCurve(double x1, double y1, double x2, double y2)
        : x1(x1), y1(y1), x2(x2), y2(y2) {}

    static constexpr TimingCurve linear() { return {0, 0, 1, 1}; }
    static constexpr TimingCurve easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
    static constexpr TimingCurve easeIn() { return {0.42, 0, 1, 1}; }
    static constexpr TimingCurve easeOut() { return {0, 0, 0.58, 1}; }
    // The curve of implicit changes.
    static constexpr TimingCurve standard() { return {0.25, 0.1, 0.25, 1}; }

    // Progress at time fraction `x` (clamped to 0...1).
    double value(double x) const;

    friend bool operator==(const TimingCurve&, const TimingCurve&) = default;

private:
    double x1, y1, x2, y2;
};

// A layer's transform in its parts, applied to a point in this order: scaled, turned about z
// (radians, counter-clockwise with y up), moved. Animations of one part ("transform.rotation.z")
// drive that part alone.
struct LayerTransform {
    double translationX = 0;
    double translationY = 0;
    double rotation = 0;
    double scaleX = 1;
    double scaleY = 1;

    static LayerTransform translation(double x, double y) { return {x, y, 0, 1, 1}; }
    static LayerTransform rotationBy(double radians) { return {0, 0, radians, 1, 1}; }
    // A rotation followed by a move of (x, y) along the rotated axes: the point (0, 0) of the
    // layer ends up at R·(x, y).
    static LayerTransform rotatedThenTranslated(double radians, double x, double y);

    // As a matrix for QPainter (row vectors: scale, then rotation, then translation).
    QTransform matrix() const;

    friend bool operator==(const LayerTransform&, const LayerTransform&) = default;
};

// The value of an animated property: a number, a point, a colour or a whole transform.
using AnimValue = std::variant<double, QPointF, Rgba, LayerTransform>;

// a + (b - a)·t, component by component, t not clamped (springs overshoot). Values of
// different kinds give b.
AnimValue interpolate(const AnimValue& a, const AnimValue& b, double t);

// What an animation shows outside its active time: nothing (Removed), its last value after
// it (Forwards), its first value before it begins (Backwards), or both.
enum class FillMode { Removed, Forwards, Backwards, Both };

// A damped spring of mass `mass`, pulled by `stiffness` and slowed by `damping`.
struct Spring {
    double mass = 1;
    double stiffness = 100;
    double damping = 10;
    double initialVelocity = 0;

    // A spring of mass 1 that answers in `response` seconds with the given damping fraction
    // (1 is critical): stiffness (2π/response)², damping 4π·fraction/response.
    static Spring fromResponse(double response, double dampingFraction);

    // The part of the distance still to go at time t: 1 at t = 0, settling toward 0 (below
    // 0 when it overshoots).
    double remaining(double t) const;
    // When the motion's envelope stays below 0.1 % of the distance for good.
    double settlingDuration() const;
};

// One animation of a layer property: basic (from, to), keyframes (values at key times, a curve
// per segment, or a paced path along an ellipse), a spring, or a group playing several at once.
// Times are seconds of Clock's monotonic clock. Built with the factories and the chained
// setters; a Layer plays it under a key (Layer::add).
class Animation {
public:
    enum class Kind { Basic, Keyframes, Ellipse, Spring, Group };
    static constexpr double forever = std::numeric_limits<double>::infinity();

    // From `from` (the property's value on screen when the animation is added, when none) to
    // `to`.
    static Animation basic(QString keyPath, std::optional<AnimValue> from, AnimValue to,
                           double duration);
    // `values` at `keyTimes` (fractions 0...1, one per value; evenly spaced when empty),
    // linear between keys unless segment curves are set.
    static Animation keyframes(QString keyPath, std::vector<AnimValue> values,
                               std::vector<double> keyTimes, double duration);
    // Around the ellipse inscribed in `ring` at an even pace, counter-clockwise (y up) from its
    // right-most point; the key path takes points ("position").
    static Animation alongEllipse(QString keyPath, QRectF ring, double duration);
    // A spring from `from` to `to`; its duration is the spring's settling duration.
    static Animation spring(QString keyPath, AnimValue from, AnimValue to, Spring spring);
    // The children play on the group's time line (their begin times count from the group's
    // start); the group ends them at its duration.
    static Animation group(std::vector<Animation> children, double duration);

    // Plays this many times; Animation::forever repeats until removed.
    Animation& repeat(double count);
    Animation& autoreverse(bool on = true);
    // Begins at this time rather than when added (for a group's child: seconds into the group).
    Animation& beginAt(double time);
    Animation& fill(FillMode mode);
    // Stays on its layer after it finished (with a forwards fill it then keeps its last value).
    Animation& keep(bool on = true);
    // Adds its value to the property's instead of replacing it (scales multiply).
    Animation& additive(bool on = true);
    // The curve of the whole play (basic animations and groups).
    Animation& timing(TimingCurve curve);
    // One curve per keyframe segment.
    Animation& segmentCurves(std::vector<TimingCurve> curves);

    Kind kind() const { return animationKind; }
    const QString& keyPath() const { return path; }
    double duration() const { return length; }
    double repeatCount() const { return repeats; }
    bool autoreverses() const { return reverses; }
    std::optional<double> beginTime() const { return begin; }
    FillMode fillMode() const { return fillWith; }
    bool isKept() const { return kept; }
    bool isAdditive() const { return adds; }
    TimingCurve timingCurve() const { return curve; }
    const std::optional<AnimValue>& fromValue() const { return from; }
    const AnimValue& toValue() const { return to; }
    const std::vector<AnimValue>& values() const { return keyValues; }
    const std::vector<double>& keyTimes() const { return times; }
    const std::vector<TimingCurve>& curves() const { return segmentCurveList; }
    const std::vector<Animation>& children() const { return parts; }
    const Spring& springValues() const { return springParams; }
    QRectF ellipse() const { return ring; }

    // Time from the begin to the end of the last play: duration · repeats, twice that when
    // auto-reversing; forever for endless ones.
    double activeDuration() const;
    // The play is over at `t` (never for endless ones).
    bool finishedAt(double t) const;

    // What the animation contributes at time `t` to the properties it drives: key path and
    // value, in the order they apply (a group gives its children's). Nothing before its begin
    // without a backwards fill, nothing after its end unless kept with a forwards fill.
    struct Contribution {
        QString keyPath;
        AnimValue value;
        bool additive;
    };
    void contributions(double t, std::vector<Contribution>& out) const;

    // Fills in a missing begin time and `from` value; used by Layer::add.
    void resolve(double now, const std::function<AnimValue(const QString&)>& onScreen);

private:
    Animation() = default;
    // Progress 0...1 at time t, or none when nothing shows.
    std::optional<double> progressAt(double t) const;
    AnimValue valueAtProgress(double p) const;

    Kind animationKind = Kind::Basic;
    QString path;
    double length = 0.25;
    double repeats = 1;
    bool reverses = false;
    std::optional<double> begin;
    FillMode fillWith = FillMode::Removed;
    bool kept = false;
    bool adds = false;
    TimingCurve curve = TimingCurve::linear();
    std::optional<AnimValue> from;
    AnimValue to = 0.0;
    std::vector<AnimValue> keyValues;
    std::vector<double> times;
    std::vector<TimingCurve> segmentCurveList;
    std::vector<Animation> parts;
    Spring springParams;
    QRectF ring;
    // Arc length along the ellipse at evenly spaced angles, for the paced path.
    std::shared_ptr<const std::vector<double>> arcTable;
};

} // namespace ixo
