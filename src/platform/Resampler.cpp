#include "platform/Resampler.h"

#include <samplerate.h>

#include <QtEndian>

#include <cmath>
#include <vector>

namespace ixo::Resampler {

std::optional<QByteArray> pcm16Mono(const QByteArray& pcm, int fromRate, int toRate) {
    if (fromRate <= 0 || toRate <= 0) return std::nullopt;
    const qsizetype frames = pcm.size() / 2;
    if (fromRate == toRate) return pcm.left(frames * 2);
    if (frames == 0) return QByteArray();

    std::vector<float> in(std::size_t(frames), 0.0f);
    const auto* bytes = reinterpret_cast<const uchar*>(pcm.constData());
    for (qsizetype i = 0; i < frames; ++i)
        in[std::size_t(i)] = float(qFromLittleEndian<qint16>(bytes + 2 * i)) / 32768.0f;

    const double ratio = double(toRate) / double(fromRate);
    // src_simple takes the frame counts as long; a buffer this size is minutes of audio.
    const auto outFrames = static_cast<long>(std::ceil(double(frames) * ratio)) + 16;
    std::vector<float> out(std::size_t(outFrames), 0.0f);

    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = static_cast<long>(frames);
    data.data_out = out.data();
    data.output_frames = outFrames;
    data.src_ratio = ratio;
    if (src_is_valid_ratio(ratio) == 0) return std::nullopt;
    if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1) != 0) return std::nullopt;

    QByteArray result(qsizetype(data.output_frames_gen) * 2, Qt::Uninitialized);
    auto* target = reinterpret_cast<uchar*>(result.data());
    for (long i = 0; i < data.output_frames_gen; ++i) {
        const float sample = std::round(out[std::size_t(i)] * 32768.0f);
        const float clipped =
            sample > 32767.0f ? 32767.0f : (sample < -32768.0f ? -32768.0f : sample);
        qToLittleEndian<qint16>(qint16(clipped), target + 2 * i);
    }
    return result;
}

} // namespace ixo::Resampler
