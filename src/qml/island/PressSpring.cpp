#include "PressSpring.h"

#include "base/Clock.h"

namespace ixo {

PressSpring::PressSpring(QObject* parent) : QObject(parent) {
    connect(&link, &DisplayLink::tick, this, [this](double t) {
        now = t;
        if (!spring.movingAt(t)) link.stop();
        Q_EMIT valueChanged();
    });
}

void PressSpring::setPressed(bool pressed) {
    if (pressed == isPressed) return;
    isPressed = pressed;
    now = Clock::monotonicSeconds();
    spring.set(pressed ? pressedScale : 1, Spring::fromResponse(response, damping), now);
    link.start();
    Q_EMIT pressedChanged();
    Q_EMIT valueChanged();
}

double PressSpring::value() const {
    return spring.at(now);
}

} // namespace ixo
