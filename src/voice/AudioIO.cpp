#include "voice/AudioIO.h"

#include "base/Log.h"
#include "base/MainThread.h"
#include "base/Worker.h"
#include "voice/AudioLevel.h"
#include "voice/EchoCanceller.h"

#include <algorithm>
#include <coroutine>

namespace ixo {

namespace {

enum Signal { micSignal = 0, outputSignal = 1 };

double now() {
    return Clock::monotonicSeconds();
}

QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

struct AudioDevices::Stall {
    std::mutex lock;
    std::optional<double> at;
    bool watching = false;
};

AudioDevices::AudioDevices(std::shared_ptr<AudioBackend> backend, std::shared_ptr<Worker> control)
    : sound(std::move(backend)), worker(std::move(control)), stall(std::make_shared<Stall>()) {}

AudioDevices::~AudioDevices() = default;

bool AudioDevices::echoStalledRecently() const {
    std::lock_guard guard(stall->lock);
    return stall->at && now() - *stall->at < stallMemorySeconds;
}

void AudioDevices::noteEchoStall() {
    bool watch = false;
    {
        std::lock_guard guard(stall->lock);
        stall->at = now();
        watch = !std::exchange(stall->watching, true);
    }
    if (!watch || !sound) return;
    std::weak_ptr<Stall> weak = stall;
    sound->watchDefaultDevices([weak] {
        if (auto s = weak.lock()) {
            std::lock_guard guard(s->lock);
            s->at.reset();
        }
    });
}

void AudioDevices::forgetEchoStall() {
    std::lock_guard guard(stall->lock);
    stall->at.reset();
}

// Lets work handed to the main thread from other threads find its engine, or learn that
// it is gone. `owner` is read and cleared on the main thread only.
struct AudioIO::Handle {
    AudioIO* owner = nullptr;
};

// A wait for a microphone buffer that a timer on Clock can end first. Main thread only.
struct AudioIO::MicWait {
    bool arrived = false;
    std::coroutine_handle<> waiter;
    Clock::TimerId timer = 0;

    void arrive() {
        arrived = true;
        if (timer) Clock::instance().cancel(std::exchange(timer, 0));
        resume();
    }
    void resume() {
        if (auto h = std::exchange(waiter, nullptr)) h.resume();
    }

    // Awaited as a named object (see docs/DEVELOPING.md on temporaries).
    struct Awaiter {
        std::shared_ptr<MicWait> wait;
        Clock::Duration limit;

