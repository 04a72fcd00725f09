/*
 * Starting an outside program (the calibration tool, the firmware updater) and waiting for it
 * while the page's events keep flowing.
 *
 * Decisions:
 * - The program gets an argument vector, never a command line: [the file-name part of its
 *   path, then each argument as given], so a name read from the registry cannot split into
 *   further arguments. An empty argument is left out, as a command line could not carry it.
 * - The wait pumps Qt's events in slices of at most 50 ms; a child still running at the time
 *   limit is left running.
 *
 * Thread-bound: the GUI thread (the wait runs its events).
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/kernel/handleapi.h"

namespace scanpanel {

inline constexpr int kNoTimeLimit = -1;

/* The folder a program is started in: its path up to its last '/'. Nothing when that '/' is the
 * path's first character or missing: such a program is not started. */
std::optional<std::u16string> programFolder(const std::u16string &program);

/* Runs program (a path; the part after its last '/' is the name the program sees) in
 * workingFolder and answers: its exit code (128 + the signal that ended it), STILL_ACTIVE
 * (259) when it still runs after timeoutSeconds (kNoTimeLimit: no limit), or the system's
 * error code when it could not start (ERROR_FILE_NOT_FOUND, 2, for a missing program). When
 * it is left running and stillRunning is given, its process handle is handed over there. */
DWORD RunProcessAndWait(const std::u16string &program, const std::u16string &workingFolder,
                        const std::vector<std::u16string> &arguments, int timeoutSeconds,
                        platform::UniqueKernelHandle *stillRunning = nullptr);

} // namespace scanpanel
