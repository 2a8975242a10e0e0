#include "voice/PCM16Chunker.h"

namespace ixo {

PCM16Chunker::PCM16Chunker(int chunkBytes) : chunkBytes(chunkBytes) {}

QList<QByteArray> PCM16Chunker::append(const float* samples, int frames, int stride) {
    QList<QByteArray> chunks;
    if (!samples || frames <= 0 || chunkBytes <= 0) return chunks;
    const qsizetype start = pending.size();
    pending.resize(start + qsizetype(frames) * 2);
    auto* out = reinterpret_cast<unsigned char*>(pending.data() + start);
    for (int i = 0; i < frames; ++i) {
        const auto value = static_cast<std::uint16_t>(toPCM16(samples[qsizetype(i) * stride]));
        out[2 * i] = static_cast<unsigned char>(value & 0xff);
        out[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
    qsizetype cut = 0;
    while (pending.size() - cut >= chunkBytes) {
        chunks.append(pending.mid(cut, chunkBytes));
        cut += chunkBytes;
    }
    if (cut > 0) pending.remove(0, cut);
    return chunks;
}

} // namespace ixo
