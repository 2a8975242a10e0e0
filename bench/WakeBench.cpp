// The wake phrase across voices: recall, false wakes, delay and cost of the real wake engine
// and its network (voice/WakeNetRecognizer) on clips espeak-ng, flite and Festival speak at
// run time (tests/support/WakeClipSet). The decision rule over the network's probabilities
// (WakeDecision: threshold, smoothing, sustain) is chosen on one half of the
// espeak-ng and flite voicings and every figure is reported on the other, held-out half, and
// on Festival's voices, which the network never heard in training (tools/wake-train).
//
//   build/bench/ixo_bench --benchmark_filter=BM_WakePhrase/1   decision rules, the full set
//   (minutes) build/bench/ixo_bench --benchmark_filter=BM_WakePhrase/2   the shipped options, held
//   out build/bench/ixo_bench --benchmark_filter=BM_WakePhrase/0   a few clips, the shipped options
#include "BenchApplication.h"

#include "support/WakeClipSet.h"
#include "voice/WakeNetRecognizer.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>

using namespace ixo;
using test::WakeClip;

namespace {

struct Figures {
    int phrases[3] = {0, 0, 0}; // clean, 20 dB, 10 dB
    int woke[3] = {0, 0, 0};
    int nearMisses = 0;
    int nearWakes = 0;
    double otherSeconds = 0;
    int otherWakes = 0;
    int gateShut = 0; // phrases on which the speech gate never opened
    std::vector<double> delays;
    double cpuPerSecond = 0;
    QStringList missed;
    QStringList falseWakes;

    double recall(int i) const { return phrases[i] ? double(woke[i]) / phrases[i] : 0.0; }
    double otherPer30Minutes() const {
        return otherSeconds > 0 ? otherWakes * 1800.0 / otherSeconds : 0.0;
    }
    double delay(double quantile) const {
        if (delays.empty()) return NAN;
        std::vector<double> sorted = delays;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, std::size_t(quantile * double(sorted.size())))];
    }
    bool noFalseWake() const { return nearWakes == 0 && otherWakes == 0; }
};

int noiseIndex(const WakeClip& clip) {
    if (!std::isfinite(clip.snr)) return 0;
    return clip.snr >= 15 ? 1 : 2;
}

Figures measure(const std::vector<const WakeClip*>& clips, const WakeNetOptions& options) {
    const std::clock_t before = std::clock();
    const std::vector<test::WakeOutcome> outcomes = test::runWakeEngine(
        clips, [options] { return makeWakeNetRecognizer(options); }, 6);
    const double cpu = double(std::clock() - before) / CLOCKS_PER_SEC;
    Figures f;
    double audio = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const WakeClip& clip = *clips[i];
        const test::WakeOutcome& outcome = outcomes[i];
        audio += outcome.woke ? outcome.heardAt : double(clip.samples.size()) / 24000.0 + 2.0;
        switch (clip.kind) {
        case WakeClip::Kind::Phrase: {
            const int n = noiseIndex(clip);
            ++f.phrases[n];
            f.woke[n] += outcome.woke;
            if (!outcome.gateOpened) ++f.gateShut;
            if (!outcome.woke && n == 0) f.missed.append(clip.label());
            if (outcome.woke && clip.phraseAlone && n == 0)
                f.delays.push_back(outcome.heardAt - clip.speechEnd);
            break;
        }
        case WakeClip::Kind::NearMiss:
            ++f.nearMisses;
            f.nearWakes += outcome.woke;
            if (outcome.woke) f.falseWakes.append(clip.label());
            break;
        case WakeClip::Kind::Other:
            f.otherSeconds += double(clip.samples.size()) / 24000.0;
            f.otherWakes += outcome.woke;
            if (outcome.woke) f.falseWakes.append(clip.label());
            break;
        }
    }
    f.cpuPerSecond = audio > 0 ? cpu / audio : 0;
    return f;
}

void print(const char* lever, const WakeNetOptions& options, const char* half, const Figures& f) {
    std::printf("%-16s %-8s thr %-8.6g mean of %d, %d in a row  recall clean %5.1f%% (%d/%d)  20 "
                "dB %5.1f%%  10 dB "
                "%5.1f%%  near-miss wakes %d/%d  other speech %d in %.1f min (%.1f per 30 min)  "
                "delay median %.0f ms p90 %.0f ms  gate shut %d  CPU %.1f%% of a core\n",
                lever, half, options.threshold, options.smoothing, options.sustain,
                100 * f.recall(0), f.woke[0], f.phrases[0], 100 * f.recall(1), 100 * f.recall(2),
                f.nearWakes, f.nearMisses, f.otherWakes, f.otherSeconds / 60, f.otherPer30Minutes(),
                1000 * f.delay(0.5), 1000 * f.delay(0.9), f.gateShut, 100 * f.cpuPerSecond);
    std::fflush(stdout);
}

