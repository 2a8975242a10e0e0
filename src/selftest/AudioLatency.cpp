#include "base/Async.h"
#include "selftest/AudioDiagnostics.h"
#include "selftest/AudioDiagnosticsParts.h"
#include "voice/EchoCanceller.h"
#include "voice/SampleRing.h"
#include "voice/SignalQueue.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>

namespace ixo::AudioDiagnostics {

namespace {

constexpr Clock::Duration firstBufferLimit = seconds(2.5);

double secondsBetween(Clock::Duration from, Clock::Duration to) {
    return std::chrono::duration<double>(to - from).count();
}

Clock::Duration now() {
    return Clock::instance().monotonicNow();
}

QString yesNo(bool value) {
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// The lines of the mode: standard output, and the output file when one was given. A file that
// can't be written is said once on standard error; the lines go on on standard output.
class Say {
public:
    Say(const Parts& parts, std::optional<QString> out) : parts(parts), path(std::move(out)) {
        if (!path) return;
        QFile file(*path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) give(file.errorString());
    }

    void operator()(const QString& line) {
        parts.print(line);
        if (!path) return;
        QFile file(*path);
        const QByteArray bytes = line.toUtf8() + '\n';
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append) ||
            file.write(bytes) != bytes.size())
            give(file.errorString());
    }

private:
    void give(const QString& reason) {
        if (parts.printError)
            parts.printError(QStringLiteral("Report not written: ") + *path + QStringLiteral(" (") +
                             reason + QStringLiteral(")"));
        path.reset();
    }

    const Parts& parts;
    std::optional<QString> path;
};

// The device's name as the user knows it, or its id; none without a default source.
QCoro::Task<std::optional<QString>> defaultInputName(Streams& control) {
    std::function<std::optional<QString>()> asking = [sound = control.backend()] {
        std::optional<QString> name;
        if (!sound) return name;
        const std::optional<QString> id = sound->defaultInputDevice();
        if (!id || id->isEmpty()) return name;
        name = *id;
        for (const AudioInputDevice& device : sound->inputDevices())
            if (device.id == *id && !device.name.isEmpty()) name = device.name;
        return name;
    };
    QCoro::Task<std::optional<QString>> running =
        control.query<std::optional<QString>>(std::move(asking));
    std::optional<QString> name = co_await running;
    co_return name;
}

// Whether any client records from the default source right now, corked streams left out: the
// server keeps a source running whether anyone listens or not, so only its recorders tell.
QCoro::Task<bool> inputRunning(Streams& control) {
    std::function<bool()> asking = [sound = control.backend()] {
        if (!sound) return false;
        const std::optional<QString> id = sound->defaultInputDevice();
        if (!id || id->isEmpty()) return false;
        for (const AudioRecordingStream& stream : sound->recordingStreams())
            if (stream.deviceId == *id && !stream.paused) return true;
        return false;
    };
    QCoro::Task<bool> looking = control.query<bool>(std::move(asking));
    const bool running = co_await looking;
    co_return running;
}

// The capture callback's view of a round: the first buffer's signal while the tap is on.
struct Tap {
    std::shared_ptr<FirstBuffer> first = std::make_shared<FirstBuffer>();
    std::atomic<bool> on{true};
};

// The echo-cancelled capture as the conversation runs it (AudioIO): the audio threads only
// hand the recording and what the output played to a queue of its own, which gives the played
// audio to the canceller as its reference and runs the recording through it. The first buffer
// counts when the canceller hands back its first processed frame, not when the raw one came.
class EchoPath {
public:
    EchoPath(std::unique_ptr<EchoCanceller> echo, std::shared_ptr<Tap> tap,
             AudioIO::Dispatch dispatch)
        : canceller(std::move(echo)), tap(std::move(tap)),
          queue(QStringLiteral("ixo.audio.latency"), dispatch == AudioIO::Dispatch::Queues
                                                         ? SignalQueue::Mode::Thread
                                                         : SignalQueue::Mode::Inline) {
        processed.reserve(AudioIO::ringCapacity + EchoCanceller::frameSamples);
        queue.setHandler(nearSignal, [this] { drainNear(); });
        queue.setHandler(farSignal, [this] { drainFar(); });
    }

    // Real-time threads.
    void captured(const float* samples, int frames, int channels) {
        near.write(samples, frames, std::max(channels, 1));
        queue.raise(nearSignal);
    }
    void played(const float* samples, int frames) {
        far.write(samples, frames);
        queue.raise(farSignal);
    }

    // Lines the two signals up by the streams' estimate, as the conversation does. Any thread
    // but the queue's.
    void setDelay(double seconds) {
        queue.sync([this, seconds] { canceller->setDelay(seconds); });
    }

private:
    enum { nearSignal = 0, farSignal = 1 };

    void drainFar() {
        const int n = far.read(scratch.get(), AudioIO::ringCapacity);
        if (n > 0) canceller->playout(scratch.get(), n);
    }
    void drainNear() {
        const int n = near.read(scratch.get(), AudioIO::ringCapacity);
        if (n <= 0) return;
        processed.clear();
        canceller->capture(scratch.get(), n, processed);
        if (!processed.empty() && tap->on.load(std::memory_order_relaxed)) tap->first->fire();
    }

