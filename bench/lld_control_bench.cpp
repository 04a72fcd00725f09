/*
 * The driver library's exports on an open device of an in-process simulated engine that
 * answers at once: LLD_CC_STATUS (open and locked) and LLD_CC_INFO through Control, beside the
 * engine's own round trips through the command interface on a second device file of the same
 * engine (one TEST UNIT READY, one NVRAM read); and the open-to-locked cycle (OPEN, LOCK,
 * UNLOCK, CLOSE) with the number of engine commands an open sends. The specified waits of an
 * open are timed on their own: the drain of the device-file open (with against without), and
 * the buttons thread's start handshake. Everything runs in one temporary world.
 */
#include <cstring>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/module/library.h"
#include "platform/oleaut/bstr.h"

#include "interfaces/lld/LLDControlCodes.h"
#include "interfaces/lld/LLDPresentEvent.h"
#include "interfaces/lld/scanlld.h"

#include "scanlld/device/CUSBDevice.h"
#include "scanlld/driver/ButtonsThread.h"
#include "scanlld/sorrel/CSorrelInterface.h"
#include "sim/engine/engine.h"
#include "sim/server/simulated_scanner.h"
#include "tests/support/temp_world.h"

namespace {

/* One world with a plugged engine, its present event, and scanlld.dll bound. */
class Bed
{
public:
    Bed()
    {
        scanner_.plug();
        path_ = scanner_.interfacePath();
        present_.reset(CreateEventW(nullptr, TRUE, TRUE, GetPresentEventName(path_).c_str()));
        HMODULE module = LoadLibraryW(kLLDLibraryName);
        if (module)
            control_ = reinterpret_cast<LLDControlProc>(GetProcAddress(module, kLLDControlExport));
    }

    bool ready() const { return control_ && present_; }
    const std::u16string &path() const { return path_; }
    sim::Engine &engine() { return engine_; }

    /* One call; true when it succeeded. The documents are freed. */
    bool call(PVOID handle, DWORD code, PVOID pIn = nullptr, SIZE_T stSizeIn = 0,
              PVOID pOut = nullptr, SIZE_T capacity = 0, BSTR strIn = nullptr)
    {
        BSTR out = nullptr;
        BSTR error = nullptr;
        SIZE_T size = capacity;
        const BOOL ok = control_(handle, code, strIn, &out, pIn, stSizeIn, pOut,
                                 pOut ? &size : nullptr, &error);
        SysFreeString(out);
        SysFreeString(error);
        lastSize_ = size;
        return ok;
    }

    PVOID open()
    {
        platform::UniqueBstr path(SysAllocString(path_.c_str()));
        ULONGLONG handle = 0;
        if (!call(nullptr, LLD_CC_OPEN, nullptr, 0, &handle, sizeof handle, path.get()))
            return nullptr;
        return reinterpret_cast<PVOID>(static_cast<uintptr_t>(handle));
    }

    bool lock(PVOID handle)
    {
        DWORD wait = 0;
        return call(handle, LLD_CC_LOCK_SCANNER, &wait, sizeof wait);
    }