std::vector<const WakeClip*> festivalClips(const QString& folder,
                                           std::optional<std::vector<WakeClip>>& set) {
    test::WakeClipSetOptions options;
    options.festival = true;
    options.folder = folder;
    set = test::makeWakeClipSet(options);
    std::vector<const WakeClip*> clips;
    if (set)
        for (const WakeClip& clip : *set)
            clips.push_back(&clip);
    return clips;
}

// The network's probability on every frame of a clip followed by two seconds of silence, as
// the recogniser hears it from the clip's start: the decision rules are compared on these
// without running the engine again for each.
std::vector<float> probabilities(const WakeNetwork& network, const WakeClip& clip) {
    std::vector<float> audio = clip.samples;
    audio.resize(audio.size() + 2 * 24000, 0.0f);
    const std::vector<WakeFeatures::Frame> frames = WakeFeatures::ofClip(audio);
    WakeFeatures::Frame silent;
    silent.fill(WakeFeatures::floor);
    std::vector<WakeFeatures::Frame> window(WakeNetwork::frames - 1, silent);
    window.insert(window.end(), frames.begin(), frames.end());
    std::vector<float> out;
    out.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        out.push_back(network.probability(window.data() + i));
    return out;
}

struct Rule {
    int smoothing;
    int sustain;
};

struct Replayed {
    int phrases = 0, woke = 0, falseWakes = 0;
    std::vector<double> delays;
    double p90() const {
        if (delays.empty()) return NAN;
        std::vector<double> sorted = delays;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, std::size_t(0.9 * double(sorted.size())))];
    }
};

Replayed replay(const std::vector<const WakeClip*>& clips,
                const std::vector<std::vector<float>>& traces, const WakeNetOptions& options) {
    Replayed r;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        WakeDecision decision(options);
        std::optional<std::size_t> hit;
        for (std::size_t f = 0; f < traces[i].size() && !hit; ++f)
            if (decision.take(traces[i][f])) hit = f;
        const WakeClip& clip = *clips[i];
        if (clip.kind != WakeClip::Kind::Phrase) {
            r.falseWakes += hit.has_value();
            continue;
        }
        ++r.phrases;
        r.woke += hit.has_value();
        if (hit && clip.phraseAlone && !std::isfinite(clip.snr))
            r.delays.push_back(double(*hit * WakeFeatures::hop + WakeFeatures::window) /
                                   WakeFeatures::rate -
                               clip.speechEnd);
    }
    return r;
}

void details(const Figures& f) {
    for (const QString& label : f.falseWakes)
        std::printf("    false wake: %s\n", qPrintable(label));
    for (const QString& label : f.missed)
        std::printf("    missed: %s\n", qPrintable(label));
}

