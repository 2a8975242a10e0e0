#include "overlay/Animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ixo {

namespace {

constexpr int arcSamples = 256;

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

QPointF ellipsePoint(const QRectF& ring, double angle) {
    return {ring.center().x() + ring.width() / 2 * std::cos(angle),
            ring.center().y() + ring.height() / 2 * std::sin(angle)};
}

} // namespace

double TimingCurve::value(double x) const {
    const double t = std::clamp(finiteOr(x, 0), 0.0, 1.0);
    if (x1 == y1 && x2 == y2) return t;
    // Bézier coordinate with end points 0 and 1.
    const auto bezier = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    const auto slope = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * a + 6 * u * s * (b - a) + 3 * s * s * (1 - b);
    };
    // Newton from t, falling back to bisection where the slope is flat.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        const double error = bezier(x1, x2, s) - t;
        if (std::abs(error) < 1e-9) return bezier(y1, y2, s);
        const double d = slope(x1, x2, s);
        if (std::abs(d) < 1e-6) break;
        s = std::clamp(s - error / d, 0.0, 1.0);
    }
    double lo = 0, hi = 1;
    s = t;
    for (int i = 0; i < 60; ++i) {
        const double xs = bezier(x1, x2, s);
        if (std::abs(xs - t) < 1e-9) break;
        (xs < t ? lo : hi) = s;
        s = (lo + hi) / 2;
    }
    return bezier(y1, y2, s);
}

LayerTransform LayerTransform::rotatedThenTranslated(double radians, double x, double y) {
    const double c = std::cos(radians), s = std::sin(radians);
    return {c * x - s * y, s * x + c * y, radians, 1, 1};
}

QTransform LayerTransform::matrix() const {
    const double c = std::cos(rotation), s = std::sin(rotation);
    // Row vectors: p' = p · [sx 0; 0 sy] · [c s; -s c] + t.
    return QTransform(scaleX * c, scaleX * s, -scaleY * s, scaleY * c, translationX,
                      translationY);
}

AnimValue interpolate(const AnimValue& a, const AnimValue& b, double t) {
    if (a.index() != b.index()) return b;
    const auto lerp = [t](double x, double y) { return x + (y - x) * t; };
    if (const auto* x = std::get_if<double>(&a)) return lerp(*x, std::get<double>(b));
    if (const auto* p = std::get_if<QPointF>(&a)) {
        const QPointF& q = std::get<QPointF>(b);
        return QPointF(lerp(p->x(), q.x()), lerp(p->y(), q.y()));
    }
    if (const auto* c = std::get_if<Rgba>(&a)) {
        const Rgba& d = std::get<Rgba>(b);
        return Rgba{lerp(c->r, d.r), lerp(c->g, d.g), lerp(c->b, d.b), lerp(c->a, d.a)};
    }
    const auto& m = std::get<LayerTransform>(a);
    const auto& n = std::get<LayerTransform>(b);
    return LayerTransform{lerp(m.translationX, n.translationX), lerp(m.translationY, n.translationY),
                          lerp(m.rotation, n.rotation), lerp(m.scaleX, n.scaleX),
                          lerp(m.scaleY, n.scaleY)};
}

Spring Spring::fromResponse(double response, double dampingFraction) {
    const double r = response > 0 && std::isfinite(response) ? response : 1;
    const double zeta = std::max(0.0, finiteOr(dampingFraction, 1));
    return {1, std::pow(2 * std::numbers::pi / r, 2), 4 * std::numbers::pi * zeta / r, 0};
}

namespace {

// The spring's motion x(t) from x(0) = 1 with x'(0) = v0 toward 0, and its envelope (a bound
// on |x| from t on that only falls).
struct SpringMotion {
    double omega0, zeta, v0;

    explicit SpringMotion(const Spring& s) {
        const double m = s.mass > 0 && std::isfinite(s.mass) ? s.mass : 1;
        const double k = s.stiffness > 0 && std::isfinite(s.stiffness) ? s.stiffness : 100;
        const double c = std::max(0.0, finiteOr(s.damping, 10));
        omega0 = std::sqrt(k / m);
        zeta = c / (2 * std::sqrt(k * m));
        // The velocity moves the distance still to go; a speed toward the target lowers it.
        v0 = -finiteOr(s.initialVelocity, 0);
    }

