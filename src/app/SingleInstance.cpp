#include "app/SingleInstance.h"

#include "base/Async.h"
#include "base/Log.h"

#include <QDir>
#include <QFile>

#include <csignal>

#include <unistd.h>

namespace ixo::SingleInstance {

namespace {

QString executableOf(pid_t pid) {
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/") + QString::number(pid) +
                                          QStringLiteral("/exe"));
    // The kernel marks a binary that was replaced after the start; it still ran from there.
    static const QString replaced = QStringLiteral(" (deleted)");
    if (target.endsWith(replaced)) target.chop(replaced.size());
    return target;
}

class SystemProcesses final : public Processes {
public:
    pid_t self() const override { return ::getpid(); }

    std::vector<Copy> running() override {
        const auto peer = InstanceChannel::probe(InstanceChannel::socketPath());
        if (!peer) return {};
        if (!InstanceChannel::acceptsPeer(peer->uid, ::getuid())) {
            Log::info(QStringLiteral("Ignored an instance socket of another user (uid ") +
                      QString::number(peer->uid) + QLatin1Char(')'));
            return {};
        }
        return {Copy{peer->pid, executableOf(peer->pid)}};
    }

    bool exists(pid_t pid) override { return pid > 0 && ::kill(pid, 0) == 0; }

    QCoro::Task<bool> send(Copy copy, InstanceChannel::Message message,
                           Clock::Duration replyWithin) override {
        return InstanceChannel::send(InstanceChannel::socketPath(), copy.pid, std::move(message),
                                     replyWithin);
    }

    void signal(pid_t pid, Signal signal) override {
        if (pid > 0) ::kill(pid, signal == Signal::Kill ? SIGKILL : SIGTERM);
    }
};

} // namespace

Processes& system() {
    static SystemProcesses processes;
    return processes;
}

QCoro::Task<std::optional<Copy>> other(Clock::Duration waiting, Processes& processes) {
    const pid_t own = processes.self();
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
    const bool answered = co_await processes.send(copy, request, quitAnswerLimit);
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

QCoro::Task<void> handOver(Copy copy, std::optional<QString> address, Processes& processes) {
    InstanceChannel::Message message;
    if (address) message = {InstanceChannel::Message::Type::Url, *address};
    const bool answered = co_await processes.send(copy, message, handOverLimit);
    if (!answered) Log::info(QStringLiteral("The running Ixo did not answer the hand-over"));
}

} // namespace ixo::SingleInstance
