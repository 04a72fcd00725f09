/*
 * CreateProcessW: the Windows command line becomes an argument vector, the program is
 * found, and posix_spawn starts it with that vector (never a shell). The child is followed
 * through a pidfd by the process watcher, which reaps it.
 *
 * Decisions: the command line is split by the rules of CommandLineToArgvW. The first token
 * is the program name, in which quotes group and backslashes are plain characters; leading
 * blanks before it are skipped. In the arguments after it, blanks (space, tab) separate,
 * quotes group, 2n backslashes before a quote give n backslashes and the quote groups,
 * 2n + 1 give n backslashes and a literal quote, other backslashes are literal, and a
 * doubled quote inside a quoted part is one literal quote. The child gets default signal
 * dispositions and an empty signal mask, whatever this process uses.
 */
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

#include <sys/wait.h>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/base/owner_only.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/process_object.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/spawn_process.h"
#include "platform/session/wtsapi32.h"
#include "platform/text/utf.h"
#include "platform/world/environment.h"
#include "platform/world/search_path.h"
#include "platform/world/world.h"

PLATFORM_LOG_CATEGORY(Kernel, "Platform.Kernel")

using platform::kernel::ProcessMainThread;
using platform::kernel::ProcessObject;
using platform::kernel::ProcessState;

