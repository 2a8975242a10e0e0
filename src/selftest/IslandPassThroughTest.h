#pragma once

#include "base/Clock.h"
#include "selftest/IslandTestParts.h"
#include "selftest/ModeDesktop.h"

#include <QCoroTask>
#include <QFont>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <functional>

namespace ixo {

class UserTakeover;

// Checks the island against the real X server with real input: a window of its own below the
// island counts the clicks that reach it, and clicks and keys posted through XTEST check that
// the island lets clicks outside its drawn shape through in every phase, takes them with the
// pointer over it, turns click-through while the program acts (so its own clicks land on the
// window below), and shows the user's take-over of a task: a key pauses the program, its next
// burst waits, the island's Carry on hands back, a fair mouse movement only holds it off, its
// own pointer moves never count, a take-over counts down and ends, Wait keeps it waiting, and
// the task's end ends the watching.
//
// Input the program posts goes through the desktop's poster, into the ledger of posted events;
// the user's goes through a plain XTEST connection of its own. One line per check ("PASS" or
// "FAIL", two spaces and the name; "SKIP" for the key that can't be watched), no summary; true
// only when every check passed. The settings suite it keeps the tour in is gone afterwards.
// Main thread, with the event loop running; about 40 s.
namespace IslandPassThroughTest {

using Print = IslandTestParts::Print;

QCoro::Task<bool> run(Modes::Desktop desktop, Print print = Print());

// The keysyms of the key that stands for the user's typing: F19, or XF86Launch5 where the
// layout has no F19 (a bare X server's has no F13 to F20).
inline constexpr std::uint32_t f19 = 0xffd0;
inline constexpr std::uint32_t launch5 = 0x1008ff45;

// The font the island's pills are measured in: its family at 12 pixels, semibold.
QFont pillFont();
// Where the centre of the paused row's Carry on pill is expected in the open island's rectangle
// `open` (global logical pixels): the pills Carry on, Wait (only while `waitShown`) and Stop
// right-aligned 16 from the right edge, 11 apart, each its title's width in `font` plus 28,
// their centre line 31 above the bottom edge.
QPointF carryOn(const QRectF& open, const QFont& font, bool waitShown);

// The user presses a key (`press`) while a task runs and the watcher is armed; the watcher must
// then pause with a take-over, and see a change after the moment before the key. The key comes
// back through the X server and the input watch, which on a busy machine takes a while: the run
// waits for the change, up to keySeenWithin. When none came and another client holds the
// keyboard (`keyboardGrabbed`), no watcher
// could see the key: a skip line, and a simulated click of the user's stands in for it so that
// the rest of the flow still runs. Prints one or two lines; false only when a check failed.
inline constexpr Clock::Duration keySeenWithin = std::chrono::seconds(10);
QCoro::Task<bool> keyPauses(UserTakeover& takeover, std::function<void()> press,
                            std::function<bool()> keyboardGrabbed, Print print);

} // namespace IslandPassThroughTest
} // namespace ixo
