// The wake phrase across voices: recall, false wakes, delay and cost of the real wake engine
// and keyword spotter on clips espeak-ng and flite speak at run time (tests/support/
// WakeClipSet). The spotter's threshold is chosen on one half of the voicings and every figure
// is reported on the other, held-out half, for each lever measured: the pronunciations the
// spotter is given, and the threshold.
//
//   build/bench/ixo_bench --benchmark_filter=BM_WakePhrase/1   the full set (minutes)
//   build/bench/ixo_bench --benchmark_filter=BM_WakePhrase/2   the shipped options, held out
//   build/bench/ixo_bench --benchmark_filter=BM_WakePhrase/0   a few clips, the shipped options
//   build/bench/ixo_bench --benchmark_filter=BM_WakePhrase/3   a generous spotter and a verifier
#include "BenchApplication.h"

#include "platform/PocketSphinxRecognizer.h"
#include "support/WakeClipSet.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <thread>

using namespace ixo;
using test::WakeClip;

namespace {

struct Lever {
    const char* name;
    PocketSphinxOptions options;
    // Tuned on the tuning half, or taken as it is.
    bool tune = true;
};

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

Figures measure(const std::vector<const WakeClip*>& clips, const PocketSphinxOptions& options) {
    const std::clock_t before = std::clock();
    const std::vector<test::WakeOutcome> outcomes = test::runWakeEngine(
        clips, [options] { return makePocketSphinxRecognizer(options); }, 6);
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

void print(const char* lever, double threshold, const char* half, const Figures& f) {
    std::printf("%-34s %-8s thr %-7.0e recall clean %5.1f%% (%d/%d)  20 dB %5.1f%%  10 dB "
                "%5.1f%%  near-miss wakes %d/%d  other speech %d in %.1f min (%.1f per 30 min)  "
                "delay median %.0f ms p90 %.0f ms  gate shut %d  CPU %.1f%% of a core\n",
                lever, half, threshold, 100 * f.recall(0), f.woke[0], f.phrases[0],
                100 * f.recall(1), 100 * f.recall(2), f.nearWakes, f.nearMisses, f.otherWakes,
                f.otherSeconds / 60, f.otherPer30Minutes(), 1000 * f.delay(0.5),
                1000 * f.delay(0.9), f.gateShut, 100 * f.cpuPerSecond);
    std::fflush(stdout);
}

std::vector<Lever> levers() {
    using Keyphrase = PocketSphinxOptions::Keyphrase;
    PocketSphinxOptions shipped;
    PocketSphinxOptions before;
    before.keyphrases = {{QStringLiteral("hey ixo"), 100}};
    before.dictionary = {{QStringLiteral("hey"), QStringLiteral("HH EY")},
                         {QStringLiteral("ixo"), QStringLiteral("IH K S OW")}};
    PocketSphinxOptions names = shipped;
    names.dictionary.append({QStringLiteral("ixo(4)"), QStringLiteral("EH K S OW")});
    names.dictionary.append({QStringLiteral("hey(2)"), QStringLiteral("EY")});
    names.keyphrases.clear();
    for (const char* name : {"ixo", "ixo(2)", "ixo(3)", "ixo(4)"})
        names.keyphrases.append(Keyphrase{QStringLiteral("hey ") + QLatin1String(name), 1});
    PocketSphinxOptions greetings = names;
    for (const char* name : {"ixo", "ixo(2)", "ixo(3)", "ixo(4)"})
        greetings.keyphrases.append(Keyphrase{QStringLiteral("hey(2) ") + QLatin1String(name), 1});
    PocketSphinxOptions three = shipped;
    three.setThreshold(1);
    return {
        {"before: ick-so at 100", before, false},
        {"ick-so, one threshold", before, true},
        {"ick-so + eye-kso + eek-so, one threshold", three, true},
        {"4 names (+ ex-so), one threshold", names, true},
        {"4 names x 2 heys (+ EY), one threshold", greetings, true},
        {"shipped (own thresholds)", shipped, false},
    };
}

// Every candidate's verification ratio, the greatest a clip, for clips fed straight to
// recognisers whose verifier turns every candidate down: a clip wakes at threshold t when its
// greatest ratio reaches t. Clips no candidate came from get minus infinity.
std::vector<double> candidateRatios(const std::vector<const WakeClip*>& clips,
                                    PocketSphinxOptions options, int lanes) {
    std::vector<double> best(clips.size(), -std::numeric_limits<double>::infinity());
    std::vector<std::thread> threads;
    for (int lane = 0; lane < lanes; ++lane) {
        threads.emplace_back([&, lane] {
            auto seen = std::make_shared<double>(-std::numeric_limits<double>::infinity());
            PocketSphinxOptions own = options;
            own.verification->threshold = std::numeric_limits<double>::max();
            own.verification->observe = [seen](double ratio) { *seen = std::max(*seen, ratio); };
            const auto recognizer = makePocketSphinxRecognizer(own);
            if (!recognizer) return;
            for (std::size_t i = std::size_t(lane); i < clips.size(); i += std::size_t(lanes)) {
                *seen = -std::numeric_limits<double>::infinity();
                auto request = recognizer->start({}, [](const RecognitionResult&) {});
                std::vector<float> samples = clips[i]->samples;
                samples.resize(samples.size() + 2 * 24000, 0.0f);
                for (std::size_t at = 0; at < samples.size(); at += 1024)
                    request->append(samples.data() + at,
                                    int(std::min<std::size_t>(1024, samples.size() - at)));
                request->endAudio();
                best[i] = *seen;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return best;
}

// The most permissive verification threshold that wakes on no near miss and no other speech
// of `clips`, and the recall it reaches there on clean phrases.
std::pair<double, double> chooseRatio(const std::vector<const WakeClip*>& clips,
                                      const std::vector<double>& ratios) {
    double worst = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i]->kind != WakeClip::Kind::Phrase) worst = std::max(worst, ratios[i]);
    const double threshold = std::isfinite(worst) ? worst + 1e-3 : -10.0;
    int phrases = 0, woke = 0;
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i]->kind == WakeClip::Kind::Phrase && !std::isfinite(clips[i]->snr)) {
            ++phrases;
            woke += ratios[i] >= threshold;
        }
    return {threshold, phrases ? double(woke) / phrases : 0.0};
}

PocketSphinxOptions permissive(double spotter) {
    using Keyphrase = PocketSphinxOptions::Keyphrase;
    PocketSphinxOptions options;
    options.dictionary.append({QStringLiteral("ixo(4)"), QStringLiteral("EH K S OW")});
    options.dictionary.append({QStringLiteral("hey(2)"), QStringLiteral("EY")});
    options.keyphrases.clear();
    for (const char* hey : {"hey", "hey(2)"})
        for (const char* name : {"ixo", "ixo(2)", "ixo(3)", "ixo(4)"})
            options.keyphrases.append(
                Keyphrase{QLatin1String(hey) + QLatin1Char(' ') + QLatin1String(name), spotter});
    options.verification.emplace();
    return options;
}

void verifierLevers(const std::vector<const WakeClip*>& tuning,
                    const std::vector<const WakeClip*>& heldOut) {
    for (const double spotter : {1e-20}) {
        for (const double margin : {0.1}) {
            PocketSphinxOptions options = permissive(spotter);
            options.verification->margin = margin;
            const std::vector<double> ratios = candidateRatios(tuning, options, 4);
            const auto [threshold, recall] = chooseRatio(tuning, ratios);
            std::printf("verifier spotter %.0e margin %.2f: tuning ratio threshold %.3f, clean "
                        "recall %.1f%%\n",
                        spotter, margin, threshold, 100 * recall);
            // The spread: where phrases and the rest fall.
            std::vector<std::pair<double, const WakeClip*>> ranked;
            for (std::size_t i = 0; i < tuning.size(); ++i)
                ranked.push_back({ratios[i], tuning[i]});
            std::sort(ranked.begin(), ranked.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
            int shown = 0;
            for (const auto& [ratio, clip] : ranked) {
                if (clip->kind == WakeClip::Kind::Phrase || shown >= 6) continue;
                ++shown;
                std::printf("    not a phrase at %.4f: %s\n", ratio,
                            qPrintable(clip->label().left(80)));
            }
            for (const double q : {0.1, 0.25, 0.5, 0.75, 0.9}) {
                std::vector<double> clean;
                for (std::size_t i = 0; i < tuning.size(); ++i)
                    if (tuning[i]->kind == WakeClip::Kind::Phrase && !std::isfinite(tuning[i]->snr))
                        clean.push_back(ratios[i]);
                std::sort(clean.begin(), clean.end(), std::greater<>());
                std::printf(
                    "    clean phrases, %.0f%% at or above %.4f\n", 100 * q,
                    clean[std::min(clean.size() - 1, std::size_t(q * double(clean.size())))]);
            }
            options.verification->threshold = threshold;
            char name[64];
            std::snprintf(name, sizeof name, "verified %.0e m%.2f", spotter, margin);
            const Figures f = measure(heldOut, options);
            print(name, threshold, "HELD OUT", f);
            for (const QString& label : f.falseWakes)
                std::printf("    false wake: %s\n", qPrintable(label));
        }
    }
}

void BM_WakePhrase(benchmark::State& state) {
    bench::ensureApplication();
    // 0: the CI slice; 1: every lever, thresholds chosen on the tuning half; 2: the shipped
    // options alone on the held-out half.
    const bool full = state.range(0) != 0;
    const bool shippedOnly = state.range(0) == 2;
    const bool verifierOnly = state.range(0) == 3;
    if (!QFileInfo::exists(PocketSphinxOptions().model + QStringLiteral("/mdef"))) {
        state.SkipWithError("needs pocketsphinx-en-us (scripts/setup)");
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
    const double grid[] = {1e-20, 1e-10, 1e-5, 1.0, 100.0};

    for (auto _ : state) {
        if (!full) {
            // The CI slice: the shipped options on a few clips, every half.
            const Figures f = measure(all, PocketSphinxOptions());
            print("shipped (own thresholds)", NAN, "slice", f);
            state.counters["recall_clean"] = f.recall(0);
            state.counters["recall_20dB"] = f.recall(1);
            state.counters["near_miss_wakes"] = f.nearWakes;
            continue;
        }
        std::printf("%zu clips: %zu tuning, %zu held out\n", all.size(), tuning.size(),
                    heldOut.size());
        if (verifierOnly) {
            verifierLevers(tuning, heldOut);
            continue;
        }
        std::vector<Lever> measured = levers();
        if (shippedOnly) measured.erase(measured.begin(), measured.end() - 1);
        for (const Lever& lever : measured) {
            PocketSphinxOptions options = lever.options;
            if (lever.tune) {
                // The most sensitive threshold that wakes on nothing else in the tuning half.
                std::optional<double> chosen;
                for (const double threshold : grid) {
                    options.setThreshold(threshold);
                    const Figures f = measure(tuning, options);
                    print(lever.name, threshold, "tuning", f);
                    if (f.noFalseWake()) {
                        chosen = threshold;
                        break;
                    }
                }
                options.setThreshold(chosen.value_or(grid[std::size(grid) - 1]));
            }
            const Figures f = measure(heldOut, options);
            print(lever.name, lever.tune ? options.keyphrases.first().threshold : NAN, "HELD OUT",
                  f);
            for (const QString& label : f.falseWakes)
                std::printf("    false wake: %s\n", qPrintable(label));
            for (const QString& label : f.missed)
                std::printf("    missed: %s\n", qPrintable(label));
            if (&lever == &measured.back()) {
                state.counters["recall_clean"] = f.recall(0);
                state.counters["recall_20dB"] = f.recall(1);
                state.counters["recall_10dB"] = f.recall(2);
                state.counters["near_miss_wakes"] = f.nearWakes;
                state.counters["other_wakes_per_30min"] = f.otherPer30Minutes();
                state.counters["delay_p90_ms"] = 1000 * f.delay(0.9);
                state.counters["cpu_percent"] = 100 * f.cpuPerSecond;
            }
        }
    }
}
BENCHMARK(BM_WakePhrase)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
