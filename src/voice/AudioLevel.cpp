#include "voice/AudioLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ixo::AudioLevel {

float fromRms(double rms) {
    const double level = (20.0 * std::log10(std::max(rms, 0.000001)) + 50.0) / 50.0;
    return static_cast<float>(std::clamp(level, 0.0, 1.0));
}

float of(const float* samples, int frames) {
    if (!samples || frames <= 0) return 0.0f;
    double sum = 0.0;
    for (int i = 0; i < frames; ++i)
        sum += double(samples[i]) * double(samples[i]);
    return fromRms(std::sqrt(sum / frames));
}

float ofPCM16(const QByteArray& pcm16) {
    const qsizetype n = pcm16.size() / 2;
    if (n == 0) return 0.0f;
    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm16.constData());
    double sum = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        const auto sample = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        const double x = sample / 32768.0;
        sum += x * x;
    }
    return fromRms(std::sqrt(sum / double(n)));
}

} // namespace ixo::AudioLevel
