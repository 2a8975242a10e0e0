#include "qml/ControlTypes.h"

namespace ixo::qml {

ixo::ControlLooks* ControlLooksForeign::create(QQmlEngine* engine, QJSEngine* scriptEngine) {
    Q_UNUSED(engine);
    Q_UNUSED(scriptEngine);
    // The engine owns and deletes it.
    return new ixo::ControlLooks;
}

} // namespace ixo::qml
