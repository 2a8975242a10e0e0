#pragma once

#include "app/InstanceChannel.h"
#include "base/Clock.h"

#include <QString>

#include <QCoroTask>

#include <functional>

#include <optional>
#include <vector>

namespace ixo::SingleInstance {

// Only one copy of Ixo runs per user. A new launch looks for the running copy through the
// instance socket (InstanceChannel) and hands over to it at once, or, when this copy is the
// installed one and the other is not, quits it and carries on. A copy that is quitting (as
// after an update or a reset) says so, or has stopped listening, and the launch gives it a
// moment to go away before it runs itself. A launch runs only once it holds the instance lock:
// while another process holds it, the launch keeps trying to reach that copy for a while, and
// then gives up without running.

// A running copy: the process listening on the instance socket. Process ids are plain numbers.
struct Copy {
    qint64 pid = 0;
    // Its executable (/proc/<pid>/exe); empty when it cannot be read.
    QString executable;
};

// What the functions below need of the system; tests script it on virtual time.
class Processes {
public:
    enum class Signal { Terminate, Kill };

    virtual ~Processes() = default;
    virtual qint64 self() const = 0;
    // The copies of this user that are reachable now.
    virtual std::vector<Copy> running() = 0;
    // The copies of this user that run, reachable or not: the processes of this program that
    // hold the instance lock, this one left out. A launch still handing over and a run in a
    // command-line mode hold no lock, and are never among them.
    virtual std::vector<qint64> copies() = 0;
    // A zero-signal probe: whether the process still exists.
    virtual bool exists(qint64 pid) = 0;
    // Delivers `message` to `copy`, waiting up to `replyWithin` for its answer.
    virtual QCoro::Task<InstanceChannel::Delivery> send(Copy copy, InstanceChannel::Message message,
                                                        Clock::Duration replyWithin) = 0;
    virtual void signal(qint64 pid, Signal signal) = 0;
};

// The real system: the instance socket, and the processes and signals of OwnProcesses.
Processes& system();

// Intervals, on Clock.
inline constexpr Clock::Duration pollInterval = seconds(0.2);
inline constexpr Clock::Duration quitPollInterval = seconds(0.1);
// A copy asked to quit is killed when it is still there this long after the request.
inline constexpr Clock::Duration forceQuitAfter = seconds(5);
// How long a hand-over or a quit request waits for the copy's answer.
inline constexpr Clock::Duration handOverLimit = seconds(3);
inline constexpr Clock::Duration quitAnswerLimit = seconds(1);
// How long a launch waits, from a copy's answer that it is quitting, for it to go.
inline constexpr Clock::Duration leavingGrace = seconds(4);
// How long a launch keeps trying to reach the copy that holds the instance lock (its socket
// gone, or its messages refused) before it gives up. The running copy makes a removed socket
// again at once, and a copy that starts or ends holds the lock without its socket only for a
// moment.
inline constexpr Clock::Duration reachLimit = seconds(5);

// Another running copy that is still there after up to `waiting`, or none. Answers none at
// once when there is none; otherwise checks every pollInterval whether the copies found at
// the start still exist, and answers the first still there once `waiting` has passed.
QCoro::Task<std::optional<Copy>> other(Clock::Duration waiting, Processes& processes = system());

// Whether `executable` is an installed copy: its clean absolute path lies under /usr/bin,
// /usr/local/bin, /opt/ixo, ~/.local/opt/ixo or ~/.local/bin (at any depth). An empty or relative
// path is not. A binary replaced by an update since it started ("... (deleted)") keeps its place.
bool isInstalled(const QString& executable);
bool isInstalled(const QString& executable, const QString& home);

// Asks `copy` to quit over the socket; when it does not answer, sends SIGTERM. Kills it when
// it still exists forceQuitAfter after the request.
QCoro::Task<void> quit(Copy copy, Processes& processes = system());

// What quitAll() came to.
struct QuitAll {
    // The other copies found.
    int found = 0;
    // Those still running at the end, even after SIGKILL.
    int left = 0;
    friend bool operator==(const QuitAll&, const QuitAll&) = default;
};

// Ends the copies of this user that run, and nothing else: the one on the instance socket is
// asked to quit over it, every other copy that holds the instance lock (and the one on the
// socket, when it does not answer) gets SIGTERM; they are looked at every quitPollInterval, and
// what is still there forceQuitAfter after the requests is killed. A launch that is still
// handing over is left to finish, so what it carries reaches a copy that runs; a run of a
// command-line mode is left alone. Answers at once when there is none, and as soon as all have
// gone.
QCoro::Task<QuitAll> quitAll(Processes& processes = system());

// Brings `copy` forward: "activate", or hands it `address` when this launch was given a
// command address, with what the window manager needs to know of this launch. Waits up to
// handOverLimit for its answer.
QCoro::Task<InstanceChannel::Delivery> handOver(Copy copy, std::optional<QString> address,
                                                LaunchActivation activation,
                                                Processes& processes = system());

// A launch of the program, as settle() sees it.
struct Launch {
    // This launch's executable.
    QString executable;
    // The command address it was given.
    std::optional<QString> address;
    // The launcher's startup id and the launch's time, for the copy it hands over to.
    LaunchActivation activation;
    // Takes the instance lock and listens on the socket (InstanceChannel::listen).
    std::function<InstanceChannel::ListenResult()> listen;
};

enum class Settled {
    // This launch holds the instance lock (or has no channel to take it with); it runs.
    Run,
    // The running copy took this launch's request (or was sent it and did not answer in
    // time: it may still take it, so it is not sent twice); this launch exits.
    HandedOver,
    // Another process holds the lock, and no copy could be reached within reachLimit; this
    // launch must not run beside it.
    Unreachable,
    // No lock could be had and no copy answers: nothing tells whether one runs, so this launch
    // does not (InstanceChannel::problem() says why).
    NoLock,
};

// Decides what a launch does: hands over to the running copy at once, quits it (an installed
// launch replacing a copy run from elsewhere) and runs, runs when nothing else does, or gives
// up. A copy that answers that it is quitting is given leavingGrace to go, on top of the
// reachLimit every launch has; otherwise nothing waits. It answers Run only while this launch
// holds the lock.
QCoro::Task<Settled> settle(Launch launch, Processes& processes = system());

} // namespace ixo::SingleInstance
