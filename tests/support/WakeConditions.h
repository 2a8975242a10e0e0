#pragma once

#include <cstddef>
#include <vector>

namespace ixo::test {

// What rooms, channels and other speakers do to a voice, made in code from fixed seeds, for
// the wake phrase's benchmark and its CI slice. Every clip is 24 kHz mono.

// The same speech `factor` times as long (1.18: 18 % slower), its pitch kept: overlapping
// windows of 20 ms moved apart or together, each placed where it best continues the last.
std::vector<float> withTempo(const std::vector<float>& clip, double factor);

// The voice `semitones` higher (or lower, when negative), its length kept: stretched in time,
// then played faster or slower. The vocal tract's resonances move with it, as they do between
// a smaller and a larger speaker.
std::vector<float> withPitch(const std::vector<float>& clip, double semitones);

// The voice heard across a room whose reverberation time is `rt60` seconds: the direct sound,
// then exponentially decaying noise (sparse, from `seed`) with as much energy again as the
// direct sound, as from a couple of metres away. The level of the loud part is kept.
std::vector<float> inRoom(const std::vector<float>& clip, double rt60, unsigned seed);

// Through a telephone's band: fourth-order high pass at 300 Hz and low pass at 3.4 kHz.
std::vector<float> throughTelephone(const std::vector<float>& clip);

// Through a band from `low` to `high` Hz (fourth-order filters at each end), as a telephone
// line or a cheap microphone passes it.
std::vector<float> throughBand(const std::vector<float>& clip, double low, double high);

// The level of a clip's voice: the root mean square of its 10 ms windows above -40 dB.
double speechLevel(const std::vector<float>& clip);

// `clip` with `noise` (taken from `offset`, looped) mixed in `snr` dB below its voice's level.
std::vector<float> withNoise(const std::vector<float>& clip, const std::vector<float>& noise,
                             double snr, std::size_t offset = 0);

// Several voices talking at once: `talkers` streams, each the `utterances` one after another
// in an order and with pauses drawn from `seed`, summed to `seconds`.
std::vector<float> babble(const std::vector<std::vector<float>>& utterances, int talkers,
                          double seconds, unsigned seed);

// Something like music: a melody of harmonic notes over sustained chords, a kick on the beat
// and a hi-hat between, at 120 beats a minute, its notes drawn from `seed`. Peaks near -6 dBFS.
std::vector<float> musicLike(double seconds, unsigned seed);

} // namespace ixo::test
