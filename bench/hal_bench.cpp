/*
 * The HAL service from a client in another process, as the imaging pipeline uses it: scansim
 * runs in its own process, the service is installed by scaninstall and started by scmctl,
 * and this process is the client (the connection and the shared buffers of scanhalctl).
 *
 * - The status call (code 3, a VT_UI4 out) against a raw Unix-socket round trip to an echoing
 *   process, in batches in turn: wall and CPU microseconds per call of the client and of the
 *   service (or the echo peer), and the ratio of the wall times (the goal: at most 1.3).
 * - Duplex colour raw jobs at 300 dpi read through the service into the client's shared
 *   buffers, each followed by a plain socket copy of its bytes: wall and CPU milliseconds per
 *   MiB and per page of the client, the service (HAL and driver) and the simulator, the
 *   ratio of the throughputs (the goal: at least 0.35) and that of the client's and the
 *   service's CPU to the copy's (the goal: at most 2.5). Once by scanhalctl's way (the
 *   service's own object) and once by the imaging pipeline's (scanpipe: Produce of the
 *   in-process HAL, scanhalip.dll, in this process).
 * - The service's resident set: idle (after its start, before the first client) and after
 *   many short pages, and its growth per 100 pages after the first 100 (the goal: idle at
 *   most 20 MiB, no growth).
 * - Two clients opening the scanner at the same moment: the wall time of each open beside
 *   one open alone (the goal: each under 0.2 s), the service's and the clients' CPU per open
 *   and the load average.
 * - Eight clients looping lock (1000 ms), information and unlock: the delay from a holder's
 *   unlock to the lock of a client that was waiting for it, beside one client's lock and
 *   unlock alone (the goal: under 50 ms), the service's and the clients' CPU per turn and the
 *   load average.
 *
 * Every figure carries the one-minute load average it was measured under. Everything runs in
 * one temporary world; the service and the simulator are stopped by their
 * process ids at the end.
 */
#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/com/objbase.h"

#include "bench/echo_peer.h"
#include "bench/plain_copy.h"
#include "bench/process_cpu.h"
#include "tests/support/installed_scanner.h"
#include "tests/support/temp_world.h"
#include "tools/scanhalctl/HALConnection.h"
#include "tools/scanhalctl/HALTransport.h"
#include "tools/scanlldctl/ScanSettings.h"
#include "tools/scanpipe/InProcessHAL.h"
#include "tools/scanpipe/PipelineTransport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kInstance = "halbench";
constexpr double kMiB = 1 << 20;
constexpr ULONG kStatus = 3;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

/* The resident set of a process in bytes (VmRSS), 0 when it cannot be read. */
double residentBytes(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) * 1024;
    return 0;
}

/* scansim and the scanner's HAL service, started in this world; both stopped by pid. */
class Rig
{
public:
    Rig() : road_(kInstance) { ready_ = road_.ready(); }

    bool ready() const { return ready_; }
    pid_t servicePid() const { return road_.servicePid(); }
    pid_t simulatorPid() const { return road_.simulatorPid(); }

    /* Loads sheets into the feeder through the simulator's control socket ("sheets 20"). */
    bool load(const std::string &sheets) const { return road_.control(sheets).exitCode == 0; }

private:
    scanstack::test::InstalledScanner road_;
    bool ready_ = false;
};

std::unique_ptr<Rig> g_rig;
double g_idleResident = 0;

/* The client's connection, identified and with the scanner open; made when first needed. */
std::optional<scanhalctl::HALConnection> g_hal;

const scanhalctl::HALConnection *connection()
{
    if (g_hal)
        return &*g_hal;
    std::string error;
    auto hal = scanhalctl::HALConnection::connect("", &error);
    if (!hal
        || hal->control(ZBRHAL_CC_SET_PROCESS_ID, nullptr, static_cast<ULONG>(getpid())).hr != S_OK
        || hal->control(ZBRHAL_CC_OPEN).hr != S_OK)
        return nullptr;
    g_hal = std::move(hal);
    return &*g_hal;
}

