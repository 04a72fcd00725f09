/*
 * The model's settings over the embedded device description and typical scanner records:
 * building the supported and current documents (Reset), a client's round trip (SetCurrent of
 * the current document with one change, then GetCurrent), and the translation of the current
 * document into windows, tables and matrices (ConvertXmlToSettings). The round trip alternates
 * between two documents that differ in the ADF resolution, so every call changes the
 * supported document.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "tests/support/SettingsTestSupport.h"
#include "tests/support/temp_world.h"

using settings_test::Take;

namespace {

/* A settings object set up over the description, in a world of its own. */
struct Bench {
    scanstack::test::TempWorld world;
    settings_test::Rig<CPQMTScannerSettings> rig {settings_test::RealDescription()};
    bool ready = rig.init();
};

/* The current document with the ADF stream's resolution set to the given text. */
std::u16string withResolution(const std::u16string &current, const std::u16string &value)
{
    settings_test::Doc doc(current);
    doc.set(u"//Item[@ID=\"Mono1\"]/Resolutions/Enum/Value", value);
    return doc.xml();
}

void BM_Reset(benchmark::State &state)
{
    Bench bench;
    if (!bench.ready) {
        state.SkipWithError("Init failed");
        return;
    }
    for (auto _ : state) {
        bool done = bench.rig.settings.Reset();
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_Reset)->Unit(benchmark::kMicrosecond);

void BM_SetCurrentRoundTrip(benchmark::State &state)
{
    Bench bench;
    CPQMTScannerSettings &settings = bench.rig.settings;
    const std::u16string current = bench.ready ? Take(settings.GetCurrent()) : std::u16string();
    const std::u16string documents[2]
        = {withResolution(current, u"600"), withResolution(current, u"300")};
    if (!bench.ready || settings.SetCurrent(documents[0].c_str()) != 0
        || settings.SetCurrent(documents[1].c_str()) != 0) {
        state.SkipWithError("the client documents are not accepted");
        return;
    }
    size_t next = 0;
    for (auto _ : state) {
        DWORD code = settings.SetCurrent(documents[next].c_str());
        BSTR answer = settings.GetCurrent();
        benchmark::DoNotOptimize(code);
        SysFreeString(answer);
        next ^= 1;
    }
    state.counters["KB"] = static_cast<double>(documents[0].size()) * sizeof(char16_t) / 1024;
}
BENCHMARK(BM_SetCurrentRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_ConvertXmlToSettings(benchmark::State &state)
{
    Bench bench;
    const std::u16string current
        = bench.ready ? Take(bench.rig.settings.GetCurrent()) : std::u16string();
    if (!bench.ready || !bench.rig.settings.ConvertXmlToSettings(current.c_str())) {
        state.SkipWithError("the current document does not convert");
        return;
    }
    for (auto _ : state) {
        bool done = bench.rig.settings.ConvertXmlToSettings(current.c_str());
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_ConvertXmlToSettings)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