        bool await_ready() const noexcept { return wait->arrived; }
        void await_suspend(std::coroutine_handle<> h) {
            wait->waiter = h;
            wait->timer = Clock::instance().schedule(limit, [w = wait] {
                w->timer = 0;
                w->resume();
            });
        }
        bool await_resume() const noexcept { return wait->arrived; }
    };
};

AudioIO::AudioIO(std::shared_ptr<AudioDevices> devices, Dispatch dispatch, QObject* parent)
    : QObject(parent), devices(std::move(devices)), backend(this->devices->backend()),
      dispatch(dispatch), handle(std::make_shared<Handle>()),
      remoteSamples(new std::int16_t[remoteFrames]()), micScratch(new float[ringCapacity]()),
      outputScratch(new float[ringCapacity]()), firstBuffer(std::make_shared<MicWait>()),
      control(dispatch == Dispatch::Queues ? this->devices->control() : nullptr),
      mic(QStringLiteral("ixo.audio.mic"),
          dispatch == Dispatch::Queues ? SignalQueue::Mode::Thread : SignalQueue::Mode::Inline) {
    handle->owner = this;
    cancelled.reserve(ringCapacity + EchoCanceller::frameSamples);
    mic.setHandler(micSignal, [this] { drainMic(); });
    mic.setHandler(outputSignal, [this] { drainOutput(); });
}

AudioIO::~AudioIO() {
    handle->owner = nullptr;
    stopSilence();
    if (control)
        control->sync([this] { teardown(); });
    else
        teardown();
}

void AudioIO::setRemotePlayout(std::shared_ptr<RemotePlayout> source) {
    std::lock_guard guard(remoteLock);
    if (source == remote) return;
    if (remote) retiredRemotes.push_back(std::move(remote));
    remote = std::move(source);
    if (remoteLive) remoteSource.store(remote.get(), std::memory_order_release);
}

bool AudioIO::isRunning() const {
    std::lock_guard guard(outputLock);
    return running;
}

float AudioIO::level(const QByteArray& pcm16) {
    return AudioLevel::ofPCM16(pcm16);
}

float AudioIO::rms(const float* samples, int frames) {
    return AudioLevel::of(samples, frames);
}

// ---- turns: start, stop and recovery never overlap, and run in the order asked ----

QCoro::Task<void> AudioIO::waitTurn() {
    while (busy) {
        Completion done = *busy;
        co_await done;
    }
    busy = Completion();
}

void AudioIO::endTurn() {
    if (!busy) return;
    Completion done = *busy;
    busy.reset();
    done.complete();
}

QCoro::Task<void> AudioIO::onControl(std::function<void()> job) {
    if (!control) {
        job();
        co_return;
    }
    Worker* worker = control;
    co_await worker->run(std::move(job));
}

QCoro::Task<bool> AudioIO::waitForMic(std::shared_ptr<MicWait> wait, Clock::Duration limit) {
    MicWait::Awaiter awaiter{std::move(wait), limit};
    const bool arrived = co_await awaiter;
    co_return arrived;
}

// ---- start and stop ----

QCoro::Task<void> AudioIO::start(bool captureMicrophone) {
    QPointer<AudioIO> self(this);
    co_await waitTurn();
    if (!self) co_return;
    std::exception_ptr error;
    try {
        co_await startSteps(captureMicrophone);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    endTurn();
    if (error) std::rethrow_exception(error);
}

QCoro::Task<void> AudioIO::startSteps(bool capture) {
    QPointer<AudioIO> self(this);
    bool voiceProcessing = false;
    if (capture) {
        if (devices->echoStalledRecently())
            Log::info(QStringLiteral("Echo cancellation is still stuck; using plain audio"));
        else
            voiceProcessing = true;
    }

    std::optional<AudioError> failure;
    try {
        co_await onControl(
            [this, capture, voiceProcessing] { configure(capture, voiceProcessing); });
    } catch (const AudioError& e) {
        if (!capture) throw;
        failure = e;
    }
    if (!self) co_return;

    if (!failure && voiceProcessing) {
        const bool heard = co_await waitForMic(firstBuffer, seconds(1.5));
        if (!self) co_return;
        if (!heard) {
            devices->noteEchoStall();
            failure = AudioError::noAudio();
        }
    }

    if (failure) {
        if (voiceProcessing)
            Log::error(QStringLiteral("Echo-cancelled audio failed (") + failure->message +
                       QStringLiteral("); using plain audio"));
        else
            Log::error(QStringLiteral("Audio failed (") + failure->message +
                       QStringLiteral("); trying once more"));
        co_await onControl([this, capture] {
            rebuild();
            configure(capture, false);
        });
        if (!self) co_return;
    }

    QList<QByteArray> waiting;
    {
        std::lock_guard guard(outputLock);
        running = true;
        waiting = std::exchange(early, {});
    }
    for (const QByteArray& chunk : waiting)
        play(chunk);

    Log::info(QStringLiteral("Audio started (mic: %1, echo cancellation: %2)")
                  .arg(yesNo(capturingNow.load()), yesNo(echoCancelledNow.load())));
    if (!capturingNow.load()) startSilence();
}

void AudioIO::startAsync(bool captureMicrophone,
                         std::function<void(std::optional<AudioError>)> completion) {
    runStart(QPointer<AudioIO>(this), captureMicrophone, std::move(completion));
}

QCoro::Task<void> AudioIO::runStart(QPointer<AudioIO> self, bool capture,
                                    std::function<void(std::optional<AudioError>)> completion) {
    std::optional<AudioError> error;
    if (!self) co_return;
    try {
        co_await self->start(capture);
    } catch (const AudioError& e) {
        error = e;
    }
    if (completion) completion(error);
}

QCoro::Task<void> AudioIO::stop() {
    QPointer<AudioIO> self(this);
    {
        std::lock_guard guard(outputLock);
        stopped = true;
        early.clear();
    }
    co_await waitTurn();
    if (!self) co_return;
    bool wasRunning;
    {
        std::lock_guard guard(outputLock);
        wasRunning = std::exchange(running, false);
    }
    if (wasRunning) {
        stopSilence();
        const bool wasCapturing = capturingNow.load();
        co_await onControl([this] { teardown(); });
        if (!self) co_return;
        if (wasCapturing)
            Log::info(QString::asprintf("Microphone delivered %.1fs of audio",
                                        double(micFrames.load()) / sampleRate));
        if (remotePlayed.load() > 0)
            Log::info(QString::asprintf("WebRTC played %.1fs of audio, %.1fs of it speech",
                                        double(remotePlayed.load()) / sampleRate,
                                        double(remoteSpeech.load()) / sampleRate));
    }
    endTurn();
}

void AudioIO::stopAsync() {
    runStop(QPointer<AudioIO>(this));
}

QCoro::Task<void> AudioIO::runStop(QPointer<AudioIO> self) {
    if (!self) co_return;
    co_await self->stop();
}

// ---- recovery ----

void AudioIO::streamsStopped(int which) {
    if (which != generation.load()) return;
    runRecover(QPointer<AudioIO>(this));
}

QCoro::Task<void> AudioIO::runRecover(QPointer<AudioIO> self) {
    if (!self) co_return;
    co_await self->recover();
}

QCoro::Task<void> AudioIO::recover() {
    QPointer<AudioIO> self(this);
    co_await waitTurn();
    if (!self) co_return;
    // Only a running conversation whose streams really stopped is restarted.
    if (!isRunning() || (streams && streams->isRunning())) {
        endTurn();
        co_return;
    }
    const double at = now();
    recoveries.erase(std::remove_if(recoveries.begin(), recoveries.end(),
                                    [at](double t) { return at - t >= 20.0; }),
                     recoveries.end());
    recoveries.append(at);
    if (recoveries.size() > 3) {
        Log::error(QStringLiteral("Audio keeps stopping; giving up on restarting it"));
        endTurn();
        co_return;
    }

    const bool capture = capturingNow.load();
    const double elapsed = at - configuredAt;
    bool voiceProcessing = echoCancelledNow.load();
    bool failed = false;
    QString why;

    if (voiceProcessing && elapsed < 5.0) {
        // Echo cancellation itself stalled: one more try with it, then plain audio.
        if (!retriedVoiceProcessing) {
            retriedVoiceProcessing = true;
            Log::info(QString::asprintf(
                "Echo cancellation stopped after %.1fs; starting it once more", elapsed));
            nextBuffer = std::make_shared<MicWait>();
            try {
                co_await onControl([this, capture] {
                    rebuild();
                    awaitingMic.mark();
                    configure(capture, true);
                });
            } catch (const AudioError& e) {
                failed = true;
                why = e.message;
            }
            if (!self) co_return;
            if (failed) {
                nextBuffer.reset();
                Log::info(QStringLiteral("Echo cancellation couldn't start again: ") + why);
            } else {
                const bool heard = co_await waitForMic(nextBuffer, seconds(1.0));
                if (!self) co_return;
                nextBuffer.reset();
                if (heard) {
                    Log::info(QStringLiteral("Audio restarted with echo cancellation"));
                    endTurn();
                    co_return;
                }
                Log::info(QStringLiteral("Echo cancellation came back without sound"));
            }
        }
        devices->noteEchoStall();
        Log::error(QString::asprintf(
            "Echo cancellation stopped after %.1fs; restarting on plain audio", elapsed));
        voiceProcessing = false;
    } else {
        Log::info(QStringLiteral("PulseAudio stopped the audio (devices changed); restarting it"));
    }

    failed = false;
    try {
        co_await onControl([this, capture, voiceProcessing] {
            rebuild();
            configure(capture, voiceProcessing);
        });
    } catch (const AudioError& e) {
        failed = true;
        why = e.message;
    }
    if (!self) co_return;
    if (failed)
        Log::error(QStringLiteral("Audio restart failed: ") + why);
    else
        Log::info(QStringLiteral("Audio restarted (mic: %1, echo cancellation: %2)")
                      .arg(yesNo(capturingNow.load()), yesNo(echoCancelledNow.load())));
    endTurn();
}

// ---- the control queue: building and tearing down the streams ----

void AudioIO::configure(bool capture, bool voiceProcessing) {
    std::unique_ptr<EchoCanceller> echo;
    if (capture && voiceProcessing) {
        QString why;
        echo = EchoCanceller::create(0.0, &why);
        if (!echo) throw AudioError(QStringLiteral("Ixo"), 3, why);
    }

    remotePlayed.store(0);
    remoteSpeech.store(0);
    {
        std::lock_guard guard(remoteLock);
        remoteSource.store(remote.get(), std::memory_order_release);
        remoteLive = true;
    }
    const int which = generation.fetch_add(1) + 1;

    // The microphone queue's side is ready before the first buffer can arrive.
    mic.sync([this, capture, &echo] {
        canceller = std::move(echo);
        ring.reset();
        micActive = capture;
    });

    AudioBackend::StreamsRequest request;
    request.output = {sampleRate, 1};
    request.render = [this](float* out, int frames) { render(out, frames); };
    if (capture) {
        request.input = {sampleRate, 1};
        request.capture = [this](const float* samples, int frames, int channels) {
            captured(samples, frames, channels);
        };
    }
    std::weak_ptr<Handle> weak = handle;
    request.stopped = [weak, which] {
        runOnMain([weak, which] {
            if (auto h = weak.lock(); h && h->owner) h->owner->streamsStopped(which);
        });
    };

    try {
        streams = backend->open(request);
        if (capture) {
            const AudioStreamFormat format = streams->inputFormat();
            if (format.sampleRate <= 0 || format.channels <= 0) throw AudioError::noMicrophone();
        }
    } catch (...) {
        streams.reset();
        stopRemote();
        mic.sync([this] {
            micActive = false;
            canceller.reset();
        });
        try {
            throw;
        } catch (const AudioDeviceError& e) {
            if (e.kind == AudioDeviceError::Kind::NoInput) throw AudioError::noMicrophone();
            throw AudioError(QStringLiteral("PulseAudio"), 0, e.message);
        }
    }

    if (capture && voiceProcessing) {
        const double delay = streams->roundTripLatency();
        mic.sync([this, delay] {
            if (canceller) canceller->setDelay(delay);
        });
    }
    capturingNow.store(capture);
    echoCancelledNow.store(capture && voiceProcessing);
    configuredAt = now();
}

void AudioIO::teardown() {
    // Closing the streams ends their callbacks; the microphone queue then lets go of
    // whatever they left behind.
    streams.reset();
    stopRemote();
    mic.sync([this] {
        micActive = false;
        canceller.reset();
        ring.reset();
        outputRing.reset();
        tapFill = 0;
    });
    capturingNow.store(false);
    echoCancelledNow.store(false);
}

void AudioIO::stopRemote() {
    // The output is closed: nothing reads the sources any more.
    std::lock_guard guard(remoteLock);
    remoteSource.store(nullptr, std::memory_order_release);
    remoteLive = false;
    retiredRemotes.clear();
}

void AudioIO::rebuild() {
    teardown();
    // Reply audio scheduled on the old streams goes with them.
    player.clear();
}

// ---- real-time threads ----

void AudioIO::render(float* out, int frames) {
    player.render(out, frames);
    if (RemotePlayout* source = remoteSource.load(std::memory_order_acquire)) {
        const int n = std::min(frames, remoteFrames);
        if (source->playout(remoteSamples.get(), n)) {
            double sum = 0;
            for (int i = 0; i < n; ++i) {
                const float x = float(remoteSamples[i]) / 32768.0f;
                out[i] += x;
                sum += double(x) * x;
            }
            remotePlayed.fetch_add(n, std::memory_order_relaxed);
            // About -35 dBFS of mean power: speech, not line noise.
            if (sum / std::max(n, 1) > 0.000316) {
                remoteLoud.mark();
                remoteSpeech.fetch_add(n, std::memory_order_relaxed);
            }
        }
    }
    outputRing.write(out, frames);
    mic.raise(outputSignal);
}

void AudioIO::captured(const float* samples, int frames, int channels) {
    ring.write(samples, frames, std::max(channels, 1));
    mic.raise(micSignal);
}

// ---- the microphone queue ----

void AudioIO::reportReply(std::optional<ReplyMeter::Reply> reply) {
    if (reply && onReply) onReply(*reply);
}

void AudioIO::drainMic() {
    if (remoteLoud.take()) reportReply(meter.output(now()));
    if (!micActive) return;
    const int n = ring.read(micScratch.get(), ringCapacity);
    if (n > 0) handleMic(micScratch.get(), n);
}

void AudioIO::handleMic(const float* samples, int frames) {
    if (!heardMic.exchange(true)) {
        runOnMain([weak = std::weak_ptr<Handle>(handle)] {
            if (auto h = weak.lock(); h && h->owner) h->owner->firstBufferArrived();
        });
    }
    if (awaitingMic.take()) {
        runOnMain([weak = std::weak_ptr<Handle>(handle)] {
            if (auto h = weak.lock(); h && h->owner) h->owner->nextBufferArrived();
        });
    }

    if (canceller) {
        cancelled.clear();
        canceller->capture(samples, frames, cancelled);
        if (cancelled.empty()) return;
        samples = cancelled.data();
        frames = int(cancelled.size());
    }

    const bool hearingSelf = selfHearing();
    const float level = rms(samples, frames);
    if (level > AudioLevel::loud && !hearingSelf) meter.voice(now());

    levelPeak = std::max(levelPeak, level);
    levelFrames += frames;
    if (levelFrames >= micLevelFrames) {
        if (onMicLevel) onMicLevel(levelPeak);
        levelPeak = 0;
        levelFrames = 0;
    }
    micFrames.fetch_add(frames, std::memory_order_relaxed);

    static const QByteArray silence(chunkBytes, '\0');
    for (const QByteArray& chunk : chunker.append(samples, frames)) {
        // While the speakers are heard the chunk goes out silent, so the model does not
        // take its own voice for the user's.
        if (onMicChunk) onMicChunk(hearingSelf ? silence : chunk);
    }
}

void AudioIO::drainOutput() {
    const int n = outputRing.read(outputScratch.get(), ringCapacity);
    if (n <= 0) return;
    if (canceller) canceller->playout(outputScratch.get(), n);
    int at = 0;
    while (at < n) {
        const int take = std::min(n - at, tapFrames - tapFill);
        std::copy_n(outputScratch.get() + at, take, tap + tapFill);
        tapFill += take;
        at += take;
        if (tapFill < tapFrames) break;
        tapFill = 0;
        const float level = rms(tap, tapFrames);
        if (level > AudioLevel::loud) {
            std::lock_guard guard(outputLock);
            lastLoudOutput = now();
        }
        if (onOutputLevel) onOutputLevel(level);
    }
}

bool AudioIO::selfHearing() {
    if (echoCancelledNow.load()) return false;
    std::lock_guard guard(outputLock);
    return now() - lastLoudOutput < 0.4;
}

// ---- playback ----

void AudioIO::play(const QByteArray& pcm16) {
    {
        std::lock_guard guard(outputLock);
        if (!running) {
            if (!stopped && early.size() < earlyLimit) early.append(pcm16);
            return;
        }
    }
    const int n = int(pcm16.size() / 2);
    if (n < 1) return;
    std::unique_ptr<float[]> buffer(new float[n]);
    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm16.constData());
    for (int i = 0; i < n; ++i)
        buffer[i] =
            float(static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8))) / 32768.0f;
    const float loudness = rms(buffer.get(), n);
    player.schedule(std::move(buffer), n);
    if (loudness > AudioLevel::loud) reportReply(meter.output(now()));
}

