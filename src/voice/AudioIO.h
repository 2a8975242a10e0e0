#pragma once

#include "base/Async.h"
#include "base/Clock.h"
#include "platform/AudioBackend.h"
#include "voice/PCM16Chunker.h"
#include "voice/PlayerQueue.h"
#include "voice/RenderFlag.h"
#include "voice/ReplyMeter.h"
#include "voice/SampleRing.h"
#include "voice/SignalQueue.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <QCoroTask>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace ixo {

class EchoCanceller;
class Worker;

// Why the conversation audio could not start. Codes of the "Ixo" domain are the engine's
// own; errors of the sound server keep their own text under the "PulseAudio" domain.
class AudioError : public std::runtime_error {
public:
    AudioError(QString domain, int code, QString message)
        : std::runtime_error(message.toStdString()), domain(std::move(domain)), code(code),
          message(std::move(message)) {}
    QString domain;
    int code;
    QString message;

    static AudioError noMicrophone() {
        return {QStringLiteral("Ixo"), 1, QStringLiteral("No microphone available")};
    }
    // Only ever logged: the echo-cancelled start that stayed silent.
    static AudioError noAudio() {
        return {QStringLiteral("Ixo"), 2, QStringLiteral("it started but delivered no audio")};
    }
};

// The audio a WebRTC connection received, pulled by the engine's output as it plays.
class RemotePlayout {
public:
    virtual ~RemotePlayout() = default;
    // Fills `frames` 16-bit samples (24 kHz mono) and returns true, or returns false without
    // writing when nothing is playing out. Called on the render thread: must not allocate
    // or block.
    virtual bool playout(std::int16_t* into, int frames) = 0;
};

// What outlives the audio engine of one conversation: the sound server, the worker that
// starts and stops its devices ("ixo.audio.control"), and the memory that echo cancellation
// stalled, so that it is not tried again for 600 s unless the user changes devices
// meanwhile. One per application, made by the composition root; tests make their own.
class AudioDevices {
public:
    // `control`: where the engines' device work runs, one job at a time; none: on the calling
    // thread (tests with a fake backend).
    explicit AudioDevices(std::shared_ptr<AudioBackend> backend,
                          std::shared_ptr<Worker> control = nullptr);
    ~AudioDevices();
    AudioDevices(const AudioDevices&) = delete;
    AudioDevices& operator=(const AudioDevices&) = delete;

    const std::shared_ptr<AudioBackend>& backend() const { return sound; }
    Worker* control() const { return worker.get(); }

    static constexpr double stallMemorySeconds = 600.0;
    // Echo cancellation stalled less than 600 s ago (and no device changed since).
    bool echoStalledRecently() const;
    // Echo cancellation stalled now; from then on a change of the default input or output
    // device forgets it. Any thread.
    void noteEchoStall();
    // Forgets that echo cancellation stalled, so the next conversation tries it again.
    void forgetEchoStall();

private:
    struct Stall;
    std::shared_ptr<AudioBackend> sound;
    std::shared_ptr<Worker> worker;
    // Shared with the device watch, which may outlive this object inside the backend.
    std::shared_ptr<Stall> stall;
};

// The audio engine of one conversation: the microphone leaves as 960-byte chunks of 16-bit
// little-endian PCM at 24 kHz mono (20 ms each); reply audio is pushed in (play()) or
// pulled from WebRTC, mixed and played. It prefers echo-cancelled capture and falls back to
// plain capture when that fails or stalled recently, and rebuilds itself, within limits,
// when the sound server stops its streams. Without the microphone it sends 20 ms of
// silence every 20 ms so the transport always has a steady stream.
//
// One instance per conversation: made, started once, stopped once. start() and stop() run
// on the main thread and do their device work on the devices' control worker; captured
// audio is converted, metered and cut on "ixo.audio.mic". Set the callbacks before start.
class AudioIO : public QObject {
    Q_OBJECT
public:
    // Inline runs the control worker's and microphone queue's work on the calling thread, so tests
    // with a fake backend are deterministic. Everything else uses the queues.
    enum class Dispatch { Queues, Inline };

    static constexpr int sampleRate = 24000;
    static constexpr int chunkBytes = 960;
    static constexpr int ringCapacity = 96000;
    static constexpr int earlyLimit = 600;      // chunks of reply audio kept before start
    static constexpr int remoteFrames = 8192;   // most WebRTC frames pulled at once
    static constexpr int tapFrames = 1024;      // output level block
    static constexpr int micLevelFrames = 1200; // 50 ms of microphone level

    explicit AudioIO(std::shared_ptr<AudioDevices> devices, Dispatch dispatch = Dispatch::Queues,
                     QObject* parent = nullptr);
    // Tears the streams down if stop() did not (blocking briefly).
    ~AudioIO() override;

    // One chunk of microphone audio; on the microphone queue.
    std::function<void(const QByteArray&)> onMicChunk;
    // The microphone's level (0...1), every 50 ms of audio; on the microphone queue.
    std::function<void(float)> onMicLevel;
    // The output's level (0...1) per 1024 frames played; on the microphone queue.
    std::function<void(float)> onOutputLevel;
    // A reply started; on the microphone queue or the thread that called play().
    std::function<void(ReplyMeter::Reply)> onReply;

