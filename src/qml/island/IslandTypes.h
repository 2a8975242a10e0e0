#pragma once

#include "overlay/IslandRows.h"
#include "overlay/IslandViewModel.h"

#include <QtQml/qqml.h>

// How QML sees the island's core types.
namespace ixo::qml {

// The island's model, made by whoever builds the panel and handed to IslandView; the modes
// by name: IslandViewModel.Typing, ...
struct IslandViewModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::IslandViewModel)
    QML_NAMED_ELEMENT(IslandViewModel)
    QML_UNCREATABLE("The panel makes the island's model and hands it to the view.")
};

// The capsule buttons' look as a value: model.pillStyle.fontSize, ...
struct PillButtonStyleForeign {
    Q_GADGET
    QML_FOREIGN(ixo::PillButtonStyle)
    QML_VALUE_TYPE(pillButtonStyle)
};

struct IslandLooksForeign {
    Q_GADGET
    QML_FOREIGN(ixo::IslandLooks)
    QML_VALUE_TYPE(islandLooks)
};

} // namespace ixo::qml
