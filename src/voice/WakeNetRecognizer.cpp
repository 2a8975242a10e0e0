#include "voice/WakeNetRecognizer.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace ixo {

namespace {

constexpr double frameSeconds = double(WakeFeatures::hop) / WakeFeatures::rate;
// Where a frame's audio ends, after the start of the request's audio.
double frameEnd(qint64 index) {
    return double(index * WakeFeatures::hop + WakeFeatures::window) / WakeFeatures::rate;
}
// A frame counts as voiced within this much (natural log, about 22 dB) of the window's
// loudest, and the phrase may pause this many frames between its words ("Hey, Ixo").
constexpr float voicedRange = 5.0f;
constexpr int longestPause = 30;

class NetRecognizer final : public SpeechRecognizer {
public:
    NetRecognizer(std::shared_ptr<const WakeNetwork> network, WakeNetOptions options)
        : network(std::move(network)), options(options) {}
    QString language() const override { return QStringLiteral("en-US"); }
    std::unique_ptr<Request> start(const Options& options, Results results) override;

private:
    std::shared_ptr<const WakeNetwork> network;
    WakeNetOptions options;
};

class NetRequest final : public SpeechRecognizer::Request {
public:
    NetRequest(std::shared_ptr<const WakeNetwork> network, WakeNetOptions options,
               SpeechRecognizer::Results results)
        : network(std::move(network)), decision(options), results(std::move(results)) {
        WakeFeatures::Frame silent;
        silent.fill(WakeFeatures::floor);
        window.assign(WakeNetwork::frames, silent);
        open = features.isValid();
    }

    void append(const float* samples, int frames) override {
        if (!open || !samples || frames <= 0) return;
        made.clear();
        features.append(samples, frames, made);
        take();
    }

    void endAudio() override {
        if (!open) return;
        // A phrase that ends the audio: the network hears the quiet after it, as it would.
        const std::vector<float> quiet(std::size_t(0.3 * WakeFeatures::rate), 0.0f);
        made.clear();
        features.append16k(quiet.data(), int(quiet.size()), made);
        if (!take()) open = false;
    }

    void cancel() override { open = false; }

private:
    // Runs the network on each new frame; answers true when a hit was delivered (the handler
    // may have dropped this request: nothing more may be done).
    bool take() {
        const std::vector<WakeFeatures::Frame> frames = std::move(made);
        made.clear();
        for (const WakeFeatures::Frame& frame : frames) {
            window.pop_front();
            window.push_back(frame);
            const qint64 index = count++;
            // Nothing counts during the refractory time, not even a dip that re-arms: the
            // same utterance still in view wakes nobody when it is over.
            if (!decision.listening()) {
                decision.skip();
                continue;
            }
            std::copy(window.begin(), window.end(), contiguous.begin());
            if (!decision.take(network->probability(contiguous.data()))) continue;
            const auto handler = results;
            if (handler) {
                handler(hit(index));
                return true;
            }
        }
        return false;
    }

    // The phrase's place: the voiced stretch that ends the window, through short pauses.
    RecognitionResult hit(qint64 index) const {
        // A frame's energy over every band, as a natural log: a click spreads over the bands
        // but is no louder than the voice.
        const auto level = [](const WakeFeatures::Frame& f) {
            double sum = 0;
            for (const float v : f)
                sum += std::exp(double(v));
            return float(std::log(std::max(sum, 1e-30)));
        };
        float loudest = WakeFeatures::floor;
        for (const auto& f : window)
            loudest = std::max(loudest, level(f));
        int last = -1, first = -1, gap = 0;
        for (int i = WakeNetwork::frames - 1; i >= 0; --i) {
            if (level(window[std::size_t(i)]) >= loudest - voicedRange) {
                if (last < 0) last = i;
                first = i;
                gap = 0;
            } else if (last >= 0 && ++gap > longestPause) {
                break;
            }
        }
        const qint64 oldest = index - (WakeNetwork::frames - 1);
        RecognitionResult result;
        result.final = true;
        Transcription reading;
        reading.text = QStringLiteral("hey ixo");
        if (last >= 0) {
            const double start = std::max(
                0.0, frameEnd(oldest + first) - double(WakeFeatures::window) / WakeFeatures::rate);
            const double end = frameEnd(oldest + last);
            if (end > start) reading.segments.append({reading.text, start, end - start});
        }
        result.transcriptions.append(reading);
        return result;
    }

    std::shared_ptr<const WakeNetwork> network;
    WakeDecision decision;
    SpeechRecognizer::Results results;
    WakeFeatures features;
    std::deque<WakeFeatures::Frame> window;
    std::array<WakeFeatures::Frame, WakeNetwork::frames> contiguous{};
    std::vector<WakeFeatures::Frame> made;
    qint64 count = 0;
    bool open = true;
};

std::unique_ptr<SpeechRecognizer::Request> NetRecognizer::start(const Options&, Results results) {
    return std::make_unique<NetRequest>(network, options, std::move(results));
}

} // namespace

bool WakeNetOptions::isValid() const {
    constexpr int most = 50;
    return threshold > 0 && threshold < 1 && std::isfinite(refractory) && refractory >= 0 &&
           smoothing >= 1 && smoothing <= most && sustain >= 1 && sustain <= most;
}

WakeDecision::WakeDecision(const WakeNetOptions& options)
    : options(options), recent(std::size_t(std::clamp(options.smoothing, 1, 50)), 0.0f) {}

bool WakeDecision::take(float probability) {
    const qint64 at = index++;
    if (at < quietUntil) return false;
    // A probability that is no number counts as nothing heard.
    const float p = std::isfinite(probability) ? std::clamp(probability, 0.0f, 1.0f) : 0.0f;
    if (filled == recent.size())
        sum -= recent[next];
    else
        ++filled;
    recent[next] = p;
    sum += p;
    next = (next + 1) % recent.size();
    // Until the ring is full there is no mean to judge by: a request's first frames are
    // its history's, heard at once.
    if (filled < recent.size()) return false;
    const double judged = sum / double(recent.size());
    if (judged < options.threshold) {
        armed = true;
        run = 0;
        return false;
    }
    if (!armed || ++run < options.sustain) return false;
    armed = false;
    run = 0;
    quietUntil = at + qint64(std::ceil(options.refractory / frameSeconds));
    // The refractory time starts afresh: what is averaged after it is heard after it.
    filled = 0;
    next = 0;
    sum = 0;
    return true;
}

std::unique_ptr<SpeechRecognizer> makeWakeNetRecognizer(std::shared_ptr<const WakeNetwork> network,
                                                        const WakeNetOptions& options) {
    if (!network || !options.isValid()) return nullptr;
    return std::make_unique<NetRecognizer>(std::move(network), options);
}

std::unique_ptr<SpeechRecognizer> makeWakeNetRecognizer(const WakeNetOptions& options) {
    static const std::shared_ptr<const WakeNetwork> shipped = [] {
        auto network = WakeNetwork::shipped();
        return network ? std::make_shared<const WakeNetwork>(std::move(*network)) : nullptr;
    }();
    return makeWakeNetRecognizer(shipped, options);
}

} // namespace ixo
