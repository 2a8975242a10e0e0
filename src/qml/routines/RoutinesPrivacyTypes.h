#pragma once

#include "pages/ActivityReview.h"
#include "pages/IgnoredApps.h"
#include "pages/RoutinesPrivacyCard.h"

#include <QtQml/qqml.h>

// How QML sees the models of the routines card in the data and privacy pane. The pane makes
// them over the shared settings and routine centre and hands them to the card.
namespace ixo::qml {

struct RoutinesPrivacyCardModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::RoutinesPrivacyCardModel)
    QML_NAMED_ELEMENT(RoutinesPrivacyCardModel)
    QML_UNCREATABLE("The data and privacy pane makes the routines card's model.")
};

struct IgnoredAppsModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::IgnoredAppsModel)
    QML_NAMED_ELEMENT(IgnoredAppsModel)
    QML_UNCREATABLE("The data and privacy pane makes the ignored apps' model.")
};

struct ActivityReviewModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::ActivityReviewModel)
    QML_NAMED_ELEMENT(ActivityReviewModel)
    QML_UNCREATABLE("The data and privacy pane makes the activity review's model.")
};

} // namespace ixo::qml
