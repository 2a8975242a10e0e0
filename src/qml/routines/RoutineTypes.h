#pragma once

#include "pages/HomeRoutinesCardModel.h"
#include "pages/RoutinesCardModel.h"

#include <QtQml/qqml.h>

// How QML sees the models of routine noticing's cards. The page that shows a card makes its
// model over the shared centre, settings and store and hands it to the card.
namespace ixo::qml {

struct RoutinesCardModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::RoutinesCardModel)
    QML_NAMED_ELEMENT(RoutinesCardModel)
    QML_UNCREATABLE("The Workflows page makes the routines card's model.")
};

struct HomeRoutinesCardModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::HomeRoutinesCardModel)
    QML_NAMED_ELEMENT(HomeRoutinesCardModel)
    QML_UNCREATABLE("The home page makes its routines card's model.")
};

} // namespace ixo::qml
