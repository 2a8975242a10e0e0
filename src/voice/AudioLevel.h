#pragma once

#include <QByteArray>

namespace ixo::AudioLevel {

// The one level scale of every meter the user sees: 0 at -50 dBFS and below, 1 at 0 dBFS,
// linear in decibels between. Computed from the root mean square of a block of samples in
// [-1, 1]: (20 * log10(max(rms, 1e-6)) + 50) / 50, clamped to [0, 1].
float fromRms(double rms);

// Audio above this level (-35 dBFS) counts as loud: speech, not room noise.
inline constexpr float loud = 0.3f;

// The level of `frames` float samples; 0 for none.
float of(const float* samples, int frames);

// The level of 16-bit signed little-endian PCM (sample / 32768); fewer than 2 bytes give 0,
// an odd last byte is ignored.
float ofPCM16(const QByteArray& pcm16);

} // namespace ixo::AudioLevel
