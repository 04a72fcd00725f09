/*
 * The calibration tool's run from its command line to its exit code:
 *
 *   scancal.exe <symbolic name> [Clean]
 *
 * Exit codes: 0 when the dialog ran and closed; -1 without a symbolic name or when the HAL
 * refused to start the operation; -2 when the connection to the scanner failed, and when the
 * Common Files folder can't be had (the tool's runtime lives there).
 *
 * Decisions:
 * - The diagnostics sink runs from the first step to the last, and is stopped on every way out.
 * - A missing Common Files folder ends the run with -2, not 0: 0 says that the dialog ran, so
 *   a caller would take a tool that never started for a calibration done.
 *
 * Thread rule: the process's main thread, once.
 */
#pragma once

enum : int {
    ZBRCAL_EXIT_OK = 0,
    ZBRCAL_EXIT_NO_OPERATION = -1,
    ZBRCAL_EXIT_INIT_FAILED = -2,
};

namespace scancal {

int RunCalibrator(int argc, char **argv);

} // namespace scancal
