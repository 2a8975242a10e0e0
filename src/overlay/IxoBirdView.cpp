#include "overlay/IxoBirdView.h"

#include "overlay/FrameStep.h"

#include "assistant/AppState.h"
#include "base/Clock.h"
#include "overlay/BirdShape.h"
#include "overlay/Keyframes.h"
#include "overlay/LayerPainter.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace ixo {

namespace {

// v eased toward `target` at rate k over dt seconds.
double eased(double v, double target, double k, double dt) {
    return v + (target - v) * easing(k, dt);
}

// A length the layout can use: a negative or non-finite one counts as 0.
double usable(double v) {
    return std::isfinite(v) && v > 0 ? v : 0;
}

// The pixels per point when no window says otherwise: the primary screen's, else 2.
double fallbackScale() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const double ratio = screen->devicePixelRatio();
            if (std::isfinite(ratio) && ratio > 0) return ratio;
        }
    }
    return 2;
}

Rgba withAlpha(Rgba c, double alpha) {
    c.a = alpha;
    return c;
}

} // namespace

IxoBirdView::IxoBirdView(AppState& state, Random& random, QObject* parent)
    : QObject(parent), state(state), random(random), paintedColors(BirdPalette::halo()) {
    connect(&link, &DisplayLink::tick, this, &IxoBirdView::advance);

    horizonLayer->model().backgroundColor = Rgba{0, 0, 0, 1};
    root->setMask(horizonLayer);

    LayerState& glow = haloLayer->model();
    glow.gradient = LayerState::Gradient::Radial;
    glow.startPoint = QPointF(0.5, 0.5);
    glow.endPoint = QPointF(1, 1);
    glow.opacity = haloRest;

    // The eye is a hole in the body.
    bodyLayer->model().fillRule = Qt::OddEvenFill;
    // Flat until a blink opens it.
    eyelidLayer->model().transform = LayerTransform{0, 0, 0, 1, 0};

    birdLayer->addSublayer(farWingLayer);
    birdLayer->addSublayer(bodyLayer);
    birdLayer->addSublayer(eyelidLayer);
    birdLayer->addSublayer(wingLayer);
    LayerState& shadow = birdLayer->model();
    shadow.shadowOpacity = 0.9;
    shadow.shadowRadius = 3;
    shadow.shadowOffset = QPointF(0, 0);

    LayerState& dot = sparkLayer->model();
    dot.bounds = QRectF(0, 0, 2.2, 2.2);
    dot.cornerRadius = 1.1;
    dot.backgroundColor = BirdPalette::thought()[0];
    dot.shadowColor = BirdPalette::thought()[1];
    dot.shadowOpacity = 1;
    dot.shadowRadius = 2;
    dot.shadowOffset = QPointF(0, 0);
    dot.opacity = 0;

    perchLayer->model().anchorPoint = QPointF(0.45, 0.08);
    perchLayer->addSublayer(birdLayer);
    perchLayer->addSublayer(sparkLayer);

    paint(paintedColors);

    for (int i = 0; i < 3; ++i) {
        auto streak = Layer::make();
        streak->model().backgroundColor = BirdPalette::accent()[0];
        streak->model().opacity = 0;
        streakLayers.push_back(streak);
        flockLayer->addSublayer(streak);
    }
    flockLayer->addSublayer(haloLayer);
    flockLayer->addSublayer(perchLayer);
    root->addSublayer(flockLayer);

    // The halo breathes.
    Animation breathe = Animation::basic("transform.scale", 0.85, 1.12, 1.6);
    breathe.autoreverse().repeat(Animation::forever).timing(TimingCurve::easeInEaseOut());
    haloLayer->add(std::move(breathe), "breathe", Clock::monotonicSeconds());

    updateScale(fallbackScale());
}

IxoBirdView::~IxoBirdView() {
    fidget.cancel();
}

double IxoBirdView::birdHeight() const {
    return std::min(size.height() * 0.6, 22.0);
}

