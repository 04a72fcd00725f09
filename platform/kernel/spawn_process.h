/*
 * Starting a program with an argument vector: CreateProcessW for callers that hold the
 * arguments already, so that no command line is built and split on the way and an
 * argument with blanks or quotes arrives as it was given.
 *
 * Thread-safe.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/processthreadsapi.h"

namespace platform::kernel {

/* arguments[0] names the program as CreateProcessW's first token does (a path into the
 * world, or a plain name searched in this program's folder, then PATH) and the whole
 * vector is the program's argument vector. currentDirectory may be NULL. Fills info as
 * CreateProcessW does; FALSE with the last error as CreateProcessW gives it
 * (ERROR_INVALID_PARAMETER for an empty vector). */
PLATFORM_API BOOL createProcess(const std::vector<std::u16string> &arguments,
                                LPCWSTR currentDirectory, PROCESS_INFORMATION &info);

/* The same with the program named apart: program is found as arguments[0] is above, and the
 * vector, whose first entry may then be any name (a file-name part), is passed unchanged.
 * ERROR_INVALID_PARAMETER for an empty vector. */
PLATFORM_API BOOL createProcess(std::u16string_view program,
                                const std::vector<std::u16string> &arguments,
                                LPCWSTR currentDirectory, PROCESS_INFORMATION &info);

/* A program started from a command line (split as CreateProcessW splits it) in a session of
 * its own, without the starter's terminal or standard streams, as a service runs: it reads
 * nothing, and its output and errors are appended to output. A starter whose output is a
 * pipe therefore sees the pipe end when it ends itself. It is in the given Windows session
 * from its start (a service in 0), by default in its starter's. */
PLATFORM_API BOOL createDetachedProcess(LPCWSTR commandLine, const std::filesystem::path &output,
                                        PROCESS_INFORMATION &info,
                                        std::optional<DWORD> session = std::nullopt);

} // namespace platform::kernel
