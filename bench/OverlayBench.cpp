// One frame of the island's living signs: the bird, the voice indicator and the speech ribbon
// stepped and painted together, at the sizes the island gives them and two pixels per point.
// And one frame of the edge glow spinning around a whole screen, and one of the island's card
// growing.
#include "assistant/AppState.h"
#include "base/Clock.h"
#include "base/Random.h"
#include "overlay/Drawing.h"
#include "overlay/EdgeGlowView.h"
#include "overlay/IxoBirdView.h"
#include "overlay/IxoRibbonView.h"
#include "overlay/IxoVoiceView.h"
#include "overlay/NotchShape.h"

#include "BenchApplication.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using ixo::bench::ensureApplication;

constexpr int birdView = 1, voiceView = 2, ribbonView = 4;

// The argument picks the views: 7 is the whole frame, 1, 2 and 4 the bird, the voice
// indicator and the ribbon alone (where the time goes).
void BM_OverlayFrame(benchmark::State& bench) {
    ensureApplication();
    const int views = int(bench.range(0));
    ixo::AppState state;
    auto random = ixo::seededRandom(7);
    ixo::IxoBirdView bird(state, *random);
    ixo::IxoVoiceView voice(state, *random);
    ixo::IxoRibbonView ribbon(state);
    const qreal ratio = 2;
    bird.setSize({36, 32});
    voice.setSize({36, 32});
    ribbon.setSize({200, 10});
    bird.setScale(ratio);
    voice.setScale(ratio);
    ribbon.setScale(ratio);
    // A user talking: the bird leans in, the arcs and the ribbon follow the microphone.
    bird.update(true, ixo::BirdMood::hearing, ixo::Phase::listening(), false);
    voice.update(true, ixo::VoiceMode::hearing);
    ribbon.setVoice(ixo::RibbonVoice::you);
    double t = 1000;
    int frame = 0;
    for (auto _ : bench) {
        t += 1.0 / 60;
        state.setMicLevel(float(0.3 + 0.3 * ((++frame % 20) / 20.0)));
        if (views & birdView) {
            bird.advance(t);
            benchmark::DoNotOptimize(bird.render(t, ratio));
        }
        if (views & voiceView) {
            voice.advance(t);
            benchmark::DoNotOptimize(voice.render(t, ratio));
        }
        if (views & ribbonView) {
            ribbon.advance(t);
            benchmark::DoNotOptimize(ribbon.render(t, ratio));
        }
    }
}
BENCHMARK(BM_OverlayFrame)
    ->ArgName("views")
    ->Arg(7)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMicrosecond);

// One frame of the edge glow at full opacity on a 1512 x 982 screen, the colours turning from
// frame to frame. The ring is drawn once, for the size, before the timing starts.
void BM_EdgeGlowFrame(benchmark::State& bench) {
    ensureApplication();
    static ixo::EdgeGlowView* glow = [] {
        auto* view = new ixo::EdgeGlowView;
        view->setSize({1512, 982});
        view->update(true, true);
        // The ring is drawn on the view's own thread and handed over through the event loop.
        const QDeadlineTimer deadline(30000);
        while (!view->ringDrawn() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return view;
    }();
    if (!glow->ringDrawn()) {
        bench.SkipWithError("the ring was not drawn");
        return;
    }
    double t = ixo::Clock::monotonicSeconds() + 1;
    for (auto _ : bench) {
        t += 1.0 / 60;
        benchmark::DoNotOptimize(glow->render(t, 1));
    }
}
BENCHMARK(BM_EdgeGlowFrame)->Unit(benchmark::kMicrosecond);

// One frame of the island's card growing by a fraction of a point a frame, open at 400 x 200
// points with its shadow, at two pixels per point, as its item paints it: the shadow kept for
// the card's core and stretched (argument 0), against the whole canvas blurred at each frame
// (argument 1), as it was drawn before.
void BM_IslandCardFrame(benchmark::State& bench) {
    ensureApplication();
    const bool whole = bench.range(0) == 1;
    const double ratio = 2, radius = 14, offsetY = 5, reach = 3 * radius / 2 + offsetY;
    const double top = 10, bottom = 22, opacity = 0.28;
    QImage canvas = ixo::clearCanvas(QSizeF(460 + 2 * reach, 230 + reach), ratio);
    canvas.setDevicePixelRatio(ratio);
    ixo::NotchShadowCore kept;
    QImage shadow;
    double grown = 0;
    for (auto _ : bench) {
        grown = grown > 50 ? 0 : grown + 0.37;
        const QSizeF card(400 + grown, 200 + grown / 2);
        const QSizeF size(card.width() + 2 * reach, card.height() + reach);
        const QRectF shape(QPointF(reach, 0), card);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        if (whole) {
            // The whole canvas is the core: one picture the canvas's size, blurred each frame.
            const ixo::NotchShadowCore all{size, shape, top, bottom, 0};
            ixo::paintIslandSurface(painter, size, shape, top, bottom, opacity, offsetY,
                                    ixo::notchShadowPicture(all, radius, ratio), 0);
            continue;
        }
        const ixo::NotchShadowCore core =
            ixo::notchShadowCore(size, shape, top, bottom, radius, ratio);
        if (!(core == kept)) {
            shadow = ixo::notchShadowPicture(core, radius, ratio);
            kept = core;
        }
        ixo::paintIslandSurface(painter, size, shape, top, bottom, opacity, offsetY, shadow,
                                core.edge);
    }
}
BENCHMARK(BM_IslandCardFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
