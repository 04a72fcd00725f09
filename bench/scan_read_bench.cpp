/*
 * A 20-page duplex colour job at 300 dpi read through scanlld.dll's Read from an in-process
 * engine behind its socket server, raw and JPEG, against a plain Unix stream socket copy of
 * the same number of bytes in the same run (a writer thread, the reader reading the driver's
 * largest transfer at a time, the socket buffers the transport asks for).
 *
 * Each job runs twice: once with the simulator's own image generator (the pattern, and JPEG
 * encoded with libjpeg-turbo, both made while the driver waits), and once with an engine that
 * answers at once: image READs served from one prepared buffer, sides of the shape the
 * simulator's job had, alternating per READ as transfer mode 0 does, each ended with the
 * end-of-side condition and its fields. Every job is followed by the plain copy of its bytes,
 * so the two share the machine's load; each benchmark stands alone (the shape of the
 * simulator's sides comes from one untimed job when first needed). Both ends of every run
 * live in this process, so its CPU clock covers both: each benchmark reports wall and CPU
 * milliseconds per MiB of the job and of its plain copy, and the ratio of their throughputs
 * (the goal: at least 0.6 for the engine that answers at once). Everything runs in one
 * temporary world, each kind of engine behind a simulated scanner of its own.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/oleaut/bstr.h"
#include "platform/text/utf.h"

#include "interfaces/lld/LLDPresentEvent.h"

#include "bench/plain_copy.h"
#include "bench/run_in_temp_world.h"
#include "sim/engine/engine.h"
#include "sim/engine/sheet.h"
#include "sim/server/simulated_scanner.h"
#include "tests/support/SettingsTestSupport.h"
#include "tests/support/lld_library.h"

namespace {

constexpr size_t kPages = 20;
constexpr size_t kBlock = 4u << 20;
constexpr size_t kTransfer = 512u << 10; /* the driver's largest colour transfer */
constexpr double kMiB = 1 << 20;
constexpr uint8_t kReadNew = 0xA8;
constexpr uint16_t kImageData = 0x00;

/* The supported document with the feeder alone, both sides in colour, JPEG on or off. */
std::u16string feederDuplexColour(const std::u16string &supported, bool jpeg)
{
    settings_test::Doc doc(supported);
    const struct {
        const char16_t *xpath, *attribute;
        bool on;
    } marks[] = {
        {u"//Item[@ID=\"Flatbed\"]", u"IsSet", false},
        {u"//Item[@ID=\"Back1\"]", u"IsSet", true},
        {u"//Item[@ID=\"Mono1\"]", u"IsSet", false},
        {u"//Item[@ID=\"Mono2\"]", u"IsSet", false},
        {u"//Item[@ID=\"Color1\"]", u"IsSet", true},
        {u"//Item[@ID=\"Color2\"]", u"IsSet", true},
        {u"//Item[@ID=\"Color1\"]//JPEGTransfer/Enum/Value[.=\"On\"]", u"IsCurrent", jpeg},
        {u"//Item[@ID=\"Color1\"]//JPEGTransfer/Enum/Value[.=\"Off\"]", u"IsCurrent", !jpeg},
        {u"//Item[@ID=\"Color2\"]//JPEGTransfer/Enum/Value[.=\"On\"]", u"IsCurrent", jpeg},
        {u"//Item[@ID=\"Color2\"]//JPEGTransfer/Enum/Value[.=\"Off\"]", u"IsCurrent", !jpeg},
    };
    for (const auto &m : marks) {
        if (!doc.store.SelectNode(m.xpath))
            return {};
        if (m.on)
            doc.store.SetAttribute(m.attribute, u"true");
        else
            doc.store.RemoveAttribute(m.attribute);
    }
    return doc.xml();
}

/* A side's bytes and dimensions, as the simulator's job delivered them. */
struct SideShape {
    uint32_t bytes = 0;
    uint32_t width = 0;
    uint32_t lines = 0;
};

/* The number in the first element of that name in a metadata document, 0 when none. */
uint32_t metadataNumber(const std::string &document, const std::string &name)
{
    const size_t at = document.find("<" + name + ">");
    return at == std::string::npos
        ? 0
        : static_cast<uint32_t>(std::strtoul(document.c_str() + at + name.size() + 2, nullptr, 10));
}

/* Image READs answered at once from one prepared buffer: both sides of each page of one
 * shape, alternating per READ while neither has ended. Runs on the engine's threads. */
