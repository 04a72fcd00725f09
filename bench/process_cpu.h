/*
 * CPU time of this process and of a peer process, for benchmarks that report the CPU both
 * ends of a transfer spend beside the wall time.
 */
#pragma once

#include <sys/types.h>

namespace scanstack::bench {

/* CPU seconds (user and system, all threads) the process has used so far; 0 when it cannot
 * be read. The kernel counts them in clock ticks, so measure over many milliseconds. */
double processCpuSeconds(pid_t pid);
double selfCpuSeconds();

/* The one-minute load average, for the figures that other processes' work disturbs; 0 when
 * it cannot be read. */
double loadAverage();

/* The CPU this process and the peer used since construction. */
class CpuSince
{
public:
    explicit CpuSince(pid_t peer);

    double selfSeconds() const { return selfCpuSeconds() - self_; }
    double peerSeconds() const { return processCpuSeconds(peer_) - peerStart_; }

private:
    pid_t peer_;
    double self_;
    double peerStart_;
};

} // namespace scanstack::bench
