#pragma once

#include "platform/SpeechRecognizer.h"
#include "voice/WakeNetwork.h"

#include <memory>

namespace ixo {

// How the wake network's recogniser turns probabilities into hits.
struct WakeNetOptions {
    // The least probability taken as the phrase: higher misses more phrases, lower wakes on
    // more that are not. Chosen with bench/WakeBench.cpp on one half of its voices and checked
    // on the other; the figures are in docs/DEVELOPING.md.
    double threshold = 0.999;
    // After a hit, seconds of audio in which no other hit is reported; after them the
    // probability must fall below the threshold before the next: one utterance wakes once.
    double refractory = 1.5;
};

// The wake phrase heard by our own network (WakeNetwork), entirely on this computer. It
// listens for "Hey Ixo" only: a hit is a final result whose one transcription is "hey ixo",
// with the phrase's place in the request's audio; anything else gives no result at all.
std::unique_ptr<SpeechRecognizer> makeWakeNetRecognizer(std::shared_ptr<const WakeNetwork> network,
                                                        const WakeNetOptions& options);
// The same over the network shipped with the program; nothing when its file is damaged (the
// wake phrase is then unavailable) or a threshold is not a probability.
std::unique_ptr<SpeechRecognizer> makeWakeNetRecognizer(const WakeNetOptions& options = {});

} // namespace ixo
