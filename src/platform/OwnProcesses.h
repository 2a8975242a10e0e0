#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace ixo::OwnProcesses {

// This user's running copies of the program and the signals that end a process, read from
// /proc and sent with kill(2). Process ids are plain numbers here; 0 and below name none.

enum class Signal { Terminate, Kill };

// The process that runs now, and its user.
qint64 self();
qint64 userId();

// Whether process `pid` exists (a zero-signal probe that it may be signalled).
bool exists(qint64 pid);

// Sends `signal` to `pid`; false when there is no such process or it may not be signalled.
bool send(qint64 pid, Signal signal);

// The copies of the program that run: the other processes of this user that run this program's
// executable and hold an exclusive lock (flock) on one of `lockFiles`, the instance locks, lowest
// pid first. A launch still handing over, or a run in one of the command-line modes, holds none
// of them and is never among them. A process whose executable or open files cannot be read is
// left out, and so is this one.
QList<qint64> runningCopies(const QStringList& lockFiles);

// The rule on its own, for a process seen as its owner, its executable and whether it holds
// one of the locks.
struct Seen {
    qint64 pid = 0;
    qint64 uid = -1;
    QString executable;
    bool holdsLock = false;
};
bool isRunningCopy(const Seen& process, const Seen& own);

} // namespace ixo::OwnProcesses
