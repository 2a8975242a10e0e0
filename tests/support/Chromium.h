#pragma once

#include "support/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace ixo::test {

// Debian's chromium, started as a test's own. Its profile, home, settings and caches are in a
// temporary folder: the browser's crash handler writes under ~/.config whatever the profile,
// and nothing of a test belongs in the user's home. Each process it starts carries a mark in
// its environment, so that ending it ends them all (its helpers outlive the browser by a moment,
// and the crash handler starts a session of its own) before the folder goes: a helper still
// writing into the profile would keep the folder from being removed.
class Chromium {
public:
    static QString program() { return QStringLiteral("/usr/bin/chromium"); }

    // Starts it with `arguments` after its own profile; EXPECTs that it started.
    explicit Chromium(const QStringList& arguments) {
        EXPECT_TRUE(folder.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
            const QString at = folder.filePath(QString::fromLatin1(name).toLower());
            QDir().mkpath(at);
            environment.insert(QString::fromLatin1(name), at);
        }
        environment.insert(QString::fromLatin1(markName), folder.path());
        process.setProcessEnvironment(environment);
        // Its complaints about the missing system bus and the like are no concern of a test.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program(), QStringList{QStringLiteral("--user-data-dir=") +
                                             folder.filePath(QStringLiteral("profile"))} +
                                     arguments);
        EXPECT_TRUE(process.waitForStarted(10000));
    }
    Chromium(const Chromium&) = delete;
    Chromium& operator=(const Chromium&) = delete;
    ~Chromium() { stop(); }

    // The browser's own process (Debian's launcher script execs it).
    qint64 pid() const { return process.processId(); }

    // Ends the browser, then whatever it started; waits until each is gone.
    void stop() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
        for (const int signal : {SIGTERM, SIGKILL}) {
            for (const qint64 left : marked())
                ::kill(pid_t(left), signal);
            if (waitUntil([this] { return marked().empty(); }, 10000)) return;
        }
        ADD_FAILURE() << "chromium's helpers did not end";
    }

private:
    static constexpr const char* markName = "IXO_TEST_CHROMIUM";

    // The running processes that carry this browser's mark (a zombie waits only to be reaped).
    std::vector<qint64> marked() const {
        const QByteArray mark = QByteArray(markName) + '=' + QFile::encodeName(folder.path());
        std::vector<qint64> found;
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString& name : pids) {
            bool number = false;
            const qint64 pid = name.toLongLong(&number);
            if (!number) continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(mark))
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly)) continue;
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            if (close >= 0 && line.mid(close + 2, 1) != "Z") found.push_back(pid);
        }
        return found;
    }

    QTemporaryDir folder;
    QProcess process;
};

} // namespace ixo::test
