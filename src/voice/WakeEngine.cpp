#include "voice/WakeEngine.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "base/MainThread.h"
#include "base/SerialQueue.h"
#include "base/Text.h"
#include "platform/Resampler.h"
#include "voice/SampleRing.h"
#include "voice/WakeMicrophone.h"
#include "voice/WakePhrase.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace ixo {

namespace {

// Audio kept for the pre-roll and the look-backs.
constexpr double historySeconds = 6.0;
// The speech gate.
constexpr float floorStart = -60.0f;
constexpr float loudAbove = 9.0f;      // dB over the noise floor
constexpr float quietestLoud = -65.0f; // never loud at or below this
constexpr double gateCloses = 0.9;     // seconds without a loud buffer
// Recognition.
constexpr double firstLookback = 0.6;
constexpr double renewAfter = 10.0;
constexpr double renewLookback = 1.5;
// The pre-roll.
constexpr double beforeWord = 0.25;
constexpr double beforeGate = 0.3;
constexpr double withoutPosition = 2.0;
constexpr double longestPreRoll = 4.0;
// The hand-off.
constexpr double spokeAfter = 0.3;
constexpr double pauseToRelease = 0.7;
constexpr double phraseAloneRelease = 1.8;
constexpr double longestHandoff = 10.0;
constexpr double safetyLimit = 12.0;
// Restarts.
constexpr double restartWindow = 30.0;
constexpr std::size_t mostStarts = 5;
constexpr double checkDelay = 0.5;

const QString noMicrophone = QStringLiteral("No microphone Ixo can listen on.");
const QString keepsChanging =
    QStringLiteral("The microphone keeps changing, so Ixo stopped listening for now.");

bool loud(float level, float floor) {
    return level > std::max(floor + loudAbove, quietestLoud);
}

// A sample as the engine takes it: no number is silence, and nothing is past full scale.
float clean(float sample) {
    return std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f)
                                 : (std::isinf(sample) ? std::copysign(1.0f, sample) : 0.0f);
}

QStringList wordsOf(const QString& text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.split(space, Qt::SkipEmptyParts);
}

} // namespace

// One open microphone: its streams, and the samples on their way from the capture thread to
// the queue.
struct WakeEngine::Input {
    explicit Input(QString deviceId) : deviceId(std::move(deviceId)) {}

    QString deviceId;
    // 4 s at 48 kHz: room for the queue to fall behind at any rate a server hands over.
    SampleRing ring{192000};
    std::atomic<bool> drainPending{false};
    int rate = sampleRate;
    // Frames of the input's own rate that make one buffer.
    int frames = bufferFrames;
    std::unique_ptr<Resampler::Stream> converter;
    // Last, so it closes (and its capture thread stops) before the rest goes.
    std::unique_ptr<AudioBackend::Streams> streams;
};

// The engine as seen from threads that may outlive it: the backend's (device watch, stream
// ends) and the main thread's posted callbacks.
struct WakeEngine::Link {
    std::mutex lock;
    WakeEngine* engine = nullptr;

    // Runs `job` on the engine's queue if the engine still exists.
    void post(std::function<void(WakeEngine&)> job) {
        std::lock_guard guard(lock);
        if (!engine) return;
        WakeEngine* e = engine;
        e->queue->async([e, job = std::move(job)] { job(*e); });
    }
};

WakeEngine::WakeEngine(std::shared_ptr<AudioBackend> backend,
                       std::unique_ptr<SpeechRecognizer> recognizer, DeviceChoice choose)
    : backend(std::move(backend)), recognizer(std::move(recognizer)), choose(std::move(choose)),
      recognizerLanguage(this->recognizer ? this->recognizer->language() : QStringLiteral("none")),
      link(std::make_shared<Link>()),
      queue(std::make_unique<SerialQueue>(QStringLiteral("ixo.wake"),
                                          SerialQueue::Teardown::DropQueued)) {
    link->engine = this;
    if (this->backend) {
        // The user picked another default microphone: look again whether to follow it.
        std::weak_ptr<Link> weak = link;
        this->backend->watchDefaultDevices([weak] {
            if (auto l = weak.lock())
                l->post([](WakeEngine& e) {
                    if (e.input && !e.handingOff) e.scheduleCheck(e.input);
                });
        });
    }
}

