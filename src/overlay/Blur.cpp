#include "overlay/Blur.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ixo {

namespace {

// A corner's radius as drawn: none when it is negative or not a number.
double usableCorner(double radius) {
    return std::isfinite(radius) ? std::max(0.0, radius) : 0;
}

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

// Rows of `width` values: each blurred along itself. Every row is copied into a buffer with
// `radius` zeros on both sides, so the sums need no edge tests and the compiler can vectorise
// the inner loop.
void blurRows(const std::vector<float>& in, std::vector<float>& out, int width, int height,
              const std::vector<float>& weights) {
    const int radius = int(weights.size()) - 1;
    thread_local std::vector<float> padded;
    padded.assign(std::size_t(width + 2 * radius), 0.0f);
    for (int y = 0; y < height; ++y) {
        const float* source = in.data() + std::size_t(y) * width;
        float* __restrict target = out.data() + std::size_t(y) * width;
        std::copy(source, source + width, padded.begin() + radius);
        const float* __restrict centre = padded.data() + radius;
        for (int x = 0; x < width; ++x)
            target[x] = weights[0] * centre[x];
        for (int k = 1; k <= radius; ++k) {
            const float w = weights[std::size_t(k)];
            for (int x = 0; x < width; ++x)
                target[x] += w * (centre[x - k] + centre[x + k]);
        }
    }
}

// The same down the columns, a whole row at a time; rows outside the image count as zero.
void blurColumns(const std::vector<float>& in, std::vector<float>& out, int width, int height,
                 const std::vector<float>& weights) {
    const int radius = int(weights.size()) - 1;
    for (int y = 0; y < height; ++y) {
        float* __restrict target = out.data() + std::size_t(y) * width;
        const float* __restrict centre = in.data() + std::size_t(y) * width;
        for (int x = 0; x < width; ++x)
            target[x] = weights[0] * centre[x];
        for (int k = 1; k <= radius; ++k) {
            const float w = weights[std::size_t(k)];
            const float* __restrict above =
                y - k >= 0 ? in.data() + std::size_t(y - k) * width : nullptr;
            const float* __restrict below =
                y + k < height ? in.data() + std::size_t(y + k) * width : nullptr;
            if (above)
                for (int x = 0; x < width; ++x)
                    target[x] += w * above[x];
            if (below)
                for (int x = 0; x < width; ++x)
                    target[x] += w * below[x];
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
    // Scratch kept between calls: the views blur a shadow every frame, and fresh buffers each
    // time cost more in page faults than the blur itself.
    thread_local std::vector<float> alpha, across;
    alpha.resize(size);
    across.resize(size);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)] = float(qAlpha(row[x]));
    }

    const std::vector<float> weights = kernel(sigmaPixels, std::max(width, height));
    blurRows(alpha, across, width, height, weights);
    blurColumns(across, alpha, width, height, weights);

    const QColor paint = qColor(colour);
    const double opacity = paint.alphaF();
    const double red = paint.redF(), green = paint.greenF(), blue = paint.blueF();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double a =
                std::clamp(double(alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)]) *
                               opacity / 255.0,
                           0.0, 1.0);
            const auto channel = [a](double c) { return int(c * a * 255 + 0.5); };
            row[x] = qRgba(channel(red), channel(green), channel(blue), int(a * 255 + 0.5));
        }
    }
    return result;
}

} // namespace ixo

namespace ixo {

double shadowReach(double shadowRadius) {
    if (!std::isfinite(shadowRadius) || shadowRadius <= 0) return 0;
    return std::ceil(3 * shadowRadius / 2);
}

QImage roundedBoxShadow(QSizeF box, double cornerRadius, double shadowRadius, const Rgba& colour,
                        double ratio) {
    constexpr double largest = 8192;
    if (!std::isfinite(ratio) || ratio <= 0 || !std::isfinite(box.width()) ||
        !std::isfinite(box.height()) || box.width() <= 0 || box.height() <= 0)
        return {};
    const double reach = shadowReach(std::min(shadowRadius, largest));
    const double width = std::ceil((box.width() + 2 * reach) * ratio);
    const double height = std::ceil((box.height() + 2 * reach) * ratio);
    if (width > largest || height > largest) return {};
    QImage shape(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        const double corner = usableCorner(cornerRadius);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(reach, reach), box), corner, corner);
        p.fillPath(path, Qt::black);
    }
    const double sigma = std::isfinite(shadowRadius) ? std::max(0.0, shadowRadius) / 2 : 0;
    QImage shadow = gaussianShadow(shape, sigma * ratio, colour);
    shadow.setDevicePixelRatio(ratio);
    return shadow;
}

double stretchedShadowEdge(double cornerRadius, double shadowRadius) {
    const double corner = usableCorner(cornerRadius);
    return corner + 2 * shadowReach(shadowRadius);
}

QSizeF roundedBoxShadowCore(QSizeF box, double cornerRadius, double shadowRadius) {
    // Both ends of a side and a little constant middle; the pixels a kernel rounds up to and
    // the antialiased end of a corner's arc fit in the margin.
    const double corner = usableCorner(cornerRadius);
    const double enough = 2 * (corner + shadowReach(shadowRadius)) + 4;
    return {std::min(box.width(), enough), std::min(box.height(), enough)};
}

std::vector<ShadowPiece> stretchedShadowPieces(QSize picturePixels, double ratio,
                                               const QRectF& target, double edge) {
    std::vector<ShadowPiece> pieces;
    if (picturePixels.isEmpty() || target.isEmpty() || !std::isfinite(ratio) || ratio <= 0)
        return pieces;
    // Per axis: the picture's spans in pixels and the target's in points; one span where the
    // side is not stretched.
    struct Spans {
        double source[4];
        double target[4];
        int count;
    };
    auto spans = [&](int pixels, double from, double length) {
        Spans s{};
        const double points = pixels / ratio;
        const double kept = std::ceil(edge * ratio);
        if (length <= points + 0.5 / ratio || 2 * kept >= pixels) {
            s.count = 1;
            s.source[0] = 0;
            s.source[1] = pixels;
            s.target[0] = from;
            s.target[1] = from + length;
            return s;
        }
        s.count = 3;
        const double ends[4] = {0, kept, pixels - kept, double(pixels)};
        const double places[4] = {from, from + kept / ratio, from + length - kept / ratio,
                                  from + length};
        std::copy(ends, ends + 4, s.source);
        std::copy(places, places + 4, s.target);
        return s;
    };
    const Spans across = spans(picturePixels.width(), target.x(), target.width());
    const Spans down = spans(picturePixels.height(), target.y(), target.height());
    for (int row = 0; row < down.count; ++row)
        for (int column = 0; column < across.count; ++column) {
            const QRectF to(QPointF(across.target[column], down.target[row]),
                            QPointF(across.target[column + 1], down.target[row + 1]));
            const QRectF from(QPointF(across.source[column], down.source[row]),
                              QPointF(across.source[column + 1], down.source[row + 1]));
            if (!to.isEmpty() && !from.isEmpty()) pieces.push_back({from, to});
        }
    return pieces;
}

void drawStretchedShadow(QPainter& painter, const QImage& picture, const QRectF& target,
                         double edge) {
    if (picture.isNull()) return;
    for (const ShadowPiece& piece :
         stretchedShadowPieces(picture.size(), picture.devicePixelRatio(), target, edge))
        painter.drawImage(piece.to, picture, piece.from);
}

} // namespace ixo