    std::unique_ptr<EchoCanceller> canceller;
    std::shared_ptr<Tap> tap;
    SampleRing near{AudioIO::ringCapacity};
    SampleRing far{AudioIO::ringCapacity};
    // Queue only.
    std::unique_ptr<float[]> scratch{new float[AudioIO::ringCapacity]()};
    std::vector<float> processed;
    // Last, so it ends first: its remaining jobs still see every member above.
    SignalQueue queue;
};

// Recording from the default source while a silent output plays: the streams of one engine,
// through `echo` when given (which must outlive them).
AudioBackend::StreamsRequest engineRequest(const std::shared_ptr<Tap>& tap, EchoPath* echo) {
    AudioBackend::StreamsRequest request;
    request.output = {AudioIO::sampleRate, 1};
    request.render = [echo](float* out, int frames) {
        std::fill(out, out + frames, 0.0f);
        if (echo) echo->played(out, frames);
    };
    request.input = {AudioIO::sampleRate, 1};
    request.capture = [tap, echo](const float* samples, int frames, int channels) {
        if (echo)
            echo->captured(samples, frames, channels);
        else if (tap->on.load(std::memory_order_relaxed))
            tap->first->fire();
    };
    return request;
}

std::unique_ptr<EchoCanceller> newCanceller(QString* why) {
    std::unique_ptr<EchoCanceller> canceller = EchoCanceller::create(0.0, why);
    if (!canceller && why->isEmpty()) *why = QStringLiteral("the echo canceller did not start");
    return canceller;
}

QString firstBufferText(std::optional<Clock::Duration> arrival, Clock::Duration from) {
    if (!arrival) return QStringLiteral("none in 2.5s (stalled)");
    return QString::asprintf("%.2fs", secondsBetween(from, *arrival));
}

// Four starts of one engine, corked ("pause") or closed ("stop") in between, its recording
// through one echo canceller all along. Answers how many rounds started.
QCoro::Task<int> reuse(Parts parts, Say& say, QString mode) {
    const Clock::Duration t0 = now();
    QString why;
    std::unique_ptr<EchoCanceller> canceller = newCanceller(&why);
    if (!canceller) {
        say(QStringLiteral("✗ ") + mode + QStringLiteral(": couldn't enable voice processing: ") +
            why);
        co_return 0;
    }
    auto tap = std::make_shared<Tap>();
    // Made before the streams, so that it ends after them.
    EchoPath echo(std::move(canceller), tap, parts.dispatch);
    Streams engine(parts);
    const AudioBackend::StreamsRequest request = engineRequest(tap, &echo);
    const bool busyBefore = co_await inputRunning(engine);
    say(QString::asprintf("%s: configured and prepared in %.2fs (no audio running yet: mic in use "
                          "%s)",
                          qUtf8Printable(mode), secondsBetween(t0, now()),
                          qUtf8Printable(yesNo(busyBefore))));
    const bool pausing = mode == QLatin1String("pause");
    bool paused = false;
    int started = 0;
    for (int n = 1; n <= 4; ++n) {
        tap->first->reset();
        const Clock::Duration t1 = now();
        std::optional<QString> failure;
        std::function<void()> starting = [&engine, &echo, request, paused] {
            if (engine.isOpen() && paused) {
                engine.setPaused(false);
            } else if (!engine.isOpen()) {
                engine.open(request);
                echo.setDelay(engine.roundTripLatency());
            }
        };
        try {
            QCoro::Task<void> opening = engine.control(std::move(starting));
            co_await opening;
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (failure) {
            say(QStringLiteral("✗ ") + mode + QStringLiteral(" round %1: start failed: ").arg(n) +
                *failure);
            break;
        }
        ++started;
        paused = false;
        const double startTime = secondsBetween(t1, now());
        const std::optional<Clock::Duration> arrival = co_await tap->first->wait(firstBufferLimit);
        const QString firstText = firstBufferText(arrival, t1);
        co_await sleepFor(seconds(0.6));
        std::function<void()> ending = [&engine, pausing] {
            if (pausing)
                engine.setPaused(true);
            else
                engine.reset();
        };
        try {
            QCoro::Task<void> closing = engine.control(std::move(ending));
            co_await closing;
            paused = pausing;
        } catch (const std::exception&) {
            // Still recording: the line's "mic still in use" shows it.
        }
        co_await sleepFor(seconds(0.4));
        const bool busy = co_await inputRunning(engine);
        say(QString::asprintf("%s round %d: start() %.2fs · first mic buffer %s · mic still in use "
                              "after %s: %s",
                              qUtf8Printable(mode), n, startTime, qUtf8Printable(firstText),
                              qUtf8Printable(mode), qUtf8Printable(yesNo(busy))));
        co_await sleepFor(seconds(0.8));
    }
    tap->on.store(false);
    co_await engine.close();
    co_await sleepFor(seconds(1.0));
    co_return started;
}

// What the fresh rounds of one variant measured.
struct FreshRounds {
    int started = 0;
    // Seconds to the first microphone buffer of each round that had one.
    std::vector<double> firstBuffers;
};

// Three rounds on new streams each time, with the recording through a new echo canceller or
// without one.
QCoro::Task<FreshRounds> fresh(Parts parts, Say& say, bool echoCancelled) {
    const QString label =
        echoCancelled ? QStringLiteral("fresh, echo-cancelled") : QStringLiteral("fresh, plain");
    FreshRounds rounds;
    for (int n = 1; n <= 3; ++n) {
        auto tap = std::make_shared<Tap>();
        const Clock::Duration t0 = now();
        std::unique_ptr<EchoPath> echo;
        if (echoCancelled) {
            QString why;
            std::unique_ptr<EchoCanceller> canceller = newCanceller(&why);
            if (!canceller) {
                say(QStringLiteral("✗ ") + label + QStringLiteral(" round %1: ").arg(n) + why);
                continue;
            }
            echo = std::make_unique<EchoPath>(std::move(canceller), tap, parts.dispatch);
        }
        const double voiceProcessing = secondsBetween(t0, now());
        // Made after the echo path, so that it ends first.
        Streams engine(parts);
        const AudioBackend::StreamsRequest request = engineRequest(tap, echo.get());
        std::optional<QString> failure;
        std::function<void()> starting = [&engine, request, path = echo.get()] {
            engine.open(request);
            if (path) path->setDelay(engine.roundTripLatency());
        };
        try {
            QCoro::Task<void> opening = engine.control(std::move(starting));
            co_await opening;
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (failure) {
            say(QStringLiteral("✗ ") + label + QStringLiteral(" round %1: start failed: ").arg(n) +
                *failure);
            continue;
        }
        ++rounds.started;
        const double startedAfter = secondsBetween(t0, now());
        const std::optional<Clock::Duration> arrival = co_await tap->first->wait(firstBufferLimit);
        const QString firstText = firstBufferText(arrival, t0);
        if (arrival) rounds.firstBuffers.push_back(secondsBetween(t0, *arrival));
        co_await sleepFor(seconds(0.6));
        const Clock::Duration t2 = now();
        tap->on.store(false);
        co_await engine.close();
        echo.reset();
        const double teardown = secondsBetween(t2, now());
        say(QString::asprintf("%s round %d: voice processing on %.2fs · started %.2fs · first mic "
                              "buffer %s · teardown %.2fs",
                              qUtf8Printable(label), n, voiceProcessing, startedAfter,
                              qUtf8Printable(firstText), teardown));
        co_await sleepFor(seconds(1.2));
    }
    co_return rounds;
}

double mean(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

} // namespace

QString echoCostLine(const std::vector<double>& echoCancelled, const std::vector<double>& plain) {
    if (echoCancelled.empty() || plain.empty()) return {};
    // In hundredths of a second, as the line shows them: the difference is that of the shown
    // figures, so the line adds up on screen.
    const long long withEcho = std::llround(mean(echoCancelled) * 100);
    const long long without = std::llround(mean(plain) * 100);
    const long long cost = withEcho - without;
    QString line = QString::asprintf("fresh, echo-cancelled against plain: first mic buffer after "
                                     "%.2fs and %.2fs · ",
                                     double(withEcho) / 100, double(without) / 100);
    // Below what the lines show: the canceller runs in this program on the plain streams, so
    // it has no start of its own to wait for.
    if (cost <= 0)
        line += QStringLiteral("echo cancellation adds no start-up time here (the canceller runs "
                               "in this program, on the same streams as plain recording)");
    else
        line += QString::asprintf("echo cancellation adds %.2fs", double(cost) / 100);
    return line;
}

QCoro::Task<bool> latency(Parts parts, std::optional<QString> out) {
    Say say(parts, std::move(out));
    const bool granted = parts.microphoneGranted && parts.microphoneGranted();
    say(QStringLiteral("mic permission: ") +
        (granted ? QStringLiteral("granted") : QStringLiteral("not granted")));
    {
        Streams asking(parts);
        const std::optional<QString> name = co_await defaultInputName(asking);
        const bool busy = co_await inputRunning(asking);
        say(QStringLiteral("default input: ") + name.value_or(QStringLiteral("none")) +
            QStringLiteral(" · running elsewhere before the test: ") +
            (busy ? QStringLiteral("true") : QStringLiteral("false")));
    }
    int started = 0;
    const QStringList modes = {QStringLiteral("pause"), QStringLiteral("stop")};
    for (const QString& mode : modes) {
        QCoro::Task<int> measuring = reuse(parts, say, mode);
        const int rounds = co_await measuring;
        started += rounds;
    }
    FreshRounds variants[2];
    for (int variant = 0; variant < 2; ++variant) {
        QCoro::Task<FreshRounds> measuring = fresh(parts, say, variant == 0);
        variants[variant] = co_await measuring;
        started += variants[variant].started;
    }
    const QString cost = echoCostLine(variants[0].firstBuffers, variants[1].firstBuffers);
    if (!cost.isEmpty()) say(cost);
    co_return started > 0;
}

} // namespace ixo::AudioDiagnostics