WakeEngine::~WakeEngine() {
    {
        std::lock_guard guard(link->lock);
        link->engine = nullptr;
    }
    queue->sync([this] {
        for (const quint64 id : timers)
            Clock::instance().cancelOn(id);
        timers.clear();
        cancelRecognition();
        finishing.reset();
        input.reset();
        listening = false;
    });
    queue.reset();
}

void WakeEngine::setCallbacks(Callbacks c) {
    queue->sync([this, &c] { callbacks = std::move(c); });
}

void WakeEngine::setTrace(Trace t) {
    queue->sync([this, &t] { traceLine = std::move(t); });
}

void WakeEngine::setActive(bool active) {
    queue->async([this, active] {
        wanted = active;
        if (handingOff) return;
        if (wanted && !input)
            startAudio();
        else if (!wanted && input)
            stopAudio();
    });
}

bool WakeEngine::hasRecognizer() const {
    return recognizer != nullptr;
}

QString WakeEngine::language() const {
    return recognizerLanguage;
}

// ---- test hooks ----

void WakeEngine::setTriggerAfterSpeech(std::optional<double> seconds) {
    queue->async([this, seconds] { triggerAfterSpeech = seconds; });
}

void WakeEngine::startOffline() {
    queue->async([this] {
        reset();
        listening = true;
    });
}

void WakeEngine::stopOffline() {
    queue->async([this] {
        cancelRecognition();
        listening = false;
    });
}

void WakeEngine::feed(std::vector<float> samples) {
    auto buffer = std::make_shared<const std::vector<float>>(std::move(samples));
    queue->async([this, buffer] { hear(buffer); });
}

void WakeEngine::triggerNow() {
    queue->async([this] {
        if (listening && !handingOff)
            phraseHeard(QStringLiteral("(test trigger)"), std::nullopt, false, false);
    });
}

void WakeEngine::drain() {
    queue->drain();
}

float WakeEngine::decibels(const float* samples, int frames) {
    if (!samples || frames <= 0) return -120.0f;
    double sum = 0;
    for (int i = 0; i < frames; ++i) {
        const double v = clean(samples[i]);
        sum += v * v;
    }
    const double rms = std::sqrt(sum / frames);
    return float(20.0 * std::log10(std::max(rms, 0.000001)));
}

// ---- the microphone ----

