#include "platform/OwnProcesses.h"

#include "platform/ProgramProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace ixo::OwnProcesses {

namespace {

QString procPath(qint64 pid, const char* entry) {
    return QStringLiteral("/proc/") + QString::number(pid) + QLatin1Char('/') +
           QLatin1String(entry);
}

// A file as the kernel knows it, whatever name it was reached by.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

std::optional<FileId> idOf(const QByteArray& path, bool followLinks) {
    struct stat info {};
    const int got =
        followLinks ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info);
    if (got != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

// Whether process `pid` holds an exclusive flock on one of `files`: one of its descriptors is
// that file, and the kernel lists the lock as taken through it (the "lock:" lines of
// /proc/<pid>/fdinfo/<fd> name only the locks of that open file).
bool holdsLockOn(qint64 pid, const QList<FileId>& files) {
    if (files.isEmpty()) return false;
    const QString fds = procPath(pid, "fd");
    const QStringList entries =
        QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& fd : entries) {
        const std::optional<FileId> id = idOf(QFile::encodeName(fds + QLatin1Char('/') + fd), true);
        if (!id || !files.contains(*id)) continue;
        QFile info(procPath(pid, "fdinfo") + QLatin1Char('/') + fd);
        if (!info.open(QIODevice::ReadOnly)) continue;
        // A few lines; a bound all the same.
        for (const QByteArray& line : info.read(64 * 1024).split('\n'))
            if (line.startsWith("lock:") && line.contains(" FLOCK ") && line.contains(" WRITE "))
                return true;
    }
    return false;
}

std::optional<Seen> see(qint64 pid, const QList<FileId>& locks) {
    Seen seen;
    seen.pid = pid;
    const QFileInfo info(QStringLiteral("/proc/") + QString::number(pid));
    if (!info.exists()) return std::nullopt;
    seen.uid = static_cast<qint64>(info.ownerId());
    seen.executable = ProgramProcesses::executableOf(pid);
    if (seen.executable.isEmpty()) return std::nullopt;
    seen.holdsLock = holdsLockOn(pid, locks);
    return seen;
}

} // namespace

qint64 self() {
    return static_cast<qint64>(::getpid());
}

qint64 userId() {
    return static_cast<qint64>(::getuid());
}

bool exists(qint64 pid) {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

bool send(qint64 pid, Signal signal) {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), signal == Signal::Kill ? SIGKILL : SIGTERM) == 0;
}

bool isRunningCopy(const Seen& process, const Seen& own) {
    return process.pid > 0 && process.pid != own.pid && process.uid == own.uid &&
           !own.executable.isEmpty() && process.executable == own.executable && process.holdsLock;
}

QList<qint64> runningCopies(const QStringList& lockFiles) {
    QList<FileId> locks;
    for (const QString& file : lockFiles)
        if (const auto id = idOf(QFile::encodeName(file), false)) locks << *id;
    // No lock file, nobody holds one.
    if (locks.isEmpty()) return {};
    Seen own;
    own.pid = self();
    // The kernel's view of our owner, which /proc/self shows too.
    own.uid = userId();
    own.executable = ProgramProcesses::executableOf(own.pid);
    if (own.executable.isEmpty()) return {};
    QList<qint64> found;
    const QStringList entries =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid <= 0 || pid == own.pid) continue;
        // Owner and executable first: only this user's copies of the program have their open
        // files looked at.
        const QFileInfo info(QStringLiteral("/proc/") + entry);
        if (static_cast<qint64>(info.ownerId()) != own.uid ||
            ProgramProcesses::executableOf(pid) != own.executable)
            continue;
        const std::optional<Seen> process = see(pid, locks);
        if (process && isRunningCopy(*process, own)) found << pid;
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace ixo::OwnProcesses
