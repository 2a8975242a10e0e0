#pragma once

#include "pages/MemoryPageModel.h"
#include "pages/PrivacyPaneModel.h"

#include <QtQml/qqml.h>

// How QML sees the models of the Memory page and the Data and privacy pane. The window makes
// one each time the page or the pane appears and hands it to its view.
namespace ixo::qml {

struct MemoryPageModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::MemoryPageModel)
    QML_NAMED_ELEMENT(MemoryPageModel)
    QML_UNCREATABLE("The window makes the Memory page's model each time it shows the page.")
};

struct PrivacyPaneModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::PrivacyPaneModel)
    QML_NAMED_ELEMENT(PrivacyPaneModel)
    QML_UNCREATABLE("The settings sheet makes the privacy pane's model each time it shows it.")
};

} // namespace ixo::qml