class InstantSides
{
public:
    InstantSides() : source_(kTransfer, 0x5A) { }

    void start(const SideShape &shape)
    {
        std::lock_guard lock(mutex_);
        shape_ = shape;
        ended_[0] = ended_[1] = true;
    }

    sim::Reply read(const sim::Command &command)
    {
        std::lock_guard lock(mutex_);
        if (ended_[0] && ended_[1]) {
            ended_[0] = ended_[1] = false;
            remaining_[0] = remaining_[1] = shape_.bytes;
            back_ = false;
        }
        const int side = back_ ? 1 : 0;
        const uint32_t n = std::min({command.length, remaining_[side], uint32_t(kTransfer)});
        sim::Reply reply;
        reply.data.assign(source_.begin(), source_.begin() + std::max<uint32_t>(n, 1));
        remaining_[side] -= n;
        if (remaining_[side] == 0) {
            ended_[side] = true;
            reply.status = 2;
            reply.sense = sim::makeSense(3, 0x80, 0x04);
            reply.sense->information = n;
            reply.sense->counters[0] = shape_.width;
            reply.sense->counters[1] = shape_.lines;
            reply.sense->counters[2] = shape_.bytes;
        }
        if (!ended_[1 - side])
            back_ = !back_;
        return reply;
    }

private:
    std::mutex mutex_;
    const std::vector<uint8_t> source_;
    SideShape shape_;
    uint32_t remaining_[2] = {0, 0};
    bool ended_[2] = {true, true};
    bool back_ = false;
};

/* One world's engine, served on its socket, with scanlld.dll open and locked on it. */
class Bed
{
public:
    /* name: the simulated scanner's; atOnce: image READs are answered at once from the
     * start, with sides of the shape given to answerAtOnce. */
    Bed(const std::string &name, bool atOnce) : scanner_(engine_, name)
    {
        if (atOnce)
            engine_.setHandler(kReadNew, kImageData,
                               [this](const sim::Command &command, std::span<const uint8_t>) {
                                   return instant_.read(command);
                               });
        scanner_.plug();
        const std::u16string path = scanner_.interfacePath();
        present_.reset(CreateEventW(nullptr, TRUE, TRUE, GetPresentEventName(path).c_str()));
        if (!lld_.load())
            return;
        handle_ = lld_.open(path);
        if (!handle_)
            return;
        DWORD wait = 1000;
        BSTR supported = nullptr;
        if (!lld_.call(handle_, LLD_CC_LOCK_SCANNER, nullptr, &wait, sizeof wait)
            || !lld_.call(handle_, LLD_CC_GET_SUPPORTED, nullptr, nullptr, 0, nullptr, 0,
                          &supported))
            return;
        supported_ = settings_test::Take(supported);
        ready_ = true;
    }

    ~Bed()
    {
        if (handle_)
            lld_.call(handle_, LLD_CC_CLOSE);
    }

    bool ready() const { return ready_; }

    bool choose(bool jpeg)
    {
        const std::u16string document = feederDuplexColour(supported_, jpeg);
        platform::UniqueBstr text(SysAllocString(document.c_str()));
        return !document.empty() && lld_.call(handle_, LLD_CC_SET_CURRENT, text.get());
    }

    void loadSheets(size_t count) { engine_.loadSheets(std::vector<sim::Sheet>(count)); }

    /* The sides image READs answered at once have from now on. */
    void answerAtOnce(const SideShape &shape) { instant_.start(shape); }

    /* Reads one job to its end; its bytes (0 when a call failed), and the shape of its first
     * side. */
    uint64_t readJob(std::vector<BYTE> &block, SideShape &firstSide)
    {
        uint64_t bytes = 0;
        DWORD boundary = 6;
        firstSide = {};
        do {
            SIZE_T size = block.size();
            BSTR meta = nullptr;
            const BOOL ok = lld_.read(handle_, block.data(), &size, &meta, &boundary);
            if (ok && boundary != 1 && firstSide.bytes == 0) {
                const std::string document = platform::toUtf8(settings_test::Take(meta));
                firstSide = {metadataNumber(document, "ImageSize"),
                             metadataNumber(document, "Width"), metadataNumber(document, "Length")};
            } else {
                SysFreeString(meta);
            }
            if (!ok)
                return 0;
            bytes += size;
        } while (boundary != 6);
        return bytes;
    }

private:
    sim::Engine engine_;
    InstantSides instant_;
    sim::SimulatedScanner scanner_;
    platform::UniqueKernelHandle present_;
    scanstack::test::LLDLibrary lld_;
    PVOID handle_ = nullptr;
    std::u16string supported_;
    bool ready_ = false;
};