/* One status call; false unless it answered S_OK with a VT_UI4. */
bool status(IZBRHAL *hal)
{
    BSTR out = nullptr;
    VARIANT bufIn;
    VARIANT bufOut;
    VariantInit(&bufIn);
    VariantInit(&bufOut);
    bufOut.vt = VT_UI4;
    const bool ok
        = hal->Control(kStatus, nullptr, &out, &bufIn, &bufOut) == S_OK && bufOut.vt == VT_UI4;
    SysFreeString(out);
    VariantClear(&bufOut);
    return ok;
}

/* Batches of status calls and of raw round trips in turn, so both see the same load. */
void BM_StatusOverRawRoundTrip(benchmark::State &state)
{
    constexpr int kBatch = 200;
    const scanhalctl::HALConnection *hal = connection();
    scanstack::bench::EchoPeer peer;
    if (!hal || !peer.ready())
        return state.SkipWithError("no service or no echo peer");
    double statusWall = 0, rawWall = 0;
    double clientCpu = 0, serviceCpu = 0, rawClientCpu = 0, peerCpu = 0;
    for (auto _ : state) {
        const scanstack::bench::CpuSince statusSince(g_rig->servicePid());
        const Clock::time_point statusStart = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            if (!status(hal->hal()))
                return state.SkipWithError("the status call failed");
        statusWall += seconds(statusStart);
        clientCpu += statusSince.selfSeconds();
        serviceCpu += statusSince.peerSeconds();
        const scanstack::bench::CpuSince rawSince(peer.pid());
        const Clock::time_point rawStart = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            if (!peer.roundTrip())
                return state.SkipWithError("the socket broke");
        rawWall += seconds(rawStart);
        rawClientCpu += rawSince.selfSeconds();
        peerCpu += rawSince.peerSeconds();
    }
    const double calls = static_cast<double>(state.iterations()) * kBatch;
    if (calls == 0 || rawWall <= 0)
        return;
    state.counters["status_wall_us"] = statusWall * 1e6 / calls;
    state.counters["status_client_cpu_us"] = clientCpu * 1e6 / calls;
    state.counters["status_service_cpu_us"] = serviceCpu * 1e6 / calls;
    state.counters["raw_wall_us"] = rawWall * 1e6 / calls;
    state.counters["raw_client_cpu_us"] = rawClientCpu * 1e6 / calls;
    state.counters["raw_peer_cpu_us"] = peerCpu * 1e6 / calls;
    state.counters["status_over_raw"] = statusWall / rawWall;
    state.counters["load_average"] = scanstack::bench::loadAverage();
}
BENCHMARK(BM_StatusOverRawRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);

/* The pipeline's client: the in-process HAL bound to the service; made when first needed. */
std::optional<scanhalctl::HALConnection> g_pipeline;
scanpipe::BusyWait g_noWait(std::chrono::seconds(0), "hal_bench");

const scanhalctl::HALConnection *pipeline()
{
    std::string error;
    if (!g_pipeline)
        g_pipeline = scanpipe::bindInProcessHAL("", g_noWait, &error);
    return g_pipeline ? &*g_pipeline : nullptr;
}

/* The transports of the two clients, over their buffers of the default block size. */
std::unique_ptr<scanhalctl::RasterBlockTransport>
serviceTransport(const scanhalctl::HALConnection &hal)
{
    std::string error;
    return scanhalctl::HALTransport::create(hal, scanlldctl::ScanRequest().blockSize, &error);
}

std::unique_ptr<scanhalctl::RasterBlockTransport>
pipelineTransport(const scanhalctl::HALConnection &hal)
{
    std::string error;
    return scanpipe::PipelineTransport::create(hal, scanlldctl::ScanRequest().blockSize, g_noWait,
                                               &error);
}

/* One job as a client runs it over its transport: the lock, the duplex colour raw settings
 * at 300 dpi, and the job read to its end by readJob. */
