#include "voice/ChimeSynth.h"

#include "base/FileIO.h"
#include "voice/ChimePlayer.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ixo::ChimeSynth {

namespace {

constexpr double pi = 3.14159265358979323846;

QList<Partial> partials(std::initializer_list<Partial> list) {
    return QList<Partial>(list);
}

Note note(double at, double freq, double gain, double decay, double attack,
          const QList<Partial>& parts, std::optional<double> glideTo = std::nullopt,
          double glideTime = 0.05) {
    Note n;
    n.at = at;
    n.freq = freq;
    n.gain = gain;
    n.decay = decay;
    n.attack = attack;
    n.glideTo = glideTo;
    n.glideTime = glideTime;
    n.partials = parts;
    return n;
}

struct Tap {
    double delay;
    double gain;
};
constexpr Tap roomTaps[] = {
    {0.023, 0.55}, {0.037, 0.42}, {0.053, 0.3}, {0.071, 0.2}, {0.097, 0.12}};

void putLE16(QByteArray& out, quint16 v) {
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}
void putLE32(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

} // namespace

const QList<Partial>& soft() {
    static const QList<Partial> set = partials({{1, 1, 1}, {2, 0.1, 0.4}, {3, 0.035, 0.25}});
    return set;
}

Design design(Chime chime) {
    Design d;
    switch (chime) {
    case Chime::dewdrop:
        d.notes = {note(0, 880, 0.75, 0.16, 0.004, soft()),
                   note(0.09, 1318.5, 1.0, 0.24, 0.004, soft())};
        d.room = 0.2;
        d.peak = 0.42;
        break;
    case Chime::glass: {
        const auto p = partials({{1, 1, 1},
                                 {1.0035, 0.5, 1.0},
                                 {2.756, 0.32, 0.5},
                                 {5.404, 0.14, 0.3},
                                 {8.933, 0.05, 0.2}});
        d.notes = {note(0, 1046.5, 1.0, 0.38, 0.002, p)};
        d.room = 0.25;
        d.peak = 0.5;
        break;
    }
    case Chime::marimba: {
        const auto p = partials({{1, 1, 1}, {3.99, 0.28, 0.3}, {9.2, 0.06, 0.15}});
        d.notes = {note(0, 784, 0.8, 0.13, 0.0015, p), note(0.075, 1174.7, 1.0, 0.2, 0.0015, p)};
        d.room = 0.14;
        d.peak = 0.53;
        break;
    }
    case Chime::kalimba: {
        const auto p = partials({{1, 1, 1}, {2, 0.05, 0.6}, {5.9, 0.18, 0.12}});
        d.notes = {note(0, 987.8, 0.7, 0.22, 0.002, p), note(0.1, 1318.5, 1.0, 0.27, 0.002, p)};
        d.room = 0.2;
        d.peak = 0.48;
        break;
    }
    case Chime::bloom: {
        const auto p = partials({{1, 1, 1}, {2, 0.18, 0.5}, {3, 0.05, 0.3}});
        const double freqs[] = {523.25, 659.25, 783.99, 1046.5};
        const double gains[] = {0.6, 0.65, 0.7, 0.8};
        for (int k = 0; k < 4; ++k)
            d.notes.append(note(k * 0.05, freqs[k], gains[k], 0.34, 0.012, p));
        d.room = 0.28;
        d.peak = 0.57;
        break;
    }
    case Chime::bubble: {
        const auto p = partials({{1, 1, 1}});
        d.notes = {note(0, 520, 1.0, 0.05, 0.002, p, 1150, 0.06),
                   note(0.085, 760, 0.7, 0.04, 0.002, p, 1600, 0.05)};
        d.room = 0.12;
        d.peak = 0.71;
        break;
    }
    case Chime::chirp: {
        const auto p = partials({{1, 1, 1}, {2, 0.12, 0.6}});
        d.notes = {note(0, 2000, 1.0, 0.035, 0.003, p, 3100, 0.045),
                   note(0.08, 2300, 1.0, 0.035, 0.003, p, 3600, 0.045)};
        d.room = 0.15;
        d.peak = 0.5;
        break;
    }
    case Chime::musicBox: {
        const auto p = partials({{1, 1, 1}, {2, 0.22, 0.35}, {4.2, 0.06, 0.2}});
        const double freqs[] = {1318.5, 1661.2, 1975.5};
        const double gains[] = {0.7, 0.8, 1.0};
        for (int k = 0; k < 3; ++k)
            d.notes.append(note(k * 0.075, freqs[k], gains[k], 0.22, 0.002, p));
        d.room = 0.25;
        d.peak = 0.46;
        break;
    }
    case Chime::harp: {
        const auto p =
            partials({{1, 1, 1}, {2, 0.45, 0.6}, {3, 0.22, 0.4}, {4, 0.12, 0.3}, {5, 0.06, 0.22}});
        const double freqs[] = {587.33, 739.99, 880.0};
        for (int k = 0; k < 3; ++k)
            d.notes.append(note(k * 0.035, freqs[k], 1.0, 0.4, 0.003, p));
        d.room = 0.3;
        d.peak = 0.64;
        break;
    }
    case Chime::tap: {
        const auto p = partials({{1, 1, 1}, {2, 0.35, 0.5}, {3, 0.12, 0.3}});
        d.notes = {note(0, 523.25, 1.0, 0.07, 0.003, p), note(0.1, 784, 1.0, 0.1, 0.003, p)};
        d.room = 0.1;
        d.peak = 0.6;
        break;
    }
    }
    return d;
}

std::vector<float> samples(Chime chime) {
    const Design d = design(chime);
    const double rate = sampleRate;

    double longest = 0;
    for (const Note& n : d.notes)
        longest = std::max(longest, n.at + 5 * n.decay + n.attack);
    const double seconds = std::min(longest + 0.08, 1.1);
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<double> dry(n, 0.0);

    for (const Note& note : d.notes) {
        const auto s = static_cast<std::size_t>(note.at * rate);
        for (const Partial& partial : note.partials) {
            const double r = partial.ratio;
            const double g = note.gain * partial.gain;
            const double tau = note.decay * partial.decay;
            double phase = 0;
            for (std::size_t k = 0; s + k < n; ++k) {
                const double t = double(k) / rate;
                double f = note.freq;
                if (note.glideTo)
                    f = note.freq *
                        std::pow(*note.glideTo / note.freq, std::min(t / note.glideTime, 1.0));
                if (r * f >= 18000) break;
                double e;
                if (t < note.attack) {
                    const double x = std::sin(t * pi / (2 * note.attack));
                    e = x * x;
                } else {
                    e = std::exp(-(t - note.attack) / tau);
                }
                if (t > note.attack && e < 0.0005) break;
                dry[s + k] += g * std::sin(phase) * e;
                phase += r * f * 2 * pi / rate;
            }
        }
    }

    // A feedback echo of five taps, smoothed by a one-pole low-pass.
    std::vector<double> echo(n, 0.0);
    std::size_t delays[std::size(roomTaps)];
    for (std::size_t t = 0; t < std::size(roomTaps); ++t)
        delays[t] = static_cast<std::size_t>(roomTaps[t].delay * rate);
    double smooth = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double acc = 0;
        for (std::size_t t = 0; t < std::size(roomTaps); ++t) {
            if (i >= delays[t])
                acc += roomTaps[t].gain * (dry[i - delays[t]] + 0.35 * echo[i - delays[t]]);
        }
        smooth += (acc - smooth) * 0.35;
        echo[i] = smooth;
    }

    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = dry[i] + echo[i] * d.room;

