// Problem reports: the work a logged error costs its caller, and the main thread's share of
// the reporter's start at launch.
#include "BenchApplication.h"

#include "account/IxoAccount.h"
#include "account/Keychain.h"
#include "base/Reporter.h"
#include "service/ProblemReport.h"
#include "service/ProblemReporter.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A 300-character error as the log hands it over: numbers, an identifier, a quoted name.
QString message() {
    QString text = QStringLiteral(
        "Request to /v1/responses failed with status 503 after 2.75 s (attempt 3 of 4, request "
        "id req_8f3a9c1e77b04c4e): the backend said \u201Cupstream connect error or disconnect "
        "before headers\u201D while the agent was on step 12 of task 9d1a0b6f-2c9e-1d20-aaaa-"
        "0123456789ab; ");
    while (text.size() < 300)
        text += QStringLiteral("retrying in 1.5 s. ");
    return text.left(300);
}

} // namespace

static void BM_NormalizedFingerprint(benchmark::State& state) {
    const QString text = message();
    const QString place = QStringLiteral("src/agent/IxoRelay.cpp:214");
    for (auto _ : state) {
        QString print = ixo::Reports::fingerprint(
            {QStringLiteral("error"), place, ixo::Reports::normalized(text)});
        benchmark::DoNotOptimize(print);
    }
}
BENCHMARK(BM_NormalizedFingerprint);

// What start() costs the main thread: reading the marker and the log's end, writing this
// run's marker, starting the watchdog and the timers (standard error stays where it is).
static void BM_ReporterStart(benchmark::State& state) {
    ixo::bench::ensureApplication();
    ixo::Reporter::setTesting(false);
    QTemporaryDir dir;
    {
        QFile log(dir.filePath(QStringLiteral("ixo.log")));
        if (log.open(QIODevice::WriteOnly))
            for (int i = 0; i < 2000; ++i)
                log.write("09:00:00.000 a line of an ordinary length for the log of a run\n");
    }
    ixo::IxoAccount account(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        ixo::Reports::ProblemReporter::Config config;
        config.support = dir.path();
        config.captureStandardError = false;
        auto reporter = std::make_unique<ixo::Reports::ProblemReporter>(config, account);
        state.ResumeTiming();
        reporter->start();
        state.PauseTiming();
        reporter.reset();
        state.ResumeTiming();
    }
    ixo::Reporter::setTesting(true);
}
BENCHMARK(BM_ReporterStart)->Unit(benchmark::kMicrosecond);
