#include "platform/OwnProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>

#include <unistd.h>

namespace ixo::OwnProcesses {

namespace {

QString procPath(qint64 pid, const char* entry) {
    return QStringLiteral("/proc/") + QString::number(pid) + QLatin1Char('/') +
           QLatin1String(entry);
}

// XDG_RUNTIME_DIR as the process was started with it; none without one. Nothing when the
// environment cannot be read at all (another user's, or a process that is gone).
std::optional<std::optional<QString>> runtimeDirOf(qint64 pid) {
    QFile file(procPath(pid, "environ"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // An environment is a few kilobytes; a megabyte leaves room for any real one.
    const QByteArray all = file.read(1 << 20);
    static const QByteArray key = QByteArrayLiteral("XDG_RUNTIME_DIR=");
    for (const QByteArray& entry : all.split('\0'))
        if (entry.startsWith(key))
            return std::make_optional(
                std::optional<QString>(QFile::decodeName(entry.mid(key.size()))));
    return std::make_optional(std::optional<QString>());
}

std::optional<Seen> see(qint64 pid) {
    Seen seen;
    seen.pid = pid;
    const QFileInfo info(QStringLiteral("/proc/") + QString::number(pid));
    if (!info.exists()) return std::nullopt;
    seen.uid = static_cast<qint64>(info.ownerId());
    seen.executable = executableOf(pid);
    if (seen.executable.isEmpty()) return std::nullopt;
    const auto runtime = runtimeDirOf(pid);
    if (!runtime) return std::nullopt;
    seen.runtimeDir = *runtime;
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

QString executableOf(qint64 pid) {
    if (pid <= 0) return {};
    QString target = QFile::symLinkTarget(procPath(pid, "exe"));
    static const QString replaced = QStringLiteral(" (deleted)");
    if (target.endsWith(replaced)) target.chop(replaced.size());
    return target;
}

bool isOtherCopy(const Seen& process, const Seen& own) {
    return process.pid > 0 && process.pid != own.pid && process.uid == own.uid &&
           !own.executable.isEmpty() && process.executable == own.executable &&
           process.runtimeDir == own.runtimeDir;
}

QList<qint64> otherCopies() {
    std::optional<Seen> own = see(self());
    if (!own) return {};
    // The kernel's view of our owner, which /proc/self shows too.
    own->uid = userId();
    QList<qint64> found;
    const QStringList entries =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid <= 0 || pid == own->pid) continue;
        const std::optional<Seen> process = see(pid);
        if (process && isOtherCopy(*process, *own)) found << pid;
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace ixo::OwnProcesses
