#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace ixo::test {

// Speech made at test time by flite or espeak-ng, as the microphone would hand it over.
struct SpeechClip {
    QString voice; // "flite awb", "espeak-ng en-us"
    QString text;
    std::vector<float> samples; // 24 kHz mono
    double speechStart = 0;     // seconds: where the voice starts and stops
    double speechEnd = 0;
};

class SpeechClips {
public:
    // Writes its files into `folder`.
    explicit SpeechClips(QString folder);

    // Whether both synthesisers are installed.
    static bool available();

    // `text` said by `program` ("flite" or "espeak-ng") in `voice`, at 24 kHz with a second of
    // faint room noise (about -70 dB, from a fixed seed) before and after, as the engine's
    // look-back and the pause after a phrase give the recogniser. Nothing when the program
    // fails.
    std::optional<SpeechClip> speak(const QString& program, const QString& voice,
                                    const QString& text);

private:
    QString folder;
    int count = 0;
    unsigned seed = 7;
};

} // namespace ixo::test
