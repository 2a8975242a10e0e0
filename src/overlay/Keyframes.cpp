#include "overlay/Keyframes.h"

namespace ixo {

Animation keyframes(const QString& keyPath, const std::vector<double>& values,
                    const std::vector<double>& times, double duration, bool repeating) {
    std::vector<AnimValue> keyed(values.begin(), values.end());
    const std::size_t segments = values.empty() ? 0 : values.size() - 1;
    Animation animation = Animation::keyframes(keyPath, std::move(keyed), times, duration);
    animation.segmentCurves(std::vector<TimingCurve>(segments, TimingCurve::easeInEaseOut()));
    animation.repeat(repeating ? Animation::forever : 1);
    return animation;
}

} // namespace ixo