void IxoBirdView::update(bool shown, BirdMood mood, const Phase& phase, bool muted) {
    if (mutedState != muted) {
        mutedState = muted;
        Transaction tx(Clock::monotonicSeconds(), 0.35);
        birdLayer->set("opacity", muted ? 0.5 : 1.0);
    }
    if (currentMood != mood) {
        const std::optional<BirdMood> old = currentMood;
        currentMood = mood;
        enter(mood, old);
    }
    if (mood == BirdMood::working) {
        const Flight wanted = phase.kind() == Phase::Kind::Acting ? actingFlight : workingFlight;
        if (currentFlight != wanted) {
            currentFlight = wanted;
            beat(wanted, Animation::forever, Clock::monotonicSeconds());
        }
    }
    if (!shownState) {
        // The first value only sets the scene: no greeting.
        shownState = shown;
    } else if (*shownState != shown) {
        shownState = shown;
        if (shown) greet();
    } else {
        return;
    }
    scheduleFidget();
}

void IxoBirdView::advance(double t) {
    // In flight the layers' own animations do all the moving.
    if (currentMood == BirdMood::working) return;
    if (!std::isfinite(t)) return;
    const double dt = frameStep(lastTime, t);

    const double target = state.phase().kind() == Phase::Kind::Speaking
                              ? levelOf(state.outputLevel())
                          : state.muted() ? 0.0
                                          : levelOf(state.micLevel());
    voiceLevel = eased(voiceLevel, target, voiceLevel < target ? 16 : 4, dt);

    const bool hearing = currentMood == BirdMood::hearing;
    leanAngle = eased(leanAngle, hearing ? voiceLevel * -0.08 - 0.09 : 0.0, 6, dt);

    double tilt = leanAngle;
    double lift = 0;
    if (hearing) {
        tilt = leanAngle + std::sin(8 * t) * voiceLevel * 0.05;
    } else if (currentMood == BirdMood::speaking) {
        tilt = leanAngle + std::sin(5.5 * t) * voiceLevel * 0.07;
        lift = std::abs(std::sin(11 * t)) * voiceLevel * 1.3;
    }

    if (currentMood) {
        const BirdColors& goal = BirdPalette::colors(*currentMood);
        const double k = easing(8, dt);
        paintedColors.wing = mix(paintedColors.wing, goal.wing, k);
        paintedColors.body = mix(paintedColors.body, goal.body, k);
        paintedColors.farWing = mix(paintedColors.farWing, goal.farWing, k);
        paintedColors.glow = mix(paintedColors.glow, goal.glow, k);
    }

    // Animations that played out leave their layers.
    root->prune(t);

    auto tx = Transaction::instant();
    perchLayer->set("transform", LayerTransform::rotatedThenTranslated(tilt, 0, lift));
    paint(paintedColors);
    haloLayer->set("opacity", haloRest + voiceLevel * 0.5);
    birdLayer->set("shadowRadius", voiceLevel * 3.5 + 3);
}

void IxoBirdView::paint(const BirdColors& c) {
    wingLayer->set("fillColor", c.wing);
    bodyLayer->set("fillColor", c.body);
    farWingLayer->set("fillColor", c.farWing);
    eyelidLayer->set("fillColor", c.body);
    birdLayer->set("shadowColor", c.glow);
    haloLayer->model().colors = {withAlpha(c.glow, 0.6), withAlpha(c.glow, 0)};
}

void IxoBirdView::updateScale(qreal factor) {
    layerScale = factor;
    for (Layer* layer :
         {flockLayer.get(), haloLayer.get(), perchLayer.get(), birdLayer.get(), bodyLayer.get(),
          wingLayer.get(), farWingLayer.get(), eyelidLayer.get(), sparkLayer.get()})
        layer->model().contentsScale = factor;
    for (const auto& streak : streakLayers)
        streak->model().contentsScale = factor;
}

void IxoBirdView::setSize(QSizeF newSize) {
    size = QSizeF(usable(newSize.width()), usable(newSize.height()));
    layout();
}

