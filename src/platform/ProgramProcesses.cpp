#include "platform/ProgramProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ixo::ProgramProcesses {

namespace {

QString withoutDeletedMark(QString path) {
    static const QString deleted = QStringLiteral(" (deleted)");
    if (path.endsWith(deleted)) path.chop(deleted.size());
    return path;
}

} // namespace

QString executableOf(qint64 pid) {
    if (pid <= 0) return {};
    return withoutDeletedMark(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)));
}

QString programName(const QString& executable) {
    return QFileInfo(withoutDeletedMark(executable)).fileName();
}

bool isProgram(const QString& executable, const QString& program) {
    if (program.isEmpty() || program.contains(QLatin1Char('/')) || executable.isEmpty())
        return false;
    return programName(executable) == program;
}

QList<qint64> running(const QString& program) {
    QList<qint64> found;
    if (program.isEmpty() || program.contains(QLatin1Char('/'))) return found;
    const uid_t me = getuid();
    const qint64 self = qint64(getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid <= 0 || pid == self) continue;
        const QByteArray folder = "/proc/" + entry.toLatin1();
        struct stat owner {};
        if (stat(folder.constData(), &owner) != 0 || owner.st_uid != me) continue;
        if (isProgram(QFile::symLinkTarget(QString::fromLatin1(folder + "/exe")), program))
            found << pid;
    }
    std::sort(found.begin(), found.end());
    return found;
}

void terminate(const QList<qint64>& pids) {
    const uid_t me = getuid();
    for (const qint64 pid : pids) {
        if (pid <= 0) continue;
        struct stat owner {};
        const QByteArray folder = "/proc/" + QByteArray::number(pid);
        if (stat(folder.constData(), &owner) != 0 || owner.st_uid != me) continue;
        kill(pid_t(pid), SIGTERM);
    }
}

} // namespace ixo::ProgramProcesses
