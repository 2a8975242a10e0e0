// The bird's motion beyond the frame step: what each mood starts, the wing-beat loop of flight,
// the greeting, take-off and landing with a small celebration, and the idle fidgets.

#include "overlay/IxoBirdView.h"

#include "overlay/Keyframes.h"

#include <numbers>

namespace ixo {

namespace {

enum class Fidget { blink, glance, hop, ruffle, lookBack };

std::vector<Fidget> fidgetsOf(BirdMood mood) {
    switch (mood) {
    case BirdMood::resting:
        return {Fidget::blink, Fidget::ruffle};
    case BirdMood::listening:
        // A blink twice as likely as the others.
        return {Fidget::blink, Fidget::blink,  Fidget::glance,
                Fidget::hop,   Fidget::ruffle, Fidget::lookBack};
    case BirdMood::hearing:
    case BirdMood::thinking:
    case BirdMood::speaking:
    case BirdMood::asking:
        return {Fidget::blink};
    case BirdMood::working:
    case BirdMood::trouble:
        break;
    }
    return {};
}

} // namespace

void IxoBirdView::enter(BirdMood mood, std::optional<BirdMood> old) {
    haloRest = mood == BirdMood::resting ? 0.28 : mood == BirdMood::working ? 0.85 : 0.5;
    perchLayer->remove("mood");
    bodyLayer->remove("shimmer");
    sparkLayer->remove("orbit");

    const double t = Clock::monotonicSeconds();
    {
        Transaction tx(t, 0.45);
        haloLayer->set("opacity", haloRest);
        sparkLayer->set("opacity", mood == BirdMood::thinking ? 1.0 : 0.0);
        // In flight no frame step blends the colours, and out of a window none runs.
        if (mood == BirdMood::working || !inWindow) {
            paintedColors = BirdPalette::colors(mood);
            paint(paintedColors);
        }
    }

    if (old == BirdMood::working) {
        land();
        if (mood != BirdMood::trouble) celebrate();
    }

    switch (mood) {
    case BirdMood::thinking:
        orbit(ring);
        // A slow head tilt and back.
        perchLayer->add(keyframes("transform.rotation.z", {0, 0.15, 0.15, -0.05, -0.05, 0},
                                  {0, 0.15, 0.45, 0.6, 0.85, 1}, 2.6, true),
                        "mood", t);
        break;
    case BirdMood::asking:
        // Two quick bounces, then a pause.
        perchLayer->add(keyframes("transform.translation.y", {0, 2, 0, 1.2, 0, 0},
                                  {0, 0.12, 0.24, 0.34, 0.44, 1}, 1.6, true),
                        "mood", t);
        break;
    case BirdMood::trouble: {
        // A shake, then the bird stays drooped.
        perchLayer->add(keyframes("transform.translation.x", {0, -1.4, 1.4, -1, 1, 0},
                                  {0, 0.2, 0.4, 0.6, 0.8, 1}, 0.45, false),
                        "shake", t);
        Animation droop = keyframes("transform.rotation.z", {0, -0.12}, {0, 1}, 0.5, false);
        droop.fill(FillMode::Forwards).keep().beginAt(t + 0.4);
        perchLayer->add(std::move(droop), "mood", t);
        break;
    }
    case BirdMood::working: {
        takeOff();
        Animation shimmer = Animation::basic("fillColor", AnimValue(BirdPalette::flying().body),
                                             BirdPalette::shimmer(), 0.8);
        shimmer.autoreverse().repeat(Animation::forever).timing(TimingCurve::easeInEaseOut());
        bodyLayer->add(std::move(shimmer), "shimmer", t);
        stopLink();
        // No fidget while flying: this only cancels the pending one.
        scheduleFidget();
        return;
    }
    case BirdMood::resting:
    case BirdMood::listening:
    case BirdMood::hearing:
    case BirdMood::speaking:
        // The frame step moves the bird.
        break;
    }

    if (inWindow) startLink();
    scheduleFidget();
}

void IxoBirdView::beat(const Flight& flight, double repeatCount, double begin) {
    const double cycle = flight.cycle();
    if (!(cycle > 0)) return;

    std::vector<double> times;
    std::vector<double> wingAngles;
    std::vector<double> farWingHeights;
    std::vector<double> birdOffsets;
    const auto key = [&](double at, double angle, double height, double offset) {
        times.push_back(at / cycle);
        wingAngles.push_back(angle);
        farWingHeights.push_back(height);
        birdOffsets.push_back(offset);
    };
    for (int i = 0; i < flight.beats; ++i) {
        // Wing up, far wing stretched, body low; then wing down, far wing folded, body high.
        key(i * flight.beat, -0.22, 1.05, -0.5);
        key(i * flight.beat + 0.42 * flight.beat, 1.2, 0.2, 1.1);
    }
    if (flight.glide > 0) {
        const double beating = flight.beats * flight.beat;
        key(beating, -0.22, 1.05, -0.5);
        key(beating + 0.3 * flight.glide, 0.7, 0.55, -1.0);
        key(beating + 0.8 * flight.glide, 0.7, 0.55, -0.3);
    }
    key(cycle, -0.22, 1.05, -0.5);

    const double t = Clock::monotonicSeconds();
    const auto play = [&](Layer& layer, const QString& keyPath, const std::vector<double>& values) {
        Animation animation = keyframes(keyPath, values, times, cycle, false);
        animation.repeat(repeatCount).beginAt(begin);
        layer.add(std::move(animation), "beat", t);
    };
    play(*wingLayer, "transform.rotation.z", wingAngles);
    play(*farWingLayer, "transform.scale.y", farWingHeights);
    play(*birdLayer, "transform.translation.y", birdOffsets);
}

void IxoBirdView::orbit(QRectF around) {
    Animation path = Animation::alongEllipse("position", around, 1.3);
    Animation fade =
        keyframes("opacity", {0.8, 0.25, 0.8, 1, 0.8}, {0, 0.25, 0.5, 0.75, 1}, 1.3, false);
    Animation circling = Animation::group({std::move(path), std::move(fade)}, 1.3);
    circling.repeat(Animation::forever);
    sparkLayer->add(std::move(circling), "orbit", Clock::monotonicSeconds());
}

void IxoBirdView::greet() {
    const double t = Clock::monotonicSeconds();
    // The bird springs up from below into place.
    Spring spring;
    spring.mass = 1;
    spring.stiffness = 190;
    spring.damping = 12;
    Animation rise = Animation::spring("position.y", -0.9 * size.height(), 0.0, spring);
    rise.additive();
    flockLayer->add(std::move(rise), "rise", t);

    if (currentMood == BirdMood::working) return;
    const double begin = t + 0.18;
    beat(greetingFlight, 1, begin);
    Animation bloom = keyframes("opacity", {haloRest, 1, haloRest}, {0, 0.35, 1}, 1, false);
    bloom.beginAt(begin);
    haloLayer->add(std::move(bloom), "bloom", t);
}

void IxoBirdView::takeOff() {
    currentFlight.reset();
    const double t = Clock::monotonicSeconds();
    {
        Transaction tx(t, 0.35, TimingCurve::easeOut());
        perchLayer->set("transform", LayerTransform{});
        flockLayer->set("transform", LayerTransform::translation(flightShift, 0));
    }
    // The streaks flow backward one after another.
    for (std::size_t i = 0; i < streakLayers.size(); ++i) {
        Animation slide = Animation::basic("transform.translation.x", AnimValue(2.0), -5.0, 0.62);
        Animation fade = keyframes("opacity", {0, 0.75, 0}, {0, 0.3, 1}, 0.62, false);
        Animation stream = Animation::group({std::move(slide), std::move(fade)}, 0.62);
        stream.repeat(Animation::forever).beginAt(t + double(i) * 0.19).fill(FillMode::Backwards);
        streakLayers[i]->add(std::move(stream), "stream", t);
    }
}

void IxoBirdView::land() {
    currentFlight.reset();
    wingLayer->remove("beat");
    farWingLayer->remove("beat");
    birdLayer->remove("beat");
    for (const auto& streak : streakLayers)
        streak->remove("stream");
    Transaction tx(Clock::monotonicSeconds(), 0.4);
    flockLayer->set("transform", LayerTransform{});
}

void IxoBirdView::celebrate() {
    const double t = Clock::monotonicSeconds();
    perchLayer->add(keyframes("transform.translation.y", {0, 3.5, 0}, {0, 0.4, 1}, 0.42, false),
                    "hop", t);
    beat(celebrationFlight, 1, t + 0.05);

    // Six sparks burst from just above the middle of the bird.
    const LayerState& perchModel = perchLayer->model();
    const QPointF origin = perchModel.position + QPointF(0, 0.4 * perchModel.bounds.height());
    std::vector<std::weak_ptr<Layer>> sparks;
    for (int i = 0; i < 6; ++i) {
        auto spark = Layer::make();
        LayerState& m = spark->model();
        m.bounds = QRectF(0, 0, 1.8, 1.8);
        m.cornerRadius = 0.9;
        m.backgroundColor = i % 2 == 0 ? BirdPalette::halo().wing : BirdPalette::ixo()[0];
        m.position = origin;
        m.opacity = 0;
        m.contentsScale = flockLayer->model().contentsScale;
        flockLayer->addSublayer(spark);

        const double direction = i * 2 * std::numbers::pi / 6 + random.uniform(-0.3, 0.3);
        const double distance = random.uniform(9, 13);
        const QPointF to =
            origin + QPointF(distance * std::cos(direction), distance * std::sin(direction));
        Animation fly = Animation::basic("position", AnimValue(origin), to, 0.8);
        fly.timing(TimingCurve::easeOut());
        Animation fade = keyframes("opacity", {0, 1, 0}, {0, 0.15, 1}, 0.8, false);
        Animation burst = Animation::group({std::move(fly), std::move(fade)}, 0.8);
        burst.beginAt(t + 0.08).fill(FillMode::Both).keep();
        spark->add(std::move(burst), "spark", t);
        sparks.push_back(spark);
    }
    WorkItem::after(this, seconds(1), [sparks] {
        for (const auto& weak : sparks)
            if (const auto spark = weak.lock()) spark->removeFromSuperlayer();
    });
}

void IxoBirdView::scheduleFidget() {
    fidget.cancel();
    if (!inWindow || shownState != true || !currentMood || *currentMood == BirdMood::working)
        return;
    const double delay =
        *currentMood == BirdMood::resting ? random.uniform(3.5, 7) : random.uniform(1.8, 4.5);
    // The item holds the view weakly: once the view is gone it does nothing.
    fidget = WorkItem::after(this, seconds(delay), [this] {
        performFidget();
        scheduleFidget();
    });
}

void IxoBirdView::performFidget() {
    if (!currentMood) return;
    const BirdMood mood = *currentMood;
    const std::vector<Fidget> candidates = fidgetsOf(mood);
    if (candidates.empty()) return;
    const double t = Clock::monotonicSeconds();
    switch (candidates[std::size_t(random.index(int(candidates.size())))]) {
    case Fidget::blink: {
        const bool twice = random.coin() && mood != BirdMood::resting;
        eyelidLayer->add(
            twice ? keyframes("transform.scale.y", {0, 1, 0, 1, 0}, {0, 0.2, 0.45, 0.7, 1}, 0.42,
                              false)
                  : keyframes("transform.scale.y", {0, 1, 1, 0}, {0, 0.35, 0.6, 1}, 0.22, false),
            "blink", t);
        break;
    }
    case Fidget::glance: {
        const double size = random.uniform(0.1, 0.18);
        const double angle = size * (random.coin() ? 1 : -0.6);
        Animation glance =
            keyframes("transform.rotation.z", {0, angle, angle, 0}, {0, 0.2, 0.75, 1}, 1, false);
        glance.additive();
        perchLayer->add(std::move(glance), "fidget", t);
        break;
    }
    case Fidget::hop: {
        Animation hop = keyframes("transform.translation.y", {0, 3, 0}, {0, 0.45, 1}, 0.34, false);
        hop.additive();
        perchLayer->add(std::move(hop), "fidget", t);
        beat(hopFlight, 1, t);
        break;
    }
    case Fidget::ruffle: {
        Animation ruffle =
            keyframes("transform.rotation.z", {0, 0.45, -0.08, 0.2, 0}, {0, 0.3, 0.55, 0.8, 1},
                      mood == BirdMood::resting ? 0.7 : 0.45, false);
        ruffle.additive();
        wingLayer->add(std::move(ruffle), "ruffle", t);
        break;
    }
    case Fidget::lookBack:
        // The bird mirrors to look behind it and turns back.
        birdLayer->add(
            keyframes("transform.scale.x", {1, -1, -1, 1}, {0, 0.12, 0.82, 1}, 1.5, false), "turn",
            t);
        break;
    }
}

} // namespace ixo
