#pragma once

#include <QString>
#include <QStringList>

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

// How a synthesiser speaks: its voice and, where it has them, speed, pitch and stretch.
struct Voicing {
    QString program; // "flite", "espeak-ng" or "festival" (a voice such as "kal_diphone")
    QString voice;
    int speed = 0;      // espeak-ng: words a minute; 0 for its own
    int pitch = -1;     // espeak-ng: 0 to 99; -1 for its own
    double stretch = 0; // flite, festival: duration stretch (1.2 is slower); 0 for its own
    QString describe() const;
};

class SpeechClips {
public:
    // Writes its files into `folder`; the faint room noise of its clips starts from `seed`.
    explicit SpeechClips(QString folder, unsigned seed = 7);

    // Keeps what the synthesisers said in `folder` (made when missing) and reads it back from
    // there when the same voicing is asked for the same text again: the benchmark's hours of
    // speech are spoken once.
    void keepIn(const QString& folder);

    // Whether both synthesisers are installed.
    static bool available();
    // Whether Festival (text2wave) is installed, with the voice `voice`.
    static bool festivalHas(const QString& voice);

    // `text` said by `program` ("flite" or "espeak-ng") in `voice`, at 24 kHz with a second of
    // faint room noise (about -70 dB, from a fixed seed) before and after, as the engine's
    // look-back and the pause after a phrase give the recogniser. Nothing when the program
    // fails.
    std::optional<SpeechClip> speak(const QString& program, const QString& voice,
                                    const QString& text);
    // The same with speed, pitch or stretch. espeak-ng reads phonemes between [[ and ]].
    std::optional<SpeechClip> speak(const Voicing& voicing, const QString& text);
    // Each of `texts` in one voicing, in order. Festival starts once for all of them: its
    // start costs more than a short phrase.
    std::vector<std::optional<SpeechClip>> speakAll(const Voicing& voicing,
                                                    const QStringList& texts);

private:
    QString keptPath(const Voicing& voicing, const QString& text) const;
    void keep(const QString& path, const QString& keptPath) const;
    SpeechClip finish(const Voicing& voicing, const QString& text,
                      const std::pair<std::vector<float>, int>& wav);

    QString folder;
    QString kept;
    int count = 0;
    unsigned seed = 7;
};

} // namespace ixo::test
