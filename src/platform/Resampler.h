#pragma once

#include <QByteArray>

#include <optional>

namespace ixo::Resampler {

// 16-bit signed little-endian mono PCM at `fromRate` samples a second, converted to `toRate`
// through a band-limited (windowed sinc) converter, so tones keep their pitch and nothing
// above the lower rate's Nyquist frequency folds back. The same bytes when the rates agree; a
// trailing odd byte is dropped. None when a rate is not positive or the converter fails.
std::optional<QByteArray> pcm16Mono(const QByteArray& pcm, int fromRate, int toRate);

} // namespace ixo::Resampler