// ---- main thread ----

void AudioIO::firstBufferArrived() {
    firstBuffer->arrive();
}

void AudioIO::nextBufferArrived() {
    if (nextBuffer) nextBuffer->arrive();
}

void AudioIO::startSilence() {
    feedingSilence = true;
    silenceStart = Clock::instance().monotonicNow();
    silenceTicks = 0;
    silenceTick();
}

void AudioIO::stopSilence() {
    feedingSilence = false;
    if (silenceTimer) Clock::instance().cancel(std::exchange(silenceTimer, 0));
}

void AudioIO::silenceTick() {
    silenceTimer = 0;
    if (!feedingSilence) return;
    mic.async([this] {
        static const QByteArray silence(chunkBytes, '\0');
        if (onMicChunk) onMicChunk(silence);
    });
    // Each tick is due at a fixed multiple of 20 ms from the first, so late ticks do not
    // add up to a slower stream.
    ++silenceTicks;
    const Clock::Duration due = silenceStart + silenceTicks * std::chrono::milliseconds(20);
    std::weak_ptr<Handle> weak = handle;
    silenceTimer = Clock::instance().schedule(due - Clock::instance().monotonicNow(), [weak] {
        if (auto h = weak.lock(); h && h->owner) h->owner->silenceTick();
    });
}

} // namespace ixo
