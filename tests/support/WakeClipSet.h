#pragma once

#include "support/SpeechClips.h"

#include "platform/SpeechRecognizer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace ixo::test {

// Clips for measuring the wake phrase across voices, made at run time by espeak-ng and flite
// (and, in the held-out set below, by Festival, whose voices the wake network never heard):
// each voicing (a voice at a speed, pitch or stretch) says the phrase alone, before a request
// and after a filler, with the name said one of the ways people say it ("ick-so", "eye-kso",
// "eek-so"); the same clips again under pink noise; near misses ("hey Nixon", "hicks oh" ...)
// and a stretch of other speech. Voicings alternate between two halves: thresholds are chosen
// on the tuning half and reported on the other; `heldOut` marks that other half (and every
// Festival clip).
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
    // What the clip's figures are given under: "clean", "pink 20 dB", "room", "hi" (another
    // greeting), "read" (other speech) ...
    QString condition = QStringLiteral("clean");
    std::vector<float> samples; // 24 kHz mono
    double speechEnd = 0;       // seconds
    QString label() const;
};

struct WakeClipSetOptions {
    // Every voicing, or a few (the CI slice).
    bool full = true;
    // The noise levels the phrase clips are repeated at, in dB.
    QList<double> noise{20.0, 10.0};
    // Where the synthesisers write; a temporary folder of the caller's.
    QString folder;
};

// The set, or nothing when a synthesiser is missing or fails.
std::optional<std::vector<WakeClip>> makeWakeClipSet(const WakeClipSetOptions& options);

// The clean phrases of one half of `set` (`heldOut`: the other half) heard in each condition
// of heldOutConditions() but "clean", with seeds of their own and babble of the set's other
// speech: the held-out set's changes on the voices thresholds are chosen on.
std::vector<WakeClip> inConditions(const std::vector<WakeClip>& set, bool heldOut);

// The held-out set: Festival's voices, which nothing in training or tuning heard, say the
// phrase alone, before a request and after a filler, the name said each of the ways people
// say it; every phrase is then also heard slower and faster, pitched up and down, across a
// reverberant room, through a telephone's band and under babble, steady and pink noise (the
// conditions of heldOutConditions()). Beside them: the other greetings ("okay", "hi",
// "hello"), near misses of our own (none of them in training) and a little other speech.
struct HeldOutOptions {
    // A few clips per condition (the CI slice) instead of all of them.
    bool slice = false;
    // Where the synthesisers write; a temporary folder of the caller's.
    QString folder;
    // Where spoken clips are kept between runs (SpeechClips::keepIn); empty: nowhere.
    QString keep;
    // Synthesisers run at once.
    int threads = 4;
    // forEachLongNegative: the wake benchmark's tuning half of espeak-ng and flite voicings
    // speak in place of Festival's, so false wakes in ordinary talk can be weighed where a
    // network may be chosen.
    bool tuningVoices = false;
};

// The phrase's conditions, in the order they are reported.
const QStringList& heldOutConditions();

// The set, or nothing when Festival or one of its voices is missing or fails.
std::optional<std::vector<WakeClip>> makeHeldOutSet(const HeldOutOptions& options);

// Hours of ordinary speech from the held-out voices (or, with `tuningVoices`, the tuning
// half's), for counting false wakes: license texts
// read aloud (none of the one training reads), conversation-like turns of our own, and mixes
// like music and television made of them. Made in batches of `batchMinutes` minutes and
// handed to `take` one batch at a time, so hours of audio never sit in memory at once. False
// when a synthesiser fails.
bool forEachLongNegative(const HeldOutOptions& options, double hours, double batchMinutes,
                         const std::function<void(std::vector<WakeClip>&)>& take);

// `clip`'s voice with pink noise (a fixed seed per call) `snr` dB below its speech level.
std::vector<float> withPinkNoise(const std::vector<float>& clip, double snr, unsigned seed);

// What the real wake engine made of one clip, fed as the microphone would hand it over and
// followed by two seconds of silence.
struct WakeOutcome {
    bool woke = false;
    double heardAt = 0; // seconds of audio fed when the phrase was reported
    bool gateOpened = false;
    int wakes = 0; // with `wholeClips`: every wake in the clip; else at most 1
};

// Runs clips through the real WakeEngine offline over recognisers `make` builds, several at a
// time (one engine per lane, each on its own queue), as fast as they go. Each clip ends at its
// first wake, or with `wholeClips` is heard to its end, every wake counted. Main thread.
std::vector<WakeOutcome>
runWakeEngine(const std::vector<const WakeClip*>& clips,
              const std::function<std::unique_ptr<SpeechRecognizer>()>& make, int lanes = 4,
              bool wholeClips = false);

} // namespace ixo::test
