// One copy per user: the wait for another copy, quitting and handing over on virtual time;
// the instance socket's protocol, peer check and folder; and real launches of the app.
#include "app/SingleInstance.h"
#include "app/InstanceChannel.h"
#include "app/UrlCommands.h"
#include "base/AppPaths.h"
#include "base/Async.h"
#include "base/Log.h"
#include "platform/LockFile.h"
#include "support/ChildEnvironment.h"
#include "support/EventLoop.h"
#include "support/FileContents.h"
#include "support/LogFolder.h"
#include "support/StaleSocket.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ixo;
using SingleInstance::Copy;
using Message = InstanceChannel::Message;

namespace {

constexpr double never = std::numeric_limits<double>::infinity();

double now() {
    return Clock::monotonicSeconds();
}

QString at(double seconds) {
    return QString::number(seconds, 'f', 1);
}

// Processes on virtual time: each copy ends at a given moment, or when asked to quit.
class FakeProcesses : public SingleInstance::Processes {
public:
    struct Process {
        double endsAt = never;
        // Whether it answers messages on the socket.
        bool answers = true;
        // Seconds it takes to end once asked to quit (by message or SIGTERM); never = ignores.
        double quitTakes = never;
        // Messages it turns away (closing the connection unread) before it takes one.
        int refusals = 0;
        // It is quitting: it answers so and takes nothing.
        bool ending = false;
    };

    qint64 own = 100;
    std::vector<Copy> listed;
    // Every copy of the session, on the socket or not.
    std::vector<qint64> all;
    std::map<qint64, Process> processes;
    // Processes that even SIGKILL leaves (one stuck in the kernel).
    std::set<qint64> unkillable;
    // "quit 0.0", "term 1.0", "kill 5.0", "url ixo://show 0.0": what happened, and when; with
    // `namePids`, "term 8 1.0".
    QStringList events;
    bool namePids = false;
    // The launch each activation or address came with, in order.
    QList<LaunchActivation> launches;

    qint64 self() const override { return own; }
    // When the listed copies can be reached on the socket (before and after: none can).
    double listedFrom = 0;
    double listedUntil = never;

    std::vector<Copy> running() override {
        return now() >= listedFrom && now() < listedUntil ? listed : std::vector<Copy>{};
    }
    std::vector<qint64> copies() override { return all; }
    bool exists(qint64 pid) override {
        const auto it = processes.find(pid);
        return it != processes.end() && now() < it->second.endsAt;
    }
    QCoro::Task<InstanceChannel::Delivery> send(Copy copy, Message message,
                                                Clock::Duration replyWithin) override {
        QString what = message.type == Message::Type::Activate ? QStringLiteral("activate")
                       : message.type == Message::Type::Quit   ? QStringLiteral("quit")
                                                             : QStringLiteral("url ") + message.url;
        events << what + QLatin1Char(' ') + pidOf(copy.pid) + at(now());
        if (message.type != Message::Type::Quit) launches << message.launch;
        Process& process = processes[copy.pid];
        if (!exists(copy.pid)) co_return InstanceChannel::Delivery::Refused;
        if (process.ending) co_return InstanceChannel::Delivery::Ending;
        if (!process.answers) {
            const bool slept = co_await sleepFor(replyWithin);
            Q_UNUSED(slept);
            co_return InstanceChannel::Delivery::NoAnswer;
        }
        if (process.refusals > 0) {
            --process.refusals;
            co_return InstanceChannel::Delivery::Refused;
        }
        if (message.type == Message::Type::Quit) askedToQuit(process);
        co_return InstanceChannel::Delivery::Taken;
    }
    void signal(qint64 pid, Signal signal) override {
        events << (signal == Signal::Kill ? QStringLiteral("kill ") : QStringLiteral("term ")) +
                      pidOf(pid) + at(now());
        Process& process = processes[pid];
        if (signal == Signal::Kill) {
            if (!unkillable.contains(pid)) process.endsAt = std::min(process.endsAt, now());
        } else {
            askedToQuit(process);
        }
    }

private:
    QString pidOf(qint64 pid) const {
        return namePids ? QString::number(pid) + QLatin1Char(' ') : QString();
    }

