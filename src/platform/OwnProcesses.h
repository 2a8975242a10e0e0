#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace ixo::OwnProcesses {

// This user's other running copies of the program and the signals that end a process, read
// from /proc and sent with kill(2). Process ids are plain numbers here; 0 and below name none.

enum class Signal { Terminate, Kill };

// The process that runs now, and its user.
qint64 self();
qint64 userId();

// Whether process `pid` exists (a zero-signal probe that it may be signalled).
bool exists(qint64 pid);

// Sends `signal` to `pid`; false when there is no such process or it may not be signalled.
bool send(qint64 pid, Signal signal);

// The executable process `pid` runs (/proc/<pid>/exe), with the kernel's " (deleted)" mark of
// a binary replaced since it started taken off; empty when it cannot be read.
QString executableOf(qint64 pid);

// The other processes of this user that run this program's executable in the same session
// (the same XDG_RUNTIME_DIR, where the instance socket lives), lowest pid first. A process
// whose executable, owner or environment cannot be read is left out, and so is this one.
QList<qint64> otherCopies();

// The rule on its own, for a process seen as its owner, executable and runtime folder (none
// when the process has no XDG_RUNTIME_DIR).
struct Seen {
    qint64 pid = 0;
    qint64 uid = -1;
    QString executable;
    std::optional<QString> runtimeDir;
};
bool isOtherCopy(const Seen& process, const Seen& own);

} // namespace ixo::OwnProcesses
