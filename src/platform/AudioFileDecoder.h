#pragma once

#include <QString>

#include <vector>

namespace ixo::AudioFileDecoder {

// Any audio file GStreamer's installed plugins can open (Ogg, FLAC, MP3, Opus, WAV ...), as
// its first channel at the rate asked for: what the wake-phrase test reads when a clip is not
// a WAV file of its own reader.

struct Decoded {
    // The first channel at the asked rate; empty when the file holds no audio.
    std::vector<float> samples;
    // A sentence for a person when the file could not be read; the library's own words go to
    // the log.
    QString error;
    // The file's own channel count as the decoder gave it.
    int channels = 0;
};

// The longest audio decoded; a longer file is refused rather than filling memory.
inline constexpr double longestSeconds = 30.0 * 60.0;

// Decodes `path` to mono 32-bit float at `rate` Hz. Blocks until the file is read (run it on a
// worker); gives up after `timeoutSeconds` without progress.
Decoded decode(const QString& path, int rate, double timeoutSeconds = 10.0);

} // namespace ixo::AudioFileDecoder
