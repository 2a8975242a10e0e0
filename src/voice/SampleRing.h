#pragma once

#include <memory>
#include <mutex>

namespace ixo {

// Float samples handed from a real-time audio thread to a queue that drains them. The
// storage and lock exist from construction on, so writing never allocates; each operation
// holds the lock only while it copies. When the reader falls behind by more than the
// capacity, the oldest samples are overwritten.
class SampleRing {
public:
    explicit SampleRing(int capacity);

    // Stores samples[0], samples[stride], ... (`frames` of them): the first channel of
    // interleaved audio when stride is the channel count.
    void write(const float* samples, int frames, int stride = 1);
    // Moves up to `max` of the oldest samples into `into`; returns how many.
    int read(float* into, int max);
    int available() const;
    void reset();
    int capacity() const { return size; }

private:
    std::unique_ptr<float[]> storage;
    int size;
    int start = 0;
    int count = 0;
    mutable std::mutex lock;
};

} // namespace ixo
