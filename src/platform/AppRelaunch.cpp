#include "platform/AppRelaunch.h"

#include <QCoreApplication>
#include <QProcess>

namespace ixo::AppRelaunch {

QString script(qint64 pid, double pollSeconds) {
    // A number the script can hold as it is: never a text of the caller's.
    const double poll = pollSeconds > 0 && pollSeconds < 60 ? pollSeconds : 0.1;
    return QStringLiteral("while /bin/kill -0 ") + QString::number(pid) +
           QStringLiteral(" 2>/dev/null; do /bin/sleep ") + QString::number(poll, 'f', 3) +
           QStringLiteral("; done; exec \"$0\" \"$@\"");
}

std::optional<QString> after(qint64 pid, const QString& program, const QStringList& arguments,
                             double pollSeconds) {
    if (pid <= 0) return QStringLiteral("no process to wait for");
    if (program.isEmpty()) return QStringLiteral("no program to start");
    QProcess shell;
    shell.setProgram(QStringLiteral("/bin/sh"));
    shell.setArguments(QStringList{QStringLiteral("-c"), script(pid, pollSeconds), program} +
                       arguments);
    shell.setStandardInputFile(QProcess::nullDevice());
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.setStandardErrorFile(QProcess::nullDevice());
    if (!shell.startDetached()) return shell.errorString();
    return std::nullopt;
}

std::optional<QString> now(const QString& program, const QStringList& arguments,
                           double pollSeconds) {
    return after(QCoreApplication::applicationPid(), program, arguments, pollSeconds);
}

} // namespace ixo::AppRelaunch
