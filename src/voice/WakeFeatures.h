#pragma once

#include "platform/Resampler.h"

#include <array>
#include <vector>

namespace ixo {

// What the wake-phrase network hears: log-mel filterbank frames of 16 kHz audio, a frame every
// 10 ms over a 25 ms Hann window, 32 bands from 60 Hz to 7.6 kHz. The recogniser and the
// training tool (tools/wake-train) both make their frames here, so the network is trained on
// exactly what it is given at run time.
class WakeFeatures {
public:
    static constexpr int bands = 32;
    static constexpr int rate = 16000; // samples a second the frames are made from
    static constexpr int window = 400; // 25 ms
    static constexpr int hop = 160;    // 10 ms
    static constexpr int fftSize = 512;
    // A band's value for silence: the natural log of the least energy counted.
    static constexpr float floor = -23.0f;
    using Frame = std::array<float, bands>;

    // Takes 24 kHz mono float audio (what the wake engine hands on).
    WakeFeatures();
    bool isValid() const;

    // More 24 kHz audio; the frames it completes are appended to `out`. Frames lag the audio
    // by the resampler's short delay.
    void append(const float* samples, int frames, std::vector<Frame>& out);
    // The same for audio already at 16 kHz.
    void append16k(const float* samples, int count, std::vector<Frame>& out);

    // Every frame of a whole 24 kHz clip, as a fresh stream makes them.
    static std::vector<Frame> ofClip(const std::vector<float>& samples24k);

    // The centre of band `band`, in Hz.
    static double bandCentre(int band);

private:
    void frame(const float* samples, Frame& out) const;

    Resampler::Stream resampler;
    std::vector<float> pending; // 16 kHz samples not yet in a whole hop
};

} // namespace ixo
