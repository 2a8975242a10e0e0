#include "base/QueueTimer.h"

#include "base/SerialQueue.h"

namespace ixo {

QueueTimer::QueueTimer(SerialQueue& queue, Clock::Duration interval, std::function<void()> step)
    : state(std::make_shared<State>(queue, interval, std::move(step))) {}

QueueTimer::~QueueTimer() {
    stop();
}

void QueueTimer::start() {
    std::lock_guard lock(state->mutex);
    if (state->running) return;
    state->running = true;
    arm(state);
}

void QueueTimer::stop() {
    std::lock_guard lock(state->mutex);
    state->running = false;
    if (state->pending) Clock::instance().cancelOn(std::exchange(state->pending, 0));
}

bool QueueTimer::isActive() const {
    std::lock_guard lock(state->mutex);
    return state->running;
}

void QueueTimer::arm(const std::shared_ptr<State>& state) {
    std::weak_ptr<State> weak = state;
    state->pending = Clock::instance().scheduleOn(state->queue, state->interval, [weak] {
        const std::shared_ptr<State> self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex);
            self->pending = 0;
            if (!self->running) return;
        }
        self->step();
        std::lock_guard lock(self->mutex);
        // Re-armed after the step: a stop() during it wins.
        if (self->running && !self->pending) arm(self);
    });
}

} // namespace ixo
