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

struct Stream::State {
    SRC_STATE* converter = nullptr;
    double ratio = 1.0;
    bool same = false;
    ~State() {
        if (converter) src_delete(converter);
    }
};

Stream::Stream(int fromRate, int toRate) : d(std::make_unique<State>()) {
    if (fromRate <= 0 || toRate <= 0) return;
    d->ratio = double(toRate) / double(fromRate);
    d->same = fromRate == toRate;
    if (d->same || src_is_valid_ratio(d->ratio) == 0) return;
    int error = 0;
    d->converter = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
    if (error != 0 && d->converter) d->converter = src_delete(d->converter);
}

Stream::~Stream() = default;

bool Stream::isValid() const {
    return d->same || d->converter;
}

std::vector<float> Stream::process(const float* samples, int frames) {
    if (!samples || frames <= 0) return {};
    if (d->same) return std::vector<float>(samples, samples + frames);
    if (!d->converter) return {};
    std::vector<float> out;
    long used = 0;
    // Usually one call takes all of it; the converter may leave some input for another.
    for (int round = 0; used < frames && round < 8; ++round) {
        const std::size_t start = out.size();
        const long left = frames - used;
        out.resize(start + std::size_t(std::ceil(double(left) * d->ratio)) + 16);
        SRC_DATA data{};
        data.data_in = samples + used;
        data.input_frames = left;
        data.data_out = out.data() + start;
        data.output_frames = static_cast<long>(out.size() - start);
        data.src_ratio = d->ratio;
        if (src_process(d->converter, &data) != 0) return {};
        out.resize(start + std::size_t(data.output_frames_gen));
        used += data.input_frames_used;
        if (data.input_frames_used == 0 && data.output_frames_gen == 0) break;
    }
    return out;
}

void Stream::reset() {
    if (d->converter) src_reset(d->converter);
}

} // namespace ixo::Resampler
