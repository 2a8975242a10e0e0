#pragma once

#include "agent/LocalTools.h"
#include "routines/RoutineWatcher.h"
#include "selftest/CheckPrinter.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace ixo {

class AX;
class DesktopWindows;
class InputPoster;
class Worker;

namespace RoutineSelfTest {

// What the capture checks work with on the desktop.
struct CaptureDesktop {
    // Whether other applications' controls may be read and driven (the session's switch for
    // assistive technologies, and its bus answering).
    std::function<bool()> accessibilityGranted;
    std::shared_ptr<AX> ax;
    // The active window, and bringing the earlier one back.
    std::shared_ptr<DesktopWindows> windows;
    // Posts as the user's hand: a connection of its own, no ledger.
    std::shared_ptr<InputPoster> poster;
    // Starts a desktop entry's application, as open_app does.
    std::function<QCoro::Task<LocalTools::ShellOutput>(DesktopEntries::Entry)> launch;
    // Asks a process to end.
    std::function<void(qint64 pid)> terminate;
    // The watcher's parts but its log, which the checks make.
    RoutineWatcher::Parts watcher;

    // This desktop's own: AT-SPI on `accessibilityWorker`, the active window through EWMH, an
    // XTest poster outside the ledger, a watcher on a ledger of its own.
    static CaptureDesktop system(std::shared_ptr<Worker> accessibilityWorker,
                                 std::shared_ptr<Worker> desktopWorker);
};

// Opens the desktop's calculator, finds its 7 button, posts a click, "secret 42", Super+C and
// Return, and checks what the watcher wrote into a throw-away log under `temporary`; then says
// what it can read of each running browser's front tab, counting nothing.
QCoro::Task<void> checkCapture(CheckPrinter& out, CaptureDesktop desktop, QString temporary);

} // namespace RoutineSelfTest
} // namespace ixo
