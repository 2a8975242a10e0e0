// The agent against a model that answers with as many tool uses as fit under the relay's reply
// cap: the production agent, Claude session, relay, account and HTTP, to a stand-in relay on
// loopback whose answers each hold 70,000 screenshot uses (about 7 MB). Counters:
//   request_KB   the largest request the client sent
//   longest_ms   the longest the main thread kept a 5 ms timer waiting during the task
//   peak_MB      the process's peak resident memory once the task is over (the stand-in's
//                replies, made before the task, included)
//   growth_MB    resident memory after the task less before it
//   task_ms      the whole task: 7 such answers and the last one's words
#include "BenchApplication.h"
#include "account/IxoAccount.h"
#include "account/Keychain.h"
#include "agent/ClaudeComputerSession.h"
#include "agent/ComputerAgent.h"
#include "agent/IxoRelay.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "support/FakeBackend.h"
#include "support/FakeRelay.h"
#include "support/MemorySecretStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

constexpr int usesPerAnswer = 70000;
constexpr int hugeAnswers = 7;

// A "VmHWM" (peak) or "VmRSS" (now) figure of the process's resident memory, in MB.
double residentMb(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

QByteArray hugeAnswer(int number) {
    QJsonArray content;
    for (int i = 0; i < usesPerAnswer; ++i)
        content.append(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("tool_use")},
                        {QStringLiteral("id"), QStringLiteral("toolu_%1_%2").arg(number).arg(i)},
                        {QStringLiteral("name"), QStringLiteral("screenshot")},
                        {QStringLiteral("input"), QJsonObject()},
                        {QStringLiteral("toolset_name"), QStringLiteral("computer")}});
    return QJsonDocument(QJsonObject{{QStringLiteral("content"), content},
                                     {QStringLiteral("stop_reason"), QStringLiteral("tool_use")}})
        .toJson(QJsonDocument::Compact);
}

void BM_AgentHugeAnswers(benchmark::State& bench) {
    ixo::bench::ensureApplication();
    QTemporaryDir folder;
    ixo::AppPaths::overrideSupport(folder.path());
    ixo::test::FakeBackend backend;
    ixo::IxoAccount account{
        std::make_shared<ixo::Keychain>(std::make_shared<ixo::test::MemorySecretStore>())};
    ixo::IxoRelay relay{account};
    if (!ixo::test::signIn(backend, account)) {
        bench.SkipWithError("couldn't sign in to the stand-in");
        return;
    }
    // Made once: the replies are the stand-in's, not the client's work.
    QList<QByteArray> answers;
    for (int n = 0; n < hugeAnswers; ++n)
        answers << hugeAnswer(n);
    const QByteArray last =
        QJsonDocument(QJsonObject{{QStringLiteral("content"),
                                   QJsonArray{QJsonObject{
                                       {QStringLiteral("type"), QStringLiteral("text")},
                                       {QStringLiteral("text"), QStringLiteral("Done.")}}}}})
            .toJson(QJsonDocument::Compact);
    int posted = 0;
    qsizetype largest = 0;
    backend.on("POST", ixo::test::FakeRelay::mounted(ixo::test::FakeRelay::claude),
               [&](const ixo::test::FakeBackend::Request& request) {
                   largest = std::max(largest, request.body.size());
                   const QByteArray& body =
                       posted < hugeAnswers ? answers[posted % hugeAnswers] : last;
                   ++posted;
                   return ixo::test::FakeBackend::Reply::text(200, body, "application/json");
               });

    double longest = 0, taskSeconds = 0, growth = 0;
    for (auto _ : bench) {
        posted = 0;
        auto session = std::make_shared<ixo::ClaudeComputerSession>(
            relay, QStringLiteral("claude-sonnet-5-5"), QStringLiteral("Look."), QJsonArray(),
            QStringLiteral("low"), false);
        ixo::ScreenFrame shot;
        shot.jpegBase64 = QByteArray(60 * 1024, 'A');
        shot.pixelSize = QSizeF(1280, 800);
        ixo::ComputerAgent agent(
            session, QStringLiteral("Bench"),
            [](QList<QJsonObject>, bool) -> QCoro::Task<ixo::ComputerAgent::Burst> {
                co_return ixo::ComputerAgent::Burst::done();
            },
            [shot]() -> QCoro::Task<std::optional<ixo::ScreenFrame>> { co_return shot; },
            [](QString, QJsonObject) -> QCoro::Task<QString> { co_return QString(); });

        double lastTick = ixo::Clock::monotonicSeconds();
        QTimer ticks;
        ticks.setInterval(5);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const double now = ixo::Clock::monotonicSeconds();
            longest = std::max(longest, now - lastTick);
            lastTick = now;
        });
        ticks.start();
        const double start = ixo::Clock::monotonicSeconds();
        const double before = residentMb("VmRSS");
        const std::optional<ixo::ComputerAgent::Outcome> outcome =
            ixo::bench::await(agent.run(QStringLiteral("Watch"), shot));
        taskSeconds += ixo::Clock::monotonicSeconds() - start;
        growth = residentMb("VmRSS") - before;
        ticks.stop();
        if (!outcome || outcome->message != QLatin1String("Done.") ||
            outcome->turns != hugeAnswers + 1) {
            bench.SkipWithError("the task didn't go through its answers");
            return;
        }
        backend.clearRequests();
    }
    bench.counters["request_KB"] = double(largest) / 1024;
    bench.counters["longest_ms"] = longest * 1000;
    bench.counters["peak_MB"] = residentMb("VmHWM");
    bench.counters["growth_MB"] = growth;
    bench.counters["task_ms"] = taskSeconds * 1000 / double(bench.iterations());
}
BENCHMARK(BM_AgentHugeAnswers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