    // WebRTC's received audio, mixed into the output; none stops it. Takes effect at once, also
    // while the output plays (the transport can change in the middle of a conversation).
    void setRemotePlayout(std::shared_ptr<RemotePlayout> source);

    // Starts the engine; throws AudioError. Main thread.
    QCoro::Task<void> start(bool captureMicrophone);
    // start() for callers that do not wait: `completion` runs on the main thread with
    // nothing on success or the error.
    void startAsync(bool captureMicrophone,
                    std::function<void(std::optional<AudioError>)> completion = {});
    // Stops the engine (after a start still under way); safe before start and more than
    // once. Reply audio pushed from then on is dropped. Main thread.
    QCoro::Task<void> stop();
    void stopAsync();

    // Plays 16-bit signed little-endian PCM, 24 kHz mono. Before start it waits (up to 600
    // chunks); after stop it is dropped. Any thread.
    void play(const QByteArray& pcm16);

    // The level of PCM16 bytes on the one level scale (AudioLevel).
    static float level(const QByteArray& pcm16);
    // The level (not the raw root mean square) of float samples; 0 for none.
    static float rms(const float* samples, int frames);

    bool isRunning() const;
    bool isCapturing() const { return capturingNow.load(); }
    // Captured audio goes through echo cancellation.
    bool echoCancelled() const { return echoCancelledNow.load(); }
    ReplyMeter& replies() { return meter; }

private:
    struct Handle;
    struct MicWait;

    QCoro::Task<void> waitTurn();
    void endTurn();
    QCoro::Task<void> onControl(std::function<void()> job);
    QCoro::Task<bool> waitForMic(std::shared_ptr<MicWait> wait, Clock::Duration limit);
    QCoro::Task<void> startSteps(bool captureMicrophone);
    QCoro::Task<void> recover();
    static QCoro::Task<void> runStart(QPointer<AudioIO> self, bool capture,
                                      std::function<void(std::optional<AudioError>)> completion);
    static QCoro::Task<void> runStop(QPointer<AudioIO> self);
    static QCoro::Task<void> runRecover(QPointer<AudioIO> self);

    // Control queue.
    void configure(bool capture, bool voiceProcessing);
    void teardown();
    void stopRemote();
    void rebuild();

    // Real-time threads.
    void render(float* out, int frames);
    void captured(const float* samples, int frames, int channels);

    // Microphone queue.
    void drainMic();
    void handleMic(const float* samples, int frames);
    void drainOutput();
    bool selfHearing();
    void reportReply(std::optional<ReplyMeter::Reply> reply);

    // Main thread.
    void firstBufferArrived();
    void nextBufferArrived();
    void streamsStopped(int generation);
    void startSilence();
    void stopSilence();
    void silenceTick();

    std::shared_ptr<AudioDevices> devices;
    std::shared_ptr<AudioBackend> backend;
    Dispatch dispatch;
    std::shared_ptr<Handle> handle;
    ReplyMeter meter;
    PlayerQueue player;
    // The main thread sets the source, the control queue starts and stops the output that
    // reads it. A replaced source may be in use by the output's thread right now, so it is
    // kept until the output closes.
    std::mutex remoteLock;
    std::shared_ptr<RemotePlayout> remote;
    std::vector<std::shared_ptr<RemotePlayout>> retiredRemotes;
    bool remoteLive = false; // the output is open and reads remoteSource

    // Between the control queue and the real-time threads.
    std::unique_ptr<AudioBackend::Streams> streams;
    std::atomic<RemotePlayout*> remoteSource{nullptr};
    std::unique_ptr<std::int16_t[]> remoteSamples;
    std::atomic<long long> remotePlayed{0};
    std::atomic<long long> remoteSpeech{0};
    RenderFlag remoteLoud;
    SampleRing ring{ringCapacity};
    SampleRing outputRing{ringCapacity};
    std::atomic<int> generation{0};
    std::atomic<bool> capturingNow{false};
    std::atomic<bool> echoCancelledNow{false};
    double configuredAt = -1e300;

    // Microphone queue only (set up by the control queue through a sync job).
    bool micActive = false;
    std::unique_ptr<EchoCanceller> canceller;
    PCM16Chunker chunker{chunkBytes};
    std::unique_ptr<float[]> micScratch;
    std::vector<float> cancelled;
    std::unique_ptr<float[]> outputScratch;
    float tap[tapFrames] = {};
    int tapFill = 0;
    float levelPeak = 0;
    int levelFrames = 0;
    std::atomic<long long> micFrames{0};
    std::atomic<bool> heardMic{false};
    RenderFlag awaitingMic;

    // outputLock guards these against play()'s callers and the output tap.
    mutable std::mutex outputLock;
    bool running = false;
    bool stopped = false;
    QList<QByteArray> early;
    double lastLoudOutput = -1e300;

    // Main thread.
    std::optional<Completion> busy;
    std::shared_ptr<MicWait> firstBuffer;
    std::shared_ptr<MicWait> nextBuffer;
    QList<double> recoveries;
    bool retriedVoiceProcessing = false;
    bool feedingSilence = false;
    Clock::Duration silenceStart{0};
    long long silenceTicks = 0;
    Clock::TimerId silenceTimer = 0;

    // Last, so they end first: their remaining jobs still see every member above.
    // The devices' control worker; none: inline.
    Worker* control;
    SignalQueue mic;
};

} // namespace ixo
