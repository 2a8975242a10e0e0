#include "assistant/SimulatedSpeech.h"

#include "agent/LocalTools.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Text.h"
#include "platform/Resampler.h"
#include "voice/AudioIO.h"
#include "voice/AudioLevel.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <QtEndian>

namespace ixo::SimulatedSpeech {

namespace {

quint32 u32At(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData()) + at);
}

quint16 u16At(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(bytes.constData()) + at);
}

// The synthesiser's folder, removed whatever way synthesize() leaves.
struct ScratchFolder {
    QString path;
    ~ScratchFolder() {
        if (!path.isEmpty()) QDir(path).removeRecursively();
    }
};

void failed() {
    Log::info(QStringLiteral("Speech simulation failed"));
}

} // namespace

std::optional<Wav> readWav(const QByteArray& file) {
    Wav wav;
    // Sizes are 32-bit and offsets grow by them: 64-bit arithmetic cannot overflow here.
    qint64 offset = 12;
    const qint64 end = file.size();
    while (end - offset >= 8) {
        const QByteArray id = file.mid(offset, 4);
        const qint64 size = u32At(file, offset + 4);
        const qint64 body = offset + 8;
        if (id == "data") {
            wav.data = file.mid(body, std::min(size, end - body));
            return wav;
        }
        if (id == "fmt " && size >= 16 && end - body >= 16) {
            wav.formatTag = u16At(file, body);
            wav.channels = u16At(file, body + 2);
            wav.sampleRate = int(std::min<quint32>(u32At(file, body + 4), 0x7fffffff));
            wav.bitsPerSample = u16At(file, body + 14);
        }
        offset = body + size + (size % 2);
    }
    return std::nullopt;
}

std::optional<QByteArray> conversationAudio(const QByteArray& file) {
    const std::optional<Wav> wav = readWav(file);
    if (!wav || wav->formatTag != 1 || wav->channels != 1 || wav->bitsPerSample != 16 ||
        wav->sampleRate <= 0)
        return std::nullopt;
    return Resampler::pcm16Mono(wav->data, wav->sampleRate, sampleRate);
}

QCoro::Task<std::optional<QByteArray>> synthesize(QString text) {
    ScratchFolder folder;
    folder.path = QDir(QDir::tempPath())
                      .filePath(QStringLiteral("ixo-sim-") +
                                QUuid::createUuid().toString(QUuid::WithoutBraces));
    // A folder that can't be made makes the synthesiser fail below.
    QDir().mkpath(folder.path);
    const QString wavPath = QDir(folder.path).filePath(QStringLiteral("speech.wav"));

    // "--" ends the options: a text that starts with a dash is spoken, never obeyed.
    QString program = QStringLiteral("espeak-ng");
    QStringList arguments{QStringLiteral("-w"), wavPath, QStringLiteral("--"), text};
    QCoro::Task<LocalTools::ShellOutput> speaking =
        LocalTools::shell(std::move(program), std::move(arguments), synthesisSeconds);
    const LocalTools::ShellOutput spoken = co_await std::move(speaking);
    if (spoken.status != 0) {
        // Its error output may quote the text: only the status is logged.
        Log::info(QStringLiteral("espeak-ng failed with status ") + QString::number(spoken.status));
        co_return std::nullopt;
    }

    QFile file(wavPath);
    if (!file.open(QIODevice::ReadOnly)) co_return std::nullopt;
    const QByteArray bytes = file.readAll();
    file.close();
    std::optional<QByteArray> audio = conversationAudio(bytes);
    co_return audio;
}

QCoro::Task<void> feed(Feed hooks, QString text) {
    for (int round = 0; round < sessionRounds; ++round) {
        if (hooks.sessionStarted()) break;
        const bool waited = co_await sleepFor(seconds(sessionRoundSeconds));
        (void)waited;
    }
    if (!hooks.sessionStarted()) {
        failed();
        co_return;
    }

    const Synthesis synthesis = hooks.synthesize;
    if (!synthesis) {
        failed();
        co_return;
    }
    QCoro::Task<std::optional<QByteArray>> speaking = synthesis(text);
    const std::optional<QByteArray> synthesised = co_await std::move(speaking);
    const std::shared_ptr<MicGate> gate = hooks.gate ? hooks.gate() : nullptr;
    if (!synthesised || !gate) {
        failed();
        co_return;
    }
    const QByteArray audio = *synthesised;
    Log::info(QStringLiteral("Simulating ") +
                  QString::asprintf("%.1f", double(audio.size()) / double(bytesPerSecond)) +
                  QStringLiteral("s of speech: "),
              Log::Private(Text::truncated(text, loggedTextLength)));

    gate->setSimulating(true);
    const double start = Clock::monotonicSeconds();
    for (qsizetype i = 1;; ++i) {
        const qsizetype offset = chunkBytes * (i - 1);
        if (offset >= audio.size() || !hooks.live()) break;
        const QByteArray chunk = audio.mid(offset, chunkBytes);
        gate->pushSimulated(chunk);
        if (hooks.voiceHeard && AudioIO::level(chunk) > AudioLevel::loud) hooks.voiceHeard();
        const double wait = start + double(i) * chunkSeconds - Clock::monotonicSeconds();
        if (wait > 0) {
            const bool slept = co_await sleepFor(seconds(wait));
            (void)slept;
        }
    }
    gate->setSimulating(false);
    Log::info(QStringLiteral("Speech simulation finished (audio ended)"));
}

} // namespace ixo::SimulatedSpeech
