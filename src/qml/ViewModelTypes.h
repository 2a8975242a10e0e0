#pragma once

#include "pages/WorkflowRowModel.h"
#include "pages/WorkflowsPageModel.h"
#include "window/AccountPaneModel.h"
#include "window/MainViewModel.h"
#include "window/SignInModel.h"
#include "window/ToolbarModel.h"

#include <QtQml/qqml.h>

// How QML sees the main window's view models. The window makes each one over the shared
// services and hands it to its view as a property; a view never makes its own.
namespace ixo::qml {

struct MainViewModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::MainViewModel)
    QML_NAMED_ELEMENT(MainViewModel)
    QML_UNCREATABLE("The window makes the main view's model and hands it to the view.")
};

struct ToolbarModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::ToolbarModel)
    QML_NAMED_ELEMENT(ToolbarModel)
    QML_UNCREATABLE("The window makes the toolbar's model and hands it to the toolbar.")
};

struct SignInModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::SignInModel)
    QML_NAMED_ELEMENT(SignInModel)
    QML_UNCREATABLE("The window makes a sign-in model each time it shows the sign-in view.")
};

struct AccountPaneModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::AccountPaneModel)
    QML_NAMED_ELEMENT(AccountPaneModel)
    QML_UNCREATABLE("The settings sheet makes the Account pane's model each time it shows it.")
};

struct WorkflowsPageModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::WorkflowsPageModel)
    QML_NAMED_ELEMENT(WorkflowsPageModel)
    QML_UNCREATABLE("The window makes the Workflows page's model each time it shows the page.")
};

struct WorkflowRowModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::WorkflowRowModel)
    QML_NAMED_ELEMENT(WorkflowRowModel)
    QML_UNCREATABLE("The Workflows page makes a row model per saved workflow.")
};

struct WorkflowStepsModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::WorkflowStepsModel)
    QML_NAMED_ELEMENT(WorkflowStepsModel)
    QML_UNCREATABLE("Each workflow row holds the steps of its draft.")
};

} // namespace ixo::qml
