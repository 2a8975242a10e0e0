#pragma once

#include "pages/AutomationComposerModel.h"
#include "pages/DateFieldModel.h"
#include "pages/SchedulePickerModel.h"

#include <QtQml/qqml.h>

// How QML sees the automation editors' models. The page (or the row) makes each one over the
// automation centre and hands it to its view; a view never makes its own.
namespace ixo::qml {

struct SchedulePickerModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::SchedulePickerModel)
    QML_NAMED_ELEMENT(SchedulePickerModel)
    QML_UNCREATABLE("An automation editor makes the schedule picker's model.")
};

struct DateFieldModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::DateFieldModel)
    QML_NAMED_ELEMENT(DateFieldModel)
    QML_UNCREATABLE("The schedule picker's model makes its date and time fields.")
};

struct AutomationComposerModelForeign {
    Q_GADGET
    QML_FOREIGN(ixo::AutomationComposerModel)
    QML_NAMED_ELEMENT(AutomationComposerModel)
    QML_UNCREATABLE("The Automations page makes a composer model each time it opens one.")
};

} // namespace ixo::qml
