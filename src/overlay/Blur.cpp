#include "overlay/Blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ixo {

namespace {

// The normalised kernel, centre first: weights[k] for offsets ±k.
std::vector<float> kernel(double sigma, int longestSide) {
    if (!std::isfinite(sigma) || sigma <= 0) return {1.0f};
    // Past the image's own length a wider kernel changes nothing but the cost.
    const int radius = std::min(int(std::ceil(3 * std::min(sigma, 1e6))), longestSide);
    std::vector<float> weights(std::size_t(radius) + 1);
    double sum = 0;
    for (int k = 0; k <= radius; ++k) {
        const double w = std::exp(-(double(k) * k) / (2 * sigma * sigma));
        weights[std::size_t(k)] = float(w);
        sum += k == 0 ? w : 2 * w;
    }
    for (float& w : weights)
        w = float(w / sum);
    return weights;
}

// One pass along lines of `count` values, `stride` apart, `lines` of them starting `step`
// apart.
void blurLines(const std::vector<float>& in, std::vector<float>& out, int count, int lines,
               std::ptrdiff_t stride, std::ptrdiff_t step, const std::vector<float>& weights) {
    const int radius = int(weights.size()) - 1;
    for (int line = 0; line < lines; ++line) {
        const std::ptrdiff_t base = line * step;
        for (int i = 0; i < count; ++i) {
            float sum = weights[0] * in[std::size_t(base + i * stride)];
            for (int k = 1; k <= radius; ++k) {
                if (i - k >= 0)
                    sum += weights[std::size_t(k)] * in[std::size_t(base + (i - k) * stride)];
                if (i + k < count)
                    sum += weights[std::size_t(k)] * in[std::size_t(base + (i + k) * stride)];
            }
            out[std::size_t(base + i * stride)] = sum;
        }
    }
}

} // namespace

QImage gaussianShadow(const QImage& alphaSource, double sigmaPixels, const Rgba& colour) {
    if (alphaSource.isNull()) return {};
    const QImage source = alphaSource.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = source.width();
    const int height = source.height();
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    if (source.isNull() || result.isNull()) return {};

    const std::size_t size = std::size_t(width) * std::size_t(height);
    std::vector<float> alpha(size);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)] = float(qAlpha(row[x]));
    }

    const std::vector<float> weights = kernel(sigmaPixels, std::max(width, height));
    std::vector<float> across(size);
    blurLines(alpha, across, width, height, 1, width, weights);
    blurLines(across, alpha, height, width, width, 1, weights);

    const QColor paint = qColor(colour);
    const double opacity = paint.alphaF();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double a =
                std::clamp(double(alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)]) *
                               opacity / 255.0,
                           0.0, 1.0);
            const auto channel = [a](double c) { return int(std::lround(c * a * 255)); };
            row[x] = qRgba(channel(paint.redF()), channel(paint.greenF()), channel(paint.blueF()),
                           int(std::lround(a * 255)));
        }
    }
    return result;
}

} // namespace ixo