class Scan
{
public:
    explicit Scan(std::unique_ptr<scanhalctl::RasterBlockTransport> transport)
        : transport_(std::move(transport))
    {
        std::string error;
        scanlldctl::ReadFailure failure;
        if (!transport_ || !transport_->lock(failure))
            return;
        locked_ = true;
        std::string supported;
        request_.duplex = true;
        if (!transport_->supportedSettings(supported, failure))
            return;
        const auto document = scanlldctl::scanSettingsDocument(supported, request_, &error);
        bool adjusted = false;
        ready_ = document && transport_->setSettings(*document, &adjusted, failure);
    }
    ~Scan()
    {
        if (locked_)
            transport_->unlock();
    }
    Scan(const Scan &) = delete;
    Scan &operator=(const Scan &) = delete;

    bool ready() const { return ready_; }

    /* The bytes of the job read to its end, 0 when it failed. */
    uint64_t readJob()
    {
        uint64_t bytes = 0;
        scanlldctl::Piece piece;
        scanlldctl::ReadFailure failure;
        do {
            if (!transport_->nextPiece(piece, failure))
                return 0;
            bytes += piece.data.size();
        } while (piece.boundary != scanlldctl::kBoundaryJob);
        return bytes;
    }

private:
    scanlldctl::ScanRequest request_;
    std::unique_ptr<scanhalctl::RasterBlockTransport> transport_;
    bool locked_ = false;
    bool ready_ = false;
};

/* Wall time and the CPU of the client, the service and the simulator over a stretch. */
struct Tally {
    double wall = 0, client = 0, service = 0, simulator = 0, bytes = 0;

    double throughput() const { return wall > 0 ? bytes / wall : 0; }
};

class Stopwatch
{
public:
    Stopwatch()
        : start_(Clock::now()), client_(scanstack::bench::selfCpuSeconds()),
          service_(scanstack::bench::processCpuSeconds(g_rig->servicePid())),
          simulator_(scanstack::bench::processCpuSeconds(g_rig->simulatorPid()))
    {
    }
    void addTo(Tally &tally, double bytes) const
    {
        tally.wall += seconds(start_);
        tally.client += scanstack::bench::selfCpuSeconds() - client_;
        tally.service += scanstack::bench::processCpuSeconds(g_rig->servicePid()) - service_;
        tally.simulator += scanstack::bench::processCpuSeconds(g_rig->simulatorPid()) - simulator_;
        tally.bytes += bytes;
    }

private:
    Clock::time_point start_;
    double client_, service_, simulator_;
};

/* Jobs of state.range(0) duplex sheets by a client, each followed, untimed, by the plain
 * copy of its bytes. Per MiB and per page: the wall time and the CPU of the client, the
 * service (HAL and driver) and the simulator. */
void pagesOverPlainCopy(benchmark::State &state, const scanhalctl::HALConnection *hal,
                        std::unique_ptr<scanhalctl::RasterBlockTransport> (*transport)(
                            const scanhalctl::HALConnection &))
{
    if (!hal)
        return state.SkipWithError("no service");
    const std::string sheets = "sheets " + std::to_string(state.range(0));
    scanstack::bench::PlainCopy plain;
    Tally job, reference;
    for (auto _ : state) {
        state.PauseTiming();
        if (!g_rig->load(sheets))
            return state.SkipWithError("the sheets were not loaded");
        state.ResumeTiming();
        const Stopwatch jobWatch;
        Scan scan(transport(*hal));
        const uint64_t bytes = scan.ready() ? scan.readJob() : 0;
        if (bytes == 0)
            return state.SkipWithError("the job failed");
        jobWatch.addTo(job, static_cast<double>(bytes));
        state.PauseTiming();
        const Stopwatch plainWatch;
        if (!plain.copy(bytes))
            return state.SkipWithError("the plain copy failed");
        plainWatch.addTo(reference, static_cast<double>(bytes));
        state.ResumeTiming();
    }
    const double mib = job.bytes / kMiB;
    const double pages = static_cast<double>(state.iterations() * state.range(0));
    if (mib <= 0 || reference.throughput() <= 0)
        return;
    state.SetBytesProcessed(static_cast<int64_t>(job.bytes));
    state.counters["MiB_per_job"] = mib / static_cast<double>(state.iterations());
    state.counters["wall_ms_per_MiB"] = job.wall * 1000 / mib;
    state.counters["client_cpu_ms_per_MiB"] = job.client * 1000 / mib;
    state.counters["service_cpu_ms_per_MiB"] = job.service * 1000 / mib;
    state.counters["simulator_cpu_ms_per_MiB"] = job.simulator * 1000 / mib;
    state.counters["plain_wall_ms_per_MiB"] = reference.wall * 1000 / mib;
    state.counters["plain_cpu_ms_per_MiB"] = reference.client * 1000 / mib;
    state.counters["wall_ms_per_page"] = job.wall * 1000 / pages;
    state.counters["client_cpu_ms_per_page"] = job.client * 1000 / pages;
    state.counters["service_cpu_ms_per_page"] = job.service * 1000 / pages;
    state.counters["simulator_cpu_ms_per_page"] = job.simulator * 1000 / pages;
    state.counters["pages_over_plain"] = job.throughput() / reference.throughput();
    state.counters["stack_cpu_over_plain"] = (job.client + job.service) / reference.client;
    state.counters["load_average"] = scanstack::bench::loadAverage();
}

