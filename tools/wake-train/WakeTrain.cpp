// Trains the wake-phrase network (src/voice/WakeNetwork) on voices it makes itself, and writes
// the weights the program ships (src/voice/wake/network.bin):
//
//   build/tools/wake-train/ixo_wake_train --out src/voice/wake/network.bin
//
// Everything is seeded, so a run on the same packages with the same --threads (4 unless
// told) writes the same file. The clips are spoken by espeak-ng and flite at voicings the wake
// benchmark (bench/WakeBench.cpp) does not hold out, and Festival's voices are kept out
// entirely: the benchmark reports on them as voices the network never heard. The frames come from
// the program's own WakeFeatures and the window from WakeNetwork::prepare, so training sees exactly
// what the recogniser sees.
#include "base/FileIO.h"
#include "support/SpeechClips.h"
#include "support/WakeClipSet.h"
#include "voice/WakeFeatures.h"
#include "voice/WakeNetwork.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>

using namespace ixo;
using test::SpeechClips;
using test::Voicing;

namespace {

using Frame = WakeFeatures::Frame;
constexpr double positiveBefore = 0.05; // a window that ends this soon before the phrase's end
constexpr double positiveAfter = 0.25;  // ... or this long after it holds the phrase

struct Speaker {
    Voicing voicing;
    QStringList names;
};

// Voicings none of which the benchmark holds out: its held-out espeak-ng voicings speak at
// pitch 65 and 140, 175 or 210 words a minute, its flite voicings at stretches 0.85, 1 and
// 1.25.
QList<Speaker> speakers() {
    const QStringList espeakNames{QStringLiteral("[['IksoU]]"), QStringLiteral("[['aIksoU]]"),
                                  QStringLiteral("[['i:ksoU]]"), QStringLiteral("Ixo")};
    const QStringList fliteNames{QStringLiteral("Ickso"), QStringLiteral("Ixo"),
                                 QStringLiteral("Eekso")};
    const char* const voices[] = {"en-us",          "en-gb",
                                  "en-gb-x-rp",     "en-029",
                                  "en-gb-scotland", "en-gb-x-gbclan",
                                  "en-us+m1",       "en-us+f2",
                                  "en-gb+m3",       "en-us+klatt",
                                  "en-gb+f4",       "en-us+m5",
                                  "en-gb-x-rp+f1",  "en-us+m2",
                                  "en-029+f3",      "en-gb-scotland+m4",
                                  "en-us+f5",       "en-gb-x-gbclan+m7"};
    const int speeds[] = {120, 130, 155, 165, 190, 200, 225, 240};
    const int pitches[] = {20, 30, 40, 45, 50, 55, 75, 85};
    std::mt19937 random(2024);
    QList<Speaker> list;
    for (const char* voice : voices)
        for (int k = 0; k < 3; ++k)
            list.append(
                {{QStringLiteral("espeak-ng"), QString::fromLatin1(voice),
                  speeds[random() % std::size(speeds)], pitches[random() % std::size(pitches)]},
                 espeakNames});
    for (const char* voice : {"awb", "rms", "slt", "kal", "kal16"})
        for (const double stretch : {0.8, 0.92, 1.1, 1.18, 1.35})
            list.append({{QStringLiteral("flite"), QString::fromLatin1(voice), 0, -1, stretch},
                         fliteNames});
    return list;
}

// Everyday talk of our own (none of the benchmark's sentences), then plain English from a
// text every Debian system has.
QStringList sentences() {
    QStringList out{
        QStringLiteral("Could you pass me the salt and the pepper, please?"),
        QStringLiteral("I think the bus leaves at a quarter past eight."),
        QStringLiteral("Hey, are you coming to the party on Saturday night?"),
        QStringLiteral("Hi there, I wanted to ask about the invoice from March."),
        QStringLiteral("Okay, let me check my notes and get back to you."),
        QStringLiteral("The printer on the second floor is out of paper again."),
        QStringLiteral("We should book the tickets before the prices go up."),
        QStringLiteral("Hey guys, dinner is ready, come and get it while it's hot."),
        QStringLiteral("My sister moved to a small town near the coast last spring."),
        QStringLiteral("Next, click the button in the corner and save the file."),
        QStringLiteral("So I said to him, that is not how you fix a leaking tap."),
        QStringLiteral("Hey, excuse me, is this seat taken?"),
        QStringLiteral("The exam is on Monday, so I will study all weekend."),
        QStringLiteral("Six boxes of oranges arrived at the shop this morning."),
        QStringLiteral("Take the next exit, then keep left at the roundabout."),
        QStringLiteral("I saw a fox in the garden, it was looking for food."),
        QStringLiteral("Hey, nice to see you, how was the trip to Oslo?"),
        QStringLiteral("The kids fixed the old radio with a bit of tape."),
        QStringLiteral("Let's meet at the cafe on the corner at noon."),
        QStringLiteral("Hey, can you hear me? The connection keeps dropping."),
        QStringLiteral("Mix the flour and the eggs, then add a cup of milk."),
        QStringLiteral("The taxi driver took a shortcut through the old town."),
        QStringLiteral("He picked six tickets and won a small prize."),
        QStringLiteral("Oh, I almost forgot, the plumber is coming at ten."),
    };

    QFile file(QStringLiteral("/usr/share/common-licenses/GPL-3"));
    if (!file.open(QIODevice::ReadOnly)) return out;
    const QString text = QString::fromUtf8(file.readAll()).simplified();
    for (const QString& piece : text.split(QLatin1Char('.'))) {
        const QString s = piece.trimmed();
        const int words = int(s.count(QLatin1Char(' '))) + 1;
        if (words >= 8 && words <= 22 && !s.contains(QLatin1Char('"'))) out.append(s + '.');
    }
    return out;
}

enum class Kind { PhraseEnds, PhraseThenMore, Negative };

struct Text {
    Kind kind;
    QString text;
};

QList<Text> textsFor(const Speaker& speaker, int v, const QStringList& talk) {
    const QString name = speaker.names[v % speaker.names.size()];
    const QString other = speaker.names[(v + 1) % speaker.names.size()];
    const QString third = speaker.names[(v + 2) % speaker.names.size()];
    QList<Text> texts{
        {Kind::PhraseEnds, QStringLiteral("Hey %1.").arg(name)},
        {Kind::PhraseEnds, QStringLiteral("Hey %1!").arg(other)},
        {Kind::PhraseEnds, QStringLiteral("Um, hey %1.").arg(third)},
        {Kind::PhraseEnds, QStringLiteral("Okay, hey %1.").arg(name)},
        {Kind::PhraseThenMore, QStringLiteral("Hey %1, play some music.").arg(name)},
        {Kind::PhraseThenMore, QStringLiteral("Hey %1, close this window please.").arg(name)},
    };
    const QStringList nearMisses{
        QStringLiteral("Hey Nico."),
        QStringLiteral("Hey Kiko."),
        QStringLiteral("Hey, kids, oh."),
        QStringLiteral("Hey Dixon."),
        QStringLiteral("Hey Mexico."),
        QStringLiteral("Hey sixty."),
        QStringLiteral("Hey Rico."),
        QStringLiteral("Hey Vic, so."),
        QStringLiteral("Hey, it's so cold."),
        QStringLiteral("Hey, mix it."),
        QStringLiteral("Hey, I know."),
        QStringLiteral("Ick, so gross."),
        QStringLiteral("Pick so many."),
        QStringLiteral("Tick tock."),
        QStringLiteral("Hey Alex, oh."),
        QStringLiteral("Hey Texas."),
        QStringLiteral("Hey Aiko."),
        QStringLiteral("Hey Nixie."),
        QStringLiteral("Hey, how are you doing?"),
        QStringLiteral("Hey there, good morning."),
        QStringLiteral("A boxer, so to speak."),
        QStringLiteral("Say, exo."),
        QStringLiteral("Hey Pixie."),
        QStringLiteral("Hey Lexie."),
        QStringLiteral("Hey Dixie."),
        QStringLiteral("Hey Vixen."),
        QStringLiteral("Exodus."),
        QStringLiteral("An exotic fruit."),
        QStringLiteral("Hexagon."),
        QStringLiteral("The expo is open."),
        QStringLiteral("Hey, six o'clock."),
        QStringLiteral("Hey, look, a fox."),
        QStringLiteral("Hey, Elko."),
        QStringLiteral("Hey, Esso."),
        QStringLiteral("Hey, Enzo."),
        QStringLiteral("Hey, Eggo."),
        QStringLiteral("Kicks, oh."),
        QStringLiteral("Nicks, oh."),
        QStringLiteral("Fix, oh."),
        QStringLiteral("Licks, so."),
        QStringLiteral("Hey, ex, oh."),
        QStringLiteral("Hey, it's Oz."),
        QStringLiteral("Hey Gecko."),
        QStringLiteral("Hey, Deco."),
        QStringLiteral("Hey, Rocco."),
        QStringLiteral("Hey, Tokyo."),
    };
    for (int k = 0; k < 18; ++k)
        texts.append({Kind::Negative, nearMisses[(v * 11 + k) % nearMisses.size()]});
    // The name without the greeting wakes nothing.
    texts.append({Kind::Negative, QStringLiteral("We called it %1 last year.").arg(name)});
    texts.append({Kind::Negative, QStringLiteral("%1 is on the list, they said.").arg(other)});
    for (const QString& alone : speaker.names)
        texts.append({Kind::Negative, alone + QLatin1Char('.')});
    texts.append({Kind::Negative, QStringLiteral("Oh, %1.").arg(third)});
    texts.append({Kind::Negative, QStringLiteral("Say %1.").arg(name)});
    for (int k = 0; k < 10 && !talk.isEmpty(); ++k)
        texts.append({Kind::Negative, talk[(v * 10 + k) % talk.size()]});
    return texts;
}

// One clip's frames and, per frame, 1 (the phrase ends here), 0 (it does not) or -1 (left
// out of training: the phrase is partly said, or said a while ago).
struct Example {
    std::vector<Frame> frames;
    std::vector<signed char> labels;
};

double frameTime(std::size_t index) {
    return double(index * WakeFeatures::hop + WakeFeatures::window) / WakeFeatures::rate;
}

Example label(std::vector<float> samples, Kind kind, double end) {
    Example e;
    // The window before the first frame is the recogniser's: quiet frames.
    Frame quiet;
    quiet.fill(WakeFeatures::floor);
    e.frames.assign(WakeNetwork::frames - 1, quiet);
    const std::vector<Frame> made = WakeFeatures::ofClip(samples);
    e.frames.insert(e.frames.end(), made.begin(), made.end());
    e.labels.assign(e.frames.size(), -1);
    for (std::size_t i = 0; i < made.size(); ++i) {
        const double t = frameTime(i);
        signed char l = 0;
        if (kind == Kind::PhraseEnds) {
            if (t >= end - positiveBefore && t <= end + positiveAfter)
                l = 1;
            else if (t > end - 0.4 && t < end + 1.0)
                l = -1;
        } else if (kind == Kind::PhraseThenMore) {
            if (t >= end - 0.1 && t <= end + 0.15)
                l = 1;
            else if (t > end - 0.4)
                l = -1;
        }
        e.labels[i + WakeNetwork::frames - 1] = l;
    }
    return e;
}

std::vector<float> noiseClip(unsigned seed, double seconds) {
    std::mt19937 random(seed);
    std::normal_distribution<float> white(0.0f, 1.0f);
    const float level = std::pow(10.0f, -1.0f - 2.5f * float(random() % 1000) / 1000.0f);
    std::vector<float> out(std::size_t(seconds * 24000));
    float brown = 0;
    const bool reddish = seed % 2 == 0;
    for (float& v : out) {
        const float w = white(random);
        brown = 0.98f * brown + 0.2f * w;
        v = level * (reddish ? brown : w);
    }
    return out;
}

// A small fully connected network with its Adam state, trained here and saved as WakeNetwork.
struct Trainer {
    WakeNetwork net;
    struct Moments {
        std::vector<float> m, v;
    };
    std::vector<Moments> weightMoments, biasMoments;
    int step = 0;

