#pragma once

#include "window/Controls.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// How QML sees the shared controls' looks and choices.
namespace ixo::qml {

// The look functions as the singleton `Looks`: Looks.button(kind, compact, hovering, pressed,
// enabled, Theme.dark).fill, Looks.field(...), Looks.dropdownMenu(...).
struct ControlLooksForeign {
    Q_GADGET
    QML_FOREIGN(ixo::ControlLooks)
    QML_NAMED_ELEMENT(Looks)
    QML_SINGLETON

public:
    static ixo::ControlLooks* create(QQmlEngine* engine, QJSEngine* scriptEngine);
};

struct ButtonLookForeign {
    Q_GADGET
    QML_FOREIGN(ixo::ButtonLook)
    QML_VALUE_TYPE(buttonLook)
};

struct FieldLookForeign {
    Q_GADGET
    QML_FOREIGN(ixo::FieldLook)
    QML_VALUE_TYPE(fieldLook)
};

// A choice as a value (options.title, option.value); views may pass plain objects
// {value, title, subtitle, section, enabled} instead.
struct ChoiceOptionForeign {
    Q_GADGET
    QML_FOREIGN(ixo::ChoiceOption)
    QML_VALUE_TYPE(choiceOption)
};

} // namespace ixo::qml