/* scanhalctl's way: the service's own object. */
void BM_PagesOverPlainCopy(benchmark::State &state)
{
    pagesOverPlainCopy(state, connection(), serviceTransport);
}
/* 20 pages for the figure; 2 for the short run under CTest. */
BENCHMARK(BM_PagesOverPlainCopy)->Arg(20)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

/* The imaging pipeline's way (scanpipe): Produce of the in-process HAL. */
void BM_PipelinePagesOverPlainCopy(benchmark::State &state)
{
    pagesOverPlainCopy(state, pipeline(), pipelineTransport);
}
BENCHMARK(BM_PipelinePagesOverPlainCopy)
    ->Arg(20)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

/* state.range(0) short duplex pages, in jobs of 100 sheets; the resident set after the
 * first job is the reference the growth is measured from. */
void BM_ServiceResidentSet(benchmark::State &state)
{
    constexpr int64_t kSheetsPerJob = 100;
    const scanhalctl::HALConnection *hal = connection();
    if (!hal)
        return state.SkipWithError("no service");
    const pid_t service = g_rig->servicePid();
    const std::string sheets = "sheets " + std::to_string(kSheetsPerJob) + " lines 48";
    double afterFirst = 0, after = 0;
    int64_t pages = 0;
    for (auto _ : state) {
        for (pages = 0; pages < state.range(0); pages += kSheetsPerJob) {
            if (!g_rig->load(sheets))
                return state.SkipWithError("the sheets were not loaded");
            Scan scan(serviceTransport(*hal));
            if (!scan.ready() || scan.readJob() == 0)
                return state.SkipWithError("the job failed");
            if (pages == 0)
                afterFirst = residentBytes(service);
        }
        after = residentBytes(service);
    }
    state.counters["idle_rss_MiB"] = g_idleResident / kMiB;
    state.counters["rss_after_MiB"] = after / kMiB;
    state.counters["pages"] = static_cast<double>(pages);
    if (pages > kSheetsPerJob)
        state.counters["growth_KiB_per_100_pages"]
            = (after - afterFirst) / 1024 / static_cast<double>(pages - kSheetsPerJob) * 100;
}
/* 1,000 pages for the figure; 200 for the short run under CTest. */
BENCHMARK(BM_ServiceResidentSet)
    ->Arg(1000)
    ->Arg(200)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

/* A client of its own (its own connection and object) with its process recorded. */
std::optional<scanhalctl::HALConnection> identifiedClient()
{
    std::string error;
    auto hal = scanhalctl::HALConnection::connect("", &error);
    if (!hal
        || hal->control(ZBRHAL_CC_SET_PROCESS_ID, nullptr, static_cast<ULONG>(getpid())).hr != S_OK)
        return std::nullopt;
    return hal;
}

