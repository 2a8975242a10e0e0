#pragma once

#include "platform/SpeechRecognizer.h"

#include <QList>
#include <QPair>
#include <QString>

#include <memory>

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
    // its own. The thresholds were chosen with
    // bench/WakeBench.cpp on one half of its voices and checked on the other; the figures are
    // in docs/DEVELOPING.md.
    QList<Keyphrase> keyphrases = defaultKeyphrases();
    // The pronunciation of every word of the key phrases, in the model's phones.
    QList<QPair<QString, QString>> dictionary = defaultDictionary();
    // Frames of audio before the detected start of speech that the decoder still looks at.
    int vadPrespeech = 3;

    // Every key phrase at `threshold` (the wake test's --threshold).
    void setThreshold(double threshold);
};

// The recogniser, or nothing when the model is not installed, the decoder cannot start, or
// a word of a key phrase has no pronunciation (it would never fire).
std::unique_ptr<SpeechRecognizer>
makePocketSphinxRecognizer(const PocketSphinxOptions& options = {});

} // namespace ixo