void BM_WakePhrase(benchmark::State& state) {
    bench::ensureApplication();
    // 0: the CI slice; 1: thresholds chosen on the tuning half; 2: the shipped options alone
    // on the held-out half and on Festival's voices.
    const bool full = state.range(0) != 0;
    const bool shippedOnly = state.range(0) == 2;
    if (!makeWakeNetRecognizer()) {
        state.SkipWithError("the shipped wake network does not load");
        return;
    }
    QTemporaryDir folder;
    test::WakeClipSetOptions setOptions;
    setOptions.full = full;
    setOptions.folder = folder.path();
    if (!full) setOptions.noise = {20.0};
    const auto set = test::makeWakeClipSet(setOptions);
    if (!set) {
        state.SkipWithError("needs espeak-ng and flite");
        return;
    }
    std::vector<const WakeClip*> tuning, heldOut, all;
    for (const WakeClip& clip : *set) {
        (clip.heldOut ? heldOut : tuning).push_back(&clip);
        all.push_back(&clip);
    }
    // Thresholds, ever stricter, about evenly spaced in log-odds near the top.
    const double grid[] = {0.5,    0.9,    0.98,   0.99,    0.995,   0.998,  0.999,
                           0.9995, 0.9998, 0.9999, 0.99995, 0.99998, 0.99999};

    for (auto _ : state) {
        if (!full) {
            // The CI slice: the shipped options on a few clips, every half.
            const Figures f = measure(all, WakeNetOptions());
            print("shipped", WakeNetOptions(), "slice", f);
            state.counters["recall_clean"] = f.recall(0);
            state.counters["recall_20dB"] = f.recall(1);
            state.counters["near_miss_wakes"] = f.nearWakes;
            continue;
        }
        std::printf("%zu clips: %zu tuning, %zu held out\n", all.size(), tuning.size(),
                    heldOut.size());
        if (!shippedOnly) {
            // Each decision rule at its most sensitive threshold that wakes on nothing else
            // in the tuning half, replayed over the network's recorded probabilities; then
            // the real engine, which hears each clip from when its speech gate opens, checks
            // the best of them on the tuning half, a threshold stricter while it still wakes
            // on something. The rule that then wakes for the most phrases in time is chosen.
            const auto network = WakeNetwork::shipped();
            std::vector<std::vector<float>> traces;
            for (const WakeClip* clip : tuning)
                traces.push_back(probabilities(*network, *clip));
            const Rule rules[] = {{1, 1}, {1, 2}, {1, 3}, {1, 5},  {3, 1},  {3, 3}, {5, 1},
                                  {5, 3}, {8, 1}, {8, 3}, {12, 1}, {16, 1}, {24, 1}};
            struct Candidate {
                WakeNetOptions options;
                std::size_t step; // in the grid
                int woke;
            };
            std::vector<Candidate> candidates;
            for (const Rule& rule : rules) {
                for (std::size_t step = 0; step < std::size(grid); ++step) {
                    WakeNetOptions options;
                    options.threshold = grid[step];
                    options.smoothing = rule.smoothing;
                    options.sustain = rule.sustain;
                    const Replayed r = replay(tuning, traces, options);
                    std::printf("replayed, tuning: mean of %2d, %d in a row, thr %-8.6g phrases "
                                "%d/%d  false wakes %d  delay p90 %.0f ms\n",
                                rule.smoothing, rule.sustain, grid[step], r.woke, r.phrases,
                                r.falseWakes, 1000 * r.p90());
                    if (r.falseWakes > 0) continue;
                    if (r.p90() < 0.25) candidates.push_back({options, step, r.woke});
                    break;
                }
            }
            std::stable_sort(
                candidates.begin(), candidates.end(),
                [](const Candidate& a, const Candidate& b) { return a.woke > b.woke; });
            std::optional<WakeNetOptions> chosen;
            int chosenWoke = -1;
            for (std::size_t c = 0; c < std::min<std::size_t>(6, candidates.size()); ++c) {
                for (std::size_t step = candidates[c].step; step < std::size(grid); ++step) {
                    WakeNetOptions options = candidates[c].options;
                    options.threshold = grid[step];
                    const Figures t = measure(tuning, options);
                    print("engine", options, "tuning", t);
                    if (!t.noFalseWake()) {
                        details(t);
                        continue;
                    }
                    const int woke = t.woke[0] + t.woke[1] + t.woke[2];
                    if (woke > chosenWoke && t.delay(0.9) < 0.25) {
                        chosen = options;
                        chosenWoke = woke;
                    }
                    break;
                }
            }
            const WakeNetOptions options = chosen.value_or(WakeNetOptions());
            std::printf("chosen: threshold %g, mean of %d, %d in a row\n", options.threshold,
                        options.smoothing, options.sustain);
            const Figures f = measure(heldOut, options);
            print("network, tuned", options, "HELD OUT", f);
            details(f);
        }
        const Figures f = measure(heldOut, WakeNetOptions());
        print("shipped", WakeNetOptions(), "HELD OUT", f);
        details(f);
        state.counters["recall_clean"] = f.recall(0);
        state.counters["recall_20dB"] = f.recall(1);
        state.counters["recall_10dB"] = f.recall(2);
        state.counters["near_miss_wakes"] = f.nearWakes;
        state.counters["other_wakes_per_30min"] = f.otherPer30Minutes();
        state.counters["delay_p90_ms"] = 1000 * f.delay(0.9);
        state.counters["cpu_percent"] = 100 * f.cpuPerSecond;
        // Voices of a synthesiser the network never heard.
        std::optional<std::vector<WakeClip>> festivalSet;
        const auto festival = festivalClips(folder.path(), festivalSet);
        if (festival.empty()) {
            std::printf("Festival's voices: not installed (festival, festvox-kallpc16k, "
                        "festvox-kdlpc16k, festvox-us-slt-hts)\n");
            continue;
        }
        const Figures unseen = measure(festival, WakeNetOptions());
        print("shipped", WakeNetOptions(), "FESTIVAL", unseen);
        details(unseen);
        state.counters["festival_recall_clean"] = unseen.recall(0);
        state.counters["festival_recall_20dB"] = unseen.recall(1);
    }
}
BENCHMARK(BM_WakePhrase)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
