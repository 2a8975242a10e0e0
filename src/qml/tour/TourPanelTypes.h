#pragma once

#include "tourpanel/TourPanelModel.h"
#include "tourpanel/TypedLine.h"

#include <QtQml/qqml.h>

// How QML sees the tour panel's core types. The application makes the one panel model over
// the tour and hands it to the island, which hands it to TourPanel.
namespace ixo::qml {

struct TourPanelModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::TourPanelModel)
    QML_NAMED_ELEMENT(TourPanelModel)
    QML_UNCREATABLE("The application makes the tour panel's model and hands it to the island.")
};

struct TypedLineForeign {
    Q_GADGET
    QML_FOREIGN(ixo::TypedLine)
    QML_NAMED_ELEMENT(TypedLine)
    QML_UNCREATABLE("Each tour panel model types its own line.")
};

} // namespace ixo::qml
