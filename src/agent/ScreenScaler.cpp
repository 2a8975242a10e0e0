#include "agent/ScreenScaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ixo {

bool ScreenScaler::plan(Axis& axis, int from, int to, int groups) {
    if (axis.from == from && axis.to == to) return false;
    axis.from = from;
    axis.to = to;
    const double step = double(from) / double(to);
    // A reduction covers up to ceil(step) + 1 source pixels; an enlargement two. Rounded up
    // to whole groups where the source is wide enough: the extra taps weigh nothing.
    axis.taps = step > 1 ? std::min(from, int(std::ceil(step)) + 1) : std::min(from, 2);
    const int grouped = (axis.taps + groups - 1) / groups * groups;
    if (grouped <= from) axis.taps = grouped;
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
            for (int k = 0; k < axis.taps; ++k)
                exact[std::size_t(k)] = std::max(0.0, 1.0 - std::abs(first + k - centre));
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
    return true;
}

void ScreenScaler::scale(const ScreenGrabber::Pixels& from, std::uint8_t* to, int width,
                         int height) {
    if (width <= 0 || height <= 0 || from.width <= 0 || from.height <= 0) return;
    // Across, taps come in groups of four pixels (one 16-byte load).
    [[maybe_unused]] const bool replanned = plan(columns, from.width, width, 4);
    plan(rows, from.height, height, 1);
    const std::size_t rowBytes = std::size_t(from.width) * 4;
    rowSums.resize(rowBytes);
    rowPixels.resize(rowBytes);
    std::uint16_t* sums = rowSums.data();
    std::uint8_t* row = rowPixels.data();
    const int colTaps = columns.taps;
    const bool grouped = colTaps % 4 == 0;
#if defined(__SSE2__)
    // The weights of each target pixel as pairs (w0 w1 w0 w1 ..., w2 w3 w2 w3 ...), for
    // pmaddwd over two neighbouring source pixels' channels at a time.
    if (grouped && (replanned || paired.empty())) {
        paired.assign(std::size_t(width) * std::size_t(colTaps) * 4, 0);
        for (int x = 0; x < width; ++x) {
            const std::uint16_t* w = columns.weights.data() + std::size_t(x) * std::size_t(colTaps);
            std::int16_t* out = paired.data() + std::size_t(x) * std::size_t(colTaps) * 4;
            for (int k = 0; k < colTaps; k += 2)
                for (int c = 0; c < 4; ++c) {
                    out[k * 4 + 2 * c] = std::int16_t(w[k]);
                    out[k * 4 + 2 * c + 1] = std::int16_t(w[k + 1]);
                }
        }
    }
#endif
    for (int y = 0; y < height; ++y) {
        // Down the column first: one row of weighted sums, 16 bits a channel, then back to
        // 8 bits.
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
        for (std::size_t i = 0; i < rowBytes; ++i)
            row[i] = std::uint8_t((sums[i] + 128u) >> 8);

        // Then across.
        std::uint8_t* out = to + std::size_t(y) * std::size_t(width) * 4;
        int x = 0;
#if defined(__SSE2__)
        if (grouped) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i half = _mm_set1_epi32(128);
            const auto pixel = [&](int at) {
                const std::uint8_t* in = row + std::size_t(columns.first[std::size_t(at)]) * 4;
                const auto* w = reinterpret_cast<const __m128i*>(
                    paired.data() + std::size_t(at) * std::size_t(colTaps) * 4);
                __m128i sum = _mm_setzero_si128();
                for (int k = 0; k < colTaps; k += 4, in += 16, w += 2) {
                    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
                    const __m128i first = _mm_unpacklo_epi8(four, zero);  // pixels 0, 1
                    const __m128i second = _mm_unpackhi_epi8(four, zero); // pixels 2, 3
                    // Channel by channel, each pixel beside its neighbour.
                    const __m128i a = _mm_unpacklo_epi16(first, _mm_srli_si128(first, 8));
                    const __m128i b = _mm_unpacklo_epi16(second, _mm_srli_si128(second, 8));
                    sum = _mm_add_epi32(sum, _mm_madd_epi16(a, _mm_loadu_si128(w)));
                    sum = _mm_add_epi32(sum, _mm_madd_epi16(b, _mm_loadu_si128(w + 1)));
                }
                return _mm_srli_epi32(_mm_add_epi32(sum, half), 8);
            };
            for (; x + 4 <= width; x += 4) {
                const __m128i p01 = _mm_packs_epi32(pixel(x), pixel(x + 1));
                const __m128i p23 = _mm_packs_epi32(pixel(x + 2), pixel(x + 3));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t(x) * 4),
                                 _mm_packus_epi16(p01, p23));
            }
            for (; x < width; ++x) {
                const __m128i p = _mm_packs_epi32(pixel(x), zero);
                const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(p, zero));
                std::memcpy(out + std::size_t(x) * 4, &packed, 4);
            }
        }
