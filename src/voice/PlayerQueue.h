#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace ixo {

// Reply audio scheduled for playback, read by the render thread. The producer allocates
// each block; the render thread only copies and unlinks, and blocks it has finished are
// freed by the producer's next call (or clear()), so rendering never allocates or frees.
class PlayerQueue {
public:
    PlayerQueue() = default;
    ~PlayerQueue();
    PlayerQueue(const PlayerQueue&) = delete;
    PlayerQueue& operator=(const PlayerQueue&) = delete;

    // Schedules `count` samples after everything already scheduled. Any thread but the
    // render thread.
    void schedule(std::unique_ptr<float[]> samples, int count);
    // Writes up to `frames` scheduled samples into `out` and zeros after them; returns how
    // many were scheduled samples. Real-time safe.
    int render(float* out, int frames);
    // Drops everything scheduled. Not while the render thread may run.
    void clear();
    // Samples scheduled and not yet rendered.
    long queued() const;

private:
    struct Block {
        std::unique_ptr<float[]> samples;
        int count = 0;
        int read = 0;
        Block* next = nullptr;
    };
    static void freeList(Block* list);

    mutable std::mutex lock;
    Block* head = nullptr;
    Block* tail = nullptr;
    Block* finished = nullptr;
    long pending = 0;
};

} // namespace ixo
