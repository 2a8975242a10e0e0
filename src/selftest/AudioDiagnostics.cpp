#include "selftest/AudioDiagnostics.h"

#include "base/Async.h"
#include "base/MainThread.h"
#include "base/Worker.h"
#include "selftest/AudioDiagnosticsParts.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <coroutine>
#include <cstdint>
#include <numbers>

namespace ixo::AudioDiagnostics {

namespace {

constexpr int toneRate = 24000;
constexpr int passes = 3;
constexpr Clock::Duration passPlaying = seconds(1.5);
constexpr Clock::Duration channelListening = seconds(1.2);
// The most channels a source of the sound server has.
constexpr int mostChannels = 32;

// What one pass counts, between the engine's microphone queue and the main thread.
struct PassCounters {
    std::mutex lock;
    int chunks = 0;
    int nonSilent = 0;
    float peakMic = 0;
    float peakOut = 0;
};

// The channel report's sums, written by the capture thread and read once its stream is closed.
struct ChannelSums {
    std::array<double, mostChannels> sums{};
    long long frames = 0;
};

QString passLine(int n, bool echo, PassCounters& counters) {
    std::lock_guard guard(counters.lock);
    return QStringLiteral("✓ round %1: echoCancelled=%2 micChunks=%3 nonSilent=%4 peakMic=%5 "
                          "peakOut=%6")
        .arg(n)
        .arg(echo ? QStringLiteral("yes") : QStringLiteral("no (fallback)"))
        .arg(counters.chunks)
        .arg(counters.nonSilent)
        .arg(QString::asprintf("%.2f", double(counters.peakMic)))
        .arg(QString::asprintf("%.2f", double(counters.peakOut)));
}

QCoro::Task<void> channelReport(Parts parts) {
    auto sums = std::make_shared<ChannelSums>();
    AudioBackend::StreamsRequest request;
    request.withOutput = false;
    request.deviceChannels = true;
    request.input = {AudioIO::sampleRate, 1};
    request.capture = [sums](const float* samples, int frames, int channels) {
        if (!samples || frames <= 0 || channels <= 0) return;
        const int counted = std::min(channels, mostChannels);
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < counted; ++c) {
                const float sample = samples[std::size_t(f) * std::size_t(channels) + c];
                sums->sums[std::size_t(c)] += double(sample * sample);
            }
        sums->frames += frames;
    };

    Streams streams(parts);
    std::function<void()> opening = [&streams, request] { streams.open(request); };
    try {
        QCoro::Task<void> running = streams.control(std::move(opening));
        co_await running;
    } catch (const std::exception&) {
        // No source to record: the line says so with no channels.
    }
    const int channels = streams.inputChannels();
    if (streams.isOpen()) co_await sleepFor(channelListening);
    co_await streams.close();

    std::vector<double> levels(std::size_t(std::clamp(channels, 0, mostChannels)));
    for (std::size_t c = 0; c < levels.size(); ++c)
        levels[c] = sums->sums[c];
    parts.print(channelLine(channels, levels, sums->frames));
}

} // namespace

// ---- the test tone and the level line ----

