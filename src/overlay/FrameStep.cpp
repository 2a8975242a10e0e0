#include "overlay/FrameStep.h"

#include <algorithm>
#include <cmath>

namespace ixo {

double frameStep(std::optional<double>& lastTime, double t) {
    if (!std::isfinite(t)) return 0;
    const double dt = lastTime ? t - *lastTime : 0;
    lastTime = t;
    return std::isfinite(dt) ? std::clamp(dt, 0.0, maxFrameStep) : 0;
}

double easing(double k, double dt) {
    return 1 - std::exp(-k * dt);
}

double levelOf(float level) {
    return std::isfinite(level) ? std::clamp(double(level), 0.0, 1.0) : 0.0;
}

void setFrame(Layer& layer, const QRectF& frame) {
    LayerState& m = layer.model();
    m.bounds = QRectF(m.bounds.topLeft(), frame.size());
    m.position = QPointF(frame.x() + m.anchorPoint.x() * frame.width(),
                         frame.y() + m.anchorPoint.y() * frame.height());
}

} // namespace ixo
