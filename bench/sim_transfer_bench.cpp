/*
 * The driver's device path to the simulated scanner in another process: one 64 MiB bulk-in
 * read through CUSBDevice from scansim (its endless stream serves the bytes), against a plain
 * Unix stream socket copy of the same 64 MiB from a forked child; and one command without
 * data through CSorrelInterface (the classic TEST UNIT READY: a 10-byte command out, a
 * 1-byte status in) against a plain socket round trip of 10 bytes out and 1 byte back. The
 * plain sockets get the socket buffers the transport asks for. Everything runs in one
 * temporary world. Beside the wall time, each reports the CPU time both ends spent per MiB
 * (or per command): this process, and scansim or the forked child, and the load average.
 */
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sys/socket.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include "platform/device/device_list.h"

#include "bench/process_cpu.h"
#include "bench/run_in_temp_world.h"
#include "scanlld/device/CUSBDevice.h"
#include "scanlld/sorrel/CSorrelInterface.h"
#include "tests/support/child_process.h"

using scanstack::test::ChildProcess;

namespace {

constexpr DWORD kBulkSize = 64u << 20;
constexpr std::chrono::seconds kHangBound {10};
constexpr int kSocketBuffer = 4 << 20;
constexpr size_t kCommandLength = 10;
const std::string kInstance = "bench";

/* One line to the running simulator's control socket; true when it answered "ok". */
bool control(const std::string &line)
{
    ChildProcess client("scansim", {"--control", kInstance, line});
    return client.wait(kHangBound) == 0;
}

/* A classic-generation scansim in its own process, plugged in, with the driver's device
 * object open on it. */
class ServedScanner
{
public:
    ServedScanner() : daemon_("scansim", {"--instance", kInstance, "--generation", "classic"})
    {
        const auto deadline = std::chrono::steady_clock::now() + kHangBound;
        for (;;) {
            for (const auto &entry : platform::device::presentDevices()) {
                if (entry.instance == "SIM&" + kInstance)
                    device.SetUniqueName(platform::device::interfacePath(entry));
            }
            if (!device.GetUniqueName().empty() || std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ready_ = !device.GetUniqueName().empty() && device.Open();
    }

    ~ServedScanner()
    {
        device.Close();
        daemon_.kill(SIGTERM);
        daemon_.wait(kHangBound);
    }

    bool ready() const { return ready_; }
    pid_t pid() const { return daemon_.pid(); }

    CUSBDevice device;

private:
    ChildProcess daemon_;
    bool ready_ = false;
};

/* A forked child on a stream socket pair: 'B' asks for the 64 MiB, 'R' plus 9 bytes for
 * one byte back. The child only reads and writes, so it is safe after fork. One child for
 * the whole run, forked before the big buffers exist: a buffer shared copy-on-write with a
 * fresh child would be copied into the timing. */
class PlainPeer
{
public:
    PlainPeer()
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        for (int end : ends) {
            setsockopt(end, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof(kSocketBuffer));
            setsockopt(end, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof(kSocketBuffer));
        }
        child_ = fork();
        if (child_ == 0) {
            close(ends[0]);
            serve(ends[1]);
            _exit(0);
        }
        close(ends[1]);
        /* The child says when its bytes are ready, so their making is not timed. */
        uint8_t ready = 0;
        if (child_ > 0 && readAll(ends[0], &ready, 1))
            fd_ = ends[0];
        else
            close(ends[0]);
    }

    ~PlainPeer()
    {
        if (fd_ >= 0)
            close(fd_);
        if (child_ > 0)
            waitpid(child_, nullptr, 0);
    }

    bool ready() const { return fd_ >= 0 && child_ > 0; }
    int fd() const { return fd_; }
    pid_t pid() const { return child_; }

    static bool readAll(int fd, uint8_t *into, size_t size)
    {
        while (size) {
            const ssize_t n = ::read(fd, into, size);
            if (n <= 0)
                return false;
            into += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    static bool writeAll(int fd, const uint8_t *from, size_t size)
    {
        while (size) {
            const ssize_t n = ::write(fd, from, size);
            if (n <= 0)
                return false;
            from += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

private:
    static void serve(int fd)
    {
        std::vector<uint8_t> bytes(kBulkSize, 0x5A);
        uint8_t request[kCommandLength] = {'R'};
        if (!writeAll(fd, request, 1))
            return;
        while (readAll(fd, request, 1)) {
            if (request[0] == 'B' && !writeAll(fd, bytes.data(), bytes.size()))
                return;
            if (request[0] == 'R'
                && (!readAll(fd, request + 1, kCommandLength - 1) || !writeAll(fd, request, 1)))
                return;
        }
    }

    int fd_ = -1;
    pid_t child_ = -1;
};

/* Sets the CPU counters: microseconds of this process and of the peer per unit of work, and
 * the load average they were measured at. */
void reportCpu(benchmark::State &state, const scanstack::bench::CpuSince &cpu, double units,
               const char *unit)
{
    state.counters["load_average"] = scanstack::bench::loadAverage();
    if (units <= 0)
        return;
    state.counters[std::string("client_cpu_us_per_") + unit] = cpu.selfSeconds() * 1e6 / units;
    state.counters[std::string("server_cpu_us_per_") + unit] = cpu.peerSeconds() * 1e6 / units;
}

constexpr double kMiBPerTransfer = static_cast<double>(kBulkSize) / (1 << 20);

std::vector<BYTE> &bulkBuffer()
{
    static std::vector<BYTE> buffer(kBulkSize, 1);
    return buffer;
}

void BM_DeviceBulkIn64MiB(benchmark::State &state)
{
    ServedScanner scanner;
    if (!scanner.ready() || !control("stream on")) {
        state.SkipWithError("the simulated scanner did not come up");
        return;
    }
    std::vector<BYTE> &buffer = bulkBuffer();
    /* The engine makes its stream's bytes at the first read of a size; as the plain copy's
     * child, it has them ready before the timing starts. */
    if (scanner.device.Read(buffer.data(), kBulkSize, FALSE) != kBulkSize) {
        state.SkipWithError("the first read failed");
        return;
    }
    const scanstack::bench::CpuSince cpu(scanner.pid());
    for (auto _ : state) {
        if (scanner.device.Read(buffer.data(), kBulkSize, FALSE) != kBulkSize) {
            state.SkipWithError("the read failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBulkSize);
    reportCpu(state, cpu, static_cast<double>(state.iterations()) * kMiBPerTransfer, "MiB");
}
BENCHMARK(BM_DeviceBulkIn64MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

PlainPeer &plainPeer()
{
    static PlainPeer peer;
    return peer;
}

void BM_PlainSocketCopy64MiB(benchmark::State &state)
{
    PlainPeer &peer = plainPeer();
    if (!peer.ready()) {
        state.SkipWithError("no peer");
        return;
    }
    std::vector<BYTE> &buffer = bulkBuffer();
    const uint8_t ask = 'B';
    const scanstack::bench::CpuSince cpu(peer.pid());
    for (auto _ : state) {
        if (!PlainPeer::writeAll(peer.fd(), &ask, 1)
            || !PlainPeer::readAll(peer.fd(), buffer.data(), kBulkSize)) {
            state.SkipWithError("the copy failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBulkSize);
    reportCpu(state, cpu, static_cast<double>(state.iterations()) * kMiBPerTransfer, "MiB");
}
BENCHMARK(BM_PlainSocketCopy64MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DeviceCommandRoundTrip(benchmark::State &state)
{
    ServedScanner scanner;
    CSorrelInterface engine;
    if (!scanner.ready() || !engine.SetDevice(&scanner.device, nullptr, 0)) {
        state.SkipWithError("the simulated scanner did not come up");
        return;
    }
    const scanstack::bench::CpuSince cpu(scanner.pid());
    for (auto _ : state) {
        if (!engine.TestUnitReady()) {
            state.SkipWithError("the command failed");
            break;
        }
    }
    reportCpu(state, cpu, static_cast<double>(state.iterations()), "command");
}
BENCHMARK(BM_DeviceCommandRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PlainSocketRoundTrip(benchmark::State &state)
{
    PlainPeer &peer = plainPeer();
    if (!peer.ready()) {
        state.SkipWithError("no peer");
        return;
    }
    uint8_t command[kCommandLength] = {'R'};
    uint8_t status = 0;
    const scanstack::bench::CpuSince cpu(peer.pid());
    for (auto _ : state) {
        if (!PlainPeer::writeAll(peer.fd(), command, kCommandLength)
            || !PlainPeer::readAll(peer.fd(), &status, 1)) {
            state.SkipWithError("the round trip failed");
            break;
        }
    }
    reportCpu(state, cpu, static_cast<double>(state.iterations()), "command");
}
BENCHMARK(BM_PlainSocketRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return scanstack::bench::runInTempWorld(argc, argv, [] { plainPeer(); });
}
