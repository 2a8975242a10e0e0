#pragma once

#include "support/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo::test {

// A running process whose command line reads as `name` followed by `arguments`, as another
// program's would (a browser started in a mode of its own): bash started under that name
// through a link, which stops itself at once (a builtin, so it has no child of its own and
// nothing can wake it but a signal) and is killed with this object.
class NamedProcess {
public:
    NamedProcess(const QString& name, const QStringList& arguments) {
        const QString program = folder.filePath(name);
        EXPECT_TRUE(QFile::link(QStringLiteral("/bin/bash"), program));
        process.start(program, QStringList{QStringLiteral("-c"), QStringLiteral("kill -STOP $$"),
                                           QStringLiteral("bash")} +
                                   arguments);
        EXPECT_TRUE(process.waitForStarted(5000)) << name.toStdString();
        EXPECT_GT(pid(), 0);
        // QProcess may call the child started before its exec has replaced the command line
        // it inherited from this process.
        EXPECT_TRUE(waitUntil(
            [&] {
                QFile line(QStringLiteral("/proc/%1/cmdline").arg(pid()));
                return line.open(QIODevice::ReadOnly | QIODevice::Unbuffered) &&
                       line.read(4096).startsWith(program.toLocal8Bit() + '\0');
            },
            5000))
            << name.toStdString();
    }
    ~NamedProcess() {
        process.kill();
        process.waitForFinished(5000);
    }
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;

    qint64 pid() const { return process.processId(); }

private:
    QTemporaryDir folder;
    QProcess process;
};

} // namespace ixo::test

namespace ixo::test {

// A running process whose executable is a copy of bash named `program` in a folder of its own
// (none: bash itself) and whose command line is the one string `commandLine`, spaces and all,
// as a browser that rewrote its command line shows it. It waits on its input, which stays
// open, and is killed with this object.
class RewrittenProcess {
public:
    RewrittenProcess(const QString& program, const QString& commandLine) {
        QString executable = QStringLiteral("/bin/bash");
        if (!program.isEmpty()) {
            executable = folder.filePath(program);
            EXPECT_TRUE(QFile::copy(QStringLiteral("/bin/bash"), executable));
            QFile::setPermissions(executable,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        process.start(QStringLiteral("/bin/bash"),
                      {QStringLiteral("-c"), QStringLiteral("exec -a \"$0\" \"$1\""), commandLine,
                       executable});
        EXPECT_TRUE(process.waitForStarted(5000)) << commandLine.toStdString();
        EXPECT_TRUE(waitUntil(
            [&] {
                QFile line(QStringLiteral("/proc/%1/cmdline").arg(pid()));
                return line.open(QIODevice::ReadOnly | QIODevice::Unbuffered) &&
                       line.read(4096) == commandLine.toLocal8Bit() + '\0';
            },
            5000))
            << commandLine.toStdString();
    }
    ~RewrittenProcess() {
        process.kill();
        process.waitForFinished(5000);
    }
    RewrittenProcess(const RewrittenProcess&) = delete;
    RewrittenProcess& operator=(const RewrittenProcess&) = delete;

    qint64 pid() const { return process.processId(); }
    // Removes the executable's file, as an upgrade that replaced it does.
    bool removeExecutable() { return QDir(folder.path()).removeRecursively(); }

private:
    QTemporaryDir folder;
    QProcess process;
};

} // namespace ixo::test
