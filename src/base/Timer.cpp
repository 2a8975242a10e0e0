#include "base/Timer.h"

#include <QPointer>

namespace ixo {

Timer::Timer(QObject* parent) : QObject(parent) {}

Timer::~Timer() {
    stop();
}

void Timer::start(Clock::Duration interval) {
    intervalValue = interval;
    start();
}

void Timer::start() {
    stop();
    arm();
}

void Timer::stop() {
    if (pending) Clock::instance().cancel(std::exchange(pending, 0));
}

void Timer::arm() {
    QPointer<Timer> self(this);
    pending = Clock::instance().schedule(intervalValue, [self] {
        if (!self) return;
        self->pending = 0;
        // Re-arm before emitting so a slot that calls stop() or start() wins.
        if (!self->singleShotValue) self->arm();
        Q_EMIT self->timeout();
    });
}

} // namespace ixo
