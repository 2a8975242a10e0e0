#pragma once

#include "tour/SettingsGuideModel.h"

#include <QtQml/qqml.h>

// How QML sees the settings guide's model; the guide makes it and hands it to its windows.
namespace ixo::qml {

struct SettingsGuideModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::SettingsGuideModel)
    QML_NAMED_ELEMENT(SettingsGuideModel)
    QML_UNCREATABLE("The settings guide makes its card's model.")
};

} // namespace ixo::qml
