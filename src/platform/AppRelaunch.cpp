#include "platform/AppRelaunch.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ixo::AppRelaunch {

namespace {

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Everything below runs in the forked watcher of a threaded process: only calls that are safe
// after fork() until exec.
void waitForEnd(int pidfd, pid_t pid, const timespec& poll) {
    if (pidfd >= 0) {
        pollfd watched{pidfd, POLLIN, 0};
        while (::poll(&watched, 1, -1) < 0 && errno == EINTR) {
        }
        return;
    }
    while (::kill(pid, 0) == 0 || errno == EPERM)
        ::nanosleep(&poll, nullptr);
}

// Closes every descriptor from `first` to `last`.
void closeRange(int first, int last) {
    if (first > last) return;
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, unsigned(first), unsigned(last), 0) == 0) return;
#endif
    for (int fd = first; fd <= last && fd < 4096; ++fd)
        ::close(fd);
}

// The watcher keeps nothing of this process open while it waits (the session's pipes, the
// display's connection): standard streams on /dev/null and the pidfd alone.
[[noreturn]] void runWatcher(int pidfd, pid_t pid, const timespec& poll, const char* path,
                             char* const* argv) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    if (pidfd >= 0) {
        closeRange(3, pidfd - 1);
        closeRange(pidfd + 1, int(~0U >> 1));
    } else {
        closeRange(3, int(~0U >> 1));
    }
    waitForEnd(pidfd, pid, poll);
    if (pidfd >= 0) ::close(pidfd);
    ::execv(path, argv);
    ::_exit(127);
}

} // namespace

std::optional<QString> after(qint64 pid, const QString& program, const QStringList& arguments,
                             double pollSeconds) {
    if (pid <= 0) return QStringLiteral("no process to wait for");
    if (program.isEmpty()) return QStringLiteral("no program to start");

    // Everything the watcher needs is made before the fork: afterwards it may not allocate.
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> words{path};
    for (const QString& argument : arguments)
        words.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const double seconds = pollSeconds > 0 && pollSeconds < 60 ? pollSeconds : 0.1;
    const timespec poll{time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};

    // A process that has gone already (ESRCH) is waited for no longer than one look.
    int pidfd = openPidfd(pid_t(pid));
    if (pidfd < 0 && errno != ENOSYS && errno != ESRCH)
        return QString::fromLocal8Bit(std::strerror(errno));
    // Above the standard streams, which the watcher points at /dev/null.
    if (pidfd >= 0 && pidfd < 3) {
        const int moved = ::fcntl(pidfd, F_DUPFD_CLOEXEC, 3);
        ::close(pidfd);
        if (moved < 0) return QString::fromLocal8Bit(std::strerror(errno));
        pidfd = moved;
    }

    // Forked twice: the watcher belongs to no one here, in a session of its own, and the
    // middle process is collected at once.
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int error = errno;
        if (pidfd >= 0) ::close(pidfd);
        return QString::fromLocal8Bit(std::strerror(error));
    }
    if (middle == 0) {
        ::setsid();
        const pid_t watcher = ::fork();
        if (watcher < 0) ::_exit(1);
        if (watcher == 0) runWatcher(pidfd, pid_t(pid), poll, path.constData(), argv.data());
        ::_exit(0);
    }
    if (pidfd >= 0) ::close(pidfd);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("the watcher couldn't be started");
    return std::nullopt;
}

std::optional<QString> now(const QString& program, const QStringList& arguments,
                           double pollSeconds) {
    return after(QCoreApplication::applicationPid(), program, arguments, pollSeconds);
}

} // namespace ixo::AppRelaunch
