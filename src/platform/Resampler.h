#pragma once

#include <QByteArray>

#include <memory>
#include <optional>
#include <vector>

namespace ixo::Resampler {

// 16-bit signed little-endian mono PCM at `fromRate` samples a second, converted to `toRate`
// through a band-limited (windowed sinc) converter, so tones keep their pitch and nothing
// above the lower rate's Nyquist frequency folds back. The same bytes when the rates agree; a
// trailing odd byte is dropped. None when a rate is not positive or the converter fails.
std::optional<QByteArray> pcm16Mono(const QByteArray& pcm, int fromRate, int toRate);

// Mono float audio converted from one rate to another piece by piece, with the converter's
// state carried from one piece to the next, so a stream cut into buffers sounds the same as
// the whole. Output lags the input by the converter's short filter delay.
class Stream {
public:
    // Rates must be positive; isValid() tells whether the converter could be made.
    Stream(int fromRate, int toRate);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    bool isValid() const;
    // The converted samples for `frames` more input samples (possibly none yet). Empty when
    // the converter failed.
    std::vector<float> process(const float* samples, int frames);
    // Forgets everything heard so far: the next piece starts a new stream.
    void reset();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace ixo::Resampler
