#include "qml/WindowTypes.h"

#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>

namespace ixo::qml {

namespace {

QPointer<ixo::Theme> instance;

} // namespace

void ThemeForeign::setInstance(ixo::Theme* theme) {
    instance = theme;
}

ixo::Theme* ThemeForeign::create(QQmlEngine* engine, QJSEngine* scriptEngine) {
    Q_UNUSED(engine);
    Q_UNUSED(scriptEngine);
    Q_ASSERT_X(instance, "Theme", "no Theme handed to QML");
    // The application owns the theme; the engine must not delete it.
    if (instance) QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

} // namespace ixo::qml
