#pragma once

#include "tour/Onboarding.h"

#include <QtQml/qqml.h>

// How QML sees the welcome tour: the one Onboarding the application owns, handed to the tour's
// views as a property. Its steps' names start in lower case (they are the stored names), which
// QML does not read as enum values: views compare tour.stepName with "welcome", "tryIt"...
namespace ixo::qml {

struct OnboardingForeign {
    Q_GADGET
    QML_FOREIGN(ixo::Onboarding)
    QML_NAMED_ELEMENT(Onboarding)
    QML_UNCREATABLE("The application owns the one tour and hands it to the views.")
};

} // namespace ixo::qml
