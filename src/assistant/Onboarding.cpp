#include "assistant/Onboarding.h"

namespace ixo {

Onboarding::Onboarding(QObject* parent) : QObject(parent) {}

void Onboarding::setTucked(bool tucked) {
    if (tucked == isTucked) return;
    isTucked = tucked;
    Q_EMIT tuckedChanged(tucked);
}

void Onboarding::setStep(Step step) {
    if (step == currentStep) return;
    currentStep = step;
    Q_EMIT stepChanged(step);
}

} // namespace ixo