QByteArray tone(double seconds, double hz, double amplitude) {
    const double count = std::floor(seconds * toneRate);
    if (!std::isfinite(count) || count < 0 || count > 600.0 * toneRate) return {};
    const int frames = int(count);
    QByteArray pcm(qsizetype(frames) * 2, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(pcm.data());
    for (int i = 0; i < frames; ++i) {
        const double value =
            std::sin(hz * 2 * std::numbers::pi * double(i) / toneRate) * amplitude * 32767.0;
        const auto sample =
            std::int16_t(std::clamp(std::trunc(value), -32768.0, 32767.0)); // toward zero
        const auto word = std::uint16_t(sample);
        bytes[2 * i] = static_cast<unsigned char>(word & 0xff);
        bytes[2 * i + 1] = static_cast<unsigned char>(word >> 8);
    }
    return pcm;
}

QString channelLine(int channels, const std::vector<double>& sums, long long frames) {
    QStringList levels;
    for (double sum : sums) {
        const double level =
            frames >= 1 ? 10.0 * std::log10(std::max(sum / double(frames), 1e-12)) : -120.0;
        levels.append(QString::asprintf("%.0f", level));
    }
    // Two items and one space between them, the levels joined by spaces.
    return QStringLiteral("VP channels (%1) dBFS:").arg(std::max(channels, 0)) + QLatin1Char(' ') +
           levels.join(QLatin1Char(' '));
}

// ---- "--audio-test" ----

QCoro::Task<bool> run(Parts parts) {
    const bool granted = parts.microphoneGranted && parts.microphoneGranted();
    parts.print(QStringLiteral("mic permission: ") +
                (granted ? QStringLiteral("granted") : QStringLiteral("not granted")));
    int started = 0;
    for (int n = 1; n <= passes; ++n) {
        auto counters = std::make_shared<PassCounters>();
        // Closed by its destructor whatever happens to the pass.
        auto engine = std::make_unique<AudioIO>(parts.devices, parts.dispatch);
        engine->onMicChunk = [counters](const QByteArray& chunk) {
            std::lock_guard guard(counters->lock);
            ++counters->chunks;
            if (std::any_of(chunk.begin(), chunk.end(), [](char byte) { return byte != 0; }))
                ++counters->nonSilent;
        };
        engine->onMicLevel = [counters](float level) {
            std::lock_guard guard(counters->lock);
            counters->peakMic = std::max(counters->peakMic, level);
        };
        engine->onOutputLevel = [counters](float level) {
            std::lock_guard guard(counters->lock);
            counters->peakOut = std::max(counters->peakOut, level);
        };
        const bool capture = parts.microphoneGranted && parts.microphoneGranted();
        std::optional<QString> failure;
        try {
            co_await engine->start(capture);
        } catch (const AudioError& e) {
            failure = e.message;
        }
        if (failure) {
            parts.print(QStringLiteral("✗ round %1: ").arg(n) + *failure);
            continue;
        }
        ++started;
        const bool echo = engine->echoCancelled();
        engine->play(tone(0.6, 660, 0.05));
        co_await sleepFor(passPlaying);
        co_await engine->stop();
        parts.print(passLine(n, echo, *counters));
    }
    QCoro::Task<void> reporting = channelReport(parts);
    co_await reporting;
    co_return started > 0;
}

// ---- the first buffer ----

struct FirstBuffer::Waiter {
    std::coroutine_handle<> handle;
    Clock::TimerId timer = 0;

    void resume() {
        if (timer) Clock::instance().cancel(std::exchange(timer, 0));
        if (auto h = std::exchange(handle, nullptr)) h.resume();
    }
};

void FirstBuffer::fire() {
    unsigned long long firstOf = 0;
    bool first = false;
    {
        std::lock_guard guard(lock);
        if (!at) {
            at = Clock::instance().monotonicNow();
            first = true;
            firstOf = round;
        }
    }
    if (!first) return;
    runOnMain([weak = weak_from_this(), firstOf] {
        if (const auto self = weak.lock()) self->arrived(firstOf);
    });
}

void FirstBuffer::arrived(unsigned long long firstOf) {
    {
        std::lock_guard guard(lock);
        // Fired before the last reset: drained.
        if (firstOf != round) return;
    }
    signalled = true;
    if (waiter) waiter->resume();
}

void FirstBuffer::reset() {
    std::lock_guard guard(lock);
    at.reset();
    ++round;
    signalled = false;
}

QCoro::Task<std::optional<Clock::Duration>> FirstBuffer::wait(Clock::Duration timeout) {
    const auto self = shared_from_this();
    if (!signalled) {
        auto pending = std::make_shared<Waiter>();
        waiter = pending;
        struct Awaiter {
            std::shared_ptr<Waiter> waiter;
            Clock::Duration timeout;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h) {
                waiter->handle = h;
                waiter->timer = Clock::instance().schedule(timeout, [w = waiter] {
                    w->timer = 0;
                    w->resume();
                });
            }
            void await_resume() const noexcept {}
        };
        // Named: see docs/DEVELOPING.md on awaiting temporaries.
        Awaiter suspended{pending, timeout};
        co_await suspended;
        if (waiter == pending) waiter.reset();
    }
    if (!signalled) co_return std::nullopt;
    std::optional<Clock::Duration> arrival;
    {
        std::lock_guard guard(lock);
        arrival = at;
    }
    co_return arrival;
}

} // namespace ixo::AudioDiagnostics
