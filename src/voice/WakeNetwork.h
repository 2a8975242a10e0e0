#pragma once

#include "voice/WakeFeatures.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace ixo {

// A small network that tells whether a stretch of audio ends with "Hey Ixo": over the last
// 1.2 s of WakeFeatures frames, averaged in pairs (20 ms steps), convolutions along time first
// (the same weights at every step, so a phrase said a little faster or later looks the same),
// then fully connected layers, ReLU between layers and a logistic output, the probability. Its
// weights are trained by tools/wake-train on generated voices and shipped as a file compiled
// into the program.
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

    static constexpr int steps = frames / pool;

    // Values between layers are step-major: `steps` rows of `channels` values, oldest first.
    // A dense layer reads all of them as one row (a step of in = steps * channels); a
    // convolution reads, for each step it gives, the `kernel` rows starting `stride` rows
    // after the last one's, and gives steps_out = (steps - kernel) / stride + 1 rows.
    struct Layer {
        enum class Kind { Dense, Conv };
        int in = 0;                 // values in (dense) or channels in (conv)
        int out = 0;                // values out (dense) or channels out (conv)
        std::vector<float> weights; // out rows of span(): for a convolution, kernel rows of in
        std::vector<float> bias;    // out
        Kind kind = Kind::Dense;
        int kernel = 0; // rows read, a convolution's only
        int stride = 0;

        // Values one output reads, and how far apart two steps' readings start.
        int span() const { return kind == Kind::Conv ? kernel * in : in; }
        int hop() const { return kind == Kind::Conv ? stride * in : 0; }
        // Steps given for `stepsIn` steps read.
        int stepsOut(int stepsIn) const {
            return kind == Kind::Conv ? (stepsIn - kernel) / stride + 1 : 1;
        }
    };
    // Each input's offset and scale, applied after the window is made level-free.
    std::vector<float> mean;
    std::vector<float> scale;
    std::vector<Layer> layers;

    // The network in `bytes` (the format save() writes), or nothing with the reason in `why`:
    // a wrong header, layers whose shapes don't chain (a convolution that would leave input
    // steps unread, a dense layer that doesn't take all of the values before it, more than one
    // output), a wrong size, or a value that is not finite.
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
    // Whether `layers` chain from the prepared input to one output, the reason in `why` if not.
    bool chains(QString* why = nullptr) const;
    // The probability that the window (`frames` frames, oldest first) ends with the phrase.
    float probability(const WakeFeatures::Frame* window) const;
    // The same for an input prepare() made.
    float probabilityOfInput(const float* prepared) const;
};

// The dot product of two rows, in eight running sums so the compiler can use vector lanes.
float wakeDot(const float* a, const float* b, int n);

} // namespace ixo