    double at(double t) const {
        if (zeta < 1) {
            const double wd = omega0 * std::sqrt(1 - zeta * zeta);
            const double a = 1, b = (v0 + zeta * omega0) / wd;
            return std::exp(-zeta * omega0 * t) * (a * std::cos(wd * t) + b * std::sin(wd * t));
        }
        if (zeta == 1) return std::exp(-omega0 * t) * (1 + (v0 + omega0) * t);
        const double root = omega0 * std::sqrt(zeta * zeta - 1);
        const double r1 = -zeta * omega0 + root, r2 = -zeta * omega0 - root;
        const double c2 = (v0 - r1) / (r2 - r1), c1 = 1 - c2;
        return c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
    }

    double envelope(double t) const {
        if (zeta < 1) {
            const double wd = omega0 * std::sqrt(1 - zeta * zeta);
            const double b = (v0 + zeta * omega0) / wd;
            return std::exp(-zeta * omega0 * t) * std::sqrt(1 + b * b);
        }
        if (zeta == 1) return std::exp(-omega0 * t) * (1 + std::abs(v0 + omega0) * t);
        const double root = omega0 * std::sqrt(zeta * zeta - 1);
        const double r1 = -zeta * omega0 + root, r2 = -zeta * omega0 - root;
        const double c2 = (v0 - r1) / (r2 - r1), c1 = 1 - c2;
        return std::abs(c1) * std::exp(r1 * t) + std::abs(c2) * std::exp(r2 * t);
    }
};

} // namespace

double Spring::remaining(double t) const {
    if (!(t > 0)) return 1;
    return SpringMotion(*this).at(t);
}

double Spring::settlingDuration() const {
    const SpringMotion motion(*this);
    constexpr double threshold = 0.001;
    if (motion.zeta == 0) return Animation::forever;
    // The envelope falls for good; find where it crosses the threshold.
    double hi = 1;
    while (motion.envelope(hi) > threshold && hi < 1e6) hi *= 2;
    double lo = 0;
    for (int i = 0; i < 80; ++i) {
        const double mid = (lo + hi) / 2;
        (motion.envelope(mid) > threshold ? lo : hi) = mid;
    }
    return hi;
}

Animation Animation::basic(QString keyPath, std::optional<AnimValue> from, AnimValue to,
                           double duration) {
    Animation a;
    a.animationKind = Kind::Basic;
    a.path = std::move(keyPath);
    a.from = std::move(from);
    a.to = std::move(to);
    a.length = duration;
    return a;
}

Animation Animation::keyframes(QString keyPath, std::vector<AnimValue> values,
                               std::vector<double> keyTimes, double duration) {
    Animation a;
    a.animationKind = Kind::Keyframes;
    a.path = std::move(keyPath);
    if (keyTimes.size() != values.size()) {
        keyTimes.clear();
        for (std::size_t i = 0; i < values.size(); ++i)
            keyTimes.push_back(values.size() > 1 ? double(i) / double(values.size() - 1) : 0);
    }
    a.keyValues = std::move(values);
    a.times = std::move(keyTimes);
    a.length = duration;
    return a;
}

Animation Animation::alongEllipse(QString keyPath, QRectF ring, double duration) {
    Animation a;
    a.animationKind = Kind::Ellipse;
    a.path = std::move(keyPath);
    a.ring = ring;
    a.length = duration;
    auto table = std::make_shared<std::vector<double>>(arcSamples + 1, 0.0);
    for (int i = 1; i <= arcSamples; ++i) {
        const double step = 2 * std::numbers::pi / arcSamples;
        const QPointF d = ellipsePoint(ring, i * step) - ellipsePoint(ring, (i - 1) * step);
        (*table)[i] = (*table)[i - 1] + std::hypot(d.x(), d.y());
    }
    a.arcTable = std::move(table);
    return a;
}

Animation Animation::spring(QString keyPath, AnimValue from, AnimValue to, Spring spring) {
    Animation a;
    a.animationKind = Kind::Spring;
    a.path = std::move(keyPath);
    a.from = std::move(from);
    a.to = std::move(to);
    a.springParams = spring;
    a.length = spring.settlingDuration();
    return a;
}

Animation Animation::group(std::vector<Animation> children, double duration) {
    Animation a;
    a.animationKind = Kind::Group;
    a.parts = std::move(children);
    a.length = duration;
    return a;
}

Animation& Animation::repeat(double count) {
    repeats = count > 0 ? count : 1;
    return *this;
}
Animation& Animation::autoreverse(bool on) {
    reverses = on;
    return *this;
}
Animation& Animation::beginAt(double time) {
    begin = time;
    return *this;
}
Animation& Animation::fill(FillMode mode) {
    fillWith = mode;
    return *this;
}
Animation& Animation::keep(bool on) {
    kept = on;
    return *this;
}
Animation& Animation::additive(bool on) {
    adds = on;
    return *this;
}
Animation& Animation::timing(TimingCurve c) {
    curve = c;
    return *this;
}
Animation& Animation::segmentCurves(std::vector<TimingCurve> curves) {
    segmentCurveList = std::move(curves);
    return *this;
}

