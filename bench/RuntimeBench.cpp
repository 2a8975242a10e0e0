// Micro-benchmarks of the runtime pieces on hot paths.
#include "base/SerialQueue.h"

#include <benchmark/benchmark.h>

static void BM_SerialQueueAsync(benchmark::State& state) {
    ixo::SerialQueue queue(QStringLiteral("bench.queue"));
    int counter = 0;
    for (auto _ : state)
        queue.async([&counter] { ++counter; });
    queue.drain();
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_SerialQueueAsync);

BENCHMARK_MAIN();