#endif
        for (; x < width; ++x) {
            const std::uint16_t* cw =
                columns.weights.data() + std::size_t(x) * std::size_t(colTaps);
            const std::uint8_t* in = row + std::size_t(columns.first[std::size_t(x)]) * 4;
            std::uint32_t b = 0, g = 0, r = 0;
            for (int k = 0; k < colTaps; ++k) {
                b += std::uint32_t(in[4 * k]) * cw[k];
                g += std::uint32_t(in[4 * k + 1]) * cw[k];
                r += std::uint32_t(in[4 * k + 2]) * cw[k];
            }
            out[4 * x] = std::uint8_t((b + 128) >> 8);
            out[4 * x + 1] = std::uint8_t((g + 128) >> 8);
            out[4 * x + 2] = std::uint8_t((r + 128) >> 8);
            out[4 * x + 3] = 0xff;
        }
    }
}

namespace {

// Column sums of one block of rows, then block means across: T is wide enough for the
// tallest block's sums. Blocks are contiguous runs of columns (`edges`: gx's run starts at
// edges[gx] and ends where gx + 1's starts).
template <typename T>
void greyBlocks(const ScreenGrabber::Pixels& from, std::uint8_t* to, int width, int height,
                const std::vector<int>& edges) {
    const std::size_t rowBytes = std::size_t(from.width) * 4;
    std::vector<T> sums(rowBytes);
    T* sum = sums.data();
    for (int gy = 0; gy < height; ++gy) {
        const int top = int(std::int64_t(gy) * from.height / height);
        const int bottom = std::max(top + 1, int(std::int64_t(gy + 1) * from.height / height));
        // Two rows a pass: half the trips through the sums.
        int y = top;
        const std::uint8_t* first = from.row(y++);
        for (std::size_t i = 0; i < rowBytes; ++i)
            sum[i] = T(first[i]);
        for (; y + 1 < bottom; y += 2) {
            const std::uint8_t* a = from.row(y);
            const std::uint8_t* b = from.row(y + 1);
            for (std::size_t i = 0; i < rowBytes; ++i)
                sum[i] = T(sum[i] + a[i] + b[i]);
        }
        if (y < bottom) {
            const std::uint8_t* a = from.row(y);
            for (std::size_t i = 0; i < rowBytes; ++i)
                sum[i] = T(sum[i] + a[i]);
        }
        const std::uint64_t tall = std::uint64_t(bottom - top);
        std::uint8_t* out = to + std::size_t(gy) * std::size_t(width);
        for (int gx = 0; gx < width; ++gx) {
            std::uint64_t blue = 0, green = 0, red = 0;
            const T* in = sum + std::size_t(edges[std::size_t(gx)]) * 4;
            const T* end = sum + std::size_t(edges[std::size_t(gx) + 1]) * 4;
            for (; in < end; in += 4) {
                blue += in[0];
                green += in[1];
                red += in[2];
            }
            const std::uint64_t count =
                std::uint64_t(edges[std::size_t(gx) + 1] - edges[std::size_t(gx)]) * tall * 32;
            const std::uint64_t weighted = red * 11 + green * 16 + blue * 5;
            out[gx] = std::uint8_t((weighted + count / 2) / count);
        }
    }
}

} // namespace

void ScreenScaler::grey(const ScreenGrabber::Pixels& from, std::uint8_t* to, int width,
                        int height) {
    if (width <= 0 || height <= 0 || from.width <= 0 || from.height <= 0) return;
    if (width > from.width || height > from.height) return;
    blockEdges.resize(std::size_t(width) + 1);
    for (int gx = 0; gx <= width; ++gx)
        blockEdges[std::size_t(gx)] = int(std::int64_t(gx) * from.width / width);
    // 16-bit sums hold 257 rows of 255.
    const int tallest = (from.height + height - 1) / height;
    if (tallest <= 257)
        greyBlocks<std::uint16_t>(from, to, width, height, blockEdges);
    else
        greyBlocks<std::uint32_t>(from, to, width, height, blockEdges);
}

} // namespace ixo