void WakeEngine::startAudio() {
    const std::optional<AudioInputDevice> device =
        choose ? choose() : (backend ? WakeMicrophone::listeningDevice(*backend) : std::nullopt);
    if (!device) {
        fail(noMicrophone);
        return;
    }

    const double now = Clock::monotonicSeconds();
    std::erase_if(restarts, [now](double at) { return now - at >= restartWindow; });
    restarts.push_back(now);
    if (restarts.size() > mostStarts) {
        restarts.clear();
        fail(keepsChanging);
        return;
    }
    if (!backend) {
        fail(noMicrophone);
        return;
    }

    auto opened = std::make_shared<Input>(device->id);
    AudioBackend::StreamsRequest streamsRequest;
    streamsRequest.withOutput = false;
    streamsRequest.inputDevice = device->id;
    streamsRequest.input = {sampleRate, 1};
    SerialQueue* q = queue.get();
    std::weak_ptr<Input> weakInput = opened;
    std::weak_ptr<Link> weakLink = link;
    Input* raw = opened.get();
    // The capture thread only copies into the ring; once a buffer's worth is waiting it asks
    // the queue to take it, at most one request at a time. The streams close before the
    // queue goes (see the destructor), so the queue outlives every call of this.
    streamsRequest.capture = [raw, q, weakInput, this](const float* samples, int frames,
                                                       int channels) {
        raw->ring.write(samples, frames, std::max(channels, 1));
        if (raw->ring.available() >= raw->frames && !raw->drainPending.exchange(true))
            q->async([this, weakInput] {
                if (auto in = weakInput.lock()) drainInput(in);
            });
    };
    streamsRequest.stopped = [weakLink, weakInput] {
        if (auto l = weakLink.lock())
            l->post([weakInput](WakeEngine& e) {
                if (auto in = weakInput.lock(); in && in == e.input) e.scheduleCheck(in);
            });
    };
    try {
        opened->streams = backend->open(streamsRequest);
    } catch (const AudioDeviceError& error) {
        fail(QStringLiteral("Couldn't listen on the microphone: ") + error.message);
        return;
    }
    if (!opened->streams) {
        fail(noMicrophone);
        return;
    }
    const AudioStreamFormat format = opened->streams->inputFormat();
    if (format.sampleRate <= 0 || format.channels < 1) {
        opened.reset();
        fail(noMicrophone);
        return;
    }
    if (format.sampleRate != sampleRate) {
        // The server converts when asked; one that did not gets converted here.
        auto converter = std::make_unique<Resampler::Stream>(format.sampleRate, sampleRate);
        if (!converter->isValid()) {
            opened.reset();
            fail(noMicrophone);
            return;
        }
        opened->converter = std::move(converter);
    }
    opened->rate = format.sampleRate;
    opened->frames = std::max(
        1, int(std::lround(double(bufferFrames) * format.sampleRate / double(sampleRate))));

    input = opened;
    reset();
    listening = true;
    Log::info(QStringLiteral("Wake word: listening on ") + WakeMicrophone::name(*device) +
              QStringLiteral(" (") + recognizerLanguage + QStringLiteral(")"));
}

void WakeEngine::stopAudio() {
    cancelRecognition();
    // Closed here even while a pending check still holds the input: blocks until the capture
    // thread lets go.
    if (input) input->streams.reset();
    input.reset();
    listening = false;
    recent.clear();
    speaking = false;
}

void WakeEngine::reset() {
    clock = 0;
    recent.clear();
    noiseFloor = floorStart;
    loudStreak = 0;
    speaking = false;
    handingOff = false;
    handoff = nullptr;
    held.clear();
}

void WakeEngine::fail(const QString& message) {
    Log::info(QStringLiteral("Wake word: ") + message);
    std::weak_ptr<Link> weak = link;
    runOnMain([weak, message] {
        auto l = weak.lock();
        if (!l) return;
        std::unique_lock guard(l->lock);
        WakeEngine* e = l->engine;
        guard.unlock();
        // The engine goes on the main thread only, so it is still there for this call.
        if (e && e->callbacks.failure) e->callbacks.failure(message);
    });
}

void WakeEngine::drainInput(const std::shared_ptr<Input>& in) {
    in->drainPending.store(false);
    if (in != input) return;
    std::vector<float> samples(std::size_t(in->frames));
    while (input == in && in->ring.available() >= in->frames) {
        const int got = in->ring.read(samples.data(), in->frames);
        if (got <= 0) break;
        // Taken apart before the converter too, whose filter would smear them over the buffer.
        std::transform(samples.begin(), samples.begin() + got, samples.begin(), clean);
        std::vector<float> converted =
            in->converter ? in->converter->process(samples.data(), got)
                          : std::vector<float>(samples.begin(), samples.begin() + got);
        // A conversion that gives nothing drops the buffer.
        if (converted.empty()) continue;
        hear(std::make_shared<const std::vector<float>>(std::move(converted)));
    }
}

