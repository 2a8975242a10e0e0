#include "app/SingleInstance.h"

#include "base/Async.h"
#include "base/Log.h"
#include "platform/OwnProcesses.h"
#include "platform/ProgramProcesses.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace ixo::SingleInstance {

namespace {

class SystemProcesses final : public Processes {
public:
    qint64 self() const override { return OwnProcesses::self(); }

    std::vector<Copy> running() override {
        const auto peer = InstanceChannel::probe(InstanceChannel::socketPath());
        if (!peer) return {};
        if (!InstanceChannel::acceptsPeer(peer->uid, OwnProcesses::userId())) {
            Log::info(QStringLiteral("Ignored an instance socket of another user (uid ") +
                      QString::number(peer->uid) + QLatin1Char(')'));
            return {};
        }
        return {Copy{peer->pid, ProgramProcesses::executableOf(peer->pid)}};
    }

    std::vector<qint64> copies() override {
        const QList<qint64> found = OwnProcesses::runningCopies(InstanceChannel::lockPaths());
        return {found.cbegin(), found.cend()};
    }

    bool exists(qint64 pid) override { return OwnProcesses::exists(pid); }

    QCoro::Task<InstanceChannel::Delivery> send(Copy copy, InstanceChannel::Message message,
                                                Clock::Duration replyWithin) override {
        return InstanceChannel::deliver(InstanceChannel::socketPath(), copy.pid, std::move(message),
                                        replyWithin);
    }

    void signal(qint64 pid, Signal signal) override {
        OwnProcesses::send(pid, signal == Signal::Kill ? OwnProcesses::Signal::Kill
                                                       : OwnProcesses::Signal::Terminate);
    }
};

} // namespace

Processes& system() {
    static SystemProcesses processes;
    return processes;
}

QCoro::Task<std::optional<Copy>> other(Clock::Duration waiting, Processes& processes) {
    const qint64 own = processes.self();
    std::vector<Copy> listed = processes.running();
    std::erase_if(listed, [own](const Copy& copy) { return copy.pid == own; });
    const auto deadline = Clock::instance().monotonicNow() + waiting;
    for (;;) {
        std::erase_if(listed, [&](const Copy& copy) { return !processes.exists(copy.pid); });
        if (listed.empty()) co_return std::nullopt;
        if (Clock::instance().monotonicNow() >= deadline) co_return listed.front();
        const bool slept = co_await sleepFor(pollInterval);
        Q_UNUSED(slept);
    }
}

bool isInstalled(const QString& executable) {
    return isInstalled(executable, QDir::homePath());
}

bool isInstalled(const QString& executable, const QString& home) {
    if (executable.isEmpty() || QDir::isRelativePath(executable)) return false;
    const QString path = QDir::cleanPath(executable);
    QStringList places = {QStringLiteral("/usr/bin/"), QStringLiteral("/usr/local/bin/"),
                          QStringLiteral("/opt/ixo/")};
    if (!home.isEmpty() && !QDir::isRelativePath(home))
        places << QDir::cleanPath(home) + QStringLiteral("/.local/bin/")
               << QDir::cleanPath(home) + QStringLiteral("/.local/opt/ixo/");
    for (const QString& place : places)
        if (path.startsWith(place)) return true;
    return false;
}

QCoro::Task<void> quit(Copy copy, Processes& processes) {
    const auto asked = Clock::instance().monotonicNow();
    InstanceChannel::Message request{InstanceChannel::Message::Type::Quit, {}};
    const bool answered =
        co_await processes.send(copy, request, quitAnswerLimit) == InstanceChannel::Delivery::Taken;
    // A copy that does not answer may not read its socket at all (an old version, or a busy
    // one); SIGTERM reaches the same orderly quit.
    if (!answered) processes.signal(copy.pid, Processes::Signal::Terminate);
    while (processes.exists(copy.pid) &&
           Clock::instance().monotonicNow() - asked < forceQuitAfter) {
        const bool slept = co_await sleepFor(quitPollInterval);
        Q_UNUSED(slept);
    }
    if (processes.exists(copy.pid)) processes.signal(copy.pid, Processes::Signal::Kill);
}

