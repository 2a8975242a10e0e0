#pragma once

#include "base/FileIO.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace ixo::WavFile {

// The wake phrase's audio on disk: WAV files read into the detector's format (24 kHz mono
// float) and the handed-over chunks (24 kHz mono 16-bit PCM) written back out.

// The longest file read, in bytes (23 minutes of 48 kHz stereo 32-bit audio).
inline constexpr qint64 largestFile = qint64(256) << 20;

struct Reading {
    // The first channel at 24 kHz; empty when the file holds no samples or could not be read.
    std::vector<float> samples;
    // Why the file could not be read, empty when it could.
    QString error;
    // The file's own format, for the report.
    int sampleRate = 0;
    int channels = 0;
};

// Reads a RIFF/WAVE file of integer PCM (8, 16, 24 or 32 bits) or float (32 or 64 bits),
// plain or extensible, of any rate and channel count; only the first channel is kept, and it
// is converted to 24 kHz. Everything in the file is outside input: sizes are checked against
// the file, a data chunk whose size runs past the end (as streaming writers leave it) is read
// as far as the file goes, and anything else is an error. A file longer than the decoder's
// longest (AudioFileDecoder::longestSeconds) is refused before anything is converted.
Reading read(const QString& path);

// The header and chunks of a 24 kHz mono 16-bit PCM file, in order. Nothing when the data
// would not fit a WAV file's 32-bit sizes.
std::optional<QByteArray> encode(const QList<QByteArray>& chunks);

// encode() written over `path` atomically (readers see the old file or the whole new one),
// readable by the owner only: it is what somebody said.
FileIO::WriteResult write(const QList<QByteArray>& chunks, const QString& path);

} // namespace ixo::WavFile
