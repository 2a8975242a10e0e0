#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;
class QSocketNotifier;

namespace ixo {

// One child process in a process group of its own, with its standard output and standard
// error each on a pipe that is read as data arrives, one bounded chunk per event-loop turn.
// At most `keepBytes` of each stream are kept; what comes after is read and dropped, so a
// child that prints without end neither grows memory nor stalls: the pipes never fill.
// Standard input is the null device; the environment and working folder are inherited.
//
// The pipes are ours, not the child's: programs the child leaves behind in the background
// may hold them open after it exited, so its exit and the end of its output are told apart
// (exited(), drained()). Main thread only.
class ChildProcess final : public QObject {
    Q_OBJECT
public:
    explicit ChildProcess(qint64 keepBytes, QObject* parent = nullptr);
    // Stops reading and closes the pipes; a child still running is killed with its group.
    ~ChildProcess() override;

    // Before start(): once `keepBytes` of a stream are kept, its pipe is closed rather than
    // read on, so a child that prints more gets an error (or SIGPIPE) instead of being read
    // without end. For a child whose output past that bound is wrong anyway.
    void closeWhenFull() { closeFull = true; }
    // Before start(): the child is killed when this process ends, however it ends (a crash,
    // SIGKILL), not only when this object goes. For a child that must not outlive the program.
    void endWithThisProcess() { endWithUs = true; }

    // Starts `program` with `arguments` (no shell). The outcome comes as exited(): also when
    // the program could not start (failedToStart(), errorString()).
    void start(const QString& program, const QStringList& arguments);

    bool hasExited() const { return exitedAlready; }
    bool failedToStart() const { return startFailed; }
    // Why the start failed, in the platform's words.
    QString errorString() const { return startError; }
    // The exit status, or the number of the signal that ended the child.
    int status() const { return exitStatus; }
    // Both pipes reached their end (every writer closed them) or were closed.
    bool isDrained() const;

    // What was kept of each stream so far.
    const QByteArray& standardOutput() const { return kept[0]; }
    const QByteArray& standardError() const { return kept[1]; }

    // A termination request (SIGTERM) or a kill (SIGKILL) for the child and everything in its
    // process group. Nothing once the group is empty or before a start.
    void terminateGroup();
    void killGroup();
    // Whether any process of the child's group is still there (the child included, until it
    // has been waited for).
    bool groupAlive() const;
    // Stops reading: closes both pipes. A process that writes to them later gets an error.
    void closePipes();

Q_SIGNALS:
    // The child ended, or could not start.
    void exited();
    // Both pipes are at their end.
    void drained();

private:
    void readFrom(int stream);
    void closePipe(int stream);
    void signalGroup(int signal);

    qint64 keepBytes;
    bool closeFull = false;
    bool endWithUs = false;
    QProcess* process = nullptr;
    int readEnd[2] = {-1, -1};
    QSocketNotifier* notifier[2] = {nullptr, nullptr};
    QByteArray kept[2];
    qint64 group = 0;
    bool exitedAlready = false;
    bool startFailed = false;
    QString startError;
    int exitStatus = -1;
};

} // namespace ixo
