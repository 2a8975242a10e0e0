#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace ixo {

// Removes the assistant's own voice from the microphone: the played output (far end) is
// the reference the canceller subtracts from the captured audio (near end). Works on
// 24 kHz mono in 10 ms frames, so up to 10 ms of each side waits for its frame to fill.
// Not thread-safe: both sides are fed from the microphone queue.
class EchoCanceller {
public:
    static constexpr int sampleRate = 24000;
    static constexpr int frameSamples = 240; // 10 ms

    // Nothing when the processing library cannot start; `error` then says why.
    static std::unique_ptr<EchoCanceller> create(double delaySeconds, QString* error = nullptr);
    ~EchoCanceller();

    // Seconds from a played sample to its echo in the capture, as the streams estimate it.
    void setDelay(double seconds);

    // Feeds played samples.
    void playout(const float* samples, int count);
    // Feeds captured samples; appends the processed ones (whole frames) to `out`.
    void capture(const float* samples, int count, std::vector<float>& out);

private:
    EchoCanceller() = default;
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace ixo
