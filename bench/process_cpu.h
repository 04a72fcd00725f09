/*
 * CPU time of this process and of a peer process, for benchmarks that report the CPU both
 * ends of a transfer spend beside the wall time.
 */
#pragma once

#include <cstdlib>

#include <sys/types.h>

#include "tests/support/process_cpu.h"

namespace scanstack::bench {

using scanstack::test::processCpuSeconds;
using scanstack::test::selfCpuSeconds;

/* The one-minute load average, for the figures that other processes' work disturbs; 0 when
 * it cannot be read. */
inline double loadAverage()
{
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : 0;
}

/* The CPU this process and the peer used since construction. */
class CpuSince
{
public:
    explicit CpuSince(pid_t peer)
        : peer_(peer), self_(selfCpuSeconds()), peerStart_(processCpuSeconds(peer))
    {
    }

    double selfSeconds() const { return selfCpuSeconds() - self_; }
    double peerSeconds() const { return processCpuSeconds(peer_) - peerStart_; }

private:
    pid_t peer_;
    double self_;
    double peerStart_;
};

} // namespace scanstack::bench
