#include "overlay/DisplayLink.h"

namespace ixo {

DisplayLink::DisplayLink(QObject* parent) : QObject(parent) {
    timer.setInterval(seconds(1.0 / framesPerSecond));
    connect(&timer, &Timer::timeout, this, [this] { Q_EMIT tick(Clock::monotonicSeconds()); });
}

void DisplayLink::start() {
    if (!timer.isActive()) timer.start();
}

void DisplayLink::stop() {
    timer.stop();
}

bool DisplayLink::isRunning() const {
    return timer.isActive();
}

} // namespace ixo
