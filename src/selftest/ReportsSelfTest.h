#pragma once

#include "selftest/CheckPrinter.h"

#include <QCoroTask>
#include <QString>

namespace ixo {

// "--reports-selftest": the problem reporter end to end on this machine. A second copy of the
// program crashes on purpose ("--crash-now" with a standard-error file of this run); the run
// waits for the crash record the fatal-signal handler writes for it, then checks the last
// words, the crash report and its fingerprint, the report of a run that never quit normally,
// the run marker, a frozen main thread, a repeated error, and the upload of this run's reports
// under a throwaway account. One line per check, the account and a summary.
//
// The reporter's own places (waiting reports, run marker, standard-error file) live in a
// temporary folder "ixo-reports-<UUID>" removed at the end, so the user's reports and marker
// are never touched. The crash records are read where the handler writes them; only the
// records of this crash test are deleted there. The account lives in memory only (no
// keychain), and its password goes into the sign-up and nowhere else.
namespace ReportsSelfTest {

struct Options {
    // Where the lines go; standard output when empty.
    CheckPrinter::Print print;
    // The program that crashes: this executable when empty.
    QString executable;
    // The crash handler's folder: the support folder's "Crashes" when empty.
    QString crashFolder;
    // The attempts, a second apart, at finding the crash record.
    int crashWaits = 60;
};

// The run. Answers true when every check passed; a child that cannot start or a refused
// sign-up prints its one failing line and answers false at once.
QCoro::Task<bool> run(Options options = {});

// The mode: run() with standard output and the process's own executable.
QCoro::Task<bool> runMode();

} // namespace ReportsSelfTest
} // namespace ixo
