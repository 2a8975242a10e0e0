#include "overlay/IxoRibbonView.h"

#include "overlay/FrameStep.h"

#include "assistant/AppState.h"
#include "overlay/BirdPalette.h"
#include "overlay/LayerPainter.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ixo {

namespace {

// The view's bounds for its layers: non-finite parts lay out as 0. A negative width is kept:
// the line then has no points.
QRectF boundsOf(QSizeF size) {
    const auto part = [](qreal v) { return std::isfinite(v) ? v : 0.0; };
    return {0, 0, part(size.width()), part(size.height())};
}

} // namespace

IxoRibbonView::IxoRibbonView(AppState& state, QObject* parent)
    : QObject(parent), state(state), rootLayer(Layer::make()), lineLayer(Layer::make()),
      taperLayer(Layer::make()), link(this), tintColors(BirdPalette::you()) {
    LayerState& line = lineLayer->model();
    line.fillColor = clearColor;
    line.lineWidth = 1.6;
    line.lineCap = Qt::RoundCap;
    line.lineJoin = Qt::RoundJoin;
    line.shadowOpacity = 1;
    line.shadowRadius = 2.5;
    line.shadowOffset = QPointF(0, 0);
    line.contentsScale = scale;
    rootLayer->addSublayer(lineLayer);

    // The outer 16 % at each end fade out.
    LayerState& taper = taperLayer->model();
    taper.gradient = LayerState::Gradient::Axial;
    taper.startPoint = QPointF(0, 0.5);
    taper.endPoint = QPointF(1, 0.5);
    const Rgba black{0, 0, 0, 1};
    taper.colors = {clearColor, black, black, clearColor};
    taper.locations = {0, 0.16, 0.84, 1};
    rootLayer->setMask(taperLayer);

    connect(&link, &DisplayLink::tick, this, [this](double t) { advance(t); });
}

IxoRibbonView::~IxoRibbonView() = default;

void IxoRibbonView::setVoice(RibbonVoice voice) {
    currentVoice = voice;
}

void IxoRibbonView::setSize(QSizeF size) {
    viewSize = size;
    layout();
}

// Model writes take effect at once, without implicit animations.
void IxoRibbonView::layout() {
    const QRectF bounds = boundsOf(viewSize);
    setFrame(*rootLayer, bounds);
    setFrame(*lineLayer, bounds);
    setFrame(*taperLayer, bounds);
}

void IxoRibbonView::setScale(qreal devicePixelRatio) {
    scale = std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 2;
    lineLayer->model().contentsScale = scale;
}

void IxoRibbonView::moveToWindow(bool inWindow) {
    if (!inWindow) {
        link.stop();
        return;
    }
    if (link.isRunning()) return;
    lineLayer->model().contentsScale = scale;
    link.start();
    lastTime.reset();
}

QImage IxoRibbonView::render(double t, qreal devicePixelRatio) const {
    return renderLayerTree(*rootLayer, viewSize, devicePixelRatio, t);
}

void IxoRibbonView::advance(double t) {
    const double dt = frameStep(lastTime, t);

    const bool program = currentVoice == RibbonVoice::ixo;
    const double target = levelOf(program ? state.outputLevel() : state.micLevel());
    easedLevel += (target - easedLevel) * easing(target > easedLevel ? 18 : 5, dt);
    travelPhase += dt * (easedLevel * 5 + 2.4);

    const double direction = program ? -1 : 1;
    const auto& tintTarget = program ? BirdPalette::ixo() : BirdPalette::you();
    for (std::size_t j = 0; j < tintColors.size(); ++j)
        tintColors[j] = mix(tintColors[j], tintTarget[j], easing(8, dt));

    const QRectF bounds = lineLayer->model().bounds;
    // Kept 1.5 points inside the top and bottom edges; a view too low for that has a flat line.
    const double amplitude =
        std::max(0.0, std::min(easedLevel * 3.8 + 0.5, bounds.height() / 2 - 1.5));
    lastAmplitude = amplitude;

    QPainterPath path;
    const double phi = direction * travelPhase;
    const double midY = bounds.center().y();
    const double width = bounds.width();
    // Counted in whole steps so the points don't drift; a negative or non-finite width has none.
    for (int i = 0; std::isfinite(width) && i * step <= width; ++i) {
        const double x = i * step;
        const double envelope = 0.55 + 0.45 * std::sin(0.028 * x + 0.6 * phi);
        const double wave =
            0.62 * std::sin(0.17 * x + phi) + 0.38 * std::sin(0.39 * x + 1.7 * phi + 1.3);
        const QPointF point(x, midY + amplitude * envelope * wave);
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }

    // Written to the model, so each frame takes effect at once.
    LayerState& line = lineLayer->model();
    line.path = path;
    line.lineWidth = easedLevel * 0.7 + 1.4;
    line.strokeColor = mix(tintColors[0], tintColors[1], 0.35);
    line.shadowColor = tintColors[1];
}

} // namespace ixo
