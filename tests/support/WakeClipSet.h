#pragma once

#include "support/SpeechClips.h"

#include "platform/SpeechRecognizer.h"

#include <QList>
#include <QString>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace ixo::test {

// Clips for measuring the wake phrase across voices, made at run time by espeak-ng and flite
// (or by Festival, whose voices the wake network never heard in training):
// each voicing (a voice at a speed, pitch or stretch) says the phrase alone, before a request
// and after a filler, with the name said one of the ways people say it ("ick-so", "eye-kso",
// "eek-so"); the same clips again under pink noise; near misses ("hey Nixon", "hicks oh" ...)
// and a stretch of other speech. Voicings alternate between two halves: thresholds are chosen
// on the tuning half and reported on the held-out one.
struct WakeClip {
    enum class Kind { Phrase, NearMiss, Other };
    Kind kind = Kind::Phrase;
    QString voicing; // Voicing::describe()
    QString text;
    int voicingIndex = 0;
    bool heldOut = false;
    // Signal to noise ratio of the pink noise mixed in, in dB; infinity for a clean clip.
    double snr = std::numeric_limits<double>::infinity();
    // The phrase is the whole utterance: the delay after the voice ends is measured on it.
    bool phraseAlone = false;
    std::vector<float> samples; // 24 kHz mono
    double speechEnd = 0;       // seconds
    QString label() const;
};

struct WakeClipSetOptions {
    // Every voicing, or a few (the CI slice).
    bool full = true;
    // Festival's voices in place of espeak-ng's and flite's; every one of them is held out.
    bool festival = false;
    // The noise levels the phrase clips are repeated at, in dB.
    QList<double> noise{20.0, 10.0};
    // Where the synthesisers write; a temporary folder of the caller's.
    QString folder;
};

// The set, or nothing when a synthesiser is missing or fails (Festival's set: when it or one
// of its voices is missing).
std::optional<std::vector<WakeClip>> makeWakeClipSet(const WakeClipSetOptions& options);

// `clip`'s voice with pink noise (a fixed seed per call) `snr` dB below its speech level.
std::vector<float> withPinkNoise(const std::vector<float>& clip, double snr, unsigned seed);

// What the real wake engine made of one clip, fed as the microphone would hand it over and
// followed by two seconds of silence.
struct WakeOutcome {
    bool woke = false;
    double heardAt = 0; // seconds of audio fed when the phrase was reported
    bool gateOpened = false;
};

// Runs clips through the real WakeEngine offline over recognisers `make` builds, several at a
// time (one engine per lane, each on its own queue), as fast as they go. Main thread.
std::vector<WakeOutcome>
runWakeEngine(const std::vector<const WakeClip*>& clips,
              const std::function<std::unique_ptr<SpeechRecognizer>()>& make, int lanes = 4);

} // namespace ixo::test