    static void askedToQuit(Process& process) {
        process.endsAt = std::min(process.endsAt, now() + process.quitTakes);
    }
};

// A task's outcome and the virtual time it came at.
template <typename T> struct Outcome {
    bool done = false;
    double at = -1;
    T value{};
};

QCoro::Task<void> collect(QCoro::Task<std::optional<Copy>> task,
                          std::shared_ptr<Outcome<std::optional<Copy>>> out) {
    out->value = co_await std::move(task);
    out->at = now();
    out->done = true;
}

QCoro::Task<void> collect(QCoro::Task<SingleInstance::QuitAll> task,
                          std::shared_ptr<Outcome<SingleInstance::QuitAll>> out) {
    out->value = co_await std::move(task);
    out->at = now();
    out->done = true;
}

QCoro::Task<void> collect(QCoro::Task<SingleInstance::Settled> task,
                          std::shared_ptr<Outcome<SingleInstance::Settled>> out) {
    out->value = co_await std::move(task);
    out->at = now();
    out->done = true;
}

QCoro::Task<void> collect(QCoro::Task<InstanceChannel::Delivery> task,
                          std::shared_ptr<Outcome<bool>> out) {
    co_await std::move(task);
    out->at = now();
    out->done = out->value = true;
}

QCoro::Task<void> collect(QCoro::Task<void> task, std::shared_ptr<Outcome<bool>> out) {
    co_await std::move(task);
    out->at = now();
    out->done = out->value = true;
}

QString logContents() {
    Log::flush();
    QFile file(Log::path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// ---- Waiting for another copy, quitting it, handing over (virtual time) ------------------------

TEST(SingleInstanceWaitTest, AnswersAtOnceWhenNothingRunsElseWhenTheCopyEndsOrTheWaitIsOver) {
    struct Case {
        const char* name;
        std::vector<std::pair<qint64, double>> copies; // listed copies and when each ends
        std::optional<qint64> answer;
        double answeredAt;
    };
    const Case cases[] = {
        {"nothing runs", {}, std::nullopt, 0},
        {"only this process is listed", {{100, never}}, std::nullopt, 0},
        {"listed but already gone", {{7, 0}}, std::nullopt, 0},
        // Probes come every 0.2 s, so a copy that ends at 1.1 s is seen gone at 1.2 s.
        {"ends after 1 s", {{7, 1.0}}, std::nullopt, 1.0},
        {"ends after 1.1 s", {{7, 1.1}}, std::nullopt, 1.2},
        {"still running after 4 s", {{7, never}}, 7, 4.0},
        {"ends just after the wait", {{7, 4.05}}, 7, 4.0},
        {"the first still there wins", {{7, 2.0}, {8, never}, {9, never}}, 8, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::VirtualClock clock;
        FakeProcesses processes;
        processes.processes[processes.own] = {};
        for (const auto& [pid, endsAt] : c.copies) {
            processes.listed.push_back({pid, QStringLiteral("/usr/bin/ixo")});
            if (pid != processes.own) processes.processes[pid].endsAt = endsAt;
        }
        auto outcome = std::make_shared<Outcome<std::optional<Copy>>>();
        collect(SingleInstance::other(seconds(4), processes), outcome);
        for (int step = 0; step < 100 && !outcome->done; ++step)
            clock.advance(seconds(0.05));
        ASSERT_TRUE(outcome->done);
        EXPECT_NEAR(outcome->at, c.answeredAt, 1e-9);
        EXPECT_EQ(outcome->value ? std::optional<qint64>(outcome->value->pid) : std::nullopt,
                  c.answer);
    }
}

TEST(SingleInstanceQuitTest, AsksThenSignalsAndKillsWhatIsStillThereFiveSecondsAfterTheRequest) {
    struct Case {
        const char* name;
        FakeProcesses::Process process;
        QStringList events;
        double endedAt;
    };
    const Case cases[] = {
        {"answers and quits", {never, true, 0.3}, {"quit 0.0"}, 0.3},
        // Silence on the socket: SIGTERM once the answer is overdue.
        {"silent, obeys SIGTERM", {never, false, 0.5}, {"quit 0.0", "term 1.0"}, 1.5},
        {"answers, never quits", {never, true, never}, {"quit 0.0", "kill 5.0"}, 5.0},
        {"silent, ignores SIGTERM",
         {never, false, never},
         {"quit 0.0", "term 1.0", "kill 5.0"},
         5.0},
        {"quits just in time", {never, true, 4.95}, {"quit 0.0"}, 4.95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::VirtualClock clock;
        FakeProcesses processes;
        processes.processes[7] = c.process;
        auto outcome = std::make_shared<Outcome<bool>>();
        collect(SingleInstance::quit({7, QStringLiteral("/tmp/ixo")}, processes), outcome);
        for (int step = 0; step < 200 && !outcome->done; ++step)
            clock.advance(seconds(0.05));
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(processes.events, c.events);
        EXPECT_NEAR(processes.processes[7].endsAt, c.endedAt, 1e-9);
        // The quit is over as soon as the copy is gone (within one 0.1 s probe).
        EXPECT_LE(outcome->at - c.endedAt, 0.1 + 1e-9);
    }
}

TEST(SingleInstanceQuitAllTest, AsksTheCopyOnTheSocketSignalsTheRestAndKillsWhatStaysFiveSeconds) {
    using Process = FakeProcesses::Process;
    struct Case {
        const char* name;
        // The copy on the socket (0: none) and every copy with how it behaves.
        qint64 listening;
        std::map<qint64, Process> copies;
        std::set<qint64> unkillable;
        QStringList events;
        SingleInstance::QuitAll outcome;
        // When the quit is over, at most one 0.1 s probe after the last copy went.
        double over;
    };
    const Case cases[] = {
        {"nothing runs", 0, {}, {}, {}, {0, 0}, 0.0},
        {"the copy on the socket answers and quits",
         7,
         {{7, {never, true, 0.3}}},
         {},
         {"quit 7 0.0"},
         {1, 0},
         0.3},
        {"it is silent and obeys SIGTERM",
         7,
         {{7, {never, false, 0.5}}},
         {},
         {"quit 7 0.0", "term 7 1.0"},
         {1, 0},
         1.5},
        {"a copy off the socket gets SIGTERM once the socket's has answered",
         7,
         {{7, {never, true, 0.3}}, {8, {never, true, 0.2}}},
         {},
         {"quit 7 0.0", "term 8 0.0"},
         {2, 0},
         0.3},
        {"no copy on the socket: SIGTERM at once",
         0,
         {{8, {never, true, 0.2}}},
         {},
         {"term 8 0.0"},
         {1, 0},
         0.2},
        {"a copy that ignores SIGTERM is killed five seconds after the requests",
         7,
         {{7, {never, true, 0.3}}, {8, {never, true, never}}},
         {},
         {"quit 7 0.0", "term 8 0.0", "kill 8 5.0"},
         {2, 0},
         5.0},
        {"one that even SIGKILL leaves is counted as left, after one second more",
         0,
         {{8, {never, true, never}}},
         {8},
         {"term 8 0.0", "kill 8 5.0"},
         {1, 1},
         6.0},
        {"a copy that ended before it was asked is found and left alone",
         0,
         {{8, {0.0, true, never}}},
         {},
         {},
         {1, 0},
         0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::VirtualClock clock;
        FakeProcesses processes;
        processes.namePids = true;
        // This process is among the copies /proc shows; it is never asked.
        processes.all.push_back(processes.own);
        for (const auto& [pid, process] : c.copies) {
            processes.processes[pid] = process;
            processes.all.push_back(pid);
        }
        if (c.listening) processes.listed.push_back({c.listening, QStringLiteral("/tmp/ixo")});
        processes.unkillable = c.unkillable;
        auto outcome = std::make_shared<Outcome<SingleInstance::QuitAll>>();
        collect(SingleInstance::quitAll(processes), outcome);
        for (int step = 0; step < 400 && !outcome->done; ++step)
            clock.advance(seconds(0.05));
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(processes.events, c.events);
        EXPECT_EQ(outcome->value, c.outcome);
        EXPECT_GE(outcome->at, c.over - 1e-9);
        EXPECT_LE(outcome->at, c.over + 0.1 + 1e-9);
    }
}

TEST(SingleInstanceHandOverTest, SendsActivateOrTheAddressAndWaitsAtMostThreeSeconds) {
    test::LogFolder folder;
    AppPaths::overrideSupport(folder.path());
    struct Case {
        const char* name;
        std::optional<QString> address;
        bool answers;
        QString event;
        double finishedAt;
    };
    const Case cases[] = {
        {"reopen", std::nullopt, true, QStringLiteral("activate 0.0"), 0},
        {"address", QStringLiteral("ixo://ask?text=hi"), true,
         QStringLiteral("url ixo://ask?text=hi 0.0"), 0},
        {"no answer", std::nullopt, false, QStringLiteral("activate 0.0"), 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::VirtualClock clock;
        FakeProcesses processes;
        processes.processes[7].answers = c.answers;
        auto outcome = std::make_shared<Outcome<bool>>();
        const LaunchActivation launch{QByteArrayLiteral("panel-42_TIME777"), 777};
        collect(SingleInstance::handOver({7, {}}, c.address, launch, processes), outcome);
        for (int step = 0; step < 100 && !outcome->done; ++step)
            clock.advance(seconds(0.05));
        ASSERT_TRUE(outcome->done);
        EXPECT_NEAR(outcome->at, c.finishedAt, 1e-9);
        EXPECT_EQ(processes.events, QStringList{c.event});
        // The launch goes with it, for the window that comes forward.
        EXPECT_EQ(processes.launches, QList<LaunchActivation>{launch});
    }
    EXPECT_EQ(logContents().count(QStringLiteral("The running Ixo did not answer the hand-over")),
              1);
}

// A launch hands over to a copy that runs at once, with no wait; it waits only for a copy that
// says it is quitting (as a relaunch after an update or a reset finds the old one). It never
// runs while another process holds the instance lock: it reaches the copy that holds it (a
// removed socket comes back, a busy copy stops turning it away), runs once that copy has gone,
// or gives up.
TEST(SingleInstanceSettleTest, HandsOverAtOnceWaitsOnlyForACopyThatIsQuittingAndNeverRunsBeside) {
    test::LogFolder folder;
    AppPaths::overrideSupport(folder.path());
    using Settled = SingleInstance::Settled;
    struct Case {
        const char* name;
        // The copy on the socket: when it can be reached, and how it answers (none: no copy).
        std::optional<FakeProcesses::Process> copy;
        double reachableFrom;
        // Until when another process holds the lock.
        double lockHeldUntil;
        Settled settled;
        double at;
        QStringList events;
        // Until when the copy can be reached (a quitting copy stops listening).
        double reachableUntil = never;
    };
    // "activate <t>" every poll from `from` to `to`.
    const auto everyPoll = [](double from, double to) {
        QStringList events;
        for (double t = from; t < to + 1e-9; t += 0.2)
            events << QStringLiteral("activate ") + at(t);
        return events;
    };
    const FakeProcesses::Process answers{never, true, never, 0};
    FakeProcesses::Process busy = answers;
    busy.refusals = 3;
    const FakeProcesses::Process silent{never, false, never, 0};
    // Quitting: it ends at 1.0 and 6.5, its lock going with it.
    FakeProcesses::Process quittingSoon = answers;
    quittingSoon.ending = true;
    quittingSoon.endsAt = 1.0;
    FakeProcesses::Process quittingSlowly = quittingSoon;
    quittingSlowly.endsAt = 6.5;
    FakeProcesses::Process neverEnds = quittingSoon;
    neverEnds.endsAt = never;
    const Case cases[] = {
        {"nothing runs", std::nullopt, 0, 0, Settled::Run, 0, {}},
        {"a copy runs and takes the hand-over at once",
         answers,
         0,
         never,
         Settled::HandedOver,
         0,
         {"activate 0.0"}},
        // Its socket was removed; it listens again a second later.
        {"the lock is held and the socket comes back",
         answers,
         1.0,
         never,
         Settled::HandedOver,
         1.0,
         {"activate 1.0"}},
        {"the lock is held and nothing ever answers",
         std::nullopt,
         0,
         never,
         Settled::Unreachable,
         5.0,
         {}},
        // Each refusal is tried again a poll later, never run beside.
        {"a busy copy turns the launch away three times",
         busy,
         0,
         never,
         Settled::HandedOver,
         0.6,
         {"activate 0.0", "activate 0.2", "activate 0.4", "activate 0.6"}},
        {"turned away until the limit", FakeProcesses::Process{never, true, never, 1000}, 0, never,
         Settled::Unreachable, 5.0, everyPoll(0.0, 5.0)},
        // Sent and unanswered: it may still be taken, so it is not sent twice.
        {"a copy that does not answer",
         silent,
         0,
         never,
         Settled::HandedOver,
         3.0,
         {"activate 0.0"}},
        // A copy killed a moment ago: its lock goes with it, and this launch runs.
        {"the lock is let go without a copy", std::nullopt, 0, 0.5, Settled::Run, 0.6, {}},
        // It answers that it is quitting and stops listening; this launch runs once it is gone.
        {"a quitting copy ends a second later",
         quittingSoon,
         0,
         1.0,
         Settled::Run,
         1.0,
         {"activate 0.0"},
         0.1},
        // Still listening while it quits: asked again at each poll, never handed the launch.
        {"a quitting copy that still listens", quittingSoon, 0, 1.0, Settled::Run, 1.0,
         everyPoll(0.0, 0.8)},
        // Reached only at 3 s (its socket had gone), it says it is quitting then: it gets the
        // grace from there, past the limit for a copy that cannot be reached.
        {"a copy found quitting late is given the grace from then",
         quittingSlowly,
         3.0,
         6.5,
         Settled::Run,
         6.6,
         {"activate 3.0"},
         3.1},
        {"a quitting copy that never ends",
         neverEnds,
         0,
         never,
         Settled::Unreachable,
         5.0,
         {"activate 0.0"},
         0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::VirtualClock clock;
        FakeProcesses processes;
        if (c.copy) {
            processes.processes[7] = *c.copy;
            processes.listed.push_back({7, QStringLiteral("/usr/bin/ixo")});
            processes.listedFrom = c.reachableFrom;
            processes.listedUntil = c.reachableUntil;
        }
        SingleInstance::Launch launch;
        launch.executable = QStringLiteral("/usr/bin/ixo");
        launch.listen = [&] {
            return now() < c.lockHeldUntil ? InstanceChannel::ListenResult::Taken
                                           : InstanceChannel::ListenResult::Listening;
        };
        auto outcome = std::make_shared<Outcome<Settled>>();
        collect(SingleInstance::settle(launch, processes), outcome);
        for (int step = 0; step < 400 && !outcome->done; ++step)
            clock.advance(seconds(0.05));
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(outcome->value, c.settled);
        EXPECT_NEAR(outcome->at, c.at, 1e-9);
        EXPECT_EQ(processes.events, c.events);
    }
}

TEST(SingleInstanceInstalledTest, OnlyTheInstallFoldersCountAtAnyDepth) {
    const QString home = QStringLiteral("/home/ada");
    const struct {
        const char* path;
        bool installed;
    } cases[] = {
        {"/usr/bin/ixo", true},
        {"/usr/local/bin/ixo", true},
        {"/opt/ixo/bin/ixo", true},
        {"/opt/ixo/ixo", true},
        {"/home/ada/.local/bin/ixo", true},
        {"/home/ada/.local/bin/tools/ixo", true},
        {"/home/ada/.local/opt/ixo/bin/ixo", true},
        {"/home/ada/.local/opt/ixo-old/bin/ixo", false},
        {"/home/bob/.local/opt/ixo/bin/ixo", false},
        {"/usr/bin/../../home/ada/Downloads/ixo", false},
        {"/usr/local/bin/../lib/ixo", false},
        {"/opt/ixo-beta/ixo", false},
        {"/opt/ixo", false},
        {"/usr/binx/ixo", false},
        {"/home/ada/Downloads/ixo", false},
        {"/home/bob/.local/bin/ixo", false},
        {"/media/ada/disk/usr/bin/ixo", false},
        {"/work/build/ixo", false},
        {"usr/bin/ixo", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(SingleInstance::isInstalled(QString::fromUtf8(c.path), home), c.installed);
    }
}

// ---- The instance socket ---------------------------------------------------------------------

TEST(SingleInstanceMessageTest, ReadsOnlyWellFormedMessages) {
    const struct {
        QByteArray line;
        std::optional<Message> message;
    } cases[] = {
        {QByteArray(R"({"type":"activate"})") + '\n', Message{Message::Type::Activate, {}}},
        {R"({"type":"quit","extra":1})", Message{Message::Type::Quit, {}}},
        {R"({"type":"url","url":"ixo://ask?text=hi"})",
         Message{Message::Type::Url, QStringLiteral("ixo://ask?text=hi")}},
        {R"({"type":"url","url":"IXO://show"})",
         Message{Message::Type::Url, QStringLiteral("IXO://show")}},
        {R"({"type":"url","url":"file:///etc/passwd"})", std::nullopt},
        {R"({"type":"url","url":7})", std::nullopt},
        {R"({"type":"url"})", std::nullopt},
        {R"({"type":"url","url":")" + QByteArray(9000, 'a').prepend("ixo://") + "\"}",
         std::nullopt},
        // The longest address, each unit escaped in six bytes: over 16 KB, still one line.
        {Message{Message::Type::Url,
                 QStringLiteral("ixo://ask?text=") +
                     QString(UrlCommands::maxAddress - 15, QChar(0x1)),
                 {QByteArray(maxStartupIdLength, 'i'), 77}}
             .encoded(),
         Message{Message::Type::Url,
                 QStringLiteral("ixo://ask?text=") +
                     QString(UrlCommands::maxAddress - 15, QChar(0x1)),
                 {QByteArray(maxStartupIdLength, 'i'), 77}}},
        {R"({"type":"ACTIVATE"})", std::nullopt},
        {R"({"type":"shutdown"})", std::nullopt},
        {R"({"kind":"activate"})", std::nullopt},
        {R"(["activate"])", std::nullopt},
        {"activate\n", std::nullopt},
        {"", std::nullopt},
        // The launch's startup id and time go with an activation or an address, not a quit.
        {R"({"type":"activate","startup":"panel-12-host-ixo-0_TIME4242","time":4242})",
         Message{Message::Type::Activate, {}, {"panel-12-host-ixo-0_TIME4242", 4242}}},
        {R"({"type":"url","url":"ixo://show","time":4294967295})",
         Message{Message::Type::Url, QStringLiteral("ixo://show"), {{}, 4294967295u}}},
        {R"({"type":"quit","startup":"x","time":5})", Message{Message::Type::Quit, {}, {}}},
        // A malformed part is dropped and the request still taken.
        {R"({"type":"activate","startup":"two words","time":0})",
         Message{Message::Type::Activate, {}, {}}},
        {R"({"type":"activate","startup":"caf\u00e9","time":4294967296})",
         Message{Message::Type::Activate, {}, {}}},
        {R"({"type":"activate","startup":")" + QByteArray(300, 'a') + R"(","time":-3})",
         Message{Message::Type::Activate, {}, {}}},
        {R"({"type":"activate","startup":7,"time":"12"})",
         Message{Message::Type::Activate, {}, {}}},
        {R"({"type":"activate","startup":"a\nb","time":1.5})",
         Message{Message::Type::Activate, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.left(80).toStdString());
        EXPECT_EQ(Message::parse(c.line), c.message);
        if (c.message) {
            EXPECT_EQ(Message::parse(c.message->encoded()), c.message);
        }
    }
}

// Only the same user may talk to a running copy. A real peer of another user needs a second
// account (or root) to set up, so the rule is checked here as a table, and the path that
// applies it is checked below with a channel that expects another user.
TEST(SingleInstancePeerTest, OnlyTheSameUserIsAccepted) {
    const struct {
        std::optional<uid_t> peer;
        uid_t own;
        bool accepted;
    } cases[] = {
        {1000, 1000, true},
        {0, 0, true},
        {1001, 1000, false},
        {0, 1000, false},
        {1000, 0, false},
        {65534, 1000, false},
        {std::nullopt, 1000, false},
        {std::nullopt, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.peer ? int(*c.peer) : -1) << " vs " << c.own);
        EXPECT_EQ(InstanceChannel::acceptsPeer(c.peer, c.own), c.accepted);
    }
}

TEST(SingleInstanceSocketPathTest, UsesAPrivateRuntimeFolderElseAFolderOfItsOwnUnderTheRoot) {
    QTemporaryDir dir;
    const uid_t uid = ::getuid();
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    const QString root = dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(runtime) && QDir().mkpath(root));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    const QString fallback = root + QStringLiteral("/ixo-") + QString::number(uid);
    const auto mode = [](const QString& path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                        : -1;
    };

    EXPECT_EQ(InstanceChannel::socketPathFor(runtime, root, uid),
              runtime + QStringLiteral("/ixo.sock"));
    EXPECT_FALSE(QFileInfo::exists(fallback));

    // Not usable as a runtime folder: relative, missing, open to others, someone else's.
    for (const QString& bad :
         {QStringLiteral("relative/run"), QString(), dir.filePath(QStringLiteral("none"))}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(InstanceChannel::socketPathFor(bad, root, uid),
                  fallback + QStringLiteral("/ixo.sock"));
        EXPECT_EQ(mode(fallback), 0700);
    }
    ::chmod(QFile::encodeName(runtime).constData(), 0755);
    EXPECT_EQ(InstanceChannel::socketPathFor(runtime, root, uid),
              fallback + QStringLiteral("/ixo.sock"));
    // A fallback folder must belong to the user it is for: one made by us for another is not.
    EXPECT_EQ(InstanceChannel::socketPathFor(runtime, root, uid + 1), QString());

    // A fallback folder left open to others is closed again.
    ::chmod(QFile::encodeName(fallback).constData(), 0777);
    EXPECT_EQ(InstanceChannel::socketPathFor(QString(), root, uid),
              fallback + QStringLiteral("/ixo.sock"));
    EXPECT_EQ(mode(fallback), 0700);

    // A name planted under the root is never used: a link to elsewhere, or a plain file.
    ASSERT_TRUE(QDir(fallback).removeRecursively());
    ASSERT_TRUE(QFile::link(runtime, fallback));
    EXPECT_EQ(InstanceChannel::socketPathFor(QString(), root, uid), QString());
    ASSERT_TRUE(QFile::remove(fallback));
    QFile plain(fallback);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(InstanceChannel::socketPathFor(QString(), root, uid), QString());

    // A folder another user owns: only root can make one here.
    if (uid == 0) {
        ASSERT_TRUE(QFile::remove(fallback));
        ASSERT_TRUE(QDir().mkdir(fallback));
        ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), 4242, 4242), 0);
        EXPECT_EQ(InstanceChannel::socketPathFor(QString(), root, uid), QString());
    }

    // A runtime folder whose path is too long for a socket address.
    const QString deep = dir.filePath(QString(120, QLatin1Char('r')));
    ASSERT_TRUE(QDir().mkpath(deep));
    ::chmod(QFile::encodeName(deep).constData(), 0700);
    QFile::remove(fallback);
    ASSERT_TRUE(QDir(fallback).removeRecursively());
    EXPECT_EQ(InstanceChannel::socketPathFor(deep, root, uid),
              fallback + QStringLiteral("/ixo.sock"));
}

class SingleInstanceChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid() && support.isValid());
        AppPaths::overrideSupport(support.path());
    }

    QString socketPath() const { return runtime.filePath(QStringLiteral("ixo.sock")); }

    bool send(const Message& message, pid_t pid = ::getpid()) {
        return QCoro::waitFor(InstanceChannel::send(socketPath(), pid, message, seconds(3)));
    }

    QTemporaryDir runtime;
    test::LogFolder support;
};

TEST_F(SingleInstanceChannelTest, CarriesEachMessageToItsSignalAndAnswers) {
    InstanceChannel channel(socketPath(), ::getuid());
    ASSERT_EQ(channel.listen(), InstanceChannel::ListenResult::Listening);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(socketPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto peer = InstanceChannel::probe(socketPath());
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->pid, ::getpid());
    EXPECT_EQ(peer->uid, ::getuid());

    QStringList received;
    // The launch each came from, for the window that comes forward on its behalf.
    QList<LaunchActivation> launches;
    QObject::connect(&channel, &InstanceChannel::activateRequested,
                     [&](const LaunchActivation& launch) {
                         received << QStringLiteral("activate");
                         launches << launch;
                     });
    QObject::connect(&channel, &InstanceChannel::urlRequested,
                     [&](const QString& url, const LaunchActivation& launch) {
                         received << url;
                         launches << launch;
                     });
    QObject::connect(&channel, &InstanceChannel::quitRequested,
                     [&] { received << QStringLiteral("quit"); });
    EXPECT_TRUE(send({Message::Type::Activate, {}, {"panel-1-host-ixo-0_TIME99", 99}}));
    EXPECT_TRUE(
        send({Message::Type::Url, QStringLiteral("ixo://ask?text=secret%20plans"), {{}, 123}}));
    EXPECT_TRUE(send({Message::Type::Quit, {}}));
    // A message for a copy that is not the one listening any more is not sent.
    EXPECT_FALSE(send({Message::Type::Quit, {}}, ::getpid() + 100000));
    EXPECT_EQ(received, (QStringList{QStringLiteral("activate"),
                                     QStringLiteral("ixo://ask?text=secret%20plans"),
                                     QStringLiteral("quit")}));
    EXPECT_EQ(launches, (QList<LaunchActivation>{{"panel-1-host-ixo-0_TIME99", 99}, {{}, 123}}));
    const QString log = logContents();
    EXPECT_TRUE(log.contains(QStringLiteral("Another launch handed over to this Ixo\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("Another launch handed over the URL command ") +
                             Log::userWords(QStringLiteral("ask")) + QStringLiteral("\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("Another launch asked this Ixo to quit\n")));
    EXPECT_FALSE(log.contains(QStringLiteral("secret")));
}

TEST_F(SingleInstanceChannelTest, HoldsRequestsUntilSomethingListensThenDeliversThemInOrder) {
    InstanceChannel channel(socketPath(), ::getuid());
    ASSERT_EQ(channel.listen(), InstanceChannel::ListenResult::Listening);
    channel.addLaunchAddress(QStringLiteral("ixo://show"));
    EXPECT_TRUE(send({Message::Type::Activate, {}}));
    EXPECT_TRUE(send({Message::Type::Url, QStringLiteral("ixo://stop")}));

    QStringList received;
    QObject::connect(&channel, &InstanceChannel::urlRequested,
                     [&](const QString& url) { received << url; });
    QObject::connect(&channel, &InstanceChannel::activateRequested,
                     [&] { received << QStringLiteral("activate"); });
    // Not from inside connect(): the receiver finishes setting up first.
    EXPECT_TRUE(received.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(received, (QStringList{QStringLiteral("ixo://show"), QStringLiteral("activate"),
                                     QStringLiteral("ixo://stop")}));
    // Delivered once: a later receiver gets nothing old.
    QStringList late;
    QObject::connect(&channel, &InstanceChannel::urlRequested,
                     [&](const QString& url) { late << url; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(late.isEmpty());
}

TEST_F(SingleInstanceChannelTest, RefusesPeersOfAnotherUserAndMalformedMessages) {
    // A channel that belongs to another user sees this process as a foreign peer.
    InstanceChannel foreign(socketPath(), ::getuid() + 1);
    ASSERT_EQ(foreign.listen(), InstanceChannel::ListenResult::Listening);
    int signals = 0;
    QObject::connect(&foreign, &InstanceChannel::activateRequested, [&] { ++signals; });
    QObject::connect(&foreign, &InstanceChannel::quitRequested, [&] { ++signals; });
    EXPECT_FALSE(send({Message::Type::Quit, {}}));
    EXPECT_TRUE(logContents().contains(QStringLiteral("Refused a command from another user (uid ") +
                                       QString::number(::getuid()) + QStringLiteral(")\n")));

    // Its own folders: the locks admit one listener per pair of folders.
    QTemporaryDir otherRuntime;
    const QString ownPath = otherRuntime.filePath(QStringLiteral("ixo.sock"));
    InstanceChannel channel(ownPath, ::getuid(), otherRuntime.path());
    ASSERT_EQ(channel.listen(), InstanceChannel::ListenResult::Listening);
    QObject::connect(&channel, &InstanceChannel::activateRequested, [&] { ++signals; });
    QObject::connect(&channel, &InstanceChannel::quitRequested, [&] { ++signals; });
    QObject::connect(&channel, &InstanceChannel::urlRequested, [&] { ++signals; });
    for (const QByteArray& data : {QByteArray("quit\n"),
                                   QByteArray(R"({"type":"url","url":"http://x"})"
                                              "\n"),
                                   QByteArray(InstanceChannel::maxLine + 10, 'x')}) {
        SCOPED_TRACE(data.left(40).toStdString());
        QLocalSocket socket;
        socket.connectToServer(ownPath);
        ASSERT_TRUE(
            test::waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
        socket.write(data);
        socket.flush();
        ASSERT_TRUE(
            test::waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
        EXPECT_TRUE(socket.readAll().isEmpty());
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(signals, 0);
    EXPECT_EQ(
        logContents().count(QStringLiteral("Refused a malformed message from another launch\n")),
        3);
}

TEST_F(SingleInstanceChannelTest, AConnectionThatNeverFinishesItsLineIsDroppedAfterTheLimit) {
    test::VirtualClock clock;
    InstanceChannel channel(socketPath(), ::getuid());
    ASSERT_EQ(channel.listen(), InstanceChannel::ListenResult::Listening);
    int signals = 0;
    QObject::connect(&channel, &InstanceChannel::activateRequested, [&] { ++signals; });

    QLocalSocket silent;
    QLocalSocket halfALine;
    for (QLocalSocket* socket : {&silent, &halfALine}) {
        socket->connectToServer(socketPath());
        ASSERT_TRUE(
            test::waitUntil([&] { return socket->state() == QLocalSocket::ConnectedState; }));
    }
    halfALine.write(R"({"type":"activ)");
    halfALine.flush();
    // Answered after both were taken in: connections are accepted in order.
    EXPECT_TRUE(send({Message::Type::Activate, {}}));
    ASSERT_TRUE(test::waitUntil([&] { return signals == 1; }));

    clock.advance(InstanceChannel::readLimit - seconds(0.1));
    QCoreApplication::processEvents();
    EXPECT_EQ(silent.state(), QLocalSocket::ConnectedState);
    EXPECT_EQ(halfALine.state(), QLocalSocket::ConnectedState);
    clock.advance(seconds(0.1));
    ASSERT_TRUE(test::waitUntil([&] {
        return silent.state() == QLocalSocket::UnconnectedState &&
               halfALine.state() == QLocalSocket::UnconnectedState;
    }));
    EXPECT_EQ(signals, 1);
    EXPECT_EQ(logContents().count(
                  QStringLiteral("Dropped a connection that sent no message within 5 s\n")),
              2);
    // The channel still serves.
    EXPECT_TRUE(send({Message::Type::Activate, {}}));
}

TEST_F(SingleInstanceChannelTest, AFloodOfSilentConnectionsIsHeldToTheCapAndNeverKeepsALaunchOut) {
    test::VirtualClock clock;
    InstanceChannel channel(socketPath(), ::getuid());
    ASSERT_EQ(channel.listen(), InstanceChannel::ListenResult::Listening);
    int signals = 0;
    QObject::connect(&channel, &InstanceChannel::urlRequested, [&] { ++signals; });

    // Raw clients that connect and never write, as a careless or hostile program would.
    const QByteArray native = QFile::encodeName(socketPath());
    const auto connectRaw = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    // Whether the channel has closed its end.
    const auto closedByChannel = [](int fd) {
        char byte = 0;
        const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    };
    constexpr int flood = 300;
    std::vector<int> clients;
    for (int i = 0; i < flood; ++i) {
        clients.push_back(connectRaw());
        QCoreApplication::processEvents();
    }
    const auto closed = [&] {
        return int(std::count_if(clients.begin(), clients.end(), closedByChannel));
    };
    // Never more than the cap are open: each newcomer beyond it closes the one that has waited
    // longest, so the newest are the ones left.
    ASSERT_TRUE(test::waitUntil([&] { return closed() == flood - InstanceChannel::maxWaiting; }))
        << closed();
    QCoreApplication::processEvents();
    EXPECT_EQ(closed(), flood - InstanceChannel::maxWaiting);
    for (int i = flood - InstanceChannel::maxWaiting; i < flood; ++i)
        EXPECT_FALSE(closedByChannel(clients[size_t(i)])) << i;
    // While full, a launch still gets through, and the log says so once, not per connection.
    EXPECT_TRUE(send({Message::Type::Url, QStringLiteral("ixo://show")}));
    ASSERT_TRUE(test::waitUntil([&] { return signals == 1; }));
    EXPECT_EQ(logContents().count(QStringLiteral("16 connections are waiting for their message; "
                                                 "closing the oldest to make room\n")),
              1);

    clock.advance(InstanceChannel::readLimit);
    ASSERT_TRUE(test::waitUntil([&] { return closed() == flood; }));
    EXPECT_TRUE(send({Message::Type::Url, QStringLiteral("ixo://show")}));
    ASSERT_TRUE(test::waitUntil([&] { return signals == 2; }));
    for (const int fd : clients)
        ::close(fd);
}

TEST_F(SingleInstanceChannelTest, ARemovedOrReplacedSocketIsMadeAgainWhileTheLockIsHeld) {
    auto channel = std::make_unique<InstanceChannel>(socketPath(), ::getuid());
    ASSERT_EQ(channel->listen(), InstanceChannel::ListenResult::Listening);
    const auto reachable = [&] {
        const auto peer = InstanceChannel::probe(socketPath());
        return peer && peer->pid == ::getpid();
    };
    int signals = 0;
    QObject::connect(channel.get(), &InstanceChannel::activateRequested, [&] { ++signals; });

    // Removed, as a tidy-up of the runtime folder does; then another socket in its place.
    ASSERT_TRUE(QFile::remove(socketPath()));
    EXPECT_FALSE(reachable());
    ASSERT_TRUE(test::waitUntil(reachable));
    ASSERT_TRUE(QFile::remove(socketPath()));
    ASSERT_TRUE(test::leaveStaleSocket(socketPath()));
    ASSERT_TRUE(test::waitUntil(reachable));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(socketPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(send({Message::Type::Activate, {}}));
    ASSERT_TRUE(test::waitUntil([&] { return signals == 1; }));
    EXPECT_EQ(
        logContents().count(QStringLiteral("The instance socket is gone; listening on it again\n")),
        2);
    // Its own end takes the socket away for good, and the lock with it.
    channel.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(socketPath()));
    InstanceChannel next(socketPath(), ::getuid());
    EXPECT_EQ(next.listen(), InstanceChannel::ListenResult::Listening);
    EXPECT_EQ(
        logContents().count(QStringLiteral("The instance socket is gone; listening on it again\n")),
        2);
}

TEST_F(SingleInstanceChannelTest, OneListenerPerUserAndAKilledCopysSocketIsTakenOver) {
    auto first = std::make_unique<InstanceChannel>(socketPath(), ::getuid());
    ASSERT_EQ(first->listen(), InstanceChannel::ListenResult::Listening);
    InstanceChannel second(socketPath(), ::getuid());
    EXPECT_EQ(second.listen(), InstanceChannel::ListenResult::Taken);
    EXPECT_TRUE(InstanceChannel::probe(socketPath()));
    first.reset();
    EXPECT_FALSE(InstanceChannel::probe(socketPath()));

    // A socket file with nobody behind it, as a copy that was killed leaves it.
    ASSERT_TRUE(test::leaveStaleSocket(socketPath()));
    ASSERT_TRUE(QFileInfo::exists(socketPath()));
    EXPECT_FALSE(InstanceChannel::probe(socketPath()));

    EXPECT_EQ(second.listen(), InstanceChannel::ListenResult::Listening);
    EXPECT_EQ(InstanceChannel::probe(socketPath())->pid, ::getpid());
}

// A copy that is quitting stops listening at once, answers a launch that came just before
// that it is ending, and keeps the lock until it is gone: a launch meanwhile neither hands
// over to it nor runs beside it.
TEST_F(SingleInstanceChannelTest, AQuittingCopyStopsListeningAndKeepsTheLockUntilItIsGone) {
    auto channel = std::make_unique<InstanceChannel>(socketPath(), ::getuid());
    ASSERT_EQ(channel->listen(), InstanceChannel::ListenResult::Listening);
    int taken = 0;
    QObject::connect(channel.get(), &InstanceChannel::activateRequested, [&] { ++taken; });
    // Connected, its line not written yet, as the quit comes.
    QLocalSocket early;
    early.connectToServer(socketPath());
    ASSERT_TRUE(test::waitUntil([&] { return early.state() == QLocalSocket::ConnectedState; }));
    // Answered after the early one was taken in: connections are accepted in order.
    EXPECT_TRUE(send({Message::Type::Activate, {}}));
    ASSERT_TRUE(test::waitUntil([&] { return taken == 1; }));

    channel->leave();
    EXPECT_FALSE(channel->isListening());
    EXPECT_FALSE(InstanceChannel::probe(socketPath()));
    EXPECT_FALSE(QFileInfo::exists(socketPath())) << "the socket goes with the quit";
    ASSERT_TRUE(test::waitUntil([&] { return early.canReadLine(); }));
    EXPECT_EQ(early.readLine().trimmed(), QByteArray(R"({"type":"ending"})"));
    EXPECT_EQ(QCoro::waitFor(InstanceChannel::deliver(socketPath(), ::getpid(),
                                                      {Message::Type::Activate, {}}, seconds(3))),
              InstanceChannel::Delivery::Refused);
    InstanceChannel next(socketPath(), ::getuid());
    EXPECT_EQ(next.listen(), InstanceChannel::ListenResult::Taken) << "the lock is still held";
    // Nothing more is taken, and the socket it removed itself is not made again.
    early.write(Message{Message::Type::Activate, {}}.encoded());
    QCoreApplication::processEvents();
    EXPECT_EQ(taken, 1);
    EXPECT_FALSE(QFileInfo::exists(socketPath()));

    channel.reset();
    EXPECT_EQ(next.listen(), InstanceChannel::ListenResult::Listening);
}

// The lock alone decides which copy runs: a copy that takes it but cannot make its socket keeps
// it, says why, and runs as the only copy. What has the socket's name is cleared only where
// that is safe; once the name is free the copy listens again.
TEST_F(SingleInstanceChannelTest, ACopyThatCannotMakeItsSocketKeepsTheLockAndClearsOnlyWhatIsSafe) {
    const QString elsewhere = support.filePath(QStringLiteral("kept.txt"));
    {
        QFile kept(elsewhere);
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("the user's");
    }
    const auto folderWith = [&](const QString& name) {
        return QDir().mkpath(socketPath()) &&
               QFile(socketPath() + QLatin1Char('/') + name).open(QIODevice::WriteOnly);
    };
    const auto plainFile = [&] {
        QFile file(socketPath());
        return file.open(QIODevice::WriteOnly) && file.write("notes") == 5;
    };
    const struct {
        const char* name;
        std::function<bool()> plant;
        bool cleared;
    } cases[] = {
        {"an empty folder", [&] { return QDir().mkdir(socketPath()); }, true},
        {"a link to the user's file", [&] { return QFile::link(elsewhere, socketPath()); }, true},
        {"a folder with something in it", [&] { return folderWith(QStringLiteral("x")); }, false},
        {"a file", plainFile, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.plant());
        auto channel = std::make_unique<InstanceChannel>(socketPath(), ::getuid());
        InstanceChannel second(socketPath(), ::getuid());
        if (c.cleared) {
            EXPECT_EQ(channel->listen(), InstanceChannel::ListenResult::Listening);
            const auto peer = InstanceChannel::probe(socketPath());
            ASSERT_TRUE(peer);
            EXPECT_EQ(peer->pid, ::getpid());
            EXPECT_TRUE(channel->problem().isEmpty());
        } else {
            EXPECT_EQ(channel->listen(), InstanceChannel::ListenResult::LockedWithoutSocket);
            EXPECT_TRUE(channel->problem().contains(socketPath()))
                << channel->problem().toStdString();
            EXPECT_TRUE(QFileInfo::exists(socketPath())) << "left as it was";
            EXPECT_FALSE(InstanceChannel::probe(socketPath()));
        }
        // Either way the lock is this copy's, and a second launch finds it taken.
        EXPECT_EQ(second.listen(), InstanceChannel::ListenResult::Taken);
        // What a link pointed to is never touched.
        EXPECT_EQ(test::fileText(elsewhere), QStringLiteral("the user's"));
        if (!c.cleared) {
            // Moved away by the user: the copy listens again on its own.
            ASSERT_TRUE(QFileInfo(socketPath()).isDir() ? QDir(socketPath()).removeRecursively()
                                                        : QFile::remove(socketPath()));
            ASSERT_TRUE(test::waitUntil([&] { return channel->isListening(); }));
            const auto peer = InstanceChannel::probe(socketPath());
            ASSERT_TRUE(peer);
            EXPECT_EQ(peer->pid, ::getpid());
            EXPECT_TRUE(channel->problem().isEmpty());
        }
        channel.reset();
        ASSERT_FALSE(QFileInfo::exists(socketPath()));
    }
    const QString log = logContents();
    EXPECT_EQ(log.count(QStringLiteral("; this copy holds the instance lock and runs without it")),
              2);
    EXPECT_EQ(log.count(QStringLiteral("Listening on the instance socket again\n")), 2);
}

// With no private folder for the socket at all, the lock goes into a folder of the user's own.
TEST_F(SingleInstanceChannelTest, WithoutAPrivateFolderTheLockStillAdmitsOneCopy) {
    QTemporaryDir lockFolder;
    auto first = std::make_unique<InstanceChannel>(QString(), ::getuid(), lockFolder.path());
    EXPECT_EQ(first->listen(), InstanceChannel::ListenResult::LockedWithoutSocket);
    EXPECT_FALSE(first->problem().isEmpty());
    InstanceChannel second(QString(), ::getuid(), lockFolder.path());
    EXPECT_EQ(second.listen(), InstanceChannel::ListenResult::Taken);
    first.reset();
    EXPECT_EQ(second.listen(), InstanceChannel::ListenResult::LockedWithoutSocket);
    EXPECT_TRUE(logContents().contains(QStringLiteral(
        "No private folder for the instance socket; this copy holds the instance lock and runs "
        "without it\n")));
}

// The lock beside the socket cannot be opened. What has its name is cleared where that is safe,
// else the user's own lock in the support folder decides, and a copy holds both where it can;
// with no lock at all the launch does not run. Each cause as a launch meets it, through settle.
TEST(SingleInstanceLockTest, ALockThatCannotBeOpenedNeverLetsASecondCopyRun) {
    using Settled = SingleInstance::Settled;
    enum class Thing { Nothing, EmptyFolder, Link, FullFolder };
    const struct {
        const char* name;
        // At the lock's name beside the socket, and at the user's own lock's name.
        Thing beside;
        Thing own;
        bool withSocket;
        Settled settled;
        // Whether what was beside is gone now.
        bool cleared;
    } cases[] = {
        {"an empty folder is cleared", Thing::EmptyFolder, Thing::Nothing, true, Settled::Run,
         true},
        {"a link is cleared, never what it points to", Thing::Link, Thing::Nothing, true,
         Settled::Run, true},
        {"a folder with something in it: the user's own lock decides", Thing::FullFolder,
         Thing::Nothing, true, Settled::Run, false},
        {"neither lock can be opened", Thing::FullFolder, Thing::FullFolder, true, Settled::NoLock,
         false},
        // Cleared only with the user's own lock held: no other launch makes it meanwhile.
        {"a link, and no own lock to clear it under", Thing::Link, Thing::FullFolder, true,
         Settled::NoLock, false},
        {"no private folder, and the own lock cannot be opened", Thing::Nothing, Thing::FullFolder,
         false, Settled::NoLock, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir runtime;
        test::LogFolder support;
        const QString socket =
            c.withSocket ? runtime.filePath(QStringLiteral("ixo.sock")) : QString();
        const QString besideLock = runtime.filePath(QStringLiteral("ixo.lock"));
        const QString ownLock = support.filePath(QStringLiteral("ixo.lock"));
        const QString target = support.filePath(QStringLiteral("kept.txt"));
        {
            QFile kept(target);
            ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
            kept.write("the user's");
        }
        const auto plant = [&](Thing thing, const QString& path) {
            switch (thing) {
            case Thing::Nothing:
                return true;
            case Thing::EmptyFolder:
                return QDir().mkdir(path);
            case Thing::Link:
                return QFile::link(target, path);
            case Thing::FullFolder:
                return QDir().mkpath(path + QStringLiteral("/inside"));
            }
            return false;
        };
        ASSERT_TRUE(plant(c.beside, c.withSocket ? besideLock : ownLock));
        ASSERT_TRUE(plant(c.own, ownLock));

        test::VirtualClock clock;
        FakeProcesses nobody;
        InstanceChannel channel(socket, ::getuid(), support.path());
        SingleInstance::Launch launch;
        launch.executable = QStringLiteral("/usr/bin/ixo");
        launch.listen = [&] { return channel.listen(); };
        auto outcome = std::make_shared<Outcome<Settled>>();
        collect(SingleInstance::settle(launch, nobody), outcome);
        for (int step = 0; step < 400 && !outcome->done; ++step)
            clock.advance(seconds(0.05));
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(outcome->value, c.settled);
        // What had the name beside the socket: gone, or left as it was.
        const QFileInfo beside(besideLock);
        EXPECT_EQ(beside.isSymLink() || beside.isDir(), !c.cleared && c.beside != Thing::Nothing);
        EXPECT_EQ(test::fileText(target), QStringLiteral("the user's"));
        if (c.settled == Settled::Run) {
            // A launch beside it finds a lock held, also once what had the name is gone.
            if (!c.cleared) {
                ASSERT_TRUE(QDir(besideLock).removeRecursively());
            }
            InstanceChannel second(socket, ::getuid(), support.path());
            EXPECT_EQ(second.listen(), InstanceChannel::ListenResult::Taken);
        } else {
            // Why, and what to remove.
            EXPECT_TRUE(channel.problem().contains(QStringLiteral("Remove ") +
                                                   (c.withSocket ? besideLock : ownLock)))
                << channel.problem().toStdString();
        }
    }
}

// ---- Real launches ---------------------------------------------------------------------------

namespace {

// One launch of the real app, with its own data and settings folders and the runtime folder
// (where the instance socket lives) given by the test, so no test meets a real running Ixo.
class Launch {
public:
    // `sharedData`: the data folder (and with it the support folder) of launches that share it,
    // as one user's launches do; empty: one of its own.
    Launch(const QString& runtimeDir, const QStringList& arguments = {},
           const QString& program = QStringLiteral(IXO_BINARY), const QString& home = {},
           const QProcessEnvironment& extra = {}, const QString& sharedData = {})
        : dataPath(sharedData.isEmpty() ? data.path() : sharedData) {
        const QDir folder(dataPath);
        auto env = test::childEnvironment(
            {dataPath, folder.filePath(QStringLiteral("config")), runtimeDir});
        if (!home.isEmpty()) env.insert(QStringLiteral("HOME"), home);
        env.insert(extra);
        process.setProcessEnvironment(env);
        process.start(program, arguments);
    }
    ~Launch() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30000);
        }
    }

    QString log() const {
        QFile file(QDir(dataPath).filePath(QStringLiteral("Ixo/ixo.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Waits for the app's own progress (a log line), not for a time-out; false when it ended
    // first or took more than 30 s.
    bool waitForLog(const QString& text) {
        for (int i = 0; i < 300; ++i) {
            if (log().contains(text)) return true;
            if (process.state() == QProcess::NotRunning) return log().contains(text);
            process.waitForFinished(100);
        }
        return false;
    }

    QTemporaryDir data;
    const QString dataPath;
    QProcess process;
};

QString binaryPath() {
    return QFileInfo(QStringLiteral(IXO_BINARY)).canonicalFilePath();
}

// A program of this user that keeps `count` connections to the instance socket open and
// never writes on them; each one the running copy closes is made again at once.
class Flooder {
public:
    Flooder(const QString& path, int count)
        : native(QFile::encodeName(path)), thread([this, count] { run(count); }) {}
    ~Flooder() {
        stop = true;
        thread.join();
    }
    // Connections made so far.
    int made() const { return connections; }

private:
    int connectOnce() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        ::close(fd);
        return -1;
    }

    void run(int count) {
        std::vector<int> fds(size_t(count), -1);
        while (!stop) {
            std::vector<pollfd> watched;
            for (int& fd : fds) {
                char byte = 0;
                if (fd >= 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) != -1) {
                    ::close(fd);
                    fd = -1;
                }
                if (fd < 0 && (fd = connectOnce()) >= 0) ++connections;
                if (fd >= 0) watched.push_back({fd, POLLIN, 0});
            }
            // Wakes as soon as the copy closes one of them.
            ::poll(watched.data(), watched.size(), 20);
        }
        for (const int fd : fds)
            if (fd >= 0) ::close(fd);
    }

    const QByteArray native;
    std::atomic<bool> stop{false};
    std::atomic<int> connections{0};
    std::thread thread;
};

} // namespace

TEST(SingleInstanceLaunchTest, SecondLaunchHandsOverToTheRunningCopyAndExits) {
    QTemporaryDir runtime;
    Launch first(runtime.path());
    ASSERT_TRUE(first.waitForLog(QStringLiteral(" launched from "))) << first.log().toStdString();
    struct stat info {};
    ASSERT_EQ(
        ::stat(QFile::encodeName(runtime.filePath(QStringLiteral("ixo.sock"))).constData(), &info),
        0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    QElapsedTimer took;
    took.start();
    Launch second(runtime.path());
    ASSERT_TRUE(second.process.waitForFinished(30000)) << second.log().toStdString();
    // At once: the grace for a copy on its way out is not for one that runs. (The hand-over
    // itself takes a fraction of a second; the bound leaves a loaded machine room.)
    EXPECT_LT(took.elapsed(),
              std::chrono::duration_cast<std::chrono::milliseconds>(SingleInstance::leavingGrace)
                  .count());
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    const QString handing = QStringLiteral("Ixo is already running (pid ") +
                            QString::number(first.process.processId()) + QStringLiteral(", ") +
                            binaryPath() + QStringLiteral("); handing over to it\n");
    EXPECT_TRUE(second.log().contains(handing)) << second.log().toStdString();
    EXPECT_FALSE(second.log().contains(QStringLiteral(" launched from ")));

    EXPECT_TRUE(first.waitForLog(QStringLiteral("Another launch handed over to this Ixo\n")));
    EXPECT_EQ(first.process.state(), QProcess::Running);
    first.process.terminate();
    ASSERT_TRUE(first.process.waitForFinished(30000));
    EXPECT_EQ(first.process.exitCode(), 0);
    // The copy that ended took its socket with it.
    EXPECT_FALSE(QFileInfo::exists(runtime.filePath(QStringLiteral("ixo.sock"))));
}

TEST(SingleInstanceLaunchTest, CommandAddressReachesTheRunningCopyWithoutItsText) {
    QTemporaryDir runtime;
    Launch first(runtime.path());
    ASSERT_TRUE(first.waitForLog(QStringLiteral(" launched from ")));

    Launch second(runtime.path(), {QStringLiteral("ixo://show?text=quokka%20sighting")});
    ASSERT_TRUE(second.process.waitForFinished(30000));
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(second.log().contains(QStringLiteral("); handing over to it\n")));

    EXPECT_TRUE(first.waitForLog(QStringLiteral("Another launch handed over the URL command ") +
                                 Log::userWords(QStringLiteral("show")) + QStringLiteral("\n")))
        << first.log().toStdString();
    // A word no path or log line of ours holds, so a checkout's own folder can't trip this.
    EXPECT_FALSE(first.log().contains(QStringLiteral("quokka")));
    EXPECT_FALSE(second.log().contains(QStringLiteral("quokka")));
}

TEST(SingleInstanceLaunchTest, InstalledLaunchQuitsACopyRunningFromElsewhereAndCarriesOn) {
    QTemporaryDir runtime;
    QTemporaryDir home;
    // An installed copy: the same binary under ~/.local/bin (a hard link where possible).
    const QString installed = home.filePath(QStringLiteral(".local/bin/ixo"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).path()));
    if (::link(QFile::encodeName(binaryPath()).constData(),
               QFile::encodeName(installed).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(binaryPath(), installed));
    }

    Launch first(runtime.path(), {}, QStringLiteral(IXO_BINARY), home.path());
    ASSERT_TRUE(first.waitForLog(QStringLiteral(" launched from ")));

    Launch second(runtime.path(), {}, installed, home.path());
    EXPECT_TRUE(second.waitForLog(QStringLiteral("Another Ixo is running from ") + binaryPath() +
                                  QStringLiteral("; quitting it for the installed one\n")))
        << second.log().toStdString();
    // The running copy is asked over the socket and quits on its own.
    ASSERT_TRUE(first.process.waitForFinished(30000));
    EXPECT_EQ(first.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.process.exitCode(), 0);
    EXPECT_TRUE(first.log().contains(QStringLiteral("Another launch asked this Ixo to quit\n")));

    EXPECT_TRUE(
        second.waitForLog(QStringLiteral(" launched from ") + installed + QStringLiteral(" · ")))
        << second.log().toStdString();
    EXPECT_EQ(second.process.state(), QProcess::Running);
    // It now holds the socket itself.
    const auto peer = InstanceChannel::probe(runtime.filePath(QStringLiteral("ixo.sock")));
    ASSERT_TRUE(peer);
    EXPECT_EQ(qint64(peer->pid), second.process.processId());
    second.process.terminate();
    ASSERT_TRUE(second.process.waitForFinished(30000));
    EXPECT_EQ(second.process.exitCode(), 0);
}

// Another process holds the instance lock and nothing answers on the socket (it is gone):
// the launch tries for a while, then says so and ends with status 1, having opened nothing.
TEST(SingleInstanceLaunchTest, ALaunchBesideAHeldLockThatNeverAnswersSaysSoAndDoesNotRun) {
    QTemporaryDir runtime;
    LockFile held(runtime.filePath(QStringLiteral("ixo.lock")));
    ASSERT_EQ(held.tryLock(), LockFile::Outcome::Locked);
    // No session bus: the notification has nowhere to go, and no user's desktop is reached.
    QProcessEnvironment noBus;
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + runtime.filePath(QStringLiteral("no-bus")));
    Launch launch(runtime.path(), {}, QStringLiteral(IXO_BINARY), {}, noBus);
    ASSERT_TRUE(launch.process.waitForFinished(60000)) << launch.log().toStdString();
    EXPECT_EQ(launch.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launch.process.exitCode(), 1);
    const QString said = QStringLiteral(
        "Ixo is already running but did not answer, so it was not opened a second time.");
    EXPECT_TRUE(QString::fromLocal8Bit(launch.process.readAllStandardError()).contains(said));
    const QString log = launch.log();
    EXPECT_TRUE(log.contains(said)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("this launch does not run beside it")));
    EXPECT_FALSE(log.contains(QStringLiteral(" launched from "))) << log.toStdString();
    // Nothing of the user's was opened or made: only the log and the crash handler's folder.
    const QStringList made = QDir(launch.data.filePath(QStringLiteral("Ixo")))
                                 .entryList(QDir::NoDotAndDotDot | QDir::AllEntries, QDir::Name);
    EXPECT_EQ(made, (QStringList{QStringLiteral("Crashes"), QStringLiteral("ixo.log")}));
    // It never took the socket's name either.
    EXPECT_FALSE(QFileInfo::exists(runtime.filePath(QStringLiteral("ixo.sock"))));
}

// Something the program must not remove has the instance socket's name (a folder with files in
// it). The first launch holds the lock and runs as the only copy, saying why later launches
// cannot reach it; a second launch does not run beside it, and what had the name is untouched.
TEST(SingleInstanceLaunchTest, ACopyWhoseSocketCannotBeMadeRunsAloneAndALaterLaunchDoesNotJoinIt) {
    QTemporaryDir runtime;
    const QString blocked = runtime.filePath(QStringLiteral("ixo.sock"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    // No session bus: the notification has nowhere to go, and no user's desktop is reached.
    QProcessEnvironment noBus;
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + runtime.filePath(QStringLiteral("no-bus")));
    Launch first(runtime.path(), {}, QStringLiteral(IXO_BINARY), {}, noBus);
    ASSERT_TRUE(first.waitForLog(QStringLiteral(" launched from "))) << first.log().toStdString();
    EXPECT_TRUE(first.log().contains(QStringLiteral("Could not listen on the instance socket at ") +
                                     blocked))
        << first.log().toStdString();

    Launch second(runtime.path(), {}, QStringLiteral(IXO_BINARY), {}, noBus);
    ASSERT_TRUE(second.process.waitForFinished(60000)) << second.log().toStdString();
    EXPECT_EQ(second.process.exitCode(), 1);
    EXPECT_FALSE(second.log().contains(QStringLiteral(" launched from ")))
        << second.log().toStdString();
    EXPECT_TRUE(second.log().contains(QStringLiteral("this launch does not run beside it")));
    EXPECT_TRUE(QFileInfo(blocked + QStringLiteral("/inside")).isDir());

    EXPECT_EQ(first.process.state(), QProcess::Running);
    first.process.terminate();
    ASSERT_TRUE(first.process.waitForFinished(30000));
    EXPECT_EQ(first.process.exitCode(), 0);
}

namespace {

// A second launch in `runtime` hands over to `first` and ends, without running itself.
void handsOverTo(Launch& first, const QString& runtime) {
    Launch second(runtime);
    ASSERT_TRUE(second.process.waitForFinished(60000)) << second.log().toStdString();
    EXPECT_EQ(second.process.exitCode(), 0) << second.log().toStdString();
    EXPECT_FALSE(second.log().contains(QStringLiteral(" launched from ")))
        << second.log().toStdString();
    EXPECT_TRUE(first.waitForLog(QStringLiteral("Another launch handed over to this Ixo\n")))
        << first.log().toStdString();
}

// `first` is still running, and a termination request ends it cleanly.
void endsCleanly(Launch& first) {
    EXPECT_EQ(first.process.state(), QProcess::Running);
    first.process.terminate();
    ASSERT_TRUE(first.process.waitForFinished(30000));
    EXPECT_EQ(first.process.exitCode(), 0);
}

} // namespace

// The running copy's socket is removed; a launch right after still reaches it (the copy makes
// its socket again, the launch looks again) and hands over instead of running beside it.
TEST(SingleInstanceLaunchTest, ALaunchRightAfterTheSocketWasRemovedStillHandsOver) {
    QTemporaryDir runtime;
    Launch first(runtime.path());
    ASSERT_TRUE(first.waitForLog(QStringLiteral(" launched from "))) << first.log().toStdString();
    ASSERT_TRUE(QFile::remove(runtime.filePath(QStringLiteral("ixo.sock"))));

    handsOverTo(first, runtime.path());
    EXPECT_TRUE(first.log().contains(
        QStringLiteral("The instance socket is gone; listening on it again\n")));
    endsCleanly(first);
}

// A program of the same user that keeps the running copy's socket full of silent connections
// neither keeps a launch out nor makes it run beside the copy: the launch hands over.
TEST(SingleInstanceLaunchTest, ALaunchHandsOverWhileAnotherProgramFloodsTheSocket) {
    QTemporaryDir runtime;
    Launch first(runtime.path());
    ASSERT_TRUE(first.waitForLog(QStringLiteral(" launched from "))) << first.log().toStdString();
    Flooder flooder(runtime.filePath(QStringLiteral("ixo.sock")), 3 * InstanceChannel::maxWaiting);
    // The copy is full before the launch comes: it has closed some to make room.
    ASSERT_TRUE(first.waitForLog(QStringLiteral("closing the oldest to make room")))
        << first.log().toStdString();

    handsOverTo(first, runtime.path());
    EXPECT_GT(flooder.made(), 3 * InstanceChannel::maxWaiting);
    endsCleanly(first);
}

// Something no launch may clear has the lock's name beside the socket (a folder with files in
// it): three launches end with one copy running, the others handing over to it. With the
// user's own lock blocked too, a launch says what to remove and does not run.
TEST(SingleInstanceLaunchTest, ThreeLaunchesBesideALockThatCannotBeOpenedEndWithOneCopy) {
    QTemporaryDir runtime;
    QTemporaryDir data;
    const QString blocked = runtime.filePath(QStringLiteral("ixo.lock"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    Launch first(runtime.path(), {}, QStringLiteral(IXO_BINARY), {}, {}, data.path());
    ASSERT_TRUE(first.waitForLog(QStringLiteral(" launched from "))) << first.log().toStdString();
    for (int i = 0; i < 2; ++i) {
        Launch next(runtime.path(), {}, QStringLiteral(IXO_BINARY), {}, {}, data.path());
        ASSERT_TRUE(next.process.waitForFinished(60000)) << next.log().toStdString();
        EXPECT_EQ(next.process.exitCode(), 0) << next.log().toStdString();
    }
    EXPECT_EQ(first.log().count(QStringLiteral(" launched from ")), 1) << first.log().toStdString();
    EXPECT_EQ(first.log().count(QStringLiteral("Another launch handed over to this Ixo\n")), 2);
    EXPECT_TRUE(QFileInfo(blocked + QStringLiteral("/inside")).isDir());
    endsCleanly(first);

    const QString ownLock = data.filePath(QStringLiteral("Ixo/ixo.lock"));
    ASSERT_TRUE(QFile::remove(ownLock) && QDir().mkpath(ownLock + QStringLiteral("/inside")));
    QProcessEnvironment noBus;
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + runtime.filePath(QStringLiteral("no-bus")));
    Launch refused(runtime.path(), {}, QStringLiteral(IXO_BINARY), {}, noBus, data.path());
    ASSERT_TRUE(refused.process.waitForFinished(60000)) << refused.log().toStdString();
    EXPECT_EQ(refused.process.exitCode(), 1);
    EXPECT_TRUE(QString::fromLocal8Bit(refused.process.readAllStandardError())
                    .contains(QStringLiteral("Remove ") + blocked +
                              QStringLiteral(" and open Ixo again.")));
    EXPECT_EQ(refused.log().count(QStringLiteral(" launched from ")), 1);
}

// "ixo --quit" ends the copy that runs, as its menu's Quit does; with none it has nothing to do.
TEST(SingleInstanceLaunchTest, QuitEndsTheRunningCopy) {
    QTemporaryDir runtime;
    Launch first(runtime.path());
    ASSERT_TRUE(first.waitForLog(QStringLiteral(" launched from "))) << first.log().toStdString();
    Launch quit(runtime.path(), {QStringLiteral("--quit")});
    // With the event loop going, so the copy that ends is reaped here as its parent: a zombie
    // would still count as running.
    ASSERT_TRUE(
        test::waitUntil([&] { return quit.process.state() == QProcess::NotRunning; }, 60000))
        << quit.log().toStdString();
    EXPECT_EQ(quit.process.exitCode(), 0) << quit.log().toStdString();
    EXPECT_FALSE(quit.log().contains(QStringLiteral(" launched from ")));
    ASSERT_TRUE(
        test::waitUntil([&] { return first.process.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(first.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.process.exitCode(), 0);
    EXPECT_TRUE(first.log().contains(QStringLiteral("Another launch asked this Ixo to quit\n")));

    Launch again(runtime.path(), {QStringLiteral("--quit")});
    ASSERT_TRUE(again.process.waitForFinished(60000)) << again.log().toStdString();
    EXPECT_EQ(again.process.exitCode(), 0) << again.log().toStdString();
}

// "ixo --quit" ends the copy that runs and nothing else of the program's: here a copy that
// holds the instance lock but cannot listen on its socket (something it must not clear has the
// socket's name), beside a launch that is still trying to hand over to it. The copy is ended by
// SIGTERM; the launch is left to finish, and runs once the copy is gone (or gives up), by
// itself.
TEST(SingleInstanceLaunchTest, QuitEndsTheCopyThatHoldsTheLockAndLeavesALaunchHandingOverAlone) {
    QTemporaryDir runtime;
    const QString blocked = runtime.filePath(QStringLiteral("ixo.sock"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    QProcessEnvironment noBus;
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + runtime.filePath(QStringLiteral("no-bus")));
    Launch running(runtime.path(), {}, QStringLiteral(IXO_BINARY), {}, noBus);
    ASSERT_TRUE(running.waitForLog(QStringLiteral(" launched from ")))
        << running.log().toStdString();

    // Reaches for the running copy for a few seconds: it holds the lock and has no socket.
    Launch handing(runtime.path(), {QStringLiteral("ixo://settings")}, QStringLiteral(IXO_BINARY),
                   {}, noBus);
    ASSERT_TRUE(handing.process.waitForStarted(30000));

    Launch quit(runtime.path(), {QStringLiteral("--quit")}, QStringLiteral(IXO_BINARY), {}, noBus);
    ASSERT_TRUE(
        test::waitUntil([&] { return quit.process.state() == QProcess::NotRunning; }, 60000))
        << quit.log().toStdString();
    EXPECT_EQ(quit.process.exitCode(), 0) << quit.log().toStdString();
    EXPECT_TRUE(quit.log().contains(QStringLiteral("Asked to quit: 1 running, 0 still running\n")))
        << quit.log().toStdString();
    ASSERT_TRUE(
        test::waitUntil([&] { return running.process.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(running.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.process.exitCode(), 0);

    // The launch was never signalled: it ends by itself, or runs in the copy's place with the
    // address it was given.
    const bool ended = test::waitUntil(
        [&] {
            return handing.process.state() == QProcess::NotRunning ||
                   handing.log().contains(QStringLiteral(" launched from "));
        },
        60000);
    ASSERT_TRUE(ended) << handing.log().toStdString();
    if (handing.process.state() == QProcess::NotRunning) {
        EXPECT_EQ(handing.process.exitStatus(), QProcess::NormalExit)
            << handing.log().toStdString();
        EXPECT_TRUE(handing.log().contains(QStringLiteral("this launch does not run beside it")))
            << handing.log().toStdString();
    } else {
        EXPECT_TRUE(handing.waitForLog(QStringLiteral("URL command: ")))
            << handing.log().toStdString();
    }
}