    void init(const std::vector<int>& widths, std::mt19937& random) {
        int in = WakeNetwork::inputs;
        for (const int out : widths) {
            WakeNetwork::Layer layer;
            layer.in = in;
            layer.out = out;
            const float bound = std::sqrt(6.0f / float(in));
            std::uniform_real_distribution<float> u(-bound, bound);
            layer.weights.resize(std::size_t(in) * out);
            for (float& w : layer.weights)
                w = u(random);
            layer.bias.assign(std::size_t(out), 0.0f);
            weightMoments.push_back({std::vector<float>(layer.weights.size()),
                                     std::vector<float>(layer.weights.size())});
            biasMoments.push_back({std::vector<float>(out), std::vector<float>(out)});
            net.layers.push_back(std::move(layer));
            in = out;
        }
    }

    struct Gradients {
        std::vector<std::vector<float>> w, b;
        double loss = 0;
        void reset(const WakeNetwork& net) {
            w.resize(net.layers.size());
            b.resize(net.layers.size());
            for (std::size_t l = 0; l < net.layers.size(); ++l) {
                w[l].assign(net.layers[l].weights.size(), 0.0f);
                b[l].assign(net.layers[l].bias.size(), 0.0f);
            }
            loss = 0;
        }
    };

    // Adds one example's gradient of the cross-entropy loss.
    void backprop(const float* prepared, float target, float weight, Gradients& g) const {
        const std::size_t n = net.layers.size();
        std::vector<std::vector<float>> act(n + 1);
        act[0].resize(WakeNetwork::inputs);
        for (int i = 0; i < WakeNetwork::inputs; ++i)
            act[0][std::size_t(i)] =
                (prepared[i] - net.mean[std::size_t(i)]) * net.scale[std::size_t(i)];
        for (std::size_t l = 0; l < n; ++l) {
            const auto& layer = net.layers[l];
            act[l + 1].resize(std::size_t(layer.out));
            for (int o = 0; o < layer.out; ++o) {
                const float v = layer.bias[std::size_t(o)] +
                                wakeDot(layer.weights.data() + std::size_t(o) * layer.in,
                                        act[l].data(), layer.in);
                act[l + 1][std::size_t(o)] = l + 1 < n ? std::max(v, 0.0f) : v;
            }
        }
        const float z = act[n][0];
        const float p = 1.0f / (1.0f + std::exp(-z));
        g.loss += weight * -(target * std::log(std::max(p, 1e-7f)) +
                             (1 - target) * std::log(std::max(1 - p, 1e-7f)));
        std::vector<float> delta{weight * (p - target)}, below;
        for (std::size_t l = n; l-- > 0;) {
            const auto& layer = net.layers[l];
            const float* x = act[l].data();
            if (l > 0) below.assign(std::size_t(layer.in), 0.0f);
            for (int o = 0; o < layer.out; ++o) {
                const float d = delta[std::size_t(o)];
                if (d == 0) continue;
                g.b[l][std::size_t(o)] += d;
                float* gw = g.w[l].data() + std::size_t(o) * layer.in;
                const float* w = layer.weights.data() + std::size_t(o) * layer.in;
                for (int i = 0; i < layer.in; ++i)
                    gw[i] += d * x[i];
                if (l > 0)
                    for (int i = 0; i < layer.in; ++i)
                        below[std::size_t(i)] += d * w[i];
            }
            if (l > 0) {
                for (int i = 0; i < layer.in; ++i)
                    if (x[i] <= 0) below[std::size_t(i)] = 0;
                delta.swap(below);
            }
        }
    }

