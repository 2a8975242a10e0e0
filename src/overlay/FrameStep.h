#pragma once

#include "overlay/Layer.h"

#include <QRectF>

#include <optional>

namespace ixo {

// What the overlay views share in their per-frame step.

// The longest step one frame takes, so a pause between frames never makes a jump.
constexpr double maxFrameStep = 1.0 / 30;

// Seconds since the previous frame at `lastTime`, at least 0 and at most maxFrameStep; 0 for
// the first frame. Stores `t` as the new previous frame, unless it is not finite (the step is
// then 0 and nothing is stored).
double frameStep(std::optional<double>& lastTime, double t);

// The share of the way to its target that a value eased at rate `k` covers in `dt` seconds:
// v += (target - v) · easing(k, dt).
double easing(double k, double dt);

// An audio level as the views read it from AppState: 0 to 1, anything not finite counts as
// silence.
double levelOf(float level);

// Places `layer` so that its bounds cover `frame` in its superlayer's space, keeping its
// anchor point and the origin of its bounds.
void setFrame(Layer& layer, const QRectF& frame);

} // namespace ixo
