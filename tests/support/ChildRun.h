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

// Runs the real binary with `arguments` in `env` until it ends, at most `timeoutMs`. This
// process's event loop runs meanwhile, so the fakes a test hosts answer the child. A binary
// that does not start or does not end fails the test.
inline ChildRun runBinary(const QStringList& arguments, const QProcessEnvironment& env,
                          int timeoutMs) {
    ChildRun run;
    QProcess ixo;
    ixo.setProcessEnvironment(env);
    ixo.start(QStringLiteral(IXO_BINARY), arguments);
    EXPECT_TRUE(ixo.waitForStarted(30000));
    run.ended = waitUntil([&] { return ixo.state() == QProcess::NotRunning; }, timeoutMs);
    EXPECT_TRUE(run.ended) << "the self-test did not end";
    if (!run.ended) {
        ixo.kill();
        ixo.waitForFinished(10000);
    }
    run.normalExit = ixo.exitStatus() == QProcess::NormalExit;
    run.exitCode = ixo.exitCode();
    run.out = ixo.readAllStandardOutput();
    run.err = ixo.readAllStandardError();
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