/* The bed whose engine generates the images, and the one whose engine answers at once;
 * each made when first needed. */
std::unique_ptr<Bed> g_generating;
std::unique_ptr<Bed> g_instant;

Bed &bed(bool atOnce)
{
    std::unique_ptr<Bed> &made = atOnce ? g_instant : g_generating;
    if (!made)
        made = std::make_unique<Bed>(atOnce ? "bench-at-once" : "bench", atOnce);
    return *made;
}

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/* Wall and CPU time of the timed part of a benchmark, and its bytes. */
struct Tally {
    double wall = 0, cpu = 0, bytes = 0;

    /* Counters named prefix + "wall_ms_per_MiB" and prefix + "cpu_ms_per_MiB". */
    void report(benchmark::State &state, const std::string &prefix) const
    {
        const double mib = bytes / kMiB;
        state.counters[prefix + "wall_ms_per_MiB"] = mib > 0 ? wall * 1000 / mib : 0;
        state.counters[prefix + "cpu_ms_per_MiB"] = mib > 0 ? cpu * 1000 / mib : 0;
    }
    double throughput() const { return wall > 0 ? bytes / wall : 0; }
};

class Clock
{
public:
    Clock() : wall_(std::chrono::steady_clock::now()), cpu_(processCpuSeconds()) { }
    void addTo(Tally &tally, double bytes) const
    {
        tally.wall
            += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
        tally.cpu += processCpuSeconds() - cpu_;
        tally.bytes += bytes;
    }

private:
    std::chrono::steady_clock::time_point wall_;
    double cpu_;
};

/* The shape of the first side of the simulator's job of that kind, from one job read
 * before any timing (the engine that answers at once plays sides of that shape). */
std::map<bool, SideShape> g_shapes;

const SideShape *simulatedShape(bool jpeg)
{
    if (const auto known = g_shapes.find(jpeg); known != g_shapes.end())
        return &known->second;
    Bed &generating = bed(false);
    std::vector<BYTE> block(kBlock);
    SideShape first;
    generating.loadSheets(kPages);
    if (!generating.ready() || !generating.choose(jpeg) || generating.readJob(block, first) == 0
        || first.bytes == 0)
        return nullptr;
    return &(g_shapes[jpeg] = first);
}

/* Jobs of that kind (raw or JPEG), from the simulator's generator or answered at once. Each
 * job is followed, untimed, by the plain copy of its bytes, so job and reference share the
 * machine's load. */
void BM_ReadJob(benchmark::State &state, bool jpeg, bool atOnce)
{
    Bed &reader = bed(atOnce);
    if (!reader.ready())
        return state.SkipWithError("the simulated scanner did not open");
    if (atOnce) {
        const SideShape *shape = simulatedShape(jpeg);
        if (!shape)
            return state.SkipWithError("the simulator's job failed");
        reader.answerAtOnce(*shape);
    }
    if (!reader.choose(jpeg))
        return state.SkipWithError("the settings were refused");
    std::vector<BYTE> block(kBlock);
    scanstack::bench::PlainCopy plain;
    Tally job;
    Tally reference;
    for (auto _ : state) {
        state.PauseTiming();
        reader.loadSheets(kPages);
        state.ResumeTiming();
        const Clock jobClock;
        SideShape first;
        const uint64_t bytes = reader.readJob(block, first);
        if (bytes == 0)
            return state.SkipWithError("the job failed");
        jobClock.addTo(job, static_cast<double>(bytes));
        state.PauseTiming();
        const Clock plainClock;
        if (!plain.copy(bytes))
            return state.SkipWithError("the plain copy failed");
        plainClock.addTo(reference, static_cast<double>(bytes));
        state.ResumeTiming();
    }
    state.counters["MiB"] = job.bytes / kMiB / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(job.bytes));
    job.report(state, "");
    reference.report(state, "plain_");
    if (reference.throughput() > 0)
        state.counters["read_over_plain"] = job.throughput() / reference.throughput();
}

BENCHMARK_CAPTURE(BM_ReadJob, raw_simulated, false, false)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadJob, jpeg_simulated, true, false)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadJob, raw_at_once, false, true)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadJob, jpeg_at_once, true, true)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return scanstack::bench::runInTempWorld(argc, argv, nullptr, [] {
        g_instant.reset();
        g_generating.reset();
    });
}
