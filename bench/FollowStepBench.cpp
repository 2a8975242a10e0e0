// One step of the cursor glow's follow thread on a real X server: read the pointer, move the
// glow and the own pointer, send. Needs $DISPLAY (tests/support/with-xvfb build/bench/ixo_bench
// --benchmark_filter=FollowStep); skips with a message without one.
//
// The step's time is the mover's alone: the pointer is read, the two windows are placed one
// pixel apart from the step before (as when the mouse moves), and the requests are flushed.
// Besides the mean per step, the counters give the median and the 99th percentile of the steps
// timed one by one, and the allocations per step (none expected).
#include "BenchApplication.h"
#include "base/Clock.h"
#include "overlay/CursorGlow.h"
#include "platform/WindowSystem.h"
#include "platform/X11InputPoster.h"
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
// The form that returns null rather than throwing too: a runtime that brings its own (the
// sanitizers') would otherwise hand the delete below memory that free() must not release.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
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

// The X server's one screen, as the glow asks for its screens.
class OneScreen final : public ixo::WindowSystem {
public:
    explicit OneScreen(QRectF geometry) : geometry(geometry) {}
    QList<ixo::ScreenRecord> screens() const override {
        ixo::ScreenRecord screen;
        screen.name = QStringLiteral("bench");
        screen.geometry = geometry;
        screen.available = geometry;
        return {screen};
    }
    std::optional<QPointF> pointer() const override { return std::nullopt; }
    bool compositing() const override { return false; }
    void setInputRegion(QWindow&, const QRegion&) override {}
    void setBoundingShape(QWindow&, const std::optional<QRegion>&) override {}
    void raise(QWindow&) override {}
    void takeFocus(QWindow&) override {}
    bool holdsFocus(const QWindow&) const override { return false; }
    void giveFocusBack() override {}

private:
    QRectF geometry;
};

// How long the glow lags behind the pointer: the pointer is moved with XTEST and the glow's
// window is asked for until the server has it at its new place. The follow step runs every
// 8 ms, so the median lag is about half a period and the worst about one.
void BM_GlowLag(benchmark::State& bench) {
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        bench.SkipWithError("needs an X server: run it inside tests/support/with-xvfb");
        return;
    }
    ixo::bench::ensureApplication();
    ixo::CursorGlow::Parts parts;
    auto sprites = std::make_shared<ixo::X11OverlaySprites>(display);
    parts.sprites = sprites;
    parts.windows = std::make_shared<OneScreen>(QRectF(0, 0, 1280, 800));
    ixo::CursorGlow glow(parts);
    glow.update(true);
    if (glow.overlays().empty() || !glow.overlays().front().glow) {
        bench.SkipWithError("the X server made no sprite");
        return;
    }
    const ixo::OverlaySprites::Id glowSprite = glow.overlays().front().glow;
    ixo::X11InputPoster hand(nullptr, display);

    std::vector<double> lags;
    int step = 0;
    for (auto _ : bench) {
        const QPointF to(400 + 100 * (step++ % 2), 300);
        const QPointF corner =
            to + QPointF(ixo::CursorGlow::glowOffset.x(), -ixo::CursorGlow::glowOffset.y()) -
            QPointF(ixo::CursorGlow::glowSize / 2, ixo::CursorGlow::glowSize / 2);
        // A wait of 0 to 8 ms first, spread evenly, so the moves do not fall into step with the
        // follow step and each lag is not the same part of its period.
        const double settled = ixo::Clock::monotonicSeconds() + 0.001 * ((step * 37) % 80) / 10;
        while (ixo::Clock::monotonicSeconds() < settled) {
        }
        const double moved = ixo::Clock::monotonicSeconds();
        hand.move(to, {});
        for (;;) {
            const std::optional<ixo::OverlaySprites::State> state = sprites->state(glowSprite);
            if (state && state->shown && state->geometry.topLeft() == corner) break;
            if (ixo::Clock::monotonicSeconds() - moved > 1) {
                bench.SkipWithError("the glow did not follow the pointer within a second");
                return;
            }
        }
        lags.push_back(ixo::Clock::monotonicSeconds() - moved);
    }
    glow.update(false);
    if (lags.empty()) return;
    std::sort(lags.begin(), lags.end());
    bench.counters["median_ms"] = lags[lags.size() / 2] * 1e3;
    bench.counters["p95_ms"] = lags[lags.size() * 95 / 100] * 1e3;
    bench.counters["max_ms"] = lags.back() * 1e3;
}
BENCHMARK(BM_GlowLag)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
