/*
 * The HAL service from a client in another process, as the imaging pipeline uses it: scansim
 * runs in its own process, the service is installed by scaninstall and started by scmctl,
 * and this process is the client (the connection and the shared buffers of scanhalctl).
 *
 * - The status call (code 3, a VT_UI4 out) against a raw Unix-socket round trip to an echoing
 *   process, in batches in turn: wall and CPU microseconds per call of the client and of the
 *   service (or the echo peer), and the ratio of the wall times (the goal: at most 2).
 * - Duplex colour raw jobs at 300 dpi read through the service into the client's shared
 *   buffers, each followed by a plain socket copy of its bytes: wall and CPU milliseconds per
 *   MiB and per page of the client, the service (HAL and driver) and the simulator, and the
 *   ratio of the throughputs (the goal: at least 0.5). Once by scanhalctl's way (the
 *   service's own object) and once by the imaging pipeline's (scanpipe: Produce of the
 *   in-process HAL, scanhalip.dll, in this process).
 * - The service's resident set: idle (after its start, before the first client) and after
 *   many short pages, and its growth per 100 pages after the first 100 (the goal: idle at
 *   most 20 MiB, no growth).
 *
 * Everything runs in one temporary world; the service and the simulator are stopped by their
 * process ids at the end.
 */
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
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
