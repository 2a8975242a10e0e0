#pragma once

#include <QList>
#include <QString>

namespace ixo {

// Another program's running processes of this user, read from /proc, and asking them to quit
// with SIGTERM: the desktop's settings program that a run of ours may have started.
namespace ProgramProcesses {

// This user's processes whose executable's file name is `program` (a bare name, no folder),
// lowest pid first; this process never. Empty for an empty or non-bare name.
QList<qint64> running(const QString& program);

// Asks each process to quit (SIGTERM). Ids of 0 and below, and processes that are gone or
// not this user's, are left alone.
void terminate(const QList<qint64>& pids);

// The executable process `pid` runs (/proc/<pid>/exe), with the kernel's " (deleted)" mark of
// a binary replaced since it started (a package upgrade while it runs) taken off; empty when it
// cannot be read.
QString executableOf(qint64 pid);

// The program's file name of an executable path as /proc/<pid>/exe reads it, without the
// kernel's " (deleted)" mark, which a program replaced by an update carries while it runs.
QString programName(const QString& executable);

// Whether an executable path (as /proc/<pid>/exe reads, perhaps with the kernel's " (deleted)"
// mark) is the program `program`.
bool isProgram(const QString& executable, const QString& program);

} // namespace ProgramProcesses
} // namespace ixo
