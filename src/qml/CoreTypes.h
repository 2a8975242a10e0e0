#pragma once

#include "assistant/AppState.h"
#include "assistant/Phase.h"

#include <QtQml/qqml.h>

// How QML sees the core's types that the items and views take. The core doesn't link Qt Qml,
// so its classes carry no QML macros; these stand-ins register them with the module.
namespace ixo::qml {

// The one AppState the application owns, handed to views as a property (`appState`).
struct AppStateForeign {
    Q_GADGET
    QML_FOREIGN(ixo::AppState)
    QML_NAMED_ELEMENT(AppState)
    QML_UNCREATABLE("The application owns the one AppState and hands it to the views.")
};

// A phase as a value: appState.phase.kind, appState.phase.message.
struct PhaseForeign {
    Q_GADGET
    QML_FOREIGN(ixo::Phase)
    QML_VALUE_TYPE(phase)
};

// The phase kinds by name: Phase.Idle, Phase.Listening, ...
namespace PhaseKinds {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(ixo::Phase)
QML_NAMED_ELEMENT(Phase)
} // namespace PhaseKinds

} // namespace ixo::qml