// Half a second after the streams stopped or the default device changed: open again when the
// microphone is gone or another one is to be used now.
void WakeEngine::scheduleCheck(const std::shared_ptr<Input>& in) {
    std::weak_ptr<Input> weak = in;
    after(checkDelay, [this, weak] {
        if (auto still = weak.lock()) checkInput(still);
    });
}

void WakeEngine::checkInput(const std::shared_ptr<Input>& in) {
    if (in != input || handingOff) return;
    bool restart = !in->streams || !in->streams->isRunning();
    if (!restart) {
        const std::optional<AudioInputDevice> device =
            choose ? choose()
                   : (backend ? WakeMicrophone::listeningDevice(*backend) : std::nullopt);
        restart = !device || device->id != in->deviceId;
    }
    if (!restart) return;
    stopAudio();
    if (wanted) startAudio();
}

void WakeEngine::after(double delaySeconds, std::function<void()> fn) {
    auto id = std::make_shared<quint64>(0);
    *id = Clock::instance().scheduleOn(*queue, seconds(delaySeconds), [this, id, fn] {
        std::erase(timers, *id);
        fn();
    });
    timers.push_back(*id);
}

// ---- hearing ----

void WakeEngine::hear(const Buffer& given) {
    if (!listening || !given || given->empty()) return;
    // A broken driver or converter may hand over samples that are no number or far past full
    // scale: heard as silence and as full scale, so neither the gate's floor, the recogniser
    // nor the conversation is given anything but audio.
    Buffer buffer = given;
    if (std::any_of(given->begin(), given->end(), [](float v) { return clean(v) != v; })) {
        std::vector<float> fixed(given->size());
        std::transform(given->begin(), given->end(), fixed.begin(), clean);
        buffer = std::make_shared<const std::vector<float>>(std::move(fixed));
    }
    const int frames = int(buffer->size());
    clock += double(frames) / sampleRate;

    if (handingOff) {
        pass(buffer);
        return;
    }

    recent.emplace_back(clock, buffer);
    while (!recent.empty() && clock - recent.front().first > historySeconds)
        recent.pop_front();

    const bool wasSpeaking = speaking;
    gate(decibels(buffer->data(), frames));

    if (!speaking) {
        if (wasSpeaking) finishRecognition();
        return;
    }
    if (triggerAfterSpeech && *triggerAfterSpeech <= clock - speechStart) {
        phraseHeard(QStringLiteral("(") + Text::shortestDecimal(*triggerAfterSpeech) +
                        QStringLiteral("s of speech)"),
                    std::nullopt, true, false);
        return;
    }
    if (!request) {
        startRecognition(firstLookback);
        return;
    }
    request->append(buffer->data(), frames);
    if (request && clock - requestStart > renewAfter) {
        finishRecognition();
        startRecognition(renewLookback);
    }
}

void WakeEngine::gate(float level) {
    // The floor stays a number whatever a buffer held: one that was not would keep the gate
    // shut for good.
    if (!std::isfinite(level)) return;
    float floor = noiseFloor;
    if (level < floor)
        floor += (level - floor) * 0.3f;
    else
        floor += std::min(level - floor, 12.0f) * (speaking ? 0.001f : 0.005f);
    noiseFloor = std::clamp(floor, -90.0f, -20.0f);

    if (loud(level, noiseFloor)) {
        ++loudStreak;
        if (speaking) {
            lastLoud = clock;
        } else if (loudStreak >= 2) {
            speaking = true;
            speechStart = clock;
            lastLoud = clock;
            trace(QString::asprintf("%.2fs speech (level %.0f dB, background %.0f dB)", clock,
                                    double(level), double(noiseFloor)));
        }
        return;
    }
    loudStreak = 0;
    if (speaking && clock - lastLoud > gateCloses) {
        speaking = false;
        trace(QString::asprintf("%.2fs quiet", clock));
    }
}

