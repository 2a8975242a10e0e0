#include "voice/WakeFeatures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace ixo {

namespace {

constexpr double lowHz = 60.0;
constexpr double highHz = 7600.0;
constexpr int bins = WakeFeatures::fftSize / 2 + 1;

double mel(double hz) {
    return 2595.0 * std::log10(1.0 + hz / 700.0);
}
double hzOf(double m) {
    return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0);
}

// Everything that is the same for every frame, made once.
struct Tables {
    std::array<float, WakeFeatures::window> hann{};
    // Each band's triangle over the spectrum's bins: its first bin and weights.
    struct Band {
        int first = 0;
        std::vector<float> weights;
    };
    std::array<Band, WakeFeatures::bands> bands;
    std::array<std::complex<float>, WakeFeatures::fftSize / 2> twiddles{};
    std::array<int, WakeFeatures::fftSize> reversed{};

    Tables() {
        for (int i = 0; i < WakeFeatures::window; ++i)
            hann[std::size_t(i)] =
                float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (WakeFeatures::window - 1)));
        const double low = mel(lowHz), high = mel(highHz);
        const double step = (high - low) / (WakeFeatures::bands + 1);
        const double binHz = double(WakeFeatures::rate) / WakeFeatures::fftSize;
        for (int b = 0; b < WakeFeatures::bands; ++b) {
            const double left = hzOf(low + step * b), centre = hzOf(low + step * (b + 1)),
                         right = hzOf(low + step * (b + 2));
            Band& band = bands[std::size_t(b)];
            band.first = int(std::ceil(left / binHz));
            for (int k = band.first; k < bins && k * binHz < right; ++k) {
                const double hz = k * binHz;
                const double w =
                    hz <= centre ? (hz - left) / (centre - left) : (right - hz) / (right - centre);
                band.weights.push_back(float(std::max(0.0, w)));
            }
        }
        for (int k = 0; k < WakeFeatures::fftSize / 2; ++k)
            twiddles[std::size_t(k)] =
                std::polar(1.0f, float(-2 * std::numbers::pi * k / WakeFeatures::fftSize));
        int bitsUsed = 0;
        while ((1 << bitsUsed) < WakeFeatures::fftSize)
            ++bitsUsed;
        for (int i = 0; i < WakeFeatures::fftSize; ++i) {
            int r = 0;
            for (int bit = 0; bit < bitsUsed; ++bit)
                if (i & (1 << bit)) r |= 1 << (bitsUsed - 1 - bit);
            reversed[std::size_t(i)] = r;
        }
    }
};

const Tables& tables() {
    static const Tables made;
    return made;
}

// In-place radix-2 transform of fftSize points.
void fft(std::array<std::complex<float>, WakeFeatures::fftSize>& x) {
    const Tables& t = tables();
    for (int i = 0; i < WakeFeatures::fftSize; ++i) {
        const int r = t.reversed[std::size_t(i)];
        if (r > i) std::swap(x[std::size_t(i)], x[std::size_t(r)]);
    }
    for (int size = 2; size <= WakeFeatures::fftSize; size *= 2) {
        const int half = size / 2, stride = WakeFeatures::fftSize / size;
        for (int start = 0; start < WakeFeatures::fftSize; start += size)
            for (int k = 0; k < half; ++k) {
                const std::complex<float> w = t.twiddles[std::size_t(k * stride)];
                auto& a = x[std::size_t(start + k)];
                auto& b = x[std::size_t(start + k + half)];
                const std::complex<float> odd = w * b;
                b = a - odd;
                a += odd;
            }
    }
}

} // namespace

WakeFeatures::WakeFeatures() : resampler(24000, rate) {}

bool WakeFeatures::isValid() const {
    return resampler.isValid();
}

double WakeFeatures::bandCentre(int band) {
    const double low = mel(lowHz), high = mel(highHz);
    return hzOf(low + (high - low) / (bands + 1) * (band + 1));
}

void WakeFeatures::frame(const float* samples, Frame& out) const {
    const Tables& t = tables();
    std::array<std::complex<float>, fftSize> x{};
    for (int i = 0; i < window; ++i)
        x[std::size_t(i)] = samples[i] * t.hann[std::size_t(i)];
    fft(x);
    std::array<float, bins> power{};
    for (int k = 0; k < bins; ++k)
        power[std::size_t(k)] = std::norm(x[std::size_t(k)]);
    const float least = std::exp(floor);
    for (int b = 0; b < bands; ++b) {
        const Tables::Band& band = t.bands[std::size_t(b)];
        float sum = 0;
        for (std::size_t w = 0; w < band.weights.size(); ++w)
            sum += band.weights[w] * power[std::size_t(band.first) + w];
        // A non-finite sample must not reach the network.
        out[std::size_t(b)] = std::isfinite(sum) ? std::log(std::max(sum, least)) : floor;
    }
}

void WakeFeatures::append16k(const float* samples, int count, std::vector<Frame>& out) {
    if (!samples || count <= 0) return;
    pending.insert(pending.end(), samples, samples + count);
    std::size_t used = 0;
    while (pending.size() - used >= std::size_t(window)) {
        Frame made;
        frame(pending.data() + used, made);
        out.push_back(made);
        used += hop;
    }
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(used));
}

void WakeFeatures::append(const float* samples, int frames, std::vector<Frame>& out) {
    if (!samples || frames <= 0) return;
    const std::vector<float> converted = resampler.process(samples, frames);
    append16k(converted.data(), int(converted.size()), out);
}

std::vector<WakeFeatures::Frame> WakeFeatures::ofClip(const std::vector<float>& samples24k) {
    WakeFeatures features;
    std::vector<Frame> out;
    features.append(samples24k.data(), int(samples24k.size()), out);
    return out;
}

} // namespace ixo
