#include "voice/SampleRing.h"

#include <algorithm>

namespace ixo {

SampleRing::SampleRing(int capacity)
    : storage(new float[std::max(capacity, 1)]()), size(std::max(capacity, 1)) {}

void SampleRing::write(const float* samples, int frames, int stride) {
    if (!samples || frames <= 0) return;
    std::lock_guard guard(lock);
    for (int i = 0; i < frames; ++i) {
        int end = start + count;
        if (end >= size) end -= size;
        storage[end] = samples[static_cast<long>(i) * stride];
        if (count == size) {
            if (++start == size) start = 0;
        } else {
            ++count;
        }
    }
}

int SampleRing::read(float* into, int max) {
    std::lock_guard guard(lock);
    const int n = std::min(count, std::max(max, 0));
    const int first = std::min(n, size - start);
    std::copy_n(storage.get() + start, first, into);
    std::copy_n(storage.get(), n - first, into + first);
    start = (start + n) % size;
    count -= n;
    return n;
}

int SampleRing::available() const {
    std::lock_guard guard(lock);
    return count;
}

void SampleRing::reset() {
    std::lock_guard guard(lock);
    start = 0;
    count = 0;
}

} // namespace ixo
