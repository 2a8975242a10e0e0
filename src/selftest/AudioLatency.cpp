#include "base/Async.h"
#include "selftest/AudioDiagnostics.h"
#include "selftest/AudioDiagnosticsParts.h"
#include "voice/EchoCanceller.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <atomic>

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

// Recording from the default source while a silent output plays: the streams of one engine.
AudioBackend::StreamsRequest engineRequest(const std::shared_ptr<Tap>& tap) {
    AudioBackend::StreamsRequest request;
    request.output = {AudioIO::sampleRate, 1};
    request.render = [](float* out, int frames) { std::fill(out, out + frames, 0.0f); };
    request.input = {AudioIO::sampleRate, 1};
    request.capture = [tap](const float*, int, int) {
        if (tap->on.load(std::memory_order_relaxed)) tap->first->fire();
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

// Four starts of one engine, corked ("pause") or closed ("stop") in between. Answers how many
// rounds started.
QCoro::Task<int> reuse(Parts parts, Say& say, QString mode) {
    Streams engine(parts);
    const Clock::Duration t0 = now();
    QString why;
    std::unique_ptr<EchoCanceller> canceller = newCanceller(&why);
    if (!canceller) {
        say(QStringLiteral("✗ ") + mode + QStringLiteral(": couldn't enable voice processing: ") +
            why);
        co_return 0;
    }
    auto tap = std::make_shared<Tap>();
    const AudioBackend::StreamsRequest request = engineRequest(tap);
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
        std::function<void()> starting = [&engine, request, paused] {
            if (engine.isOpen() && paused)
                engine.setPaused(false);
            else if (!engine.isOpen())
                engine.open(request);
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
    canceller.reset();
    co_await sleepFor(seconds(1.0));
    co_return started;
}

// Three rounds on new streams each time, with or without an echo canceller. Answers how many
// rounds started.
QCoro::Task<int> fresh(Parts parts, Say& say, bool echoCancelled) {
    const QString label =
        echoCancelled ? QStringLiteral("fresh, echo-cancelled") : QStringLiteral("fresh, plain");
    int started = 0;
    for (int n = 1; n <= 3; ++n) {
        Streams engine(parts);
        auto tap = std::make_shared<Tap>();
        const AudioBackend::StreamsRequest request = engineRequest(tap);
        const Clock::Duration t0 = now();
        std::unique_ptr<EchoCanceller> canceller;
        if (echoCancelled) {
            QString why;
            canceller = newCanceller(&why);
            if (!canceller) {
                say(QStringLiteral("✗ ") + label + QStringLiteral(" round %1: ").arg(n) + why);
                continue;
            }
        }
        const double voiceProcessing = secondsBetween(t0, now());
        std::optional<QString> failure;
        std::function<void()> starting = [&engine, request] { engine.open(request); };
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
        ++started;
        const double startedAfter = secondsBetween(t0, now());
        const std::optional<Clock::Duration> arrival = co_await tap->first->wait(firstBufferLimit);
        const QString firstText = firstBufferText(arrival, t0);
        co_await sleepFor(seconds(0.6));
        const Clock::Duration t2 = now();
        tap->on.store(false);
        co_await engine.close();
        canceller.reset();
        const double teardown = secondsBetween(t2, now());
        say(QString::asprintf("%s round %d: voice processing on %.2fs · started %.2fs · first mic "
                              "buffer %s · teardown %.2fs",
                              qUtf8Printable(label), n, voiceProcessing, startedAfter,
                              qUtf8Printable(firstText), teardown));
        co_await sleepFor(seconds(1.2));
    }
    co_return started;
}

} // namespace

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
    for (int variant = 0; variant < 2; ++variant) {
        QCoro::Task<int> measuring = fresh(parts, say, variant == 0);
        const int rounds = co_await measuring;
        started += rounds;
    }
    co_return started > 0;
}

} // namespace ixo::AudioDiagnostics
