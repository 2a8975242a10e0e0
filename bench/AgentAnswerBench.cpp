// The agent against a model that answers with as many calls as fit under the relay's reply
// cap: the production agent, vendor session, relay, account and HTTP, to a stand-in relay on
// loopback whose answers each hold 70,000 calls (6-7 MB): Claude screenshot uses, OpenAI
// computer calls (the first of them with 2,000 actions) and Gemini screenshot calls, every
// answer with ids of its own. The argument is the number of such answers before the last,
// which only has words. Counters:
//   request_KB   the largest request the client sent
//   longest_ms   the longest the main thread kept a 5 ms timer waiting during the task
//   peak_MB      the process's peak resident memory once the task is over (the stand-in's
//                replies, made before the task, included; run one benchmark a process to read
//                it for that one alone)
//   growth_MB    resident memory after the task, the session still alive, less before it
//   task_ms      the whole task: the huge answers and the last one's words
#include "BenchApplication.h"
#include "account/IxoAccount.h"
#include "account/Keychain.h"
#include "agent/ClaudeComputerSession.h"
#include "agent/ComputerAgent.h"
#include "agent/GeminiComputerSession.h"
#include "agent/IxoRelay.h"
#include "agent/OpenAIComputerSession.h"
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
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr int callsPerAnswer = 70000;
constexpr int actionsOfFirstCall = 2000;

enum class Vendor { claude, openAI, gemini };

// A "VmHWM" (peak) or "VmRSS" (now) figure of the process's resident memory, in MB.
double residentMb(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// Stands for the answer's number in its ids until an answer is handed out.
const QString mark = QStringLiteral("#@#");

QJsonObject hugeAnswer(Vendor vendor) {
    QJsonArray calls;
    for (int i = 0; i < callsPerAnswer; ++i) {
        const QString id = mark + QLatin1Char('_') + QString::number(i);
        switch (vendor) {
        case Vendor::claude:
            calls.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("tool_use")},
                                     {QStringLiteral("id"), QStringLiteral("toolu_") + id},
                                     {QStringLiteral("name"), QStringLiteral("screenshot")},
                                     {QStringLiteral("input"), QJsonObject()},
                                     {QStringLiteral("toolset_name"), QStringLiteral("computer")}});
            break;
        case Vendor::openAI: {
            QJsonArray actions;
            for (int k = 0; k < (i == 0 ? actionsOfFirstCall : 1); ++k)
                actions.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("move")},
                                           {QStringLiteral("x"), k % 100},
                                           {QStringLiteral("y"), 5}});
            calls.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("computer_call")},
                                     {QStringLiteral("call_id"), QStringLiteral("call_") + id},
                                     {QStringLiteral("actions"), actions}});
            break;
        }
        case Vendor::gemini:
            calls.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("function_call")},
                                     {QStringLiteral("id"), QStringLiteral("fc_") + id},
                                     {QStringLiteral("name"), QStringLiteral("take_screenshot")},
                                     {QStringLiteral("arguments"), QJsonObject()}});
            break;
        }
    }
    switch (vendor) {
    case Vendor::claude:
        return {{QStringLiteral("content"), calls},
                {QStringLiteral("stop_reason"), QStringLiteral("tool_use")}};
    case Vendor::openAI:
        return {{QStringLiteral("id"), QStringLiteral("resp_") + mark},
                {QStringLiteral("output"), calls}};
    case Vendor::gemini:
        return {{QStringLiteral("id"), QStringLiteral("int_") + mark},
                {QStringLiteral("steps"), calls}};
    }
    return {};
}

QJsonObject lastAnswer(Vendor vendor) {
    const QJsonObject words{{QStringLiteral("type"), QStringLiteral("text")},
                            {QStringLiteral("text"), QStringLiteral("Done.")}};
    switch (vendor) {
    case Vendor::claude:
        return {{QStringLiteral("content"), QJsonArray{words}}};
    case Vendor::openAI:
        return {
            {QStringLiteral("id"), QStringLiteral("resp_last")},
            {QStringLiteral("output"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("type"), QStringLiteral("message")},
                 {QStringLiteral("content"),
                  QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("output_text")},
                                         {QStringLiteral("text"), QStringLiteral("Done.")}}}}}}}};
    case Vendor::gemini:
        return {{QStringLiteral("id"), QStringLiteral("int_last")},
                {QStringLiteral("steps"),
                 QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("model_output")},
                                        {QStringLiteral("content"), QJsonArray{words}}}}}};
    }
    return {};
}

