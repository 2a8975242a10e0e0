#include "overlay/DividerView.h"

#include "overlay/Blur.h"
#include "overlay/LayerPainter.h"
#include "overlay/WavePalette.h"

#include <QPainter>
#include <QString>

namespace ixo {

namespace {

// The line: its gradient, top to bottom (layers run y up), fading in and out at the ends.
void shapeLine(LayerState& line) {
    const auto [top, bottom] = DividerView::colors();
    line.anchorPoint = QPointF(0, 0);
    line.gradient = LayerState::Gradient::Axial;
    line.colors = {Rgba{top.r, top.g, top.b, 0}, top, bottom,
                   Rgba{bottom.r, bottom.g, bottom.b, 0}};
    line.locations = {0, DividerView::fadeStop, 1 - DividerView::fadeStop, 1};
    line.startPoint = QPointF(0.5, 1);
    line.endPoint = QPointF(0.5, 0);
}

} // namespace

DividerView::DividerView(QSizeF size, double start)
    : rootLayer(Layer::make()), lineLayer(Layer::make()), bareRoot(Layer::make()),
      bareLine(Layer::make()), viewSize(size), born(start) {
    LayerState& line = lineLayer->model();
    shapeLine(line);
    line.shadowColor = colors()[0];
    line.shadowRadius = glowRadius;
    line.shadowOpacity = glowOpacity;
    line.shadowOffset = QPointF(0, 0);

    Animation breathe =
        Animation::basic(QStringLiteral("opacity"), breathLow, breathHigh, breathHalf);
    breathe.autoreverse().repeat(Animation::forever).timing(TimingCurve::easeInEaseOut());
    breathe.beginAt(start);
    lineLayer->add(std::move(breathe), QStringLiteral("breathe"), start);

    shapeLine(bareLine->model());
    for (const auto& [root, child] : {std::pair{rootLayer, lineLayer}, {bareRoot, bareLine}}) {
        root->model().anchorPoint = QPointF(0, 0);
        root->addSublayer(child);
    }
    layout();
}

std::array<Rgba, 2> DividerView::colors() {
    const std::array<Rgba, 2>& cool = WavePalette::cool();
    return {Rgba{cool[0].r, cool[0].g, cool[0].b, 1}, Rgba{cool[1].r, cool[1].g, cool[1].b, 1}};
}

void DividerView::layout() {
    const double width = viewSize.width(), height = viewSize.height();
    for (const auto& [root, line] : {std::pair{rootLayer, lineLayer}, {bareRoot, bareLine}}) {
        root->model().bounds = QRectF(0, 0, width, height);
        root->model().position = QPointF(0, 0);
        line->model().bounds = QRectF(0, 0, lineWidth, height);
        line->model().position = QPointF(width / 2 - lineWidth / 2, 0);
    }
    cached = Parts();
}

void DividerView::setSize(QSizeF size) {
    if (size == viewSize) return;
    viewSize = size;
    layout();
}

void DividerView::moveToWindow(bool) {}

void DividerView::setScale(qreal) {}

const DividerView::Parts& DividerView::parts(qreal devicePixelRatio) const {
    if (cached.ratio == devicePixelRatio && !cached.line.isNull()) return cached;
    cached = Parts();
    cached.ratio = devicePixelRatio;
    cached.line = renderLayerTree(*bareRoot, viewSize, devicePixelRatio, born);
    if (cached.line.isNull()) return cached;
    // Laid over each other pixel for pixel.
    cached.line.setDevicePixelRatio(1);
    // As the layer painter casts a shadow: a radius r blurs like a Gaussian of sigma r/2.
    const Rgba glow = colors()[0];
    cached.glow = gaussianShadow(cached.line, glowRadius / 2 * devicePixelRatio,
                                 Rgba{glow.r, glow.g, glow.b, glowOpacity});
    if (cached.glow.isNull()) cached.line = QImage();
    return cached;
}

QImage DividerView::render(double t, qreal devicePixelRatio) const {
    const Parts& drawn = parts(devicePixelRatio);
    if (drawn.line.isNull()) return {};
    QImage frame(drawn.line.size(), QImage::Format_ARGB32_Premultiplied);
    if (frame.isNull()) return {};
    frame.fill(Qt::transparent);
    {
        // The line's opacity applies to it and its glow alike, the glow below.
        QPainter painter(&frame);
        painter.setOpacity(breathingAt(t));
        painter.drawImage(0, 0, drawn.glow);
        painter.drawImage(0, 0, drawn.line);
    }
    frame.setDevicePixelRatio(devicePixelRatio);
    return frame;
}

double DividerView::breathingAt(double t) const {
    const AnimValue value = lineLayer->presentationValue(QStringLiteral("opacity"), t);
    const double* opacity = std::get_if<double>(&value);
    return opacity ? *opacity : breathHigh;
}

} // namespace ixo
