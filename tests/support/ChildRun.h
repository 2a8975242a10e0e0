#pragma once

#include "support/EventLoop.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

namespace ixo::test {

// What one run of the real binary left behind.
struct ChildRun {
    bool ended = false;      // within the wait; a run that outlasted it was killed
    bool normalExit = false; // ended by itself rather than by a signal
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs `program` with `arguments` in `env` until it ends, at most `timeoutMs`; one that
// outlasts it is killed. This process's event loop runs meanwhile, so the fakes a test hosts
// (a backend, a status area) go on answering while a server outside is slow.
inline ChildRun runProgram(const QString& program, const QStringList& arguments,
                           const QProcessEnvironment& env, int timeoutMs) {
    ChildRun run;
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(program, arguments);
    if (!child.waitForStarted(30000)) return run;
    run.ended = waitUntil([&] { return child.state() == QProcess::NotRunning; }, timeoutMs);
    if (!run.ended) {
        child.kill();
        child.waitForFinished(10000);
    }
    run.normalExit = child.exitStatus() == QProcess::NormalExit;
    run.exitCode = child.exitCode();
    run.out = child.readAllStandardOutput();
    run.err = child.readAllStandardError();
    return run;
}

// The real binary run so. One that does not end fails the test.
inline ChildRun runBinary(const QStringList& arguments, const QProcessEnvironment& env,
                          int timeoutMs) {
    ChildRun run = runProgram(QStringLiteral(IXO_BINARY), arguments, env, timeoutMs);
    EXPECT_TRUE(run.ended) << "the self-test did not end";
    return run;
}

// Ends whichever of `processes` still runs, in the order given.
inline void killLeftOver(std::initializer_list<QProcess*> processes) {
    for (QProcess* process : processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(10000);
        }
    }
}

} // namespace ixo::test
