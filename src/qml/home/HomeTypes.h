#pragma once

#include "pages/ActivityListModel.h"
#include "pages/HomePageModel.h"

#include <QtQml/qqml.h>

// How QML sees the home page's models. The window makes the page's model each time the page
// is shown; the page's model makes the models of the cards it holds.
namespace ixo::qml {

struct HomePageModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::HomePageModel)
    QML_NAMED_ELEMENT(HomePageModel)
    QML_UNCREATABLE("The main window makes the home page's model.")
};

struct ActivityListModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::ActivityListModel)
    QML_NAMED_ELEMENT(ActivityListModel)
    QML_UNCREATABLE("The home page's model makes the activity list's model.")
};

} // namespace ixo::qml
