/*
 * The main of a benchmark program that runs all its benchmarks in one temporary world.
 */
#pragma once

#include <functional>

namespace scanstack::bench {

/* Creates the world, runs setUp in it before the benchmark library starts (for what has to
 * exist before the first benchmark, such as a child forked while the process is still small),
 * then runs the benchmarks the command line names, then tearDown while the world is still
 * there (for what must unplug into it). Answers main's exit code. */
int runInTempWorld(int argc, char **argv, const std::function<void()> &setUp = {},
                   const std::function<void()> &tearDown = {});

} // namespace scanstack::bench