/* The wall seconds of one open of the client, nothing when it failed. */
std::optional<double> timedOpen(const scanhalctl::HALConnection &hal)
{
    const Clock::time_point start = Clock::now();
    if (hal.control(ZBRHAL_CC_OPEN).hr != S_OK)
        return std::nullopt;
    return seconds(start);
}

/* Two clients open at the same moment (a barrier), then close; one open alone before them
 * is the reference. */
void BM_TwoOpensAtOnce(benchmark::State &state)
{
    double alone = 0, together = 0, slowest = 0, serviceCpu = 0, serviceCpuAlone = 0;
    double clientCpu = 0;
    int64_t opens = 0;
    for (auto _ : state) {
        auto first = identifiedClient();
        auto second = identifiedClient();
        if (!first || !second)
            return state.SkipWithError("no client");
        const scanstack::bench::CpuSince sinceAlone(g_rig->servicePid());
        const std::optional<double> single = timedOpen(*first);
        if (!single)
            return state.SkipWithError("the open failed");
        serviceCpuAlone += sinceAlone.peerSeconds();
        alone += *single;
        first->control(ZBRHAL_CC_CLOSE);

        std::barrier start(2);
        std::optional<double> times[2];
        const scanstack::bench::CpuSince since(g_rig->servicePid());
        std::thread other([&] {
            start.arrive_and_wait();
            times[1] = timedOpen(*second);
        });
        start.arrive_and_wait();
        times[0] = timedOpen(*first);
        other.join();
        serviceCpu += since.peerSeconds();
        clientCpu += since.selfSeconds();
        for (const auto &time : times) {
            if (!time)
                return state.SkipWithError("an open at once failed");
            together += *time;
            slowest = std::max(slowest, *time);
        }
        opens += 2;
        first->control(ZBRHAL_CC_CLOSE);
        second->control(ZBRHAL_CC_CLOSE);
    }
    if (opens == 0)
        return;
    const double iterations = static_cast<double>(state.iterations());
    state.counters["open_alone_ms"] = alone * 1000 / iterations;
    state.counters["open_at_once_ms"] = together * 1000 / static_cast<double>(opens);
    state.counters["open_at_once_max_ms"] = slowest * 1000;
    state.counters["service_cpu_ms_per_open_alone"] = serviceCpuAlone * 1000 / iterations;
    state.counters["service_cpu_ms_per_open_at_once"]
        = serviceCpu * 1000 / static_cast<double>(opens);
    state.counters["client_cpu_ms_per_open_at_once"]
        = clientCpu * 1000 / static_cast<double>(opens);
    state.counters["load_average"] = scanstack::bench::loadAverage();
}
BENCHMARK(BM_TwoOpensAtOnce)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

/* What the eight clients saw, in the order of the clock. */
class HandOffLog
{
public:
    void unlocking(Clock::time_point at)
    {
        std::lock_guard lock(mutex_);
        unlocks_.push_back(at);
    }
    /* A lock asked at asked answered S_OK at got. */
    void locked(Clock::time_point asked, Clock::time_point got)
    {
        std::lock_guard lock(mutex_);
        locks_.push_back({asked, got});
    }
    /* The delays of the locks that waited for an unlock: from the last unlock before the
     * lock's answer, when that unlock came after the lock was asked. */
    std::vector<double> delays()
    {
        std::lock_guard lock(mutex_);
        std::sort(unlocks_.begin(), unlocks_.end());
        std::vector<double> result;
        for (const auto &[asked, got] : locks_) {
            const auto after = std::upper_bound(unlocks_.begin(), unlocks_.end(), got);
            if (after == unlocks_.begin())
                continue;
            const Clock::time_point unlock = *(after - 1);
            if (unlock > asked)
                result.push_back(std::chrono::duration<double>(got - unlock).count());
        }
        return result;
    }

private:
    std::mutex mutex_;
    std::vector<Clock::time_point> unlocks_;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> locks_;
};

