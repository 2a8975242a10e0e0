#include "agent/ScreenScaler.h"

#include <algorithm>
#include <cmath>

namespace ixo {

void ScreenScaler::plan(Axis& axis, int from, int to) {
    if (axis.from == from && axis.to == to) return;
    axis.from = from;
    axis.to = to;
    const double step = double(from) / double(to);
    // A reduction covers up to ceil(step) + 1 source pixels; an enlargement two.
    axis.taps = step > 1 ? std::min(from, int(std::ceil(step)) + 1) : std::min(from, 2);
    axis.first.assign(std::size_t(to), 0);
    axis.weights.assign(std::size_t(to) * std::size_t(axis.taps), 0);
    std::vector<double> exact(std::size_t(axis.taps));
    for (int i = 0; i < to; ++i) {
        std::fill(exact.begin(), exact.end(), 0.0);
        int first = 0;
        if (step > 1) {
            const double begin = i * step, end = (i + 1) * step;
            first = std::clamp(int(std::floor(begin)), 0, from - axis.taps);
            for (int k = 0; k < axis.taps; ++k) {
                const double lo = std::max(begin, double(first + k));
                const double hi = std::min(end, double(first + k + 1));
                exact[std::size_t(k)] = std::max(0.0, hi - lo) / step;
            }
        } else {
            const double centre = std::clamp((i + 0.5) * step - 0.5, 0.0, double(from - 1));
            first = std::clamp(int(std::floor(centre)), 0, from - axis.taps);
            const double t = centre - first;
            exact[0] = 1 - t;
            if (axis.taps > 1) exact[1] = t;
        }
        // Rounded to 8 bits; the largest takes what rounding lost, so every sum is 256.
        int total = 0, largest = 0;
        std::uint16_t* w = axis.weights.data() + std::size_t(i) * std::size_t(axis.taps);
        for (int k = 0; k < axis.taps; ++k) {
            w[k] = std::uint16_t(std::lround(exact[std::size_t(k)] * 256));
            total += w[k];
            if (exact[std::size_t(k)] > exact[std::size_t(largest)]) largest = k;
        }
        w[largest] = std::uint16_t(w[largest] + 256 - total);
        axis.first[std::size_t(i)] = first;
    }
}

void ScreenScaler::scale(const ScreenGrabber::Pixels& from, std::uint8_t* to, int width,
                         int height) {
    if (width <= 0 || height <= 0 || from.width <= 0 || from.height <= 0) return;
    plan(columns, from.width, width);
    plan(rows, from.height, height);
    const std::size_t rowBytes = std::size_t(from.width) * 4;
    rowSums.resize(rowBytes);
    std::uint16_t* sums = rowSums.data();
    const int colTaps = columns.taps;
    for (int y = 0; y < height; ++y) {
        // Down the column first: one row of weighted sums, 16 bits a channel.
        const std::uint16_t* rw = rows.weights.data() + std::size_t(y) * std::size_t(rows.taps);
        const int firstRow = rows.first[std::size_t(y)];
        bool started = false;
        for (int k = 0; k < rows.taps; ++k) {
            const std::uint16_t weight = rw[k];
            if (!weight) continue;
            const std::uint8_t* in = from.row(firstRow + k);
            if (!started) {
                for (std::size_t i = 0; i < rowBytes; ++i)
                    sums[i] = std::uint16_t(in[i] * weight);
                started = true;
            } else {
                for (std::size_t i = 0; i < rowBytes; ++i)
                    sums[i] = std::uint16_t(sums[i] + in[i] * weight);
            }
        }
        // Then across.
        std::uint8_t* out = to + std::size_t(y) * std::size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            const std::uint16_t* cw =
                columns.weights.data() + std::size_t(x) * std::size_t(colTaps);
            const std::uint16_t* in = sums + std::size_t(columns.first[std::size_t(x)]) * 4;
            std::uint32_t b = 0, g = 0, r = 0;
            for (int k = 0; k < colTaps; ++k) {
                b += std::uint32_t(in[4 * k]) * cw[k];
                g += std::uint32_t(in[4 * k + 1]) * cw[k];
                r += std::uint32_t(in[4 * k + 2]) * cw[k];
            }
            out[4 * x] = std::uint8_t((b + 32768) >> 16);
            out[4 * x + 1] = std::uint8_t((g + 32768) >> 16);
            out[4 * x + 2] = std::uint8_t((r + 32768) >> 16);
            out[4 * x + 3] = 0xff;
        }
    }
}

namespace {

// Column sums of one block of rows, then block means across: T is wide enough for the
// tallest block's sums.
template <typename T>
void greyBlocks(const ScreenGrabber::Pixels& from, std::uint8_t* to, int width, int height,
                const std::vector<int>& blockOf, std::vector<std::uint32_t>& greySums) {
    const std::size_t rowBytes = std::size_t(from.width) * 4;
    std::vector<T> sums(rowBytes);
    greySums.assign(std::size_t(width) * 4, 0);
    for (int gy = 0; gy < height; ++gy) {
        const int top = int(std::int64_t(gy) * from.height / height);
        const int bottom = std::max(top + 1, int(std::int64_t(gy + 1) * from.height / height));
        std::fill(sums.begin(), sums.end(), T(0));
        for (int y = top; y < bottom; ++y) {
            const std::uint8_t* in = from.row(y);
            for (std::size_t i = 0; i < rowBytes; ++i)
                sums[i] = T(sums[i] + in[i]);
        }
        std::fill(greySums.begin(), greySums.end(), 0u);
        for (int x = 0; x < from.width; ++x) {
            std::uint32_t* block = greySums.data() + std::size_t(blockOf[std::size_t(x)]) * 4;
            block[0] += sums[std::size_t(x) * 4];
            block[1] += sums[std::size_t(x) * 4 + 1];
            block[2] += sums[std::size_t(x) * 4 + 2];
            ++block[3];
        }
        const std::uint32_t tall = std::uint32_t(bottom - top);
        std::uint8_t* out = to + std::size_t(gy) * std::size_t(width);
        for (int gx = 0; gx < width; ++gx) {
            const std::uint32_t* block = greySums.data() + std::size_t(gx) * 4;
            const std::uint64_t count = std::uint64_t(block[3]) * tall * 32;
            const std::uint64_t weighted = std::uint64_t(block[2]) * 11 +
                                           std::uint64_t(block[1]) * 16 +
                                           std::uint64_t(block[0]) * 5;
            out[gx] = std::uint8_t((weighted + count / 2) / count);
        }
    }
}

} // namespace

void ScreenScaler::grey(const ScreenGrabber::Pixels& from, std::uint8_t* to, int width,
                        int height) {
    if (width <= 0 || height <= 0 || from.width <= 0 || from.height <= 0) return;
    if (width > from.width || height > from.height) return;
    blockOf.resize(std::size_t(from.width));
    for (int gx = 0; gx < width; ++gx) {
        const int left = int(std::int64_t(gx) * from.width / width);
        const int right = std::max(left + 1, int(std::int64_t(gx + 1) * from.width / width));
        for (int x = left; x < right && x < from.width; ++x)
            blockOf[std::size_t(x)] = gx;
    }
    // 16-bit sums hold 257 rows of 255.
    const int tallest = (from.height + height - 1) / height;
    if (tallest <= 257)
        greyBlocks<std::uint16_t>(from, to, width, height, blockOf, greySums);
    else
        greyBlocks<std::uint32_t>(from, to, width, height, blockOf, greySums);
}

} // namespace ixo
