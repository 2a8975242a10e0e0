#include "SpeechClips.h"

#include "platform/Resampler.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <random>

namespace ixo::test {

namespace {

// 16-bit PCM WAV as mono float at its own rate; nothing when it is not one.
std::optional<std::pair<std::vector<float>, int>> readWav(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    int rate = 0, channels = 0, bits = 0;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = qFromLittleEndian<quint32>(data + at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
            channels = qFromLittleEndian<quint16>(data + body + 2);
            rate = int(qFromLittleEndian<quint32>(data + body + 4));
            bits = qFromLittleEndian<quint16>(data + body + 14);
        } else if (id == "data") {
            if (bits != 16 || channels < 1 || rate <= 0) return std::nullopt;
            // Streaming writers leave the size open: take what is there.
            const qsizetype end = std::min(bytes.size(), body + std::min(size, bytes.size()));
            std::vector<float> samples;
            for (qsizetype i = body; i + 2 * channels <= end; i += 2 * channels)
                samples.push_back(float(qFromLittleEndian<qint16>(data + i)) / 32768.0f);
            return std::make_pair(samples, rate);
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

// Where the voice is: the first and last 10 ms whose peak passes -30 dB.
std::pair<double, double> speechSpan(const std::vector<float>& s, int rate) {
    const int window = rate / 100;
    double first = -1, last = -1;
    for (std::size_t i = 0; i + std::size_t(window) <= s.size(); i += std::size_t(window)) {
        float peak = 0;
        for (int j = 0; j < window; ++j)
            peak = std::max(peak, std::abs(s[i + std::size_t(j)]));
        if (peak > 0.03f) {
            if (first < 0) first = double(i) / rate;
            last = double(i + std::size_t(window)) / rate;
        }
    }
    return {first, last};
}

// `text` said as `voicing` says it, written to `path`; its samples and rate.
std::optional<std::pair<std::vector<float>, int>>
synthesise(const Voicing& voicing, const QString& text, const QString& path) {
    const QString& program = voicing.program;
    const QString& voice = voicing.voice;
    QStringList arguments;
    if (program == QStringLiteral("flite")) {
        arguments = {QStringLiteral("-voice"), voice};
        if (voicing.stretch > 0)
            arguments += {QStringLiteral("--setf"),
                          QStringLiteral("duration_stretch=%1").arg(voicing.stretch)};
        arguments += {QStringLiteral("-t"), text, QStringLiteral("-o"), path};
    } else {
        arguments = {QStringLiteral("-v"), voice};
        if (voicing.speed > 0) arguments += {QStringLiteral("-s"), QString::number(voicing.speed)};
        if (voicing.pitch >= 0) arguments += {QStringLiteral("-p"), QString::number(voicing.pitch)};
        arguments += {QStringLiteral("-w"), path, text};
    }
    QProcess process;
    if (program == QStringLiteral("festival")) {
        // Festival's text2wave reads the text from its input; the voice and the stretch are
        // Scheme said before it. Voice names are letters, digits and underscores alone.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
        if (!plain.match(voice).hasMatch()) return std::nullopt;
        QString scheme = QStringLiteral("(voice_%1)").arg(voice);
        if (voicing.stretch > 0)
            scheme += QStringLiteral(" (Parameter.set 'Duration_Stretch %1)").arg(voicing.stretch);
        process.start(QStringLiteral("text2wave"),
                      {QStringLiteral("-eval"), scheme, QStringLiteral("-o"), path});
        process.write(text.toUtf8());
        process.closeWriteChannel();
    } else {
        process.start(program, arguments);
    }
    if (!process.waitForFinished(600000) || process.exitCode() != 0) return std::nullopt;
    auto wav = readWav(path);
    if (!wav || wav->first.empty()) return std::nullopt;
    return wav;
}

} // namespace

SpeechClips::SpeechClips(QString folder, unsigned seed) : folder(std::move(folder)), seed(seed) {}

void SpeechClips::keepIn(const QString& where) {
    if (QDir().mkpath(where)) kept = where;
}

bool SpeechClips::available() {
    return !QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty();
}

bool SpeechClips::festivalHas(const QString& voice) {
    if (QStandardPaths::findExecutable(QStringLiteral("text2wave")).isEmpty()) return false;
    for (const char* folder : {"english", "us"})
        if (QFileInfo::exists(QStringLiteral("/usr/share/festival/voices/%1/%2")
                                  .arg(QLatin1String(folder), voice)))
            return true;
    return false;
}

QString Voicing::describe() const {
    QString text = program + QLatin1Char(' ') + voice;
    if (speed > 0) text += QStringLiteral(" s%1").arg(speed);
    if (pitch >= 0) text += QStringLiteral(" p%1").arg(pitch);
    if (stretch > 0) text += QStringLiteral(" x%1").arg(stretch);
    return text;
}

std::optional<SpeechClip> SpeechClips::speak(const QString& program, const QString& voice,
                                             const QString& text) {
    return speak(Voicing{program, voice}, text);
}

QString SpeechClips::keptPath(const Voicing& voicing, const QString& text) const {
    if (kept.isEmpty()) return {};
    const QByteArray key = (voicing.describe() + QLatin1Char('\n') + text).toUtf8();
    return kept + QLatin1Char('/') +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()) +
           QStringLiteral(".wav");
}

// Kept only once whole: a run stopped half way leaves no cut clip behind.
void SpeechClips::keep(const QString& path, const QString& keptPath) const {
    if (!keptPath.isEmpty() && QFile::copy(path, keptPath + QStringLiteral(".part")))
        QFile::rename(keptPath + QStringLiteral(".part"), keptPath);
}

std::optional<SpeechClip> SpeechClips::speak(const Voicing& voicing, const QString& text) {
    const QString path = folder + QStringLiteral("/clip%1.wav").arg(++count);
    const QString keptAt = keptPath(voicing, text);
    std::optional<std::pair<std::vector<float>, int>> wav;
    if (!keptAt.isEmpty()) wav = readWav(keptAt);
    if (!wav) {
        wav = synthesise(voicing, text, path);
        if (!wav) return std::nullopt;
        keep(path, keptAt);
    }
    return finish(voicing, text, *wav);
}

std::vector<std::optional<SpeechClip>> SpeechClips::speakAll(const Voicing& voicing,
                                                             const QStringList& texts) {
    std::vector<std::optional<SpeechClip>> out(std::size_t(texts.size()));
    if (voicing.program != QStringLiteral("festival")) {
        for (qsizetype i = 0; i < texts.size(); ++i)
            out[std::size_t(i)] = speak(voicing, texts[i]);
        return out;
    }
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (!plain.match(voicing.voice).hasMatch()) return out;
    // One script for every text not kept yet: the voice once, then each utterance to its file.
    std::vector<std::optional<std::pair<std::vector<float>, int>>> wavs(out.size());
    QStringList paths, keptAt;
    QString script = QStringLiteral("(voice_%1)\n").arg(voicing.voice);
    if (voicing.stretch > 0)
        script += QStringLiteral("(Parameter.set 'Duration_Stretch %1)\n").arg(voicing.stretch);
    bool any = false;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        paths.append(folder + QStringLiteral("/clip%1.wav").arg(++count));
        keptAt.append(keptPath(voicing, texts[i]));
        if (!keptAt.last().isEmpty()) wavs[std::size_t(i)] = readWav(keptAt.last());
        if (wavs[std::size_t(i)]) continue;
        QString quoted = texts[i];
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        script +=
            QStringLiteral("(utt.save.wave (utt.synth (Utterance Text \"%1\")) \"%2\" 'riff)\n")
                .arg(quoted, paths.last());
        any = true;
    }
    if (any) {
        const QString scriptPath = folder + QStringLiteral("/say%1.scm").arg(++count);
        QFile file(scriptPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0) return out;
        file.close();
        QProcess process;
        process.start(QStringLiteral("festival"), {QStringLiteral("-b"), scriptPath});
        if (!process.waitForFinished(1800000) || process.exitCode() != 0) return out;
    }
    for (qsizetype i = 0; i < texts.size(); ++i) {
        auto& wav = wavs[std::size_t(i)];
        if (!wav) {
            wav = readWav(paths[i]);
            if (!wav || wav->first.empty()) continue;
            keep(paths[i], keptAt[i]);
        }
        out[std::size_t(i)] = finish(voicing, texts[i], *wav);
    }
    return out;
}

SpeechClip SpeechClips::finish(const Voicing& voicing, const QString& text,
                               const std::pair<std::vector<float>, int>& wav) {
    Resampler::Stream to24k(wav.second, 24000);
    std::vector<float> voiced = to24k.process(wav.first.data(), int(wav.first.size()));
    const std::vector<float> flush(2048, 0.0f);
    const std::vector<float> tail = to24k.process(flush.data(), int(flush.size()));
    voiced.insert(voiced.end(), tail.begin(), tail.end());

    SpeechClip clip;
    clip.voice = voicing.describe();
    clip.text = text;
    std::mt19937 random(seed++);
    std::normal_distribution<float> noise(0.0f, 0.0003f); // about -70 dB
    for (int i = 0; i < 24000; ++i)
        clip.samples.push_back(noise(random));
    for (const float v : voiced)
        clip.samples.push_back(v + noise(random));
    for (int i = 0; i < 24000; ++i)
        clip.samples.push_back(noise(random));
    const auto [start, end] = speechSpan(clip.samples, 24000);
    clip.speechStart = start;
    clip.speechEnd = end;
    return clip;
}

} // namespace ixo::test
