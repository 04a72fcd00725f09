/*
 * One IZBRHAL::Control-shaped call to a local server in another process (a small BSTR in, a
 * small BSTR out, through the proxy, the stub and the server's message loop) against a raw
 * round trip of the same bytes over a Unix socket to an echoing process. Both peers are
 * zbrhal_test_peer, in one temporary world. Wall time per call, and the CPU time per call of
 * this process and of the peer, are reported; a third benchmark runs batches of both in turn
 * and reports the ratio of their wall times.
 */
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/base/unique_handle.h"
#include "platform/com/objbase.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/registry/winreg.h"

#include "interfaces/hal/IZBRHAL.h"

#include "bench/echo_peer.h"
#include "bench/process_cpu.h"
#include "tests/support/temp_world.h"
#include "tests/support/test_hal.h"

namespace {

constexpr const char16_t *kXmlIn = u"<Parameters><Code>14</Code></Parameters>";

/* Sets the CPU counters from the CPU both processes used since start. */
class CpuPerCall
{
public:
    explicit CpuPerCall(pid_t peer) : cpu_(peer) { }

    void report(benchmark::State &state)
    {
        const double calls = static_cast<double>(state.iterations());
        if (calls == 0)
            return;
        state.counters["client_cpu_us"] = cpu_.selfSeconds() * 1e6 / calls;
        state.counters["server_cpu_us"] = cpu_.peerSeconds() * 1e6 / calls;
    }

private:
    scanstack::bench::CpuSince cpu_;
};

void registerTestServer()
{
    WCHAR clsid[39];
    StringFromGUID2(zbrhal_test::CLSID_TestHal, clsid, 39);
    const std::u16string key = u"CLSID\\" + std::u16string(clsid) + u"\\LocalServer32";
    const std::u16string program = u"zbrhal_test_peer";
    HKEY hkey = nullptr;
    RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkey,
                    nullptr);
    RegSetValueExW(hkey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(program.c_str()),
                   static_cast<DWORD>((program.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(hkey);
}

/* The test server activated in its own process, with one object. */
class HalServer
{
public:
    HalServer()
    {
        registerTestServer();
        if (FAILED(CoCreateInstance(zbrhal_test::CLSID_TestHal, nullptr, CLSCTX_LOCAL_SERVER,
                                    IID_IZBRHAL, reinterpret_cast<void **>(&hal_)))) {
            hal_ = nullptr;
            return;
        }
        hal_->UnlockScanner(&pid_);
        process_.reset(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid_)));
    }
    ~HalServer()
    {
        SysFreeString(in_);
        if (!hal_)
            return;
        hal_->Release(); /* the last object gone, the server ends */
        WaitForSingleObject(process_.get(), 10000);
    }
    HalServer(const HalServer &) = delete;
    HalServer &operator=(const HalServer &) = delete;

    bool ready() const { return hal_ != nullptr; }
    pid_t pid() const { return static_cast<pid_t>(pid_); }

    /* One Control call; false when it failed. */
    bool call()
    {
        BSTR out = nullptr;
        const bool ok = hal_->Control(zbrhal_test::kEcho, in_, &out, nullptr, nullptr) >= 0 && out;
        SysFreeString(out);
        return ok;
    }

private:
    IZBRHAL *hal_ = nullptr;
    LONG pid_ = 0;
    platform::UniqueKernelHandle process_;
    BSTR in_ = SysAllocString(kXmlIn);
};

void BM_ControlAcrossProcesses(benchmark::State &state)
{
    HalServer server;
    if (!server.ready())
        return state.SkipWithError("no server");
    CpuPerCall cpu(server.pid());
    for (auto _ : state) {
        if (!server.call()) {
            state.SkipWithError("the call failed");
            break;
        }
    }
    cpu.report(state);
}
BENCHMARK(BM_ControlAcrossProcesses)->UseRealTime();

void BM_RawSocketRoundTrip(benchmark::State &state)
{
    scanstack::bench::EchoPeer peer;
    if (!peer.ready())
        return state.SkipWithError("no echo peer");
    CpuPerCall cpu(peer.pid());
    for (auto _ : state) {
        if (!peer.roundTrip()) {
            state.SkipWithError("the socket broke");
            break;
        }
    }
    cpu.report(state);
}
BENCHMARK(BM_RawSocketRoundTrip)->UseRealTime();

/* Batches of Control calls and of raw round trips in turn, so both see the same load: each
 * iteration is one batch of each, and the ratio of their wall times is the figure to hold
 * (the goal: at most 2). Wall and CPU microseconds per call of both sides of each. */
void BM_ControlOverRawRoundTrip(benchmark::State &state)
{
    constexpr int kBatch = 200;
    HalServer server;
    scanstack::bench::EchoPeer peer;
    if (!server.ready() || !peer.ready())
        return state.SkipWithError("no server or no echo peer");
    using Clock = std::chrono::steady_clock;
    double controlWall = 0, rawWall = 0;
    double controlCpu = 0, rawCpu = 0;
    for (auto _ : state) {
        const scanstack::bench::CpuSince controlSince(server.pid());
        const Clock::time_point controlStart = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            if (!server.call())
                return state.SkipWithError("the call failed");
        controlWall += std::chrono::duration<double>(Clock::now() - controlStart).count();
        controlCpu += controlSince.selfSeconds() + controlSince.peerSeconds();
        const scanstack::bench::CpuSince rawSince(peer.pid());
        const Clock::time_point rawStart = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            if (!peer.roundTrip())
                return state.SkipWithError("the socket broke");
        rawWall += std::chrono::duration<double>(Clock::now() - rawStart).count();
        rawCpu += rawSince.selfSeconds() + rawSince.peerSeconds();
    }
    const double calls = static_cast<double>(state.iterations()) * kBatch;
    if (calls == 0 || rawWall <= 0)
        return;
    state.counters["control_wall_us"] = controlWall * 1e6 / calls;
    state.counters["raw_wall_us"] = rawWall * 1e6 / calls;
    state.counters["control_cpu_us"] = controlCpu * 1e6 / calls;
    state.counters["raw_cpu_us"] = rawCpu * 1e6 / calls;
    state.counters["control_over_raw"] = controlWall / rawWall;
}
BENCHMARK(BM_ControlOverRawRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    scanstack::test::TempWorld world;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CoUninitialize();
    return 0;
}
