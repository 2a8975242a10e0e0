#pragma once

#include "platform/SpeechRecognizer.h"

#include <QList>
#include <QPair>
#include <QString>

#include <memory>

namespace ixo {

// Keyword spotting for the wake phrase with PocketSphinx's US English acoustic model (Debian's
// pocketsphinx-en-us), entirely on this computer. It listens for one key phrase only: a hit
// is a final result whose one transcription is the phrase, with the phrase's place in the
// request's audio; anything else gives no result at all.
struct PocketSphinxOptions {
    // The acoustic model's folder (holds mdef, means, noisedict ...).
    QString model = QStringLiteral("/usr/share/pocketsphinx/model/en-us/en-us");
    QString keyphrase = QStringLiteral("hey ixo");
    // The pronunciation of every word of the key phrase, in the model's phones.
    QList<QPair<QString, QString>> dictionary{{QStringLiteral("hey"), QStringLiteral("HH EY")},
                                              {QStringLiteral("ixo"), QStringLiteral("IH K S OW")}};
    // The detection threshold: higher misses more phrases, lower accepts more that are not.
    // At 100 every phrase of the synthetic voices the tests use wakes it and none of their
    // look-alikes ("Exo skeleton.", "Ixo." alone) does; at 1 some look-alikes wake it, at 1000
    // some phrases are missed. The right value still differs between voices and rooms.
    double threshold = 100.0;
    // Frames of audio before the detected start of speech that the decoder still looks at.
    int vadPrespeech = 3;
};

// The recogniser, or nothing when the model is not installed, the decoder cannot start, or
// a word of the key phrase has no pronunciation (it would never fire).
std::unique_ptr<SpeechRecognizer>
makePocketSphinxRecognizer(const PocketSphinxOptions& options = {});

} // namespace ixo
