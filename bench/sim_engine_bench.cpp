/*
 * The simulated engine alone, in process: A4 300 dpi colour duplex raw pages read by 512 KiB
 * image READs, each completion copying its data into the client's buffer as a device file
 * does. Per MiB: the CPU of the whole process (the engine and its timer thread) and the wall
 * time, beside the CPU of the same copies alone, measured in the same run: what is above the
 * copy is what the engine spends making and handing out the data.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/process_cpu.h"
#include "sim/engine/engine.h"
#include "tests/support/window_block.h"

namespace {

using sim::test::Bytes;

constexpr uint32_t kReadLength = 512 * 1024;
constexpr int kPagesPerJob = 4;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr uint8_t kFailed = 0xFF;

/* One connection to the engine. The engine has every answer queued before it is asked for,
 * so each transfer completes inside its submit. */
class EngineClient
{
public:
    explicit EngineClient(sim::Engine &engine) : engine_(engine), buffer_(kReadLength)
    {
        ok_ = engine_.connect(connection_) == 0;
    }

    bool ok() const { return ok_; }

    /* A whole command: block, data out or in, status. The status byte, kFailed when a phase
     * failed; the data bytes the client got in `in`. */
    uint8_t command(Bytes cdb, const Bytes &out = {}, uint32_t inLength = 0, uint32_t *in = nullptr)
    {
        sim::TransferRequest block;
        block.type = sim::TransferType::Control;
        block.bmRequestType = 0x40;
        block.bRequest = 4;
        cdb.resize(12, 0);
        block.out = std::move(cdb);
        if (!transfer(std::move(block)))
            return kFailed;
        if (!out.empty()) {
            sim::TransferRequest data;
            data.type = sim::TransferType::BulkOut;
            data.out = out;
            if (!transfer(std::move(data)))
                return kFailed;
        } else if (inLength > 0) {
            if (!transfer(bulkIn(inLength)))
                return kFailed;
            if (in)
                *in = last_.bytes;
        }
        if (!transfer(bulkIn(3)) || last_.bytes != 3)
            return kFailed;
        return buffer_[2];
    }

    const std::vector<uint8_t> &buffer() const { return buffer_; }

private:
    struct Result {
        bool done = false;
        uint32_t error = 0;
        uint32_t bytes = 0;
    };

    static sim::TransferRequest bulkIn(uint32_t length)
    {
        sim::TransferRequest r;
        r.type = sim::TransferType::BulkIn;
        r.inLength = length;
        return r;
    }

    /* False when the transfer failed or did not complete at once. */
    bool transfer(sim::TransferRequest request)
    {
        auto result = std::make_shared<Result>();
        engine_.submit(connection_, nextId_++, std::move(request),
                       [result, buffer = std::span(buffer_)](uint32_t error, uint32_t bytes,
                                                             std::span<const uint8_t> data) {
                           const size_t n = std::min(data.size(), buffer.size());
                           if (n)
                               std::memcpy(buffer.data(), data.data(), n);
                           *result = {true, error, bytes};
                       });
        last_ = *result;
        return result->done && result->error == 0;
    }

    sim::Engine &engine_;
    uint64_t connection_ = 0;
    uint64_t nextId_ = 1;
    bool ok_ = false;
    std::vector<uint8_t> buffer_;
    Result last_;
};

/* A New command block: the opcode, and its bytes 7-10 (a length) and 11 (a control). */
Bytes block(uint8_t opcode, uint32_t length = 0, uint8_t control = 0)
{
    Bytes b(12, 0);
    b[0] = opcode;
    sim::test::put32(b, 7, length);
    b[11] = control;
    return b;
}

/* A job of kPagesPerJob duplex pages read to their ends; the image bytes, 0 on failure. */
uint64_t readJob(EngineClient &client)
{
    using namespace sim::opcode;
    const sim::test::WindowSpec window {sim::composition::kColour, 2550, 3508, 4, 0, 3, 300};
    if (client.command(block(kSetWindowNew, 96), sim::test::newWindow(window)) != 0
        || client.command(block(kReserveUnitNew, 0, 2)) != 0)
        return 0;
    uint64_t bytes = 0;
    for (int page = 0; page < kPagesPerJob; ++page) {
        if (client.command(block(kReserveUnitNew)) != 0)
            return 0;
        for (int ends = 0; ends < 2;) {
            uint32_t got = 0;
            const uint8_t status
                = client.command(block(kReadNew, kReadLength), {}, kReadLength, &got);
            if (status == kFailed)
                return 0;
            if (status == 0) {
                bytes += got;
                continue;
            }
            uint32_t senseBytes = 0;
            if (client.command(block(kRequestSenseNew, 44), {}, 44, &senseBytes) != 0
                || senseBytes != 44)
                return 0;
            const std::vector<uint8_t> &sense = client.buffer();
            if (sense[8] != 0x04) /* only the ends of the sides */
                return 0;
            const uint32_t valid = uint32_t(sense[9]) << 24 | uint32_t(sense[10]) << 16
                | uint32_t(sense[11]) << 8 | sense[12];
            bytes += std::min(valid, got);
            ++ends;
        }
        if (client.command(block(kReleaseUnitNew)) != 0)
            return 0;
    }
    return bytes;
}

/* The same bytes copied 512 KiB at a time, as the completions copy them. */
void plainCopies(uint64_t bytes, std::vector<uint8_t> &from, std::vector<uint8_t> &to)
{
    for (uint64_t done = 0; done < bytes; done += kReadLength) {
        const size_t n = size_t(std::min<uint64_t>(kReadLength, bytes - done));
        std::memcpy(to.data(), from.data(), n);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

/* state.range(0): the duplex transfer mode (0 alternates the sides per READ, 3 is one
 * stream of 16-line blocks). */
void BM_EngineRawPages(benchmark::State &state)
{
    sim::Engine engine;
    engine.editState([&](sim::ScannerState &s) { s.duplexMode = uint8_t(state.range(0)); });
    EngineClient client(engine);
    if (!client.ok())
        return state.SkipWithError("no connection");
    std::vector<uint8_t> from(kReadLength, 0x5A), to(kReadLength);
    double engineCpu = 0, copyCpu = 0;
    uint64_t total = 0;
    for (auto _ : state) {
        const double start = scanstack::bench::selfCpuSeconds();
        const uint64_t bytes = readJob(client);
        if (bytes == 0)
            return state.SkipWithError("the job failed");
        engineCpu += scanstack::bench::selfCpuSeconds() - start;
        total += bytes;
        state.PauseTiming();
        const double copyStart = scanstack::bench::selfCpuSeconds();
        plainCopies(bytes, from, to);
        copyCpu += scanstack::bench::selfCpuSeconds() - copyStart;
        state.ResumeTiming();
    }
    const double mib = double(total) / kMiB;
    double load = 0;
    state.SetBytesProcessed(int64_t(total));
    state.counters["MiB_per_job"] = mib / double(state.iterations());
    state.counters["engine_cpu_ms_per_MiB"] = engineCpu * 1000 / mib;
    state.counters["copy_cpu_ms_per_MiB"] = copyCpu * 1000 / mib;
    state.counters["load_average"] = getloadavg(&load, 1) == 1 ? load : 0;
}
BENCHMARK(BM_EngineRawPages)->Arg(0)->Arg(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
