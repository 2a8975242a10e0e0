#pragma once

#include "assistant/MicGate.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ixo::SimulatedSpeech {

// Speaking a text into the live session as if the user had said it into the microphone: the
// text is synthesised, converted to the conversation's audio (24 kHz, 16-bit little-endian
// mono PCM) and fed through the microphone gate in real time, while the real microphone is
// ignored. For testing whole conversations without anybody speaking.

inline constexpr int sampleRate = 24000;
inline constexpr qsizetype bytesPerSecond = 48000;
inline constexpr qsizetype chunkBytes = 2400; // 50 ms
inline constexpr double chunkSeconds = 0.05;
// How long the feed waits for the live session: rounds of 0.1 s, 8 s in all.
inline constexpr int sessionRounds = 80;
inline constexpr double sessionRoundSeconds = 0.1;
// The synthesiser's own limit.
inline constexpr double synthesisSeconds = 30;
// How much of the text the log shows.
inline constexpr qsizetype loggedTextLength = 60;

// What a WAVE file says of its samples, and the samples themselves.
struct Wav {
    // From the "fmt " chunk before "data"; all zero when there was none.
    int formatTag = 0; // 1: integer PCM
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    QByteArray data; // the "data" chunk's bytes, clipped to the file's end
};

// Walks the chunks of a RIFF WAVE file from byte 12 to the first "data" chunk (a chunk of odd
// size is followed by a pad byte), noting the "fmt " chunk on the way. None without a "data"
// chunk.
std::optional<Wav> readWav(const QByteArray& file);

// The samples of a WAVE file as the conversation's audio, resampled from the rate the file
// states. None unless the file holds 16-bit integer PCM in one channel.
std::optional<QByteArray> conversationAudio(const QByteArray& file);

// Speaks `text` with espeak-ng into a WAVE file in a new folder "ixo-sim-<uuid>" of the
// temporary folder, which is removed again on every path, and returns its audio in the
// conversation's format; none when the synthesiser fails or its file can't be read.
QCoro::Task<std::optional<QByteArray>> synthesize(QString text);

using Synthesis = std::function<QCoro::Task<std::optional<QByteArray>>(QString text)>;

// What the feed needs of the conversation. Every hook is asked again each time, since the
// conversation may end, or another begin, while the feed runs.
struct Feed {
    std::function<bool()> sessionStarted;
    // Whether the conversation still has a live transport.
    std::function<bool()> live;
    // The conversation's microphone gate; none when the conversation is gone.
    std::function<std::shared_ptr<MicGate>()> gate;
    // Tells the reply meter the user's voice was heard now; none without an audio engine.
    std::function<void()> voiceHeard;
    Synthesis synthesize = &SimulatedSpeech::synthesize;
};

// Waits for the session (at most 8 s), synthesises `text` and pushes its audio through the
// gate in 2400-byte chunks, one every 50 ms of Clock time measured from the start (no drift),
// until the audio ends or the live transport is gone. The gate is in simulating mode only
// while chunks are being fed. Main thread.
QCoro::Task<void> feed(Feed hooks, QString text);

} // namespace ixo::SimulatedSpeech