double Animation::activeDuration() const {
    if (std::isinf(repeats)) return forever;
    const double d = std::max(0.0, finiteOr(length, 0));
    return d * repeats * (reverses ? 2 : 1);
}

bool Animation::finishedAt(double t) const {
    return t - begin.value_or(0) >= activeDuration();
}

std::optional<double> Animation::progressAt(double t) const {
    const double d = std::max(0.0, finiteOr(length, 0));
    const double local = t - begin.value_or(0);
    const bool backwards = fillWith == FillMode::Backwards || fillWith == FillMode::Both;
    const bool forwards = fillWith == FillMode::Forwards || fillWith == FillMode::Both;
    if (!(local >= 0)) {
        if (!backwards) return std::nullopt;
        return curve.value(0);
    }
    const double active = activeDuration();
    const double cycle = d * (reverses ? 2 : 1);
    double p;
    if (local >= active) {
        if (!kept || !forwards) return std::nullopt;
        // Where the last play stopped.
        const double into = cycle > 0 ? std::fmod(active, cycle) : 0;
        if (into == 0) p = reverses ? 0 : 1;
        else p = reverses ? (into < d ? into / d : (cycle - into) / d) : into / d;
    } else if (d <= 0) {
        p = 1;
    } else {
        const double into = std::fmod(local, cycle);
        p = reverses && into >= d ? (cycle - into) / d : into / d;
    }
    return curve.value(p);
}

AnimValue Animation::valueAtProgress(double p) const {
    switch (animationKind) {
    case Kind::Basic:
        return interpolate(from.value_or(to), to, p);
    case Kind::Spring:
        // Springs run on their own time: p is the fraction of the duration gone.
        return interpolate(from.value_or(to), to,
                           1 - springParams.remaining(p * std::max(0.0, finiteOr(length, 0))));
    case Kind::Keyframes: {
        if (keyValues.empty()) return 0.0;
        if (keyValues.size() == 1 || p <= times.front()) return keyValues.front();
        if (p >= times.back()) return keyValues.back();
        std::size_t i = 0;
        while (i + 2 < times.size() && p >= times[i + 1]) ++i;
        const double span = times[i + 1] - times[i];
        double u = span > 0 ? (p - times[i]) / span : 1;
        if (i < segmentCurveList.size()) u = segmentCurveList[i].value(u);
        return interpolate(keyValues[i], keyValues[i + 1], u);
    }
    case Kind::Ellipse: {
        const auto& table = *arcTable;
        const double total = table.back();
        if (!(total > 0)) return ring.center();
        const double target = std::clamp(p, 0.0, 1.0) * total;
        const auto it = std::lower_bound(table.begin(), table.end(), target);
        const auto i = std::max<std::ptrdiff_t>(1, it - table.begin());
        const double segment = table[i] - table[i - 1];
        const double u = segment > 0 ? (target - table[i - 1]) / segment : 0;
        const double step = 2 * std::numbers::pi / arcSamples;
        return ellipsePoint(ring, (double(i - 1) + u) * step);
    }
    case Kind::Group:
        break;
    }
    return to;
}

void Animation::contributions(double t, std::vector<Contribution>& out) const {
    const std::optional<double> p = progressAt(t);
    if (!p) return;
    if (animationKind != Kind::Group) {
        out.push_back({path, valueAtProgress(*p), adds});
        return;
    }
    // The children run on the group's clock, cut off at the group's duration.
    const double local = *p * std::max(0.0, finiteOr(length, 0));
    for (const Animation& child : parts) {
        const double childLocal = local - child.begin.value_or(0);
        if (childLocal > child.activeDuration() && !child.kept) continue;
        child.contributions(local, out);
    }
}

void Animation::resolve(double now, const std::function<AnimValue(const QString&)>& onScreen) {
    if (!begin) begin = now;
    if ((animationKind == Kind::Basic || animationKind == Kind::Spring) && !from)
        from = onScreen(path);
    for (Animation& child : parts) {
        if ((child.animationKind == Kind::Basic || child.animationKind == Kind::Spring) &&
            !child.from)
            child.from = onScreen(child.path);
    }
}

} // namespace ixo