    // A 30 ms fade that ends on exactly zero, so the chime never clicks.
    const std::size_t fade = std::min<std::size_t>(n, 1323);
    for (std::size_t k = 0; k < fade; ++k)
        out[n - 1 - k] *= double(k) / 1323.0;

    double m = 0;
    for (double v : out)
        m = std::max(m, std::abs(v));
    const double scale = m > 0 ? d.peak / m : 0;
    std::vector<float> result(n);
    for (std::size_t i = 0; i < n; ++i)
        result[i] = static_cast<float>(out[i] * scale);
    return result;
}

QByteArray wav(const std::vector<float>& samples) {
    const auto dataSize = static_cast<quint32>(samples.size() * 2);
    QByteArray out;
    out.reserve(44 + int(dataSize));
    out.append("RIFF");
    putLE32(out, 36 + dataSize);
    out.append("WAVE");
    out.append("fmt ");
    putLE32(out, 16);
    putLE16(out, 1); // PCM
    putLE16(out, 1); // mono
    putLE32(out, sampleRate);
    putLE32(out, sampleRate * 2);
    putLE16(out, 2);  // block alignment
    putLE16(out, 16); // bits a sample
    out.append("data");
    putLE32(out, dataSize);
    for (float s : samples) {
        qint16 v;
        if (s >= 1.0f)
            v = 32767;
        else if (s < -1.0f)
            v = -32767;
        else
            v = static_cast<qint16>(double(s) * 32767.0);
        putLE16(out, static_cast<quint16>(v));
    }
    return out;
}

QByteArray wav(Chime chime) {
    return wav(samples(chime));
}

bool render(const QString& folder) {
    QDir().mkpath(folder);
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isWritable()) {
        std::fprintf(
            stderr, "ixo: cannot write chimes into %s: %s\n", folder.toLocal8Bit().constData(),
            info.exists() ? (info.isDir() ? "the folder is not writable" : "it is not a folder")
                          : "the folder cannot be created");
        return false;
    }
    bool allPassed = true;
    int index = 0;
    for (const Chime chime : Chime::allCases()) {
        ++index;
        const std::vector<float> s = samples(chime);
        double peak = 0;
        double squares = 0;
        for (float v : s) {
            peak = std::max(peak, double(std::abs(v)));
            squares += double(v) * double(v);
        }
        const double seconds = double(s.size()) / sampleRate;
        const double rms = std::sqrt(squares / double(std::max<std::size_t>(s.size(), 1)));
        const auto sound = ChimePlayer::make(chime);
        const double soundSeconds = sound ? sound->duration() : 0.0;

        bool passed = seconds <= 1.1 && peak > 0.2 && peak < 0.99 && !s.empty() &&
                      std::abs(s.back()) < 0.001 && std::abs(soundSeconds - seconds) < 0.02;

        const QString path = QDir(folder).filePath(
            QStringLiteral("%1-%2.wav").arg(index, 2, 10, QLatin1Char('0')).arg(chime.rawValue()));
        const FileIO::WriteResult written =
            FileIO::writeAtomically(path, wav(s), FileIO::SharedFile);
        if (!written) {
            // A chime that is not on disk has not been rendered, whatever its numbers say.
            std::fprintf(stderr, "ixo: cannot write %s: %s\n", path.toLocal8Bit().constData(),
                         written.reason.toLocal8Bit().constData());
            passed = false;
        }

        std::printf("%s  %s %.2f s  peak %.2f  rms %.3f\n", passed ? "PASS" : "FAIL",
                    chime.title().leftJustified(10).toUtf8().constData(), seconds, peak, rms);
        allPassed = allPassed && passed;
    }
    std::fflush(stdout);
    return allPassed;
}

} // namespace ixo::ChimeSynth
