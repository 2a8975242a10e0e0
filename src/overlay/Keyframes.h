#pragma once

#include "overlay/Animation.h"

#include <QString>

#include <vector>

namespace ixo {

// The overlay views' keyframe animation of a number: `values` at `times`, ease-in-ease-out
// between keys, `duration` seconds, repeating forever when `repeating`, else played once.
Animation keyframes(const QString& keyPath, const std::vector<double>& values,
                    const std::vector<double>& times, double duration, bool repeating);

} // namespace ixo
