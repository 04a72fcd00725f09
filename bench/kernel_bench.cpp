/*
 * Round trips between two processes: a pair of named auto-reset events (this process sets
 * one and waits for the other, the child the reverse) against a pair of pipes carrying one
 * byte each way. The child is the kernel helper program; both run in one temporary world.
 *
 * And SetEvent on a named event that is already signaled while another thread sleeps on a
 * named object, as the driver sets its wake-up event at every read: wall and CPU per call,
 * beside the same on an unnamed event.
 */
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"

#include "bench/run_in_temp_world.h"
#include "tests/support/child_process.h"

using platform::UniqueKernelHandle;
using scanstack::test::ChildProcess;

namespace {

constexpr std::chrono::seconds kHangBound {10};

void BM_NamedEventRoundTrip(benchmark::State &state)
{
    UniqueKernelHandle ping(CreateEventW(nullptr, FALSE, FALSE, u"Global\\bench ping"));
    UniqueKernelHandle pong(CreateEventW(nullptr, FALSE, FALSE, u"Global\\bench pong"));
    ChildProcess child("platform_kernel_helper",
                       {"event-pong", "Global\\bench ping", "Global\\bench pong"});
    for (auto _ : state) {
        SetEvent(ping.get());
        if (WaitForSingleObject(pong.get(), INFINITE) != WAIT_OBJECT_0) {
            state.SkipWithError("the wait failed");
            break;
        }
    }
    child.kill(SIGKILL);
    child.wait(kHangBound);
}
BENCHMARK(BM_NamedEventRoundTrip)->UseRealTime();

/* state.range(0): 1 for a named event, 0 for an unnamed one. */
void BM_SetSignaledEventBesideASleeper(benchmark::State &state)
{
    const bool named = state.range(0) != 0;
    UniqueKernelHandle signaled(
        CreateEventW(nullptr, FALSE, TRUE, named ? u"Global\\bench signaled" : nullptr));
    UniqueKernelHandle parked(CreateEventW(nullptr, TRUE, FALSE, u"Global\\bench parked"));
    std::thread sleeper([&] { WaitForSingleObject(parked.get(), INFINITE); });
    /* Let the sleeper reach its sleep. */
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (auto _ : state)
        SetEvent(signaled.get());
    SetEvent(parked.get());
    sleeper.join();
}
BENCHMARK(BM_SetSignaledEventBesideASleeper)->Arg(1)->Arg(0)->UseRealTime();

void BM_PipeRoundTrip(benchmark::State &state)
{
    int toChild[2];
    int fromChild[2];
    /* Only the child's ends are inherited, so that closing ours ends the child. */
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0
        || fcntl(toChild[0], F_SETFD, 0) != 0 || fcntl(fromChild[1], F_SETFD, 0) != 0) {
        state.SkipWithError("no pipes");
        return;
    }
    ChildProcess child("platform_kernel_helper",
                       {"pipe-pong", std::to_string(toChild[0]), std::to_string(fromChild[1])});
    close(toChild[0]);
    close(fromChild[1]);
    char byte = 'x';
    for (auto _ : state) {
        if (write(toChild[1], &byte, 1) != 1 || read(fromChild[0], &byte, 1) != 1) {
            state.SkipWithError("the pipe broke");
            break;
        }
    }
    close(toChild[1]); /* the child ends at end of file */
    child.wait(kHangBound);
    close(fromChild[0]);
}
BENCHMARK(BM_PipeRoundTrip)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return scanstack::bench::runInTempWorld(argc, argv);
}