    void apply(const Gradients& g, float rate, int batch) {
        ++step;
        const float b1 = 0.9f, b2 = 0.999f;
        const float c1 = 1 - std::pow(b1, float(step)), c2 = 1 - std::pow(b2, float(step));
        const auto update = [&](std::vector<float>& p, const std::vector<float>& grad, Moments& m,
                                float decay) {
            for (std::size_t i = 0; i < p.size(); ++i) {
                const float gi = grad[i] / float(batch) + decay * p[i];
                m.m[i] = b1 * m.m[i] + (1 - b1) * gi;
                m.v[i] = b2 * m.v[i] + (1 - b2) * gi * gi;
                p[i] -= rate * (m.m[i] / c1) / (std::sqrt(m.v[i] / c2) + 1e-8f);
            }
        };
        for (std::size_t l = 0; l < net.layers.size(); ++l) {
            update(net.layers[l].weights, g.w[l], weightMoments[l], 1e-4f);
            update(net.layers[l].bias, g.b[l], biasMoments[l], 0.0f);
        }
    }
};

struct Sample {
    int example;
    int frame; // the window's newest frame
};

void prepareSample(const std::vector<Example>& examples, const Sample& s, float* out) {
    const Example& e = examples[std::size_t(s.example)];
    WakeNetwork::prepare(e.frames.data() + s.frame - (WakeNetwork::frames - 1), out);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString out = QStringLiteral("network.bin");
    int epochs = 30;
    int threads = 4;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--out")
            out = args[i + 1];
        else if (args[i] == u"--epochs")
            epochs = std::clamp(args[i + 1].toInt(), 1, 500);
        else if (args[i] == u"--threads")
            threads = std::clamp(args[i + 1].toInt(), 1, 16);
    }
    if (!SpeechClips::available()) {
        std::fprintf(stderr, "needs espeak-ng and flite (scripts/setup)\n");
        return 1;
    }
    QTemporaryDir folder;
    const QList<Speaker> list = speakers();
    const QStringList talk = sentences();
    std::printf("%lld voicings, %lld sentences of other speech\n", qlonglong(list.size()),
                qlonglong(talk.size()));