QCoro::Task<QuitAll> quitAll(Processes& processes) {
    const qint64 own = processes.self();
    std::vector<qint64> collected = processes.copies();
    std::optional<Copy> listening;
    for (const Copy& copy : processes.running())
        if (copy.pid != own) listening = copy;
    if (listening &&
        std::find(collected.begin(), collected.end(), listening->pid) == collected.end())
        collected.push_back(listening->pid);
    std::erase(collected, own);
    QuitAll outcome;
    outcome.found = static_cast<int>(collected.size());
    if (collected.empty()) co_return outcome;

    const auto asked = Clock::instance().monotonicNow();
    // The copy on the socket quits in order when asked there; a copy that does not answer, and
    // every copy that does not listen, is asked by SIGTERM, which reaches the same quit.
    if (listening) {
        InstanceChannel::Message request{InstanceChannel::Message::Type::Quit, {}};
        const bool answered = co_await processes.send(*listening, request, quitAnswerLimit) ==
                              InstanceChannel::Delivery::Taken;
        if (!answered) processes.signal(listening->pid, Processes::Signal::Terminate);
    }
    // A process that has gone by now is not signalled: its number may be another's soon.
    for (const qint64 pid : collected)
        if ((!listening || pid != listening->pid) && processes.exists(pid))
            processes.signal(pid, Processes::Signal::Terminate);
    const auto running = [&] {
        return static_cast<int>(std::count_if(collected.begin(), collected.end(),
                                              [&](qint64 pid) { return processes.exists(pid); }));
    };
    while (running() > 0 && Clock::instance().monotonicNow() - asked < forceQuitAfter) {
        const bool slept = co_await sleepFor(quitPollInterval);
        Q_UNUSED(slept);
    }
    if (running() > 0) {
        for (const qint64 pid : collected)
            if (processes.exists(pid)) processes.signal(pid, Processes::Signal::Kill);
        // A killed process is gone once the kernel has taken it down: a moment, not seconds.
        for (int look = 0; look < 10 && running() > 0; ++look) {
            const bool slept = co_await sleepFor(quitPollInterval);
            Q_UNUSED(slept);
        }
    }
    outcome.left = running();
    co_return outcome;
}

QCoro::Task<InstanceChannel::Delivery> handOver(Copy copy, std::optional<QString> address,
                                                LaunchActivation activation, Processes& processes) {
    InstanceChannel::Message message{InstanceChannel::Message::Type::Activate, {}, activation};
    if (address) message = {InstanceChannel::Message::Type::Url, *address, activation};
    const InstanceChannel::Delivery delivery =
        co_await processes.send(copy, message, handOverLimit);
    if (delivery == InstanceChannel::Delivery::NoAnswer)
        Log::info(QStringLiteral("The running Ixo did not answer the hand-over"));
    co_return delivery;
}

QCoro::Task<Settled> settle(Launch launch, Processes& processes) {
    Clock::Duration deadline = Clock::instance().monotonicNow() + reachLimit;
    std::optional<qint64> toldHandingOver;
    std::optional<qint64> toldEnding;
    for (;;) {
        // A quick look: a copy that runs answers at once, and one on its way out says so.
        const std::optional<Copy> found = co_await other(Clock::Duration::zero(), processes);
        if (found) {
            const QString path =
                found->executable.isEmpty() ? QStringLiteral("?") : found->executable;
            if (isInstalled(launch.executable) && !isInstalled(found->executable)) {
                Log::info(QStringLiteral("Another Ixo is running from ") + path +
                          QStringLiteral("; quitting it for the installed one"));
                co_await quit(*found, processes);
            } else {
                if (toldHandingOver != found->pid)
                    Log::info(QStringLiteral("Ixo is already running (pid ") +
                              QString::number(found->pid) + QStringLiteral(", ") + path +
                              QStringLiteral("); handing over to it"));
                toldHandingOver = found->pid;
                const InstanceChannel::Delivery delivery =
                    co_await handOver(*found, launch.address, launch.activation, processes);
                if (delivery == InstanceChannel::Delivery::Taken ||
                    delivery == InstanceChannel::Delivery::NoAnswer)
                    co_return Settled::HandedOver;
                // Quitting: this launch runs once it has gone, and waits for that a while.
                if (delivery == InstanceChannel::Delivery::Ending && toldEnding != found->pid) {
                    toldEnding = found->pid;
                    Log::info(QStringLiteral("The running Ixo is quitting; waiting for it to end"));
                    deadline = std::max(deadline, Clock::instance().monotonicNow() + leavingGrace);
                }
                // Refused: it did not take the message, which may be tried again.
            }
        }
        // Without a channel there is no lock to hold.
        if (!launch.listen) co_return Settled::Run;
        const InstanceChannel::ListenResult listened = launch.listen();
        if (listened == InstanceChannel::ListenResult::Failed) co_return Settled::NoLock;
        if (listened != InstanceChannel::ListenResult::Taken) co_return Settled::Run;
        // The lock is held by a copy that could not be reached: its socket may have gone (it
        // makes it again), it is starting or quitting, or it turned this launch away while
        // busy.
        if (Clock::instance().monotonicNow() >= deadline) {
            Log::error(QStringLiteral("Another Ixo holds the instance lock but cannot be "
                                      "reached; this launch does not run beside it"));
            co_return Settled::Unreachable;
        }
        const bool slept = co_await sleepFor(pollInterval);
        Q_UNUSED(slept);
    }
}

} // namespace ixo::SingleInstance
