/*
 * Registry costs: reading one value from a key opened once, and writing one value (a write
 * transaction each). Runs in a world of its own.
 */
#include <benchmark/benchmark.h>

#include "platform/registry/unique_hkey.h"

#include "tests/support/temp_world.h"

namespace {

platform::UniqueHkey benchKey()
{
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Bench\\Model", 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &key, nullptr);
    return platform::UniqueHkey(key);
}

void RegistryQueryValue(benchmark::State &state)
{
    const scanstack::test::TempWorld world;
    const platform::UniqueHkey key = benchKey();
    const DWORD stored = 1;
    RegSetValueExW(key.get(), u"DisableButtons", 0, REG_DWORD,
                   reinterpret_cast<const BYTE *>(&stored), 4);
    for (auto _ : state) {
        DWORD value = 0;
        DWORD type = 0;
        DWORD size = sizeof value;
        if (RegQueryValueExW(key.get(), u"DisableButtons", nullptr, &type,
                             reinterpret_cast<BYTE *>(&value), &size)
            != 0) {
            state.SkipWithError("RegQueryValueExW failed");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(RegistryQueryValue);

void RegistrySetValue(benchmark::State &state)
{
    const scanstack::test::TempWorld world;
    const platform::UniqueHkey key = benchKey();
    DWORD value = 0;
    for (auto _ : state) {
        ++value;
        if (RegSetValueExW(key.get(), u"Counter", 0, REG_DWORD,
                           reinterpret_cast<const BYTE *>(&value), 4)
            != 0) {
            state.SkipWithError("RegSetValueExW failed");
            break;
        }
    }
}
BENCHMARK(RegistrySetValue);

} // namespace

BENCHMARK_MAIN();