    // Speaking, in parallel, each voicing into its own slot (the same file on every run).
    std::vector<std::vector<Example>> perVoicing(std::size_t(list.size()));
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    const auto speak = [&] {
        for (int v = next++; v < list.size(); v = next++) {
            SpeechClips synthesiser(folder.path() + QStringLiteral("/v%1").arg(v));
            QDir().mkpath(folder.path() + QStringLiteral("/v%1").arg(v));
            const Speaker& speaker = list[v];
            double aloneDuration = 0;
            unsigned seed = 1000u * unsigned(v) + 1;
            for (const Text& t : textsFor(speaker, v, talk)) {
                const auto clip = synthesiser.speak(speaker.voicing, t.text);
                if (!clip) {
                    ++failed;
                    continue;
                }
                if (t.text.startsWith(QStringLiteral("Hey ")) && t.kind == Kind::PhraseEnds &&
                    aloneDuration == 0)
                    aloneDuration = clip->speechEnd - clip->speechStart;
                const double end = t.kind == Kind::PhraseThenMore
                                       ? clip->speechStart + aloneDuration
                                       : clip->speechEnd;
                if (t.kind == Kind::PhraseThenMore && aloneDuration == 0) continue;
                std::mt19937 random(seed);
                auto& into = perVoicing[std::size_t(v)];
                into.push_back(label(clip->samples, t.kind, end));
                // The same under noise: pink at a random level between 3 and 30 dB below.
                for (int n = 0; n < 2; ++n) {
                    const double snr = 3.0 + 27.0 * double(random() % 1000) / 1000.0;
                    into.push_back(
                        label(test::withPinkNoise(clip->samples, snr, seed++), t.kind, end));
                }
            }
            auto& into = perVoicing[std::size_t(v)];
            into.push_back(label(noiseClip(unsigned(v) * 7 + 3, 3.0), Kind::Negative, 0));
        }
    };
    {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads + 1; ++t)
            pool.emplace_back(speak);
        for (auto& t : pool)
            t.join();
    }
    std::vector<Example> examples;
    for (auto& v : perVoicing)
        for (auto& e : v)
            examples.push_back(std::move(e));
    std::vector<Sample> positives, negatives;
    for (int e = 0; e < int(examples.size()); ++e)
        for (int f = WakeNetwork::frames - 1; f < int(examples[std::size_t(e)].frames.size());
             ++f) {
            const signed char l = examples[std::size_t(e)].labels[std::size_t(f)];
            if (l == 1)
                positives.push_back({e, f});
            else if (l == 0)
                negatives.push_back({e, f});
        }
    std::printf("%zu clips (%d failed to speak), %zu positive windows, %zu negative\n",
                examples.size(), failed.load(), positives.size(), negatives.size());
    std::fflush(stdout);
    if (positives.empty() || negatives.empty()) return 1;

    std::mt19937 random(7);
    Trainer trainer;
    // Each input's mean and spread over a sample of windows of both kinds.
    {
        std::vector<double> sum(WakeNetwork::inputs, 0.0), squares(WakeNetwork::inputs, 0.0);
        std::vector<float> input(WakeNetwork::inputs);
        const int count = 20000;
        for (int k = 0; k < count; ++k) {
            const auto& from = k % 3 == 0 ? positives : negatives;
            prepareSample(examples, from[random() % from.size()], input.data());
            for (int i = 0; i < WakeNetwork::inputs; ++i) {
                sum[std::size_t(i)] += input[std::size_t(i)];
                squares[std::size_t(i)] += double(input[std::size_t(i)]) * input[std::size_t(i)];
            }
        }
        for (int i = 0; i < WakeNetwork::inputs; ++i) {
            const double mean = sum[std::size_t(i)] / count;
            const double spread =
                std::sqrt(std::max(1e-6, squares[std::size_t(i)] / count - mean * mean));
            trainer.net.mean.push_back(float(mean));
            trainer.net.scale.push_back(float(1.0 / spread));
        }
    }
    trainer.init({64, 32, 1}, random);

    std::vector<Sample> hard;
    const int batch = 128;
    for (int epoch = 0; epoch < epochs; ++epoch) {
        // Every positive, six times as many random negatives and the hardest seen so far.
        std::vector<Sample> order = positives;
        for (std::size_t k = 0; k < 6 * positives.size(); ++k)
            order.push_back(negatives[random() % negatives.size()]);
        order.insert(order.end(), hard.begin(), hard.end());
        std::shuffle(order.begin(), order.end(), random);
        const float rate = epoch < epochs * 2 / 3 ? 1e-3f : 3e-4f;
        double loss = 0;
        std::vector<Trainer::Gradients> parts(static_cast<std::size_t>(threads));
        for (std::size_t at = 0; at < order.size(); at += batch) {
            const std::size_t end = std::min(order.size(), at + batch);
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t) {
                pool.emplace_back([&, t] {
                    Trainer::Gradients& g = parts[std::size_t(t)];
                    g.reset(trainer.net);
                    std::vector<float> input(WakeNetwork::inputs);
                    for (std::size_t k = at + std::size_t(t); k < end; k += std::size_t(threads)) {
                        const Sample& s = order[k];
                        prepareSample(examples, s, input.data());
                        const signed char l =
                            examples[std::size_t(s.example)].labels[std::size_t(s.frame)];
                        // A false wake costs more than a missed phrase, said again.
                        trainer.backprop(input.data(), float(l), l == 1 ? 1.0f : 3.0f, g);
                    }
                });
            }
            for (auto& t : pool)
                t.join();
            for (int t = 1; t < threads; ++t) {
                auto& g = parts[0];
                for (std::size_t l = 0; l < g.w.size(); ++l) {
                    for (std::size_t i = 0; i < g.w[l].size(); ++i)
                        g.w[l][i] += parts[std::size_t(t)].w[l][i];
                    for (std::size_t i = 0; i < g.b[l].size(); ++i)
                        g.b[l][i] += parts[std::size_t(t)].b[l][i];
                }
                g.loss += parts[std::size_t(t)].loss;
            }
            loss += parts[0].loss;
            trainer.apply(parts[0], rate, int(end - at));
        }
        // The negatives the network now takes most for the phrase, for the next epochs.
        if (epoch % 4 == 3) {
            std::vector<float> scores(negatives.size());
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t)
                pool.emplace_back([&, t] {
                    std::vector<float> input(WakeNetwork::inputs);
                    for (std::size_t k = std::size_t(t); k < negatives.size();
                         k += std::size_t(threads)) {
                        prepareSample(examples, negatives[k], input.data());
                        scores[k] = trainer.net.probabilityOfInput(input.data());
                    }
                });
            for (auto& t : pool)
                t.join();
            hard.clear();
            for (std::size_t k = 0; k < negatives.size(); ++k)
                if (scores[k] > 0.05f) hard.push_back(negatives[k]);
            // At most twice as many as there are positives, the hardest first.
            const std::size_t most = 2 * positives.size();
            if (hard.size() > most) {
                std::vector<std::size_t> rank(negatives.size());
                std::iota(rank.begin(), rank.end(), std::size_t(0));
                std::partial_sort(
                    rank.begin(), rank.begin() + std::ptrdiff_t(most), rank.end(),
                    [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
                hard.clear();
                for (std::size_t k = 0; k < most; ++k)
                    hard.push_back(negatives[rank[k]]);
            }
            std::printf("  %zu hard negatives\n", hard.size());
            std::fflush(stdout);
        }
        std::printf("epoch %d: loss %.4f over %zu windows\n", epoch + 1,
                    loss / double(order.size()), order.size());
        std::fflush(stdout);
    }

    const FileIO::WriteResult written = FileIO::writeAtomically(
        out, trainer.net.save(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (!written) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(out), qPrintable(written.error));
        return 1;
    }
    std::printf("wrote %s\n", qPrintable(out));
    return 0;
}
