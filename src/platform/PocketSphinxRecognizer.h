#pragma once

#include "platform/SpeechRecognizer.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

// Keyword spotting for the wake phrase with PocketSphinx's US English acoustic model (Debian's
// pocketsphinx-en-us), entirely on this computer. It listens for the key phrases only: a hit
// is a final result whose one transcription is the phrase it spotted, with the phrase's place
// in the request's audio; anything else gives no result at all.
struct PocketSphinxOptions {
    // One phrase spotted, in the dictionary's words, and its detection threshold: higher
    // misses more phrases, lower accepts more that are not.
    struct Keyphrase {
        QString words;
        double threshold = 1;
    };
    static QList<Keyphrase> defaultKeyphrases();
    static QList<QPair<QString, QString>> defaultDictionary();

    // The acoustic model's folder (holds mdef, means, noisedict ...).
    QString model = QStringLiteral("/usr/share/pocketsphinx/model/en-us/en-us");
    // A word's other pronunciations are the words "ixo(2)", "ixo(3)" ...; a hit reports the
    // phrase without those marks ("hey ixo"). The spotter follows one pronunciation per
    // phrase, so each way people say "Hey Ixo" ("ick-so", "eye-kso", "eek-so") is a phrase of
    // its own. The thresholds were chosen with bench/WakeBench.cpp on one half of its voices
    // and checked on the other; the figures are in docs/DEVELOPING.md.
    QList<Keyphrase> keyphrases = defaultKeyphrases();
    // The pronunciation of every word of the key phrases, in the model's phones.
    QList<QPair<QString, QString>> dictionary = defaultDictionary();
    // Frames of audio before the detected start of speech that the decoder still looks at.
    int vadPrespeech = 3;

    // A second look at each phrase the spotter proposes, off unless set: the candidate's
    // audio is decoded twice, once forced through the key phrase's words and once as free
    // phones, and the phrase is taken only when each of its words loses little to the free
    // phones over the same frames. Measured with bench/WakeBench.cpp (BM_WakePhrase/3): on
    // its synthetic voices the ratio doesn't tell the phrase from other speech, so it stays
    // off; the figures are in docs/DEVELOPING.md.
    struct Verification {
        // The least mean log-likelihood ratio a frame (forced minus free, in the decoder's
        // scaled acoustic scores) of the worst-fitting word; lower takes more.
        double threshold = -0.003;
        // Audio looked at on either side of the phrase the spotter placed, in seconds.
        double margin = 0.1;
        // The words the forced reading must take, in the dictionary's words; each with every
        // pronunciation the dictionary gives it.
        QString phrase = QStringLiteral("hey ixo");
        // Told the ratio of every candidate, before it is taken or turned down (measuring).
        std::function<void(double ratio)> observe;
    };
    std::optional<Verification> verification;

    // Every key phrase at `threshold` (the wake test's --threshold).
    void setThreshold(double threshold);
};

// The recogniser, or nothing when the model is not installed, the decoder cannot start, or
// a word of a key phrase has no pronunciation (it would never fire).
std::unique_ptr<SpeechRecognizer>
makePocketSphinxRecognizer(const PocketSphinxOptions& options = {});

} // namespace ixo
