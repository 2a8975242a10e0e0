#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace ixo {

// Cuts float audio into fixed-size chunks of 16-bit signed little-endian PCM. The
// conversation sends 960-byte chunks (20 ms at 24 kHz mono); the wake phrase listens in
// 2400-byte ones. Bytes that do not fill a chunk wait in `pending` for the next buffer.
class PCM16Chunker {
public:
    explicit PCM16Chunker(int chunkBytes = 960);

    // Converts the first channel of `frames` frames (`stride` floats apart, so interleaved
    // audio gives its first channel) and returns every complete chunk, oldest first.
    // A null buffer yields nothing.
    QList<QByteArray> append(const float* samples, int frames, int stride = 1);

    // The chunk rule for one sample: clamped to [-1, 1], times 32767, truncated toward
    // zero, so -1 gives -32767 (never -32768).
    static std::int16_t toPCM16(float sample) {
        const float clamped = sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : sample);
        return static_cast<std::int16_t>(clamped * 32767.0f);
    }

    QByteArray pending;
    int chunkBytes;
};

} // namespace ixo
