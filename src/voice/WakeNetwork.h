#pragma once

#include "voice/WakeFeatures.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace ixo {

// A small network that tells whether a stretch of audio ends with "Hey Ixo": fully connected
// layers over the last 1.2 s of WakeFeatures frames, averaged in pairs (20 ms steps), ReLU
// between layers and a logistic output, the probability. Its weights are trained by
// tools/wake-train on generated voices and shipped as a file compiled into the program.
class WakeNetwork {
public:
    static constexpr int frames = 120; // the window, newest last
    static constexpr int pool = 2;     // frames averaged into one step
    static constexpr int inputs = frames / pool * WakeFeatures::bands;
    // Below the window's loudest frame, in natural log units, nothing is told apart: faint
    // noise and silence look the same.
    static constexpr float range = 12.0f;

    // How a window becomes the network's input, as the file says. Each band's steady floor
    // (a room's hum, a fan, a narrow channel's missing bands) taken away leaves the network
    // the sounds that come and go, which is what the phrase is made of.
    enum class Input : quint32 {
        Levels = 0,         // levels relative to the window's loudest frame
        AboveBandFloor = 1, // ... less each band's floor over the window
    };
    Input input = Input::Levels;

    struct Layer {
        int in = 0;
        int out = 0;
        std::vector<float> weights; // out rows of in
        std::vector<float> bias;    // out
    };
    // Each input's offset and scale, applied after the window is made level-free.
    std::vector<float> mean;
    std::vector<float> scale;
    std::vector<Layer> layers;

    // The network in `bytes` (the format save() writes), or nothing with the reason in `why`:
    // a wrong header, shape or size, or a value that is not finite.
    static std::optional<WakeNetwork> load(const QByteArray& bytes, QString* why = nullptr);
    // The network shipped with the program; nothing (and a log line) when it is damaged.
    static std::optional<WakeNetwork> shipped();
    QByteArray save() const;

    // The network's input for a window of `frames` frames, oldest first: levels relative to
    // the loudest frame, cut at `range` below it, averaged in pairs; with AboveBandFloor, each
    // band then less its floor, the level its quietest tenth of those steps stays under. Not yet
    // offset and scaled.
    static void prepare(const WakeFeatures::Frame* window, float* input,
                        Input kind = Input::Levels);
    // The probability that the window (`frames` frames, oldest first) ends with the phrase.
    float probability(const WakeFeatures::Frame* window) const;
    // The same for an input prepare() made.
    float probabilityOfInput(const float* prepared) const;
};

// The dot product of two rows, in eight running sums so the compiler can use vector lanes.
float wakeDot(const float* a, const float* b, int n);

} // namespace ixo
