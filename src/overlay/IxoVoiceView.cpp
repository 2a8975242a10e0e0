#include "overlay/IxoVoiceView.h"

#include "overlay/FrameStep.h"

#include "assistant/AppState.h"
#include "overlay/BirdPalette.h"
#include "overlay/Keyframes.h"
#include "overlay/LayerPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ixo {

namespace {

constexpr double pi = std::numbers::pi;
// The mode changes' cross-fade.
constexpr double fadeSeconds = 0.3;
// The wave arcs: their centre sits this far left of the view and this far above the middle,
// and they open from -arcAngle to +arcAngle (radians).
constexpr double arcCentreX = -5;
constexpr double arcCentreLift = 1;
constexpr double arcAngle = 0.36;
// The microphone-off icon's size in points.
constexpr double micSide = 12;

// The view's bounds for its layers: a non-finite or negative size lays out as empty.
QRectF nonNegativeBoundsOf(QSizeF size) {
    const auto part = [](qreal v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    return {0, 0, part(size.width()), part(size.height())};
}

// The arc of the circle about `centre` from angle `from` to angle `to` (radians, counter-
// clockwise in the layer's y-up space), as one cubic Bézier: exact at its ends and within a
// millionth of the radius between them for arcs up to a quarter turn.
QPainterPath arcPath(QPointF centre, double radius, double from, double to) {
    const auto at = [&](double a) { return centre + radius * QPointF(std::cos(a), std::sin(a)); };
    const auto tangent = [](double a) { return QPointF(-std::sin(a), std::cos(a)); };
    const double handle = 4.0 / 3 * std::tan((to - from) / 4) * radius;
    QPainterPath path(at(from));
    path.cubicTo(at(from) + handle * tangent(from), at(to) - handle * tangent(to), at(to));
    return path;
}

// The microphone-off icon: a microphone (capsule, cradle, stem and base) crossed by a slash,
// white on transparent, `micSide` points square at `scale` pixels per point. It reads as
// "Microphone off".
QImage micOffIcon(qreal scale) {
    const int side = int(std::ceil(micSide * scale));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn in points with y down, as the image is stored.
    QPen pen(Qt::white, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);

    // The capsule.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(4, 1, 4, 6.6), 2, 2);
    // The cradle under it, the stem and the base.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen);
    QPainterPath cradle;
    cradle.arcMoveTo(QRectF(2.6, 2.4, 6.8, 6.6), 180);
    cradle.arcTo(QRectF(2.6, 2.4, 6.8, 6.6), 180, 180);
    painter.drawPath(cradle);
    painter.drawLine(QPointF(6, 9), QPointF(6, 10.6));
    painter.drawLine(QPointF(4.2, 10.9), QPointF(7.8, 10.9));

    // The slash, with a clear margin cut on either side so it stands apart from the microphone.
    const QLineF slash(QPointF(2, 1.4), QPointF(10.4, 10.8));
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(QPen(Qt::transparent, 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(slash);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(pen);
    painter.drawLine(slash);
    return image;
}

} // namespace

const std::array<IxoVoiceView::Gust, IxoVoiceView::gustCount> IxoVoiceView::gusts = {{
    {-7, 7, 0.9, 0.5},
    {-2, 10, 0.7, 0.7},
    {3, 6, 1.05, 0.45},
    {8, 8, 0.8, 0.6},
}};

IxoVoiceView::IxoVoiceView(AppState& state, Random& random, QObject* parent)
    : QObject(parent), state(state), random(random), rootLayer(Layer::make()),
      wavesLayer(Layer::make()), dotsLayer(Layer::make()), windLayer(Layer::make()),
      micLayer(Layer::make()), link(this), tintColors(BirdPalette::accent()) {
    rootLayer->model().masksToBounds = true;

    for (auto& arc : arcs) {
        arc = Layer::make();
        LayerState& s = arc->model();
        s.fillColor = clearColor;
        s.lineCap = Qt::RoundCap;
        s.opacity = 0;
        wavesLayer->addSublayer(arc);
    }

    const auto& thought = BirdPalette::thought();
    for (int i = 0; i < dotCount; ++i) {
        auto& dot = dotLayers[std::size_t(i)];
        dot = Layer::make();
        LayerState& s = dot->model();
        s.bounds = QRectF(0, 0, 3.2, 3.2);
        s.cornerRadius = 1.6;
        s.backgroundColor = mix(thought[0], thought[1], i * 0.5);
        s.shadowColor = thought[1];
        s.shadowOpacity = 0.8;
        s.shadowRadius = 2;
        s.shadowOffset = QPointF(0, 0);
        dotsLayer->addSublayer(dot);
    }

    for (auto& line : gustLayers) {
        line = Layer::make();
        line->model().backgroundColor = BirdPalette::flying().wing;
        line->model().opacity = 0;
        windLayer->addSublayer(line);
    }

    for (const auto& layer : {wavesLayer, dotsLayer, windLayer, micLayer}) {
        layer->model().opacity = 0;
        rootLayer->addSublayer(layer);
    }

    connect(&link, &DisplayLink::tick, this, [this](double t) { advance(t); });
    updateScale();
}

IxoVoiceView::~IxoVoiceView() = default;

bool IxoVoiceView::flows(VoiceMode mode) {
    return mode == VoiceMode::hearing || mode == VoiceMode::speaking || mode == VoiceMode::quiet;
}

void IxoVoiceView::setSize(QSizeF size) {
    viewSize = size;
    layout();
}

// Model writes take effect at once, without implicit animations.
void IxoVoiceView::layout() {
    const QRectF bounds = nonNegativeBoundsOf(viewSize);
    setFrame(*rootLayer, bounds);
    for (const auto& layer : {wavesLayer, dotsLayer, windLayer})
        setFrame(*layer, bounds);
    // The arcs draw in the waves' own space.
    for (const auto& arc : arcs)
        setFrame(*arc, bounds);

    const double midX = bounds.center().x();
    const double midY = bounds.center().y();
    for (int i = 0; i < dotCount; ++i)
        dotLayers[std::size_t(i)]->model().position = QPointF(midX - 3 + (i - 1) * 6.5, midY);

    for (int i = 0; i < gustCount; ++i) {
        const Gust& gust = gusts[std::size_t(i)];
        LayerState& s = gustLayers[std::size_t(i)]->model();
        s.bounds = QRectF(0, 0, gust.length, 1);
        s.cornerRadius = 0.5;
        s.position = QPointF(midX, midY + gust.y);
    }

    micLayer->model().bounds = QRectF(0, 0, micSide, micSide);
    micLayer->model().position = QPointF(midX - 3, midY);
}

void IxoVoiceView::setScale(qreal devicePixelRatio) {
    scale = std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 2;
    updateScale();
}

void IxoVoiceView::updateScale() {
    for (const auto& layer : {wavesLayer, dotsLayer, windLayer, micLayer})
        layer->model().contentsScale = scale;
    for (const auto& arc : arcs)
        arc->model().contentsScale = scale;
    for (const auto& dot : dotLayers)
        dot->model().contentsScale = scale;
    for (const auto& line : gustLayers)
        line->model().contentsScale = scale;
    micLayer->model().contents = micOffIcon(scale);
}

void IxoVoiceView::moveToWindow(bool visible) {
    inWindow = visible;
    if (inWindow && currentMode && flows(*currentMode))
        startLink();
    else if (!inWindow)
        stopLink();
}

QImage IxoVoiceView::render(double t, qreal devicePixelRatio) const {
    return renderLayerTree(*rootLayer, viewSize, devicePixelRatio, t);
}

void IxoVoiceView::startLink() {
    if (link.isRunning()) return;
    link.start();
    lastTime.reset();
}

void IxoVoiceView::stopLink() {
    link.stop();
}

void IxoVoiceView::update(bool shownNow, VoiceMode mode) {
    if (!shown || *shown != shownNow) {
        shown = shownNow;
        if (shownNow) fadeIn = 0;
    }
    if (currentMode == mode) return;
    currentMode = mode;

    const double now = Clock::monotonicSeconds();
    {
        Transaction tx(now, fadeSeconds);
        wavesLayer->set("opacity", flows(mode) ? 1.0 : 0.0);
        dotsLayer->set("opacity", mode == VoiceMode::thinking ? 1.0 : 0.0);
        windLayer->set("opacity", mode == VoiceMode::wind ? 1.0 : 0.0);
        micLayer->set("opacity", mode == VoiceMode::muted ? 0.45 : 0.0);
    }

    if (flows(mode)) {
        if (inWindow) startLink();
    } else {
        stopLink();
    }

    if (mode == VoiceMode::thinking) {
        startDots();
        for (const auto& line : gustLayers)
            line->removeAllAnimations();
    } else if (mode == VoiceMode::wind) {
        for (const auto& dot : dotLayers)
            dot->removeAllAnimations();
        startWind();
    } else {
        for (const auto& dot : dotLayers)
            dot->removeAllAnimations();
        for (const auto& line : gustLayers)
            line->removeAllAnimations();
    }
}

void IxoVoiceView::startDots() {
    const double t0 = Clock::monotonicSeconds();
    for (int i = 0; i < dotCount; ++i) {
        Layer& dot = *dotLayers[std::size_t(i)];
        const double begin = t0 + i * 0.16;
        for (const auto& [keyPath, values] :
             {std::pair<QString, std::vector<double>>{"transform.translation.y", {0, 2.2, 0}},
              std::pair<QString, std::vector<double>>{"opacity", {0.35, 1, 0.35}}}) {
            Animation bounce = keyframes(keyPath, values, {0, 0.5, 1}, 1, true);
            bounce.beginAt(begin).fill(FillMode::Backwards);
            dot.add(std::move(bounce), keyPath, t0);
        }
    }
}

void IxoVoiceView::startWind() {
    const double t0 = Clock::monotonicSeconds();
    const double maxX = windLayer->model().bounds.right();
    for (int i = 0; i < gustCount; ++i) {
        const Gust& gust = gusts[std::size_t(i)];
        Animation sweep =
            Animation::basic("position.x", maxX + gust.length / 2, -gust.length / 2, gust.duration);
        Animation glint = Animation::keyframes("opacity", {0.0, gust.peak, gust.peak, 0.0},
                                               {0, 0.25, 0.7, 1}, gust.duration);
        Animation group = Animation::group({std::move(sweep), std::move(glint)}, gust.duration);
        group.repeat(Animation::forever)
            .beginAt(t0 + random.uniform(0, 0.6))
            .fill(FillMode::Backwards);
        gustLayers[std::size_t(i)]->add(std::move(group), "gust", t0);
    }
}

void IxoVoiceView::advance(double t) {
    if (!currentMode || !flows(*currentMode)) return;
    const VoiceMode mode = *currentMode;

    const double dt = frameStep(lastTime, t);

    const double target = mode == VoiceMode::hearing    ? levelOf(state.micLevel())
                          : mode == VoiceMode::speaking ? levelOf(state.outputLevel())
                                                        : 0.0;
    easedLevel += (target - easedLevel) * easing(target > easedLevel ? 16 : 4, dt);

    const auto& tintTarget = mode == VoiceMode::speaking  ? BirdPalette::ixo()
                             : mode == VoiceMode::hearing ? BirdPalette::you()
                                                          : BirdPalette::accent();
    for (std::size_t j = 0; j < tintColors.size(); ++j)
        tintColors[j] = mix(tintColors[j], tintTarget[j], easing(8, dt));

    fadeIn += (1 - fadeIn) * easing(4, dt);
    flowPhase += dt * (mode == VoiceMode::quiet ? 0.35 : easedLevel * 2.4 + 0.55);

    const QRectF bounds = wavesLayer->model().bounds;
    const double span = std::max(10.0, bounds.width() - 12);
    const QPointF centre(arcCentreX, bounds.center().y() + arcCentreLift);
    const double strength = mode == VoiceMode::quiet ? 0.16 : easedLevel * 0.84 + 0.16;

    // Written to the model, so each frame takes effect at once.
    for (int i = 0; i < arcCount; ++i) {
        const double p = std::fmod(flowPhase + double(i) / arcCount, 1.0);
        const double d = mode == VoiceMode::speaking ? p : 1 - p;
        const double radius = span * d + 7;

        QPainterPath path = arcPath(centre, radius, -arcAngle, arcAngle);

        LayerState& s = arcs[std::size_t(i)]->model();
        s.path = path;
        s.lineWidth = easedLevel * 0.8 + 1.4;
        s.opacity = strength * fadeIn * std::pow(std::max(0.0, std::sin(pi * p)), 0.8);
        s.strokeColor = mix(tintColors[0], tintColors[1], d);
    }
}

} // namespace ixo
