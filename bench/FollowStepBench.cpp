// One step of the cursor glow's follow thread on a real X server: read the pointer, move the
// glow and the own pointer, send. Needs $DISPLAY (tests/support/with-xvfb build/bench/ixo_bench
// --benchmark_filter=FollowStep); skips with a message without one.
//
// The step's time is the mover's alone: the pointer is read, the two windows are placed one
// pixel apart from the step before (as when the mouse moves), and the requests are flushed.
// Besides the mean per step, the counters give the median and the 99th percentile of the steps
// timed one by one, and the allocations per step (none expected).
#include "base/Clock.h"
#include "platform/X11OverlaySprites.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Every operator new of the process, counted, so the step can show it allocates nothing of
// ours (xcb's replies come from malloc and are freed within the step).
std::atomic<long> allocations{0};

} // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

void BM_FollowStep(benchmark::State& bench) {
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        bench.SkipWithError("needs an X server: run it inside tests/support/with-xvfb");
        return;
    }
    ixo::X11OverlaySprites sprites(display);
    const ixo::OverlaySprites::Id glow = sprites.create(QSizeF(52, 52));
    const ixo::OverlaySprites::Id pointer = sprites.create(QSizeF(34, 37));
    std::unique_ptr<ixo::OverlaySprites::Mover> mover = sprites.mover();
    if (!glow || !pointer || !mover) {
        bench.SkipWithError("the X server made no sprite");
        return;
    }
    QImage picture(104, 104, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(30, 227, 166, 200));
    sprites.paint(glow, picture, 1);
    sprites.paint(pointer, picture, 1);

    std::vector<double> steps;
    steps.reserve(1 << 20);
    int step = 0;
    const long allocatedBefore = allocations.load();
    for (auto _ : bench) {
        const double started = ixo::Clock::monotonicSeconds();
        const std::optional<QPointF> at = mover->pointer();
        const QPointF tip = at.value_or(QPointF(300, 300)) + QPointF(step++ % 2, 0);
        mover->place(glow, tip + QPointF(4, 7) - QPointF(26, 26), true);
        mover->place(pointer, tip - QPointF(4, 4), true);
        mover->flush();
        if (steps.size() < steps.capacity())
            steps.push_back(ixo::Clock::monotonicSeconds() - started);
    }
    const long allocated = allocations.load() - allocatedBefore;
    if (steps.empty()) return;
    bench.counters["news_per_step"] = double(allocated) / double(step);
    std::sort(steps.begin(), steps.end());
    bench.counters["median_ms"] = steps[steps.size() / 2] * 1e3;
    bench.counters["p99_ms"] = steps[steps.size() * 99 / 100] * 1e3;
}
BENCHMARK(BM_FollowStep)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace
