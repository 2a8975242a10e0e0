// The microphone path: cutting PCM16 chunks, metering levels, and the delay from a
// captured buffer to the chunk handed on (ring, microphone queue, echo canceller, chunker).
#include "base/Worker.h"
#include "platform/AudioBackend.h"
#include "voice/AudioIO.h"
#include "voice/AudioLevel.h"
#include "voice/PCM16Chunker.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

std::vector<float> voice(int frames) {
    std::vector<float> s(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[i] = 0.3f * float(std::sin(2 * M_PI * 220.0 * i / 24000.0));
    return s;
}

void BM_PCM16Chunker(benchmark::State& state) {
    const int frames = int(state.range(0));
    const auto buffer = voice(frames);
    ixo::PCM16Chunker chunker;
    for (auto _ : state)
        benchmark::DoNotOptimize(chunker.append(buffer.data(), frames));
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_PCM16Chunker)->Arg(240)->Arg(480)->Arg(1024);

void BM_AudioLevel(benchmark::State& state) {
    const int frames = int(state.range(0));
    const auto buffer = voice(frames);
    for (auto _ : state)
        benchmark::DoNotOptimize(ixo::AudioLevel::of(buffer.data(), frames));
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_AudioLevel)->Arg(480)->Arg(1024);

void BM_AudioLevelPCM16(benchmark::State& state) {
    QByteArray pcm(960, '\0');
    for (int i = 0; i < 480; ++i)
        pcm[2 * i + 1] = char(i % 64);
    for (auto _ : state)
        benchmark::DoNotOptimize(ixo::AudioLevel::ofPCM16(pcm));
}
BENCHMARK(BM_AudioLevelPCM16);

// A backend whose capture the benchmark drives from its own thread, standing in for the
// sound server's real-time thread.
class BenchBackend final : public ixo::AudioBackend {
public:
    struct BenchStreams final : Streams {
        BenchBackend* owner;
        ~BenchStreams() override { owner->capture = nullptr; }
        ixo::AudioStreamFormat inputFormat() const override { return {24000, 1}; }
        bool isRunning() const override { return true; }
        double roundTripLatency() const override { return 0.05; }
        void setPaused(bool) override {}
    };
    std::unique_ptr<Streams> open(const StreamsRequest& request) override {
        capture = request.capture;
        auto s = std::make_unique<BenchStreams>();
        s->owner = this;
        return s;
    }
    std::unique_ptr<Playback> playSound(std::shared_ptr<const std::vector<std::int16_t>>, int,
                                        double) override {
        return nullptr;
    }
    void watchDefaultDevices(std::function<void()>) override {}
    std::optional<QString> defaultInputDevice() override { return std::nullopt; }
    QList<ixo::AudioInputDevice> inputDevices() override { return {}; }
    QList<ixo::AudioRecordingStream> recordingStreams() override { return {}; }
    Capture capture;
};

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "ixo_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

template <typename Done> void spin(Done done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// range(0): 1 with echo cancellation, 0 plain (reached the way the engine reaches it after
// echo cancellation stayed silent: the devices remember the stall).
void BM_CapturedBufferToChunk(benchmark::State& state) {
    application();
    const bool echo = state.range(0) == 1;
    auto backend = std::make_shared<BenchBackend>();
    auto devices = std::make_shared<ixo::AudioDevices>(
        backend, std::make_shared<ixo::Worker>(QStringLiteral("ixo.audio.control")));
    if (!echo) devices->noteEchoStall();
    ixo::AudioIO audio(devices);
    std::atomic<int> chunks{0};
    std::atomic<std::int64_t> handedAt{0};
    audio.onMicChunk = [&](const QByteArray&) {
        handedAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
        chunks.fetch_add(1);
    };
    bool started = false;
    audio.startAsync(true, [&](std::optional<ixo::AudioError>) { started = true; });
    const auto buffer = voice(480); // 20 ms, one chunk
    if (echo) {
        spin([&] { return bool(backend->capture); });
        backend->capture(buffer.data(), 240, 1);
    }
    spin([&] { return started; });
    if (audio.echoCancelled() != echo) {
        state.SkipWithError("the engine did not start in the asked mode");
        return;
    }

    double total = 0;
    for (auto _ : state) {
        const int before = chunks.load();
        const auto t0 = std::chrono::steady_clock::now();
        backend->capture(buffer.data(), 480, 1);
        while (chunks.load() == before) {
        }
        const double delay = double(handedAt.load() - t0.time_since_epoch().count()) / 1e9;
        total += delay;
        state.SetIterationTime(delay);
    }
    state.counters["mean_us"] = benchmark::Counter(total / double(state.iterations()) * 1e6);
    bool stopped = false;
    [](ixo::AudioIO* a, bool* done) -> QCoro::Task<void> {
        co_await a->stop();
        *done = true;
    }(&audio, &stopped);
    spin([&] { return stopped; });
}
BENCHMARK(BM_CapturedBufferToChunk)->Arg(1)->Arg(0)->UseManualTime()->Iterations(2000);

} // namespace
