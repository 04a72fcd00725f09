/*
 * Runs the benchmarks the command line names inside one temporary world that lasts the whole call,
 * with optional hooks before the benchmark library starts and after it shuts down.
 */
#include "bench/run_in_temp_world.h"

#include <benchmark/benchmark.h>

#include "tests/support/temp_world.h"

namespace scanstack::bench {

int runInTempWorld(int argc, char **argv, const std::function<void()> &setUp,
                   const std::function<void()> &tearDown)
{
    // The world lives until return, so setUp, the benchmarks and tearDown all run inside it.
    const scanstack::test::TempWorld world;
    if (setUp)
        setUp();
    benchmark::Initialize(&argc, argv);
    // Unknown arguments return 1 before any benchmark runs; setUp has already run, but tearDown is
    // skipped.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (tearDown)
        tearDown();
    return 0;
}

} // namespace scanstack::bench
