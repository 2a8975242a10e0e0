#include "voice/PlayerQueue.h"

#include <algorithm>
#include <utility>

namespace ixo {

PlayerQueue::~PlayerQueue() {
    clear();
}

void PlayerQueue::freeList(Block* list) {
    while (list) {
        Block* next = list->next;
        delete list;
        list = next;
    }
}

void PlayerQueue::schedule(std::unique_ptr<float[]> samples, int count) {
    if (!samples || count <= 0) return;
    auto* block = new Block{std::move(samples), count, 0, nullptr};
    Block* done;
    {
        std::lock_guard guard(lock);
        if (tail)
            tail->next = block;
        else
            head = block;
        tail = block;
        pending += count;
        done = std::exchange(finished, nullptr);
    }
    freeList(done);
}

int PlayerQueue::render(float* out, int frames) {
    int written = 0;
    {
        std::lock_guard guard(lock);
        while (head && written < frames) {
            const int n = std::min(frames - written, head->count - head->read);
            std::copy_n(head->samples.get() + head->read, n, out + written);
            head->read += n;
            written += n;
            pending -= n;
            if (head->read == head->count) {
                Block* used = head;
                head = head->next;
                if (!head) tail = nullptr;
                used->next = finished;
                finished = used;
            }
        }
    }
    std::fill(out + written, out + frames, 0.0f);
    return written;
}

void PlayerQueue::clear() {
    Block* all;
    Block* done;
    {
        std::lock_guard guard(lock);
        all = std::exchange(head, nullptr);
        tail = nullptr;
        done = std::exchange(finished, nullptr);
        pending = 0;
    }
    freeList(all);
    freeList(done);
}

long PlayerQueue::queued() const {
    std::lock_guard guard(lock);
    return pending;
}

} // namespace ixo
