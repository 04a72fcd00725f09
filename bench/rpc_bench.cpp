/*
 * One IZBRHAL::Control-shaped call to a local server in another process (a small BSTR in, a
 * small BSTR out, through the proxy, the stub and the server's message loop) against a raw
 * round trip of the same bytes over a Unix socket to an echoing process. Both peers are
 * zbrhal_test_peer, in one temporary world. Wall time per call, and the CPU time per call of
 * this process and of the peer, are reported.
 */
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sys/socket.h>

#include <benchmark/benchmark.h>

#include "platform/base/unique_handle.h"
#include "platform/base/unix_socket.h"
#include "platform/com/objbase.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/registry/winreg.h"
#include "platform/world/world.h"

#include "interfaces/hal/IZBRHAL.h"

#include "bench/process_cpu.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_world.h"
#include "tests/support/test_hal.h"

namespace {

constexpr std::chrono::seconds kHangBound {10};
constexpr const char16_t *kXmlIn = u"<Parameters><Code>14</Code></Parameters>";
constexpr size_t kRawBytes = 96; /* about one Control request */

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

void BM_ControlAcrossProcesses(benchmark::State &state)
{
    registerTestServer();
    IZBRHAL *hal = nullptr;
    if (FAILED(CoCreateInstance(zbrhal_test::CLSID_TestHal, nullptr, CLSCTX_LOCAL_SERVER,
                                IID_IZBRHAL, reinterpret_cast<void **>(&hal)))) {
        state.SkipWithError("no server");
        return;
    }
    LONG pid = 0;
    hal->UnlockScanner(&pid);
    platform::UniqueKernelHandle server(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
    BSTR in = SysAllocString(kXmlIn);
    CpuPerCall cpu(pid);
    for (auto _ : state) {
        BSTR out = nullptr;
        if (hal->Control(zbrhal_test::kEcho, in, &out, nullptr, nullptr) < 0 || !out) {
            state.SkipWithError("the call failed");
            break;
        }
        SysFreeString(out);
    }
    cpu.report(state);
    SysFreeString(in);
    hal->Release(); /* the last object gone, the server ends */
    WaitForSingleObject(server.get(), 10000);
}
BENCHMARK(BM_ControlAcrossProcesses)->UseRealTime();

void BM_RawSocketRoundTrip(benchmark::State &state)
{
    const std::string path = (platform::world::runDir() / "bench-echo.sock").string();
    scanstack::test::ChildProcess peer("zbrhal_test_peer", {"socket-echo", path});
    platform::UniqueFd socket;
    for (int attempt = 0; attempt < 1000 && !socket; ++attempt) {
        socket = platform::connectUnixSocket(path, SOCK_STREAM);
        if (!socket)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!socket) {
        state.SkipWithError("no echo peer");
        return;
    }
    std::vector<char> bytes(kRawBytes, 'x');
    CpuPerCall cpu(peer.pid());
    for (auto _ : state) {
        size_t got = 0;
        if (::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL)
            != static_cast<ssize_t>(bytes.size())) {
            state.SkipWithError("the socket broke");
            break;
        }
        while (got < bytes.size()) {
            const ssize_t n = ::recv(socket.get(), bytes.data() + got, bytes.size() - got, 0);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
    }
    cpu.report(state);
    socket.reset(); /* the peer ends at end of file */
    peer.wait(kHangBound);
}
BENCHMARK(BM_RawSocketRoundTrip)->UseRealTime();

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
