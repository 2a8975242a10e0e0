#include "selftest/WavFile.h"

#include "platform/AudioFileDecoder.h"
#include "platform/Resampler.h"

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ixo::WavFile {

namespace {

constexpr int targetRate = 24000;
constexpr quint16 formatPcm = 1;
constexpr quint16 formatFloat = 3;
constexpr quint16 formatExtensible = 0xFFFE;

struct Format {
    quint16 kind = 0;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    int blockAlign = 0;
};

Reading failed(QString why) {
    Reading r;
    r.error = std::move(why);
    return r;
}

// One sample of channel 0 at `p`, as a float in -1...1.
float sampleAt(const uchar* p, const Format& f) {
    if (f.kind == formatFloat) {
        if (f.bits == 32) {
            const quint32 bits = qFromLittleEndian<quint32>(p);
            float v;
            std::memcpy(&v, &bits, sizeof v);
            return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
        }
        const quint64 bits = qFromLittleEndian<quint64>(p);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return std::isfinite(v) ? float(std::clamp(v, -1.0, 1.0)) : 0.0f;
    }
    switch (f.bits) {
    case 8:
        return (float(p[0]) - 128.0f) / 128.0f;
    case 16:
        return float(qFromLittleEndian<qint16>(p)) / 32768.0f;
    case 24: {
        qint32 v = qint32(p[0]) | (qint32(p[1]) << 8) | (qint32(p[2]) << 16);
        if (v & 0x800000) v -= 0x1000000;
        return float(v) / 8388608.0f;
    }
    default:
        return float(double(qFromLittleEndian<qint32>(p)) / 2147483648.0);
    }
}

// The format chunk's fields, or why they cannot be used.
std::optional<Format> parseFormat(const uchar* body, qint64 size, QString& why) {
    if (size < 16) {
        why = QStringLiteral("its format chunk is too short");
        return std::nullopt;
    }
    Format f;
    f.kind = qFromLittleEndian<quint16>(body);
    f.channels = qFromLittleEndian<quint16>(body + 2);
    const quint32 rate = qFromLittleEndian<quint32>(body + 4);
    f.blockAlign = qFromLittleEndian<quint16>(body + 12);
    f.bits = qFromLittleEndian<quint16>(body + 14);
    if (f.kind == formatExtensible) {
        // The sub-format's first two bytes are the plain format code.
        if (size < 26) {
            why = QStringLiteral("its extensible format chunk is too short");
            return std::nullopt;
        }
        f.kind = qFromLittleEndian<quint16>(body + 24);
    }
    const bool pcm =
        f.kind == formatPcm && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
    const bool floating = f.kind == formatFloat && (f.bits == 32 || f.bits == 64);
    if (!pcm && !floating) {
        why = QStringLiteral("it is not PCM or float audio (format %1, %2 bits)")
                  .arg(f.kind)
                  .arg(f.bits);
        return std::nullopt;
    }
    if (f.channels < 1 || f.channels > 64) {
        why = QStringLiteral("it says it has %1 channels").arg(f.channels);
        return std::nullopt;
    }
    if (rate < 1000 || rate > 384000) {
        why = QStringLiteral("its sample rate is %1 Hz").arg(rate);
        return std::nullopt;
    }
    f.rate = int(rate);
    // Some writers leave the block alignment wrong; the samples' own size decides.
    f.blockAlign = f.channels * (f.bits / 8);
    return f;
}

// Channel 0 of `frames` frames at `body`, at 24 kHz: read and converted piece by piece, so
// no more than the result is ever held, then the converter's delay flushed with silence and
// the result cut to the length the rates give.
std::vector<float> toTargetRate(const uchar* body, qint64 frames, const Format& f, bool& ok) {
    ok = true;
    constexpr qint64 piece = 48000;
    std::vector<float> part;
    const auto channel0 = [&](qint64 from, qint64 count) {
        part.resize(std::size_t(count));
        for (qint64 i = 0; i < count; ++i)
            part[std::size_t(i)] = sampleAt(body + (from + i) * f.blockAlign, f);
    };
    if (f.rate == targetRate) {
        channel0(0, frames);
        return part;
    }
    Resampler::Stream converter(f.rate, targetRate);
    if (!converter.isValid()) {
        ok = false;
        return {};
    }
    const auto expected = std::size_t(std::llround(double(frames) * targetRate / double(f.rate)));
    std::vector<float> out;
    out.reserve(expected + 64);
    for (qint64 at = 0; at < frames; at += piece) {
        channel0(at, std::min(piece, frames - at));
        const std::vector<float> converted = converter.process(part.data(), int(part.size()));
        out.insert(out.end(), converted.begin(), converted.end());
    }
    const std::vector<float> silence(1024, 0.0f);
    for (int round = 0; out.size() < expected && round < 64; ++round) {
        const std::vector<float> converted = converter.process(silence.data(), int(silence.size()));
        out.insert(out.end(), converted.begin(), converted.end());
    }
    out.resize(std::min(out.size(), expected));
    return out;
}

void appendLittleEndian(QByteArray& out, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

} // namespace

Reading read(const QString& path) {
    // Only a regular file, and no more of it than the bound: a FIFO would wait for a writer
    // and a device such as /dev/zero never ends. A link the user made to one is fine.
    const std::optional<QByteArray> read =
        FileIO::readRegularFile(path, largestFile, FileIO::Links::Followed);
    if (!read) {
        const QFileInfo info(path);
        if (!info.exists()) return failed(QStringLiteral("it does not exist"));
        const std::optional<QString> why = FileIO::unfitFile(info.canonicalFilePath(), largestFile);
        return failed(why ? *why : QStringLiteral("it cannot be opened"));
    }
    const QByteArray& bytes = *read;
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return failed(QStringLiteral("it is not a WAV file"));
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 total = bytes.size();

    std::optional<Format> format;
    qint64 at = 12;
    while (at + 8 <= total) {
        const QByteArray id = bytes.mid(at, 4);
        const qint64 declared = qFromLittleEndian<quint32>(data + at + 4);
        const qint64 body = at + 8;
        // Writers that stream leave the data chunk's size at 0 or at its largest: such a
        // chunk runs to the end of the file.
        const qint64 size =
            id == "data" && declared == 0 ? total - body : std::min(declared, total - body);
        if (id == "fmt ") {
            QString why;
            format = parseFormat(data + body, size, why);
            if (!format) return failed(why);
        } else if (id == "data") {
            if (!format) return failed(QStringLiteral("its samples come before their format"));
            const Format& f = *format;
            const qint64 frames = size / f.blockAlign;
            // What fills the memory is the length at 24 kHz, not the bytes: a few megabytes
            // at a low rate grow more than twentyfold. Bounded as decoded files are.
            if (double(frames) / f.rate > AudioFileDecoder::longestSeconds)
                return failed(QStringLiteral("it is longer than %1 minutes")
                                  .arg(AudioFileDecoder::longestSeconds / 60));
            bool converted = true;
            Reading r;
            r.samples = toTargetRate(data + body, frames, f, converted);
            if (!converted)
                return failed(QStringLiteral("its rate of %1 Hz cannot be converted").arg(f.rate));
            r.sampleRate = f.rate;
            r.channels = f.channels;
            return r;
        }
        // Chunks are padded to an even length.
        at = body + declared + (declared & 1);
    }
    return failed(format ? QStringLiteral("it holds no samples")
                         : QStringLiteral("it has no format chunk"));
}

std::optional<QByteArray> encode(const QList<QByteArray>& chunks) {
    qint64 length = 0;
    for (const QByteArray& chunk : chunks)
        length += chunk.size();
    if (length + 36 > qint64(std::numeric_limits<quint32>::max())) return std::nullopt;
    QByteArray out;
    out.reserve(qsizetype(44 + length));
    out.append("RIFF");
    appendLittleEndian(out, quint32(length + 36), 4);
    out.append("WAVE");
    out.append("fmt ");
    appendLittleEndian(out, 16, 4);
    appendLittleEndian(out, 1, 2); // PCM
    appendLittleEndian(out, 1, 2); // mono
    appendLittleEndian(out, targetRate, 4);
    appendLittleEndian(out, targetRate * 2, 4); // bytes a second
    appendLittleEndian(out, 2, 2);              // bytes a frame
    appendLittleEndian(out, 16, 2);             // bits a sample
    out.append("data");
    appendLittleEndian(out, quint32(length), 4);
    for (const QByteArray& chunk : chunks)
        out.append(chunk);
    return out;
}

FileIO::WriteResult write(const QList<QByteArray>& chunks, const QString& path) {
    const std::optional<QByteArray> bytes = encode(chunks);
    if (!bytes)
        return FileIO::WriteResult::failure(QStringLiteral("too much audio for a WAV file: ") +
                                            path);
    return FileIO::writeAtomically(path, *bytes, FileIO::PrivateFile);
}

} // namespace ixo::WavFile