void WakeEngine::startRecognition(double lookback) {
    if (!recognizer) return;
    const quint64 number = ++generation;
    double origin = clock;
    std::vector<Buffer> lookedBack;
    for (const auto& [at, buffer] : recent) {
        if (clock - at < lookback) {
            lookedBack.push_back(buffer);
            origin = std::min(origin, at - double(buffer->size()) / sampleRate);
        }
    }
    requestOrigin = origin;
    requestStart = clock;
    SpeechRecognizer::Options options;
    options.hints = WakePhrase::hints();
    options.partialResults = true;
    // Results may come from inside append(): they wait on the queue for their turn.
    request = recognizer->start(options, [this, number, origin](const RecognitionResult& result) {
        queue->async([this, number, origin, result] { recognized(result, number, origin); });
    });
    if (!request) return;
    for (const Buffer& buffer : lookedBack) {
        if (!request) break;
        request->append(buffer->data(), int(buffer->size()));
    }
}

void WakeEngine::finishRecognition() {
    if (!request) return;
    // Kept until the next request ends, for its final result.
    finishing = std::move(request);
    finishing->endAudio();
}

void WakeEngine::cancelRecognition() {
    cancelledThrough = generation;
    if (request) request->cancel();
    request.reset();
    if (finishing) finishing->cancel();
    finishing.reset();
}

void WakeEngine::recognized(const RecognitionResult& result, quint64 number, double origin) {
    if (number <= cancelledThrough || !listening || handingOff) return;
    const QList<Transcription> best = result.transcriptions.mid(0, 3);
    if (best.isEmpty()) return;

    QStringList texts;
    for (const Transcription& t : best)
        texts.append(t.text);
    trace(QString::asprintf("%.2fs heard “", clock) + texts.join(QStringLiteral("” | “")) +
          QStringLiteral("”") + (result.final ? QStringLiteral(" (final)") : QString()));

    const Transcription* match = nullptr;
    QStringList words;
    int index = -1;
    for (const Transcription& t : best) {
        words = wordsOf(t.text);
        if (const auto found = WakePhrase::findInWords(words)) {
            match = &t;
            index = *found;
            break;
        }
    }
    if (!match) return;

    QStringList described;
    for (const RecognizedSegment& s : match->segments)
        described.append(s.text + QStringLiteral("@") +
                         QString::asprintf("%.2f+%.2f", s.timestamp, s.duration));
    trace(described.join(QLatin1Char(' ')));

    // Where the phrase's first word began, from the segment that holds it. The recogniser's
    // numbers are checked: a time that is not a finite, non-negative number gives no position.
    std::optional<double> position;
    int before = 0;
    for (const RecognizedSegment& s : match->segments) {
        const int count = int(wordsOf(s.text).size());
        if (index >= before && index < before + count) {
            if (std::isfinite(s.timestamp) && std::isfinite(s.duration) && s.timestamp >= 0 &&
                s.duration > 0)
                position =
                    origin + s.timestamp + s.duration * (index - before) / count - beforeWord;
            break;
        }
        before += count;
    }

    // A request in the same breath: a word after the greeting and the name that is not part
    // of the name. Punctuation on its own is no word.
    bool said = false;
    if (result.final) {
        for (int i = index + 2; i < words.size() && !said; ++i) {
            const QString word = WakePhrase::normalised(words[i]);
            said = !word.isEmpty() && !WakePhrase::names().contains(word) &&
                   !WakePhrase::secondHalves().contains(word);
        }
    }
    phraseHeard(match->text, position, index == 0, said);
}

// ---- the hand-off ----

