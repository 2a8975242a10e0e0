#pragma once

#include "selftest/CheckPrinter.h"
#include "selftest/ScriptedLive.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class AppState;
class Conversation;

// "--reliability-selftest": the conversation controller's rules for stop, carry-on and hold
// phrases and for turning spoken requests into computer tasks, checked on the real controller
// started on scripted transports. The scenario plays what the voice model and the backend
// would send and reads back what the controller sent; the controller's tick and watchdogs run
// on their own timers, so the scenario waits on Clock between its steps (about 64 s of it on
// the system clock; a test runs the same coroutine on virtual time). One check line each
// through the check printer, then the summary.
namespace ReliabilitySelfTest {

// Makes the controller under test over `state`, from the desktop's services.
using Make = std::function<std::unique_ptr<Conversation>(AppState& state)>;
// How the scenario hands one event to a transport; by default `transport.play(event)`.
using Play = std::function<void(ScriptedLive& transport, const QJsonObject& event)>;

// Suspends the caller for `seconds` on Clock.
QCoro::Task<void> settle(double seconds);

// The time from `asked` to `answered` in whole milliseconds, "N ms", or "no answer".
QString timing(const QDateTime& asked, const std::optional<QDateTime>& answered);

// "All reliability checks passed", "1 reliability check failed", "N reliability checks failed".
QString summary(int failures);

// The phrase rules: seven checks on the controller's phrase tests and its blank screenshot.
void checkPhrases(CheckPrinter& printer);

// The conversation scenario on `assistant`, which must have no conversation open; it ends its
// conversations itself. Every event goes through `play` when that is set. The arguments must
// outlive the wait.
QCoro::Task<void> scenario(Conversation& assistant, CheckPrinter& printer, const Play& play);

// The phrase checks and the scenario on `assistant`, then the summary line. True when every
// check passed.
QCoro::Task<bool> check(Conversation& assistant, CheckPrinter& printer, const Play& play);

// Whether this copy of Ixo may click and type on the desktop (the accessibility grant).
using CanControl = std::function<QCoro::Task<bool>()>;

// What the run says first when the desktop hasn't given this copy Accessibility.
QString withoutAccessibilityNote();

// The mode: check() on a new controller from `make`; no controller fails the run. Without
// the grant (`canControl` answers false) the task steps that click or move are refused, and
// the run says so before its checks.
QCoro::Task<bool> run(Make make, CheckPrinter::Print print = CheckPrinter::printLine,
                      CanControl canControl = {});

} // namespace ReliabilitySelfTest
} // namespace ixo
