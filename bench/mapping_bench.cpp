/*
 * Mapping a 4 MiB view of a named mapping that another process created and holds, against
 * the plain mmap and munmap of a file of the same size in the same world, measured in the
 * same run. The holder is the memory tests' helper program.
 */
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include <benchmark/benchmark.h>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/memory/memoryapi.h"
#include "platform/world/world.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_world.h"

using platform::UniqueKernelHandle;
using scanstack::test::ChildProcess;

namespace {

constexpr std::chrono::seconds kHangBound {10};
constexpr DWORD kViewSize = 4 << 20;
const char16_t kName[] = u"Global\\VB_bench";

/* The helper holding the mapping, started once, in main, for every benchmark of the run. */
class Holder
{
public:
    Holder()
    {
        UniqueKernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, u"bench holder ready"));
        child_ = std::make_unique<ChildProcess>(
            "platform_memory_helper",
            std::vector<std::string> {"hold", "Global\\VB_bench", std::to_string(kViewSize),
                                      "bench holder ready"});
        UniqueKernelHandle process(
            OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(child_->pid())));
        const HANDLE handles[] = {ready.get(), process.get()};
        up_ = WaitForMultipleObjects(2, handles, FALSE, 10000) == WAIT_OBJECT_0;
    }
    ~Holder()
    {
        child_->kill(SIGKILL);
        child_->wait(kHangBound);
    }

    bool up() const { return up_; }

private:
    std::unique_ptr<ChildProcess> child_;
    bool up_ = false;
};

const Holder *g_holder = nullptr;

void BM_MapViewOfAnotherProcesssMapping(benchmark::State &state)
{
    UniqueKernelHandle mapping(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kName));
    if (!g_holder->up() || !mapping) {
        state.SkipWithError("the holder's mapping cannot be opened");
        return;
    }
    for (auto _ : state) {
        void *view = MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, kViewSize);
        /* As a value read: GCC may give the read-write form a register it never writes back. */
        benchmark::DoNotOptimize(std::as_const(view));
        if (!view || !UnmapViewOfFile(view)) {
            state.SkipWithError("the view failed");
            break;
        }
    }
}
BENCHMARK(BM_MapViewOfAnotherProcesssMapping)->UseRealTime();

/* The whole use of a client's mapping by a service: open by name, map, unmap, close. */
void BM_OpenAndMapAnotherProcesssMapping(benchmark::State &state)
{
    if (!g_holder->up()) {
        state.SkipWithError("the holder did not come up");
        return;
    }
    for (auto _ : state) {
        UniqueKernelHandle mapping(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kName));
        void *view = mapping ? MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, kViewSize)
                             : nullptr;
        benchmark::DoNotOptimize(std::as_const(view));
        if (!view || !UnmapViewOfFile(view)) {
            state.SkipWithError("the open or the view failed");
            break;
        }
    }
}
BENCHMARK(BM_OpenAndMapAnotherProcesssMapping)->UseRealTime();

/* The reference: a shared mmap of a file of the same size, in the same folder. */
void BM_PlainMmapOfAFile(benchmark::State &state)
{
    const std::string path = (platform::world::runDir() / "bench-reference").string();
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || posix_fallocate(fd, 0, kViewSize) != 0) {
        state.SkipWithError("no reference file");
        return;
    }
    for (auto _ : state) {
        void *view = mmap(nullptr, kViewSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        benchmark::DoNotOptimize(std::as_const(view));
        if (view == MAP_FAILED || munmap(view, kViewSize) != 0) {
            state.SkipWithError("the reference mapping failed");
            break;
        }
    }
    close(fd);
    unlink(path.c_str());
}
BENCHMARK(BM_PlainMmapOfAFile)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    scanstack::test::TempWorld world;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const Holder holder;
    g_holder = &holder;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
