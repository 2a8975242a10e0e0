#pragma once

#include "pages/GeneralPaneModel.h"
#include "window/ModelsPaneModel.h"
#include "window/PermissionsPaneModel.h"

#include <QtQml/qqml.h>

// How QML sees the models of the settings sheet's General, Models and Permissions panes.
namespace ixo::qml {

struct GeneralPaneModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::GeneralPaneModel)
    QML_NAMED_ELEMENT(GeneralPaneModel)
    QML_UNCREATABLE("The settings sheet makes the General pane's model each time it shows it.")
};

struct ModelsPaneModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::ModelsPaneModel)
    QML_NAMED_ELEMENT(ModelsPaneModel)
    QML_UNCREATABLE("The settings sheet makes the Models pane's model each time it shows it.")
};

struct PermissionsPaneModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::PermissionsPaneModel)
    QML_NAMED_ELEMENT(PermissionsPaneModel)
    QML_UNCREATABLE("The settings sheet makes the Permissions pane's model each time it shows it.")
};

} // namespace ixo::qml
