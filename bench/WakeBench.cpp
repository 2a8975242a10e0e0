// The wake phrase across voices: recall, false wakes, delay and cost of the real wake engine
// and its network (voice/WakeNetRecognizer) on clips espeak-ng, flite and Festival speak at
// run time (tests/support/WakeClipSet). The decision rule over the network's probabilities
// (WakeDecision: threshold, smoothing, sustain) is chosen on one half of the espeak-ng and
// flite voicings and reported on the other half. Festival's voices are the honest hold-out:
// nothing in training (tools/wake-train) or tuning heard them, and they are reported on
// their own, per condition (slower, faster, pitched, a room, a telephone, babble and steady
// noise), for the other greetings, on near misses and over hours of ordinary speech.
//
//   build/bench/ixo_bench --benchmark_filter=BM_WakePhrase/0   a few clips, the shipped options
//   build/bench/ixo_bench --benchmark_filter=BM_WakePhrase/1   decision rules, the full set
//   build/bench/ixo_bench --benchmark_filter=BM_WakePhrase/2   the shipped options, the other
//                                                              half and the held-out set
//   build/bench/ixo_bench --benchmark_filter=BM_WakeLongNegative   hours of other speech
//   build/bench/ixo_bench --benchmark_filter=BM_WakeTuningLongNegative   the same talk from
//                                                              the tuning half's voicings
//
// IXO_WAKE_NETWORK=file measures a network tools/wake-train wrote in place of the shipped one.
#include "BenchApplication.h"

#include "support/WakeClipSet.h"
#include "voice/WakeNetRecognizer.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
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

// The network measured: the file $IXO_WAKE_NETWORK names (a candidate from tools/wake-train,
// checked as the program checks its own), or the one shipped with the program.
std::shared_ptr<const WakeNetwork> benchNetwork() {
    static const std::shared_ptr<const WakeNetwork> network =
        []() -> std::shared_ptr<const WakeNetwork> {
        const QString path = qEnvironmentVariable("IXO_WAKE_NETWORK");
        if (path.isEmpty()) {
            auto shipped = WakeNetwork::shipped();
            return shipped ? std::make_shared<const WakeNetwork>(std::move(*shipped)) : nullptr;
        }
        QFile file(path);
        QString why = QStringLiteral("cannot be read");
        std::optional<WakeNetwork> loaded;
        if (file.open(QIODevice::ReadOnly)) loaded = WakeNetwork::load(file.readAll(), &why);
        if (!loaded) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(why));
            return nullptr;
        }
        std::printf("network: %s\n", qPrintable(path));
        return std::make_shared<const WakeNetwork>(std::move(*loaded));
    }();
    return network;
}

int noiseIndex(const WakeClip& clip) {
    if (!std::isfinite(clip.snr)) return 0;
    return clip.snr >= 15 ? 1 : 2;
}

