#pragma once

#include "platform/SpeechRecognizer.h"
#include "voice/WakeNetwork.h"

#include <memory>
#include <vector>

namespace ixo {

// How the wake network's recogniser turns probabilities into hits.
struct WakeNetOptions {
    // The least (smoothed) probability taken as the phrase: higher misses more phrases, lower
    // wakes on more that are not. This, `smoothing` and `sustain` were chosen together with
    // bench/WakeBench.cpp on one half of its voices and checked on the other; the figures are
    // in docs/DEVELOPING.md.
    double threshold = 0.9;
    // After a hit, seconds of audio in which no other hit is reported; after them the
    // probability must fall below the threshold before the next: one utterance wakes once.
    double refractory = 1.5;
    // A frame is judged by the mean probability of this many frames ending with it (1: its
    // own): a short spike is averaged away. 8 frames, 80 ms.
    int smoothing = 8;
    // Frames in a row whose judged probability must reach the threshold for a hit.
    int sustain = 1;

    // Whether these are options a recogniser can run with: a threshold strictly between 0
    // and 1, a refractory time of zero or more seconds, smoothing and sustain of 1 to 50
    // frames.
    bool isValid() const;
};

// The decision over the network's probabilities, one a frame (10 ms), in order: the mean over
// the last `smoothing` frames must reach the threshold on `sustain` frames in a row, and after
// a hit the refractory time passes and the judged probability falls below the threshold
// before the next. The recogniser runs it on every frame it hears; the benchmark replays
// recorded probabilities through it to compare options.
class WakeDecision {
public:
    explicit WakeDecision(const WakeNetOptions& options);
    // Whether the next frame counts; during the refractory time it does not, and the caller
    // passes it by with skip() without running the network.
    bool listening() const { return index >= quietUntil; }
    void skip() { ++index; }
    // The next frame's probability; true when it completes a hit.
    bool take(float probability);

private:
    WakeNetOptions options;
    std::vector<float> recent; // the last `smoothing` probabilities, a ring
    std::size_t filled = 0;
    std::size_t next = 0;
    double sum = 0;
    int run = 0;
    qint64 index = 0;
    qint64 quietUntil = 0;
    bool armed = true;
};

// The wake phrase heard by our own network (WakeNetwork), entirely on this computer. It
// listens for "Hey Ixo" only: a hit is a final result whose one transcription is "hey ixo",
// with the phrase's place in the request's audio; anything else gives no result at all.
std::unique_ptr<SpeechRecognizer> makeWakeNetRecognizer(std::shared_ptr<const WakeNetwork> network,
                                                        const WakeNetOptions& options);
// The same over the network shipped with the program; nothing when its file is damaged (the
// wake phrase is then unavailable) or the options are not valid.
std::unique_ptr<SpeechRecognizer> makeWakeNetRecognizer(const WakeNetOptions& options = {});

} // namespace ixo
