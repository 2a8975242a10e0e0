#pragma once

#include "settings/Chime.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace ixo::ChimeSynth {

// A small additive synthesiser: each chime is a few notes made of sine partials with an
// exponential decay, a short room echo, normalised to a fixed peak. Pure functions, no
// state; safe on any thread.

inline constexpr int sampleRate = 44100;

struct Partial {
    double ratio = 1; // multiple of the note's frequency
    double gain = 1;  // multiple of the note's gain
    double decay = 1; // multiple of the note's decay time
};

struct Note {
    double at = 0;   // seconds from the start
    double freq = 0; // Hz
    double gain = 1;
    double decay = 0;              // seconds: time constant of the exponential decay
    double attack = 0;             // seconds
    std::optional<double> glideTo; // Hz the pitch slides to
    double glideTime = 0.05;       // seconds the slide takes
    QList<Partial> partials;
};

struct Design {
    QList<Note> notes;
    double room = 0; // level of the room echo added to the dry sound
    double peak = 0; // absolute peak of the finished sound
};

// The partials of the dewdrop chime, a soft set also fit for other gentle notes.
const QList<Partial>& soft();

Design design(Chime chime);
// The finished sound: mono, 44100 samples a second.
std::vector<float> samples(Chime chime);
// The samples as a 16-bit mono PCM WAV file at 44.1 kHz.
QByteArray wav(Chime chime);
// The WAV encoding on its own: 44-byte header, then each sample as 32767 at s >= 1,
// -32767 below -1, else s * 32767 truncated toward zero.
QByteArray wav(const std::vector<float>& samples);

// Renders every chime into `folder` ("01-dewdrop.wav" ...), checks length, peak, the
// silent end and the playable sound's duration, and prints one PASS or FAIL line each.
// True when all pass. A folder that cannot be written fails every chime, saying why.
bool render(const QString& folder);

} // namespace ixo::ChimeSynth