void IxoBirdView::layout() {
    auto tx = Transaction::instant();
    const QRectF bounds(QPointF(0, 0), size);
    const QPointF centre = bounds.center();

    root->model().bounds = bounds;
    root->model().position = centre;

    const double h = birdHeight();
    scale = h / BirdShape::height;
    const double w = scale * BirdShape::width;
    // The bird's box, against the right edge and centred in height.
    const QRectF box(bounds.x() + bounds.width() - inset - w, centre.y() - h / 2, w, h);

    // The mask clips above and below the view, not to the sides.
    setFrame(*horizonLayer,
             QRectF(bounds.x() - bounds.width(), bounds.y(), 3 * bounds.width(), bounds.height()));

    flockLayer->model().bounds = bounds;
    flockLayer->model().position = centre;

    const QRectF perchBounds(0, 0, w, h);
    perchLayer->model().bounds = perchBounds;
    perchLayer->model().position = QPointF(box.x() + 0.45 * w, box.y() + 0.08 * h);

    const QPointF middle(w / 2, h / 2);
    for (Layer* layer : {birdLayer.get(), bodyLayer.get(), wingLayer.get(), farWingLayer.get()}) {
        layer->model().bounds = perchBounds;
        layer->model().position = middle;
    }
    bodyLayer->model().path = BirdShape::path({BirdShape::body(), BirdShape::eye()}, scale);
    wingLayer->model().path = BirdShape::path({BirdShape::wing()}, scale);
    farWingLayer->model().path = BirdShape::path({BirdShape::farWing()}, scale);

    // The wings turn about their roots without moving.
    const auto pivot = [&](Layer& layer, QPointF root) {
        const QPointF q(root.x() * scale, (BirdShape::height - root.y()) * scale);
        if (w > 0 && h > 0) layer.model().anchorPoint = QPointF(q.x() / w, q.y() / h);
        layer.model().position = q;
    };
    pivot(*wingLayer, BirdShape::wingRoot);
    pivot(*farWingLayer, BirdShape::farWingRoot);

    LayerState& lid = eyelidLayer->model();
    lid.bounds = QRectF(0, 0, 36 * scale, 36 * scale);
    lid.position = QPointF(449.5 * scale, 426.5 * scale);
    QPainterPath lidPath;
    lidPath.addEllipse(lid.bounds);
    lid.path = lidPath;

    const QPointF sparkAt(440 * scale, 505.3 * scale);
    sparkLayer->model().position = sparkAt;
    const QRectF newRing(sparkAt.x() - 9, sparkAt.y() - 3, 18, 6);
    if (sparkLayer->animation("orbit") != nullptr) orbit(newRing);
    ring = newRing;

    haloLayer->model().bounds = QRectF(0, 0, 1.7 * h, 1.7 * h);
    haloLayer->model().position = box.center();

    constexpr double lengths[] = {6, 4.5, 5};
    constexpr double heights[] = {0.72, 0.5, 0.24};
    for (std::size_t i = 0; i < streakLayers.size(); ++i) {
        Layer& streak = *streakLayers[i];
        setFrame(streak,
                 QRectF(box.x() - lengths[i] + 1, box.y() + heights[i] * h - 0.5, lengths[i], 1));
        streak.model().cornerRadius = 0.5;
    }
}

void IxoBirdView::moveToWindow(bool isInWindow) {
    inWindow = isInWindow;
    if (isInWindow) {
        if (currentMood == BirdMood::working) return;
        startLink();
        scheduleFidget();
    } else {
        stopLink();
        fidget.cancel();
    }
}

void IxoBirdView::setScale(qreal devicePixelRatio) {
    updateScale(std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio
                                                                        : fallbackScale());
}

QImage IxoBirdView::render(double t, qreal devicePixelRatio) const {
    if (size.isEmpty()) return {};
    return renderLayerTree(*root, size, devicePixelRatio, t);
}

void IxoBirdView::startLink() {
    if (link.isRunning()) return;
    link.start();
    lastTime.reset();
}

void IxoBirdView::stopLink() {
    link.stop();
}

} // namespace ixo
