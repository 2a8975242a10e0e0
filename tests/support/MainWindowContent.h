#pragma once

#include "qml/window/SettingsWindowController.h"
#include "support/EventLoop.h"

namespace ixo::test {

// Runs the event loop until the main window's content is whole or has failed to load (its
// QML is compiled on the engine's loader thread and its items made between events); returns
// whether it is whole, so a test can read content() and errors().
inline bool waitForContent(const SettingsWindowController& window) {
    return waitUntil([&] { return !window.isLoading(); }) && window.isLoaded();
}

} // namespace ixo::test
