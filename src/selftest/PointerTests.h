#pragma once

#include "base/Clock.h"
#include "selftest/ModeDesktop.h"
#include "selftest/PointerChecks.h"

#include <QCoroTask>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

namespace ixo::PointerTests {

// Checks on the real desktop that the program's own pointer takes the real cursor's place
// and hands it back, and that the cursor glow lands on the pointer on every screen. Each
// prints one line per check and answers whether every check passed; a failed check never
// stops the rest. Main thread, with the event loop running.

// Where each line goes.
using Print = std::function<void(const QString&)>;

struct PointerOptions {
    // Waits 60 s with the real cursor hidden after the take-over, for the tester to kill the
    // program and see the cursor come back.
    bool hold = false;
    Print print;
    // Holds the main thread up for the given time without letting the event loop run: the
    // heartbeat stops and the cursor's watchdog must give the cursor back. The real run sleeps
    // the thread.
    std::function<void(Clock::Duration)> block;
    // Where the on-screen check writes its crop, pointer-test.png.
    QString pictureFolder;
};

// The hand-over: before, after the take-over, where the own pointer sits and whether the
// screen shows it, after a move of the user's, after the agent's next move, after a stall of
// the main thread, after the agent's move that follows, and once the task ends.
QCoro::Task<bool> pointer(Modes::Desktop desktop, PointerOptions options);

// The glow: each screen's centre maps to its own screen alone and back again, and the glow of
// a glow switched on (and kept unseen) lands on the pointer.
QCoro::Task<bool> glow(Modes::Desktop desktop, Print print);

// The screens' part of the glow test, for screens of these geometries (global logical pixels,
// the first screen first): one line per screen.
std::vector<PointerChecks::Verdict> screenMapping(const QList<QRectF>& geometries);

} // namespace ixo::PointerTests