    SIZE_T lastSize_ = 0;

private:
    scanstack::test::TempWorld world_;
    sim::Engine engine_;
    sim::SimulatedScanner scanner_ {engine_, "bench"};
    std::u16string path_;
    platform::UniqueKernelHandle present_;
    LLDControlProc control_ = nullptr;
};

std::unique_ptr<Bed> g_bed;

Bed &bed()
{
    return *g_bed;
}

void BM_ControlStatusOpen(benchmark::State &state)
{
    PVOID handle = bed().open();
    if (!handle)
        return state.SkipWithError("open failed");
    DWORD status = 0;
    for (auto _ : state) {
        if (!bed().call(handle, LLD_CC_STATUS, nullptr, 0, &status, sizeof status))
            return state.SkipWithError("status failed");
    }
    bed().call(handle, LLD_CC_CLOSE);
}
BENCHMARK(BM_ControlStatusOpen)->UseRealTime();

void BM_ControlStatusLocked(benchmark::State &state)
{
    PVOID handle = bed().open();
    if (!handle || !bed().lock(handle))
        return state.SkipWithError("open or lock failed");
    DWORD status = 0;
    for (auto _ : state) {
        if (!bed().call(handle, LLD_CC_STATUS, nullptr, 0, &status, sizeof status))
            return state.SkipWithError("status failed");
    }
    bed().call(handle, LLD_CC_CLOSE);
}
BENCHMARK(BM_ControlStatusLocked)->UseRealTime();

void BM_ControlInfo(benchmark::State &state)
{
    PVOID handle = bed().open();
    if (!handle)
        return state.SkipWithError("open failed");
    for (auto _ : state) {
        if (!bed().call(handle, LLD_CC_INFO))
            return state.SkipWithError("info failed");
    }
    bed().call(handle, LLD_CC_CLOSE);
}
BENCHMARK(BM_ControlInfo)->UseRealTime();

/* The command interface on its own device file of the same engine. */
class Interface
{
public:
    Interface()
    {
        device_.SetUniqueName(bed().path());
        if (device_.Open()) {
            scanner.SetNewProtocol(1);
            ready_ = scanner.SetDevice(&device_, nullptr, 0);
        }
    }
    ~Interface() { device_.Close(); }
    bool ready() const { return ready_; }
    CSorrelInterface scanner;

private:
    CUSBDevice device_;
    bool ready_ = false;
};

void BM_EngineTestUnitReady(benchmark::State &state)
{
    Interface sorrel;
    if (!sorrel.ready())
        return state.SkipWithError("no device");
    for (auto _ : state)
        benchmark::DoNotOptimize(sorrel.scanner.TestUnitReadyNew());
}
BENCHMARK(BM_EngineTestUnitReady)->UseRealTime();

void BM_EngineReadNvram(benchmark::State &state)
{
    Interface sorrel;
    if (!sorrel.ready())
        return state.SkipWithError("no device");
    SorrelNVMData nvm;
    for (auto _ : state) {
        if (!sorrel.scanner.ReadNVRAMNew(nvm))
            return state.SkipWithError("NVRAM read failed");
    }
}
BENCHMARK(BM_EngineReadNvram)->UseRealTime();

void BM_OpenLockUnlockClose(benchmark::State &state)
{
    double commands = 0;
    for (auto _ : state) {
        bed().engine().clearCommandLog();
        PVOID handle = bed().open();
        if (!handle)
            return state.SkipWithError("open failed");
        commands = static_cast<double>(bed().engine().commandLog().size());
        if (!bed().lock(handle) || !bed().call(handle, LLD_CC_UNLOCK_SCANNER)
            || !bed().call(handle, LLD_CC_CLOSE))
            return state.SkipWithError("lock, unlock or close failed");
    }
    state.counters["open_commands"] = commands;
}
BENCHMARK(BM_OpenLockUnlockClose)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_OpenToLocked(benchmark::State &state)
{
    for (auto _ : state) {
        PVOID handle = bed().open();
        if (!handle || !bed().lock(handle))
            return state.SkipWithError("open or lock failed");
        state.PauseTiming();
        bed().call(handle, LLD_CC_CLOSE);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToLocked)->UseRealTime()->Unit(benchmark::kMillisecond);

/* The device-file open without and with the drain the driver's open asks for. */
void BM_DeviceOpen(benchmark::State &state)
{
    const BOOL flush = state.range(0) != 0;
    for (auto _ : state) {
        CUSBDevice device;
        device.SetUniqueName(bed().path());
        if (!device.OpenWithFlush(flush))
            return state.SkipWithError("open failed");
        device.Close();
    }
}
BENCHMARK(BM_DeviceOpen)->ArgName("flush")->Arg(0)->Arg(1)->UseRealTime();

/* The buttons thread's start handshake, with its stop. */
void BM_ButtonsThreadStartStop(benchmark::State &state)
{
    platform::UniqueKernelHandle right(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    for (auto _ : state) {
        if (WaitForSingleObject(right.get(), 1000) != WAIT_OBJECT_0)
            return state.SkipWithError("the right did not come back");
        if (StartButtonsThread(bed().path(), right.get(), 1000).dwResult != 0)
            return state.SkipWithError("start failed");
        StopButtonsThread(1000);
    }
}
BENCHMARK(BM_ButtonsThreadStartStop)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    g_bed = std::make_unique<Bed>();
    if (!bed().ready())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bed.reset();
    return 0;
}
