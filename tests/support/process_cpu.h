/*
 * CPU time of this process and of another, for figures that report the CPU a process spent
 * beside the wall time.
 */
#pragma once

#include <sys/types.h>

namespace scanstack::test {

/* CPU seconds (user and system, all threads) the process has used so far; 0 when it cannot
 * be read. The kernel counts them in clock ticks, so measure over many milliseconds. */
double processCpuSeconds(pid_t pid);
double selfCpuSeconds();

} // namespace scanstack::test
