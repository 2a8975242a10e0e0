#include "platform/AppRelaunch.h"

#include <QCoreApplication>
#include <QProcess>

namespace ixo::AppRelaunch {

QString script(qint64 pid) {
    return QStringLiteral("while /bin/kill -0 ") + QString::number(pid) +
           QStringLiteral(" 2>/dev/null; do /bin/sleep 0.1; done; exec \"$0\" \"$@\"");
}

std::optional<QString> after(qint64 pid, const QString& program, const QStringList& arguments) {
    if (pid <= 0) return QStringLiteral("no process to wait for");
    if (program.isEmpty()) return QStringLiteral("no program to start");
    QProcess shell;
    shell.setProgram(QStringLiteral("/bin/sh"));
    shell.setArguments(QStringList{QStringLiteral("-c"), script(pid), program} + arguments);
    shell.setStandardInputFile(QProcess::nullDevice());
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.setStandardErrorFile(QProcess::nullDevice());
    if (!shell.startDetached()) return shell.errorString();
    return std::nullopt;
}

std::optional<QString> now(const QString& program, const QStringList& arguments) {
    return after(QCoreApplication::applicationPid(), program, arguments);
}

} // namespace ixo::AppRelaunch