namespace {

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

std::vector<std::u16string> splitCommandLine(std::u16string_view line)
{
    std::vector<std::u16string> arguments;
    size_t i = 0;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    if (i == line.size())
        return arguments;

    std::u16string program;
    for (bool quoted = false; i < line.size() && (quoted || !isBlank(line[i])); ++i) {
        if (line[i] == u'"')
            quoted = !quoted;
        else
            program += line[i];
    }
    arguments.push_back(std::move(program));

    for (;;) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i == line.size())
            return arguments;
        std::u16string argument;
        bool quoted = false;
        while (i < line.size() && (quoted || !isBlank(line[i]))) {
            if (line[i] == u'\\') {
                size_t backslashes = 0;
                for (; i < line.size() && line[i] == u'\\'; ++i)
                    ++backslashes;
                const bool beforeQuote = i < line.size() && line[i] == u'"';
                argument.append(beforeQuote ? backslashes / 2 : backslashes, u'\\');
                if (beforeQuote && backslashes % 2 == 1) {
                    argument += u'"';
                    ++i;
                }
            } else if (line[i] == u'"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    argument += u'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += line[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
}

bool isProgram(const std::filesystem::path &path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

/* A name with a path is a Windows path into the world; a plain name is looked for in the
 * folder of this program, then in PATH. */
std::optional<std::filesystem::path> findProgram(std::u16string_view token)
{
    if (token.find_first_of(u"/\\") != std::u16string_view::npos)
        return platform::world::fromWindowsPath(token);
    return platform::world::searchExecutableFolderThenPath(platform::toUtf8(token), isProgram);
}

/* The strings as the NULL-terminated pointer array exec takes; they must outlive it. */
std::vector<char *> nullTerminated(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    for (std::string &text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

/* Starts the program, detached with its output to detachedOutput when that is a file
 * descriptor; answers the pid, or -1 with the last error set. */
pid_t spawn(const std::filesystem::path &program, const std::vector<std::u16string> &arguments,
            const std::optional<std::filesystem::path> &folder, int detachedOutput, DWORD session)
{
    std::vector<std::string> texts;
    for (const std::u16string &argument : arguments)
        texts.push_back(platform::toUtf8(argument));
    std::vector<char *> argv = nullTerminated(texts);
    /* Taken under the environment lock, so a thread changing it cannot tear the block. */
    std::vector<std::string> environment = platform::world::environmentSnapshot();
    const std::string sessionEntry = std::string(platform::session::kSessionVariable) + '=';
    std::erase_if(environment,
                  [&](const std::string &entry) { return entry.starts_with(sessionEntry); });
    environment.push_back(sessionEntry + std::to_string(session));
    std::vector<char *> envp = nullTerminated(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (folder)
        posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (detachedOutput >= 0) {
        posix_spawn_file_actions_adddup2(&actions, detachedOutput, 1);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    sigdelset(&signals, SIGKILL);
    sigdelset(&signals, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, flags);

    pid_t pid = -1;
    const int error
        = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        SetLastError(platform::kernel::win32FromErrno(error, "posix_spawn"));
        return -1;
    }
    return pid;
}

/* Finds the program, starts it with the arguments in the session (by default the
 * starter's) and fills info. */
BOOL startProcess(std::u16string_view programName, const std::vector<std::u16string> &arguments,
                  LPCWSTR currentDirectory, PROCESS_INFORMATION &info, int detachedOutput = -1,
                  std::optional<DWORD> session = std::nullopt)
{
    const std::optional<std::filesystem::path> program = findProgram(programName);
    if (!program) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::optional<std::filesystem::path> folder;
    if (currentDirectory) {
        folder = platform::world::fromWindowsPath(currentDirectory);
        std::error_code ec;
        if (!std::filesystem::is_directory(*folder, ec)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
    }
    platform::kernel::ProcessWatcher *watcher = platform::kernel::ProcessWatcher::instance();
    if (!watcher)
        return FALSE;

    const pid_t pid = spawn(*program, arguments, folder, detachedOutput,
                            session.value_or(platform::session::currentSession()));
    if (pid < 0)
        return FALSE;
    platform::UniqueFd pidfd(platform::kernel::openPidfd(pid));
    if (!pidfd) {
        SetLastError(platform::kernel::win32FromErrno(errno, "pidfd_open"));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return FALSE;
    }
    auto state = std::make_shared<ProcessState>(pid, std::move(pidfd), true);
    watcher->follow(state);
    info.hProcess = platform::kernel::insertHandle(std::make_shared<ProcessObject>(state));
    info.hThread
        = platform::kernel::insertHandle(std::make_shared<ProcessMainThread>(std::move(state)));
    info.dwProcessId = static_cast<DWORD>(pid);
    info.dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

} // namespace

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD dwCreationFlags, LPVOID lpEnvironment,
                    LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation)
{
    if (!lpStartupInfo || !lpProcessInformation || (!lpApplicationName && !lpCommandLine)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if ((dwCreationFlags & CREATE_SUSPENDED) || lpEnvironment
        || (lpStartupInfo->dwFlags & STARTF_USESTDHANDLES)) {
        PLOG(Kernel, Warn) << "CreateProcessW: suspended starts, environment blocks and standard "
                              "handles are not supported";
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::vector<std::u16string> arguments;
    if (lpCommandLine)
        arguments = splitCommandLine(lpCommandLine);
    if (arguments.empty()) {
        if (!lpApplicationName) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        arguments.emplace_back(lpApplicationName);
    }
    return startProcess(lpApplicationName ? std::u16string_view(lpApplicationName)
                                          : std::u16string_view(arguments.front()),
                        arguments, lpCurrentDirectory, *lpProcessInformation);
}

namespace platform::kernel {

BOOL createProcess(std::u16string_view program, const std::vector<std::u16string> &arguments,
                   LPCWSTR currentDirectory, PROCESS_INFORMATION &info)
{
    if (arguments.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return startProcess(program, arguments, currentDirectory, info);
}

BOOL createProcess(const std::vector<std::u16string> &arguments, LPCWSTR currentDirectory,
                   PROCESS_INFORMATION &info)
{
    return createProcess(arguments.empty() ? std::u16string_view() : arguments.front(), arguments,
                         currentDirectory, info);
}

BOOL createDetachedProcess(LPCWSTR commandLine, const std::filesystem::path &output,
                           PROCESS_INFORMATION &info, std::optional<DWORD> session)
{
    const std::vector<std::u16string> arguments
        = commandLine ? splitCommandLine(commandLine) : std::vector<std::u16string> {};
    if (arguments.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    /* The output is a file of the world, its owner's alone like the rest. */
    platform::makeOwnerOnlyFolders(output.parent_path());
    const platform::UniqueFd out = platform::openOwnerOnly(output, O_WRONLY | O_CREAT | O_APPEND);
    if (!out) {
        SetLastError(platform::kernel::win32FromErrno(errno, "open of a process's output"));
        return FALSE;
    }
    return startProcess(arguments.front(), arguments, nullptr, info, out.get(), session);
}

} // namespace platform::kernel