Figures measure(const std::vector<const WakeClip*>& clips, const WakeNetOptions& options) {
    const std::clock_t before = std::clock();
    const std::vector<test::WakeOutcome> outcomes = test::runWakeEngine(
        clips, [options] { return makeWakeNetRecognizer(benchNetwork(), options); }, 6);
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

// The phrases of one half of the espeak-ng and flite set in the held-out set's conditions
// (slower, faster, pitched, a room, a telephone, babble, steady and pink noise), recall per
// condition: how robust a network is, told on voices that may be used to choose it.
void reportConditions(const std::vector<WakeClip>& set, bool heldOut, const WakeNetOptions& options,
                      const char* half) {
    const std::vector<WakeClip> changed = test::inConditions(set, heldOut);
    std::vector<const WakeClip*> clips;
    for (const WakeClip& clip : changed)
        clips.push_back(&clip);
    const std::vector<test::WakeOutcome> outcomes = test::runWakeEngine(
        clips, [options] { return makeWakeNetRecognizer(benchNetwork(), options); }, 4);
    std::map<QString, std::pair<int, int>> recall; // condition: (phrases, woke)
    int phrases = 0, woke = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        ++recall[clips[i]->condition].first;
        recall[clips[i]->condition].second += outcomes[i].woke;
        ++phrases;
        woke += outcomes[i].woke;
    }
    std::printf("conditions, %s, thr %g, mean of %d, %d in a row: all %d/%d", half,
                options.threshold, options.smoothing, options.sustain, woke, phrases);
    for (const QString& condition : test::heldOutConditions()) {
        const auto [n, w] = recall[condition];
        if (n) std::printf("  %s %d/%d", qPrintable(condition), w, n);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// Where spoken clips are kept between runs: $IXO_WAKE_KEEP, or nowhere.
QString keepFolder() {
    return qEnvironmentVariable("IXO_WAKE_KEEP");
}

// The held-out set (Festival's voices), figures per condition; false when Festival is missing.
bool reportHeldOut(const QString& folder, const WakeNetOptions& options, benchmark::State& state) {
    test::HeldOutOptions setOptions;
    setOptions.folder = folder;
    setOptions.keep = keepFolder();
    const auto set = test::makeHeldOutSet(setOptions);
    if (!set) return false;
    std::vector<const WakeClip*> clips;
    for (const WakeClip& clip : *set)
        clips.push_back(&clip);
    const std::clock_t before = std::clock();
    const std::vector<test::WakeOutcome> outcomes = test::runWakeEngine(
        clips, [options] { return makeWakeNetRecognizer(benchNetwork(), options); }, 4);
    const double cpu = double(std::clock() - before) / CLOCKS_PER_SEC;
    QStringList order = test::heldOutConditions();
    order << QStringLiteral("okay") << QStringLiteral("hi") << QStringLiteral("hello");
    std::map<QString, std::pair<int, int>> recall; // condition: (phrases, woke)
    // "hey ixo" in every condition, by voice: a voice whose speaker training heard through
    // another synthesiser must not hide one it never heard.
    std::map<QString, std::pair<int, int>> byVoice;
    int nearMisses = 0, nearWakes = 0, otherWakes = 0;
    double otherSeconds = 0, audio = 0;
    std::vector<double> delays;
    QStringList missed, falseWakes;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const WakeClip& clip = *clips[i];
        const test::WakeOutcome& outcome = outcomes[i];
        audio += outcome.woke ? outcome.heardAt : double(clip.samples.size()) / 24000.0 + 2.0;
        switch (clip.kind) {
        case WakeClip::Kind::Phrase:
            ++recall[clip.condition].first;
            recall[clip.condition].second += outcome.woke;
            if (test::heldOutConditions().contains(clip.condition)) {
                ++byVoice[clip.voicing].first;
                byVoice[clip.voicing].second += outcome.woke;
            }
            if (!outcome.woke) missed.append(clip.condition + QStringLiteral(": ") + clip.label());
            if (outcome.woke && clip.phraseAlone && clip.condition == u"clean")
                delays.push_back(outcome.heardAt - clip.speechEnd);
            break;
        case WakeClip::Kind::NearMiss:
            ++nearMisses;
            nearWakes += outcome.woke;
            if (outcome.woke) falseWakes.append(clip.label());
            break;
        case WakeClip::Kind::Other:
            otherSeconds += double(clip.samples.size()) / 24000.0;
            otherWakes += outcome.woke;
            if (outcome.woke) falseWakes.append(clip.label());
            break;
        }
    }
    std::sort(delays.begin(), delays.end());
    const auto quantile = [&](double q) {
        return delays.empty()
                   ? NAN
                   : delays[std::min(delays.size() - 1, std::size_t(q * double(delays.size())))];
    };
    std::printf("HELD OUT (Festival: kal_diphone, ked_diphone, cmu_us_slt_arctic_hts), thr %g, "
                "mean of %d, %d in a row\n",
                options.threshold, options.smoothing, options.sustain);
    for (const QString& condition : order) {
        const auto [phrases, woke] = recall[condition];
        const bool greeting = !test::heldOutConditions().contains(condition);
        std::printf("  %-8s %-14s %5.1f%% (%d/%d)\n", greeting ? "greeting" : "hey ixo",
                    qPrintable(condition), phrases ? 100.0 * woke / phrases : 0.0, woke, phrases);
        QString key = condition;
        key.replace(QLatin1Char(' '), QLatin1Char('_'));
        state.counters[("heldout_" + key).toStdString()] = phrases ? double(woke) / phrases : 0;
    }
    for (const auto& [voice, counts] : byVoice)
        std::printf("  hey ixo  %-28s %5.1f%% (%d/%d)\n", qPrintable(voice),
                    counts.first ? 100.0 * counts.second / counts.first : 0.0, counts.second,
                    counts.first);
    std::printf("  near misses: %d woke of %d; other speech: %d wakes in %.1f min\n", nearWakes,
                nearMisses, otherWakes, otherSeconds / 60);
    std::printf("  delay after a clean phrase alone: median %.0f ms, p90 %.0f ms; CPU %.2f%% "
                "of a core\n",
                1000 * quantile(0.5), 1000 * quantile(0.9), audio > 0 ? 100 * cpu / audio : 0.0);
    for (const QString& label : falseWakes)
        std::printf("    false wake: %s\n", qPrintable(label));
    for (const QString& label : missed)
        std::printf("    missed: %s\n", qPrintable(label));
    std::fflush(stdout);
    state.counters["heldout_near_miss_wakes"] = nearWakes;
    state.counters["heldout_delay_p90_ms"] = 1000 * quantile(0.9);
    return true;
}

void BM_WakePhrase(benchmark::State& state) {
    bench::ensureApplication();
    // 0: the CI slice; 1: thresholds chosen on the tuning half; 2: the shipped options alone
    // on the held-out half and on Festival's voices.
    const bool full = state.range(0) != 0;
    const bool shippedOnly = state.range(0) == 2;
    if (!benchNetwork()) {
        state.SkipWithError("the wake network does not load");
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
            const auto network = benchNetwork();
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
                    // Of rules that wake for as many, the longer mean: it averages away more
                    // of what ordinary talk sets off, which the tuning half's minutes of other
                    // speech are too few to show (BM_WakeTuningLongNegative shows it).
                    const int woke = t.woke[0] + t.woke[1] + t.woke[2];
                    const bool longer = chosen && options.smoothing > chosen->smoothing;
                    if ((woke > chosenWoke || (woke == chosenWoke && longer)) &&
                        t.delay(0.9) < 0.25) {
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
            print("network, tuned", options, "other half", f);
            details(f);
            reportConditions(*set, false, options, "tuning");
        }
        reportConditions(*set, false, WakeNetOptions(), "tuning");
        const Figures f = measure(heldOut, WakeNetOptions());
        print("shipped", WakeNetOptions(), "other half", f);
        details(f);
        state.counters["recall_clean"] = f.recall(0);
        state.counters["recall_20dB"] = f.recall(1);
        state.counters["recall_10dB"] = f.recall(2);
        state.counters["near_miss_wakes"] = f.nearWakes;
        state.counters["other_wakes_per_30min"] = f.otherPer30Minutes();
        state.counters["delay_p90_ms"] = 1000 * f.delay(0.9);
        state.counters["cpu_percent"] = 100 * f.cpuPerSecond;
        // Voices of a synthesiser nothing in training or tuning heard, only when asked for
        // alone: the tuning run must not show them while a rule or a network is chosen.
        if (shippedOnly && !reportHeldOut(folder.path(), WakeNetOptions(), state))
            std::printf("Festival's voices: not installed (festival, festvox-kallpc16k, "
                        "festvox-kdlpc16k, festvox-us-slt-hts)\n");
    }
}
BENCHMARK(BM_WakePhrase)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

// Hours of the held-out voices' ordinary speech (read text, conversation-like turns, music-like
// and television-like mixes) through the real engine as fast as it goes, every wake counted.
// $IXO_WAKE_HOURS sets the hours (5.5 unless told); $IXO_WAKE_KEEP keeps the spoken clips for
// the next run, which is then much quicker; $IXO_WAKE_RULE sets the decision rule.
//
//   build/bench/ixo_bench --benchmark_filter=BM_WakeLongNegative
void longNegative(benchmark::State& state, bool tuningVoices) {
    bench::ensureApplication();
    // $IXO_WAKE_RULE ("threshold,smoothing,sustain") in place of the shipped options, for a
    // candidate network measured with the rule chosen for it.
    WakeNetOptions options;
    if (const QStringList rule = qEnvironmentVariable("IXO_WAKE_RULE").split(QLatin1Char(','));
        rule.size() == 3) {
        WakeNetOptions given = options;
        given.threshold = rule[0].toDouble();
        given.smoothing = rule[1].toInt();
        given.sustain = rule[2].toInt();
        if (!given.isValid()) {
            state.SkipWithError("IXO_WAKE_RULE is no valid rule");
            return;
        }
        options = given;
    }
    if (!benchNetwork()) {
        state.SkipWithError("the wake network does not load");
        return;
    }
    bool okHours = false;
    double hours = qEnvironmentVariable("IXO_WAKE_HOURS").toDouble(&okHours);
    if (!okHours || hours <= 0) hours = 5.5;
    for (auto _ : state) {
        QTemporaryDir folder;
        test::HeldOutOptions setOptions;
        setOptions.folder = folder.path();
        setOptions.keep = keepFolder();
        setOptions.tuningVoices = tuningVoices;
        std::map<QString, std::pair<double, int>> byKind; // kind: (seconds, wakes)
        QStringList falseWakes;
        double cpu = 0, seconds = 0;
        const bool whole =
            test::forEachLongNegative(setOptions, hours, 20.0, [&](std::vector<WakeClip>& batch) {
                std::vector<const WakeClip*> clips;
                for (const WakeClip& clip : batch)
                    clips.push_back(&clip);
                const std::clock_t before = std::clock();
                const auto outcomes = test::runWakeEngine(
                    clips, [options] { return makeWakeNetRecognizer(benchNetwork(), options); }, 4,
                    true);
                cpu += double(std::clock() - before) / CLOCKS_PER_SEC;
                for (std::size_t i = 0; i < clips.size(); ++i) {
                    const double length = double(clips[i]->samples.size()) / 24000.0;
                    byKind[clips[i]->condition].first += length;
                    byKind[clips[i]->condition].second += outcomes[i].wakes;
                    seconds += length;
                    if (outcomes[i].wakes)
                        falseWakes.append(QStringLiteral("%1 x%2 %3 | %4")
                                              .arg(clips[i]->condition)
                                              .arg(outcomes[i].wakes)
                                              .arg(clips[i]->voicing, clips[i]->text));
                }
                std::printf("  %.2f h so far, %d false wakes\n", seconds / 3600,
                            int(falseWakes.size()));
                std::fflush(stdout);
            });
        if (!whole) {
            state.SkipWithError(tuningVoices ? "needs espeak-ng and flite"
                                             : "needs Festival and its voices (scripts/setup)");
            return;
        }
        int wakes = 0;
        std::printf("LONG NEGATIVE (%s voices), thr %g, mean of %d, %d in a row\n",
                    tuningVoices ? "tuning" : "held-out", options.threshold, options.smoothing,
                    options.sustain);
        for (const auto& [kind, figures] : byKind) {
            wakes += figures.second;
            std::printf("  %-14s %6.2f h  %d false wakes\n", qPrintable(kind), figures.first / 3600,
                        figures.second);
        }
        std::printf("  all: %d false wakes in %.2f h, %.2f per 10 hours; CPU %.2f%% of a core\n",
                    wakes, seconds / 3600, wakes * 36000.0 / seconds,
                    seconds > 0 ? 100 * cpu / seconds : 0.0);
        for (const QString& label : falseWakes)
            std::printf("    false wake: %s\n", qPrintable(label));
        std::fflush(stdout);
        state.counters["hours"] = seconds / 3600;
        state.counters["false_wakes_per_10h"] = wakes * 36000.0 / seconds;
    }
}
void BM_WakeLongNegative(benchmark::State& state) {
    longNegative(state, false);
}
BENCHMARK(BM_WakeLongNegative)->Iterations(1)->Unit(benchmark::kSecond);

// The same talk from the tuning half's espeak-ng and flite voicings: false wakes a network and
// its options may be chosen against, as hours where the tuning half's other speech is minutes.
//
//   build/bench/ixo_bench --benchmark_filter=BM_WakeTuningLongNegative
void BM_WakeTuningLongNegative(benchmark::State& state) {
    longNegative(state, true);
}
BENCHMARK(BM_WakeTuningLongNegative)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