/* One client's turns: lock (1000 ms, asked again after 170), information, unlock. */
bool takeTurns(const scanhalctl::HALConnection &hal, int turns, HandOffLog &log)
{
    const LONG self = static_cast<LONG>(getpid());
    for (int turn = 0; turn < turns;) {
        LONG status = 0;
        const Clock::time_point asked = Clock::now();
        const HRESULT hr = hal.hal()->LockScanner(self, &status, 1000);
        if (hr == 170)
            continue;
        if (hr != S_OK)
            return false;
        log.locked(asked, Clock::now());
        if (hal.control(ZBRHAL_CC_INFO).hr != S_OK)
            return false;
        log.unlocking(Clock::now());
        if (hal.hal()->UnlockScanner(&status) != S_OK)
            return false;
        ++turn;
    }
    return true;
}

void BM_LockHandOffAmongEight(benchmark::State &state)
{
    constexpr int kClients = 8;
    constexpr int kTurns = 5;
    std::vector<scanhalctl::HALConnection> clients;
    for (int i = 0; i < kClients; ++i) {
        auto client = identifiedClient();
        if (!client || client->control(ZBRHAL_CC_OPEN).hr != S_OK)
            return state.SkipWithError("no client");
        clients.push_back(std::move(*client));
    }
    double reference = 0, serviceCpu = 0, clientCpu = 0, sum = 0, slowest = 0;
    size_t handOffs = 0;
    for (auto _ : state) {
        /* One client's lock and unlock with no one else asking. */
        LONG status = 0;
        const Clock::time_point alone = Clock::now();
        if (clients[0].hal()->LockScanner(static_cast<LONG>(getpid()), &status, 1000) != S_OK
            || clients[0].hal()->UnlockScanner(&status) != S_OK)
            return state.SkipWithError("the lock alone failed");
        reference += seconds(alone);

        HandOffLog log;
        std::vector<std::thread> threads;
        std::atomic<bool> failed = false;
        const scanstack::bench::CpuSince since(g_rig->servicePid());
        for (const auto &client : clients)
            threads.emplace_back([&] {
                if (!takeTurns(client, kTurns, log))
                    failed = true;
            });
        for (auto &thread : threads)
            thread.join();
        serviceCpu += since.peerSeconds();
        clientCpu += since.selfSeconds();
        if (failed)
            return state.SkipWithError("a client's turn failed");
        for (const double delay : log.delays()) {
            sum += delay;
            slowest = std::max(slowest, delay);
            ++handOffs;
        }
    }
    for (auto &client : clients)
        client.control(ZBRHAL_CC_CLOSE);
    if (handOffs == 0)
        return;
    const double turns = static_cast<double>(state.iterations()) * kClients * kTurns;
    state.counters["lock_unlock_alone_ms"]
        = reference * 1000 / static_cast<double>(state.iterations());
    state.counters["hand_off_ms"] = sum * 1000 / static_cast<double>(handOffs);
    state.counters["hand_off_max_ms"] = slowest * 1000;
    state.counters["hand_offs"] = static_cast<double>(handOffs);
    state.counters["service_cpu_ms_per_turn"] = serviceCpu * 1000 / turns;
    state.counters["clients_cpu_ms_per_turn"] = clientCpu * 1000 / turns;
    state.counters["load_average"] = scanstack::bench::loadAverage();
}
BENCHMARK(BM_LockHandOffAmongEight)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    const scanstack::test::TempWorld world;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    g_rig = std::make_unique<Rig>();
    int status = 1;
    if (g_rig->ready()) {
        /* Settled after its start, before any client. */
        std::this_thread::sleep_for(500ms);
        g_idleResident = residentBytes(g_rig->servicePid());
        benchmark::RunSpecifiedBenchmarks();
        status = 0;
    }
    for (auto *client : {&g_hal, &g_pipeline}) {
        if (*client)
            (*client)->control(ZBRHAL_CC_CLOSE);
        client->reset();
    }
    g_rig.reset();
    benchmark::Shutdown();
    CoUninitialize();
    return status;
}