void WakeEngine::phraseHeard(const QString& text, std::optional<double> position, bool atStart,
                             bool saidMore) {
    Log::info(QStringLiteral("Wake word: heard “"), Log::Private(text), QStringLiteral("”"));
    trace(QString::asprintf("%.2fs phrase “", clock) + text + QStringLiteral("”"));

    cancelRecognition();
    handingOff = true;
    handoffStart = clock;
    handoffFloor = noiseFloor;
    spokeAfterPhrase = saidMore;
    speaking = false;
    handoff = nullptr;
    held.clear();
    const quint64 number = ++handoffGeneration;

    const double start =
        position ? *position : (atStart ? speechStart - beforeGate : clock - withoutPosition);
    const double cutoff = std::max(start, clock - longestPreRoll);
    chunker = PCM16Chunker(chunkBytes);
    QList<QByteArray> chunks;
    for (const auto& [at, buffer] : recent)
        if (at > cutoff) chunks.append(chunker.append(buffer->data(), int(buffer->size())));
    recent.clear();

    std::weak_ptr<Link> weak = link;
    runOnMain([weak, number, chunks = std::move(chunks)] {
        auto l = weak.lock();
        if (!l) return;
        std::unique_lock guard(l->lock);
        WakeEngine* e = l->engine;
        guard.unlock();
        // The engine goes on the main thread only, so it stays for the rest of this call.
        if (!e) return;
        Feed feed = e->callbacks.phrase ? e->callbacks.phrase(chunks) : Feed{};
        e->queue->async([e, number, feed = std::move(feed)] {
            if (e->handoffGeneration == number) e->startHandoff(feed);
        });
    });
}

void WakeEngine::startHandoff(Feed feed) {
    if (!handingOff) return;
    if (!feed || !listening) {
        finishHandoff();
        return;
    }
    handoff = std::move(feed);
    // What came while the conversation was being set up. Its loudness was counted when it
    // arrived; it is only delivered now.
    const std::vector<Buffer> waiting = std::exchange(held, {});
    for (const Buffer& buffer : waiting) {
        if (!handingOff) break;
        deliver(buffer, decibels(buffer->data(), int(buffer->size())));
    }
    if (!handingOff) return;
    const quint64 number = handoffGeneration;
    after(safetyLimit, [this, number] {
        if (handingOff && handoff && handoffGeneration == number) finishHandoff();
    });
}

void WakeEngine::pass(const Buffer& buffer) {
    const float level = decibels(buffer->data(), int(buffer->size()));
    if (loud(level, handoffFloor)) {
        lastLoud = clock;
        if (clock - handoffStart > spokeAfter) spokeAfterPhrase = true;
    }
    if (!handoff) {
        held.push_back(buffer);
        return;
    }
    deliver(buffer, level);
}

void WakeEngine::deliver(const Buffer& buffer, float level) {
    if (callbacks.level) callbacks.level(std::clamp((level + 50.0f) / 50.0f, 0.0f, 1.0f));
    for (const QByteArray& chunk : chunker.append(buffer->data(), int(buffer->size()))) {
        if (!handoff(chunk)) {
            trace(QString::asprintf("%.2fs session microphone started", clock));
            finishHandoff();
            return;
        }
    }
    const double quiet = clock - lastLoud;
    const double since = clock - handoffStart;
    if ((quiet >= pauseToRelease && (spokeAfterPhrase || since >= phraseAloneRelease)) ||
        since >= longestHandoff) {
        trace(QString::asprintf("%.2fs pause after %.2fs: handing the microphone to the session",
                                clock, since));
        finishHandoff();
    }
}

void WakeEngine::finishHandoff() {
    if (!handingOff) return;
    handingOff = false;
    const bool hadGate = bool(handoff);
    handoff = nullptr;
    held.clear();
    if (input) {
        stopAudio();
        if (wanted) startAudio();
    }
    if (hadGate) {
        std::weak_ptr<Link> weak = link;
        runOnMain([weak] {
            auto l = weak.lock();
            if (!l) return;
            std::unique_lock guard(l->lock);
            WakeEngine* e = l->engine;
            guard.unlock();
            if (e && e->callbacks.released) e->callbacks.released();
        });
    }
}

void WakeEngine::trace(const QString& line) {
    if (traceLine) traceLine(line);
}

} // namespace ixo