// One answer's text made once, with the places of the answer number in it: each answer handed
// out is a copy with its own number written in, so ids never repeat and the stand-in spends
// next to nothing on the main thread.
struct Answers {
    QByteArray pattern;
    QList<qsizetype> marks;

    explicit Answers(const QJsonObject& answer)
        : pattern(QJsonDocument(answer).toJson(QJsonDocument::Compact)) {
        const QByteArray at = mark.toLatin1();
        for (qsizetype i = pattern.indexOf(at); i >= 0; i = pattern.indexOf(at, i + at.size()))
            marks.append(i);
    }
    QByteArray numbered(int n) const {
        QByteArray out = pattern;
        const QByteArray digits = QByteArray::number(n % 1000).rightJustified(3, '0');
        for (qsizetype at : marks)
            std::memcpy(out.data() + at, digits.constData(), 3);
        return out;
    }
};

QString routeOf(Vendor vendor) {
    switch (vendor) {
    case Vendor::claude:
        return ixo::test::FakeRelay::claude;
    case Vendor::openAI:
        return ixo::test::FakeRelay::openAI;
    case Vendor::gemini:
        return ixo::test::FakeRelay::gemini;
    }
    return {};
}

std::shared_ptr<ixo::ComputerSession> sessionOf(Vendor vendor, ixo::IxoRelay& relay) {
    switch (vendor) {
    case Vendor::claude:
        return std::make_shared<ixo::ClaudeComputerSession>(
            relay, QStringLiteral("claude-sonnet-5-5"), QStringLiteral("Look."), QJsonArray(),
            QStringLiteral("low"), false);
    case Vendor::openAI:
        return std::make_shared<ixo::OpenAIComputerSession>(
            relay, QStringLiteral("gpt-6.1-sol"), QStringLiteral("Look."), QJsonArray(),
            QStringLiteral("low"), QStringLiteral("default"));
    case Vendor::gemini:
        return std::make_shared<ixo::GeminiComputerSession>(
            relay, QStringLiteral("gemini-3.5-flash"), QStringLiteral("Look."), QJsonArray(),
            QStringLiteral("low"));
    }
    return {};
}

void BM_AgentHugeAnswers(benchmark::State& bench, Vendor vendor) {
    const int hugeAnswers = int(bench.range(0));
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
    const Answers answers(hugeAnswer(vendor));
    const QByteArray last = QJsonDocument(lastAnswer(vendor)).toJson(QJsonDocument::Compact);
    int posted = 0;
    qsizetype largest = 0;
    backend.on("POST", ixo::test::FakeRelay::mounted(routeOf(vendor)),
               [&](const ixo::test::FakeBackend::Request& request) {
                   largest = std::max(largest, request.body.size());
                   // The stand-in keeps no requests: the memory figures are the client's.
                   backend.clearRequests();
                   const QByteArray body = posted < hugeAnswers ? answers.numbered(posted) : last;
                   ++posted;
                   return ixo::test::FakeBackend::Reply::text(200, body, "application/json");
               });

    double longest = 0, taskSeconds = 0, growth = 0;
    for (auto _ : bench) {
        posted = 0;
        std::shared_ptr<ixo::ComputerSession> session = sessionOf(vendor, relay);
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
    }
    bench.counters["request_KB"] = double(largest) / 1024;
    bench.counters["longest_ms"] = longest * 1000;
    bench.counters["peak_MB"] = residentMb("VmHWM");
    bench.counters["growth_MB"] = growth;
    bench.counters["task_ms"] = taskSeconds * 1000 / double(bench.iterations());
}
// 7 answers for the quick run in the test suite; 59 for a whole task (the agent's most turns).
BENCHMARK_CAPTURE(BM_AgentHugeAnswers, claude, Vendor::claude)
    ->Arg(7)
    ->Arg(59)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_AgentHugeAnswers, openai, Vendor::openAI)
    ->Arg(7)
    ->Arg(59)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_AgentHugeAnswers, gemini, Vendor::gemini)
    ->Arg(7)
    ->Arg(59)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
