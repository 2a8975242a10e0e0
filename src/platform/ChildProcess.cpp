#include "platform/ChildProcess.h"

#include <QProcess>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace ixo {

namespace {

// How much one turn of the event loop reads from one pipe: what a pipe holds by default.
constexpr qsizetype chunkBytes = 64 * 1024;

// A descriptor above the three standard ones, closed on exec: the child's set-up then moves
// the write ends onto 1 and 2 without one overwriting the other.
int aboveStandard(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// A pipe whose ends are both closed on exec; the read end does not block. False when the
// system has no descriptors left.
bool openPipe(int& readEnd, int& writeEnd) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    readEnd = aboveStandard(ends[0]);
    writeEnd = aboveStandard(ends[1]);
    if (readEnd < 0 || writeEnd < 0 ||
        ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK) != 0) {
        if (readEnd >= 0) ::close(readEnd);
        if (writeEnd >= 0) ::close(writeEnd);
        readEnd = writeEnd = -1;
        return false;
    }
    return true;
}

} // namespace

ChildProcess::ChildProcess(qint64 keepBytes, QObject* parent)
    : QObject(parent), keepBytes(std::max<qint64>(0, keepBytes)) {}

ChildProcess::~ChildProcess() {
    // Nobody hears of the pipes closing now.
    blockSignals(true);
    closePipes();
    if (process && process->state() != QProcess::NotRunning) {
        killGroup();
        process->waitForFinished(1000);
    }
}

void ChildProcess::start(const QString& program, const QStringList& arguments) {
    int writeEnd[2] = {-1, -1};
    const bool piped = openPipe(readEnd[0], writeEnd[0]) && openPipe(readEnd[1], writeEnd[1]);
    if (!piped) {
        closePipes();
        if (writeEnd[0] >= 0) ::close(writeEnd[0]);
        startFailed = true;
        exitedAlready = true;
        startError = QStringLiteral("Could not create the pipes for %1").arg(program);
        Q_EMIT exited();
        return;
    }

    process = new QProcess(this);
    process->setProgram(program);
    process->setArguments(arguments);
    // Nothing is typed into a child: one that reads its input sees the end at once.
    process->setStandardInputFile(QProcess::nullDevice());
    // Qt leaves descriptors 1 and 2 alone; the child's set-up puts our pipes there.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    const int out = writeEnd[0];
    const int err = writeEnd[1];
    const bool endsWithUs = endWithUs;
    const pid_t us = ::getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process->setChildProcessModifier([out, err, endsWithUs, us] {
        ::setpgid(0, 0);
        if (endsWithUs) {
            // Kept across exec. The main thread forks, and it ends only with the process; had
            // we ended before the request, the child's parent is another process by now.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != us) ::_exit(127);
        }
        if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(127);
    });
    connect(process, &QProcess::finished, this, [this] {
        if (exitedAlready) return;
        exitStatus = process->exitCode();
        exitedAlready = true;
        Q_EMIT exited();
    });
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || exitedAlready) return;
        startFailed = true;
        startError = process->errorString();
        exitedAlready = true;
        closePipes();
        Q_EMIT exited();
    });

    for (int stream = 0; stream < 2; ++stream) {
        if (readEnd[stream] < 0) continue;
        notifier[stream] = new QSocketNotifier(readEnd[stream], QSocketNotifier::Read, this);
        connect(notifier[stream], &QSocketNotifier::activated, this,
                [this, stream] { readFrom(stream); });
    }

    process->start();
    // The child has its own copies now (or none, when it did not start); ours would keep the
    // pipes from ever reaching their end.
    ::close(out);
    ::close(err);
    const qint64 pid = process->processId();
    if (pid > 0) {
        group = pid;
        // The child does the same before it runs the program; doing it here as well means a
        // signal sent right after the start already reaches the group.
        ::setpgid(static_cast<pid_t>(pid), static_cast<pid_t>(pid));
    }
}

bool ChildProcess::isDrained() const {
    return readEnd[0] < 0 && readEnd[1] < 0;
}

void ChildProcess::readFrom(int stream) {
    const int fd = readEnd[stream];
    if (fd < 0) return;
    char buffer[chunkBytes];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
        QByteArray& into = kept[stream];
        const qint64 room = keepBytes - into.size();
        if (room > 0) into.append(buffer, static_cast<qsizetype>(std::min<qint64>(room, got)));
        if (closeFull && into.size() >= keepBytes) closePipe(stream);
        return;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    closePipe(stream);
}

void ChildProcess::closePipe(int stream) {
    if (readEnd[stream] < 0) return;
    if (QSocketNotifier* n = std::exchange(notifier[stream], nullptr)) {
        n->setEnabled(false);
        n->deleteLater();
    }
    ::close(readEnd[stream]);
    readEnd[stream] = -1;
    if (isDrained()) Q_EMIT drained();
}

void ChildProcess::closePipes() {
    closePipe(0);
    closePipe(1);
}

void ChildProcess::signalGroup(int signal) {
    if (group <= 0) return;
    const pid_t id = static_cast<pid_t>(group);
    if (::kill(-id, signal) == 0) return;
    // Not in its own group yet: the child alone.
    if (errno == ESRCH && !exitedAlready) ::kill(id, signal);
}

void ChildProcess::terminateGroup() {
    signalGroup(SIGTERM);
}

void ChildProcess::killGroup() {
    signalGroup(SIGKILL);
}

bool ChildProcess::groupAlive() const {
    if (group <= 0) return false;
    return ::kill(-static_cast<pid_t>(group), 0) == 0 || errno == EPERM;
}

} // namespace ixo
