#pragma once

#include "window/Theme.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// How QML sees the main window's core types.
namespace ixo::qml {

// The palette as the singleton `Theme` (Theme.ink, Theme.sans(13, Font.Medium)). The
// application hands its one Theme over with setInstance() before an engine first reads it.
struct ThemeForeign {
    Q_GADGET
    QML_FOREIGN(ixo::Theme)
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON

public:
    static void setInstance(ixo::Theme* theme);
    static ixo::Theme* create(QQmlEngine* engine, QJSEngine* scriptEngine);
};

} // namespace ixo::qml
