#include "qml/WindowTypes.h"

#include "platform/Appearance.h"

#include <QDBusConnection>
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
    // A view shown before the main window (the welcome tour's settings guide at a first
    // launch) gets a theme of its own over the desktop's colour scheme, kept for the life of
    // the process, rather than none.
    if (!instance) {
        static ixo::Theme* const fallback =
            new ixo::Theme(*new ixo::PortalAppearance(QDBusConnection::sessionBus()));
        instance = fallback;
    }
    // The application owns the theme; the engine must not delete it.
    if (instance) QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

} // namespace ixo::qml
