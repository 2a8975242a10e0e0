#pragma once

#include "knowledge/Recording.h"
#include "selftest/CheckPrinter.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

namespace ixo {

class IxoAccount;
class MemoryStore;
class Settings;

// "--prompt-selftest": the sign-in rules the models' instructions carry, with the saved-login
// setting on and then off. "--workflow-selftest": the write-up of a fixed teaching recording
// through the signed-in account, printed for a person to judge.
namespace PromptSelfTest {

// The six checks on the instructions built from `settings` (its autoSignIn is switched on, then
// off, and put back as it was) and `memory`. Every check runs; true when all passed.
bool checkSignInPrompts(CheckPrinter& out, Settings& settings, MemoryStore* memory);

// The whole mode over a private copy of the user's settings, so that the user's own file is
// never written.
bool runPromptMode();

// A teaching recording of a work order made in a retail web app: a customer named aloud after
// a first try, a rule said instead of shown, a step the assistant took, the confirmation page.
// Starts 90 s before `now`.
Recording sampleRecording(const QDateTime& now);

// Writes the sample up with `model` and prints the workflow. False when signed out or when the
// write-up failed (each said in one line).
QCoro::Task<bool> runWorkflowWriteUp(CheckPrinter& out, IxoAccount& account, QString model);

// The whole mode with the session the installed application keeps.
QCoro::Task<bool> runWorkflowMode();

} // namespace PromptSelfTest
} // namespace ixo
