#pragma once

#include <QCoreApplication>
#include <QGuiApplication>

namespace ixo::bench {

// The views and the glow are QObjects with timers; they want an application object, not a
// window.
inline void ensureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "ixo_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process: tearing Qt down from a static destructor, after the
    // benchmark library's own statics, is not safe.
    new QGuiApplication(argc, argv);
}

} // namespace ixo::bench
