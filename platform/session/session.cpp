/*
 * Sessions kept in the world, and in the environment a process was started with.
 */
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>

#include <sys/stat.h>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/base/owner_only.h"
#include "platform/base/unique_handle.h"
#include "platform/base/winerror.h"
#include "platform/kernel/shared_segment.h"
#include "platform/session/wtsapi32.h"
#include "platform/world/world.h"

// Keeps session numbers as small files under the world's run/sessions folder, where every process
// can read them. The file "active" holds the console session, or "none" when there is none. A file
// named after a process id holds "session starttime". ProcessIdToSessionId first trusts that
// per-process file, then the session variable in the process's starting environment, then session
// 1. All writes go through a temporary name and a rename, and setProcessSession first sweeps away
// the files of ended processes and abandoned temporaries.
PLATFORM_LOG_CATEGORY(Session, "Platform.Session")

namespace {

namespace fs = std::filesystem;

// Written as "none" in the active file, and also an upper bound: a session value at or above it in
// an environment is rejected.
constexpr DWORD kNoSession = 0xFFFFFFFF;
// Answered whenever nothing usable is recorded, for example a missing or unparsable active file.
constexpr DWORD kDefaultSession = 1;

fs::path sessionsDir()
{
    return platform::world::runDir() / "sessions";
}

fs::path processFile(DWORD processId)
{
    return sessionsDir() / std::to_string(processId);
}

const char kTemporaryMark[] = ".new.";

// Accepts only 1 to 10 decimal digits, so std::stoul never sees a sign, a space or a letter; "12a"
// and "" give nullopt.
std::optional<unsigned long> wholeNumber(std::string_view text)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != text.npos)
        return std::nullopt;
    return std::stoul(std::string(text));
}

/* Written under a temporary name and renamed, so a reader sees it whole. */
bool writeText(const fs::path &path, const std::string &text)
{
    platform::makeOwnerOnlyFolder(path.parent_path());
    // The writer's pid and thread id in the name keep concurrent writers apart and let sweepEnded
    // find the pid, e.g. "1234.new.567.568" for pid 567.
    const fs::path temporary = path.string() + kTemporaryMark + std::to_string(::getpid()) + "."
        + std::to_string(::gettid());
    std::error_code ec;
    {
        const platform::UniqueFd fd
            = platform::openOwnerOnly(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
        const std::string line = text + '\n';
        // A failed open or a short write removes the temporary and leaves any earlier file
        // untouched.
        if (!fd
            || ::write(fd.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            PLOG(Session, Error) << "cannot write " << temporary;
            fs::remove(temporary, ec);
            return false;
        }
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        PLOG(Session, Error) << "cannot rename " << temporary << ": " << ec.message();
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

/* The session a process's own file gives it, when that file is of this very process. */
std::optional<DWORD> recordedSession(DWORD processId, uint64_t startTime)
{
    std::ifstream in(processFile(processId));
    DWORD session = 0;
    uint64_t recordedStart = 0;
    // A file left by an earlier process whose id was reused carries a different start time and is
    // ignored.
    if (in >> session >> recordedStart && recordedStart == startTime)
        return session;
    return std::nullopt;
}

/* The process's environment block. A process in the middle of its exec shows an empty one
 * for a moment (its starter may already run on by then), so an empty block is read again for
 * a while before it is believed. */
std::string environmentOf(DWORD processId)
{
    const std::string path = "/proc/" + std::to_string(processId) + "/environ";
    std::string block;
    // Up to 200 reads about 1 ms apart; an unopenable environ file (process gone) stops at once
    // and yields an empty block.
    for (int attempt = 0; attempt < 200 && block.empty(); ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::ifstream in(path, std::ios::binary);
        if (!in)
            break;
        block.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return block;
}

/* The session the process was started in: its starter's, passed in its environment. */
std::optional<DWORD> startingSession(DWORD processId)
{
    std::istringstream in(environmentOf(processId));
    const std::string wanted = std::string(platform::session::kSessionVariable) + '=';
    for (std::string entry; std::getline(in, entry, '\0');) {
        if (entry.starts_with(wanted)) {
            const std::optional<unsigned long> value
                = wholeNumber(std::string_view(entry).substr(wanted.size()));
            // Only the first matching entry counts; an invalid value there gives nullopt rather
            // than looking further.
            if (value && *value < kNoSession)
                return static_cast<DWORD>(*value);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

/* Drops the files of processes that ended, and what writers that died left half made. */
void sweepEnded()
{
    std::error_code ec;
    for (fs::directory_iterator it(sessionsDir(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const size_t mark = name.find(kTemporaryMark);
        bool ended = false;
        if (mark != std::string::npos) {
            // sizeof includes the NUL, hence the minus one; for "1234.new.567.568" the writer text
            // is "567.568" and its pid 567.
            const std::string writer = name.substr(mark + sizeof(kTemporaryMark) - 1);
            const std::optional<unsigned long> pid
                = wholeNumber(writer.substr(0, writer.find('.')));
            // A temporary is dropped only once its writer has no start time, so a write still in
            // progress is not removed.
            ended = pid && platform::kernel::processStartTime(static_cast<pid_t>(*pid)) == 0;
        } else if (const std::optional<unsigned long> pid = wholeNumber(name)) {
            std::ifstream in(it->path());
            DWORD session = 0;
            uint64_t start = 0;
            // Unreadable content, or a process no longer alive with the recorded start time, marks
            // the file as ended.
            ended = !(in >> session >> start)
                || !platform::kernel::processAlive(static_cast<pid_t>(*pid), start);
        }
        std::error_code removeError;
        if (ended)
            fs::remove(it->path(), removeError);
    }
}

} // namespace

DWORD WTSGetActiveConsoleSessionId()
{
    std::ifstream in(sessionsDir() / "active");
    std::string text;
    if (!(in >> text))
        return kDefaultSession;
    if (text == "none")
        return kNoSession;
    try {
        return static_cast<DWORD>(std::stoul(text));
    } catch (const std::exception &) {
        return kDefaultSession;
    }
}

BOOL ProcessIdToSessionId(DWORD dwProcessId, DWORD *pSessionId)
{
    const uint64_t startTime = platform::kernel::processStartTime(static_cast<pid_t>(dwProcessId));
    // A start time of 0 means no such process.
    if (!pSessionId || startTime == 0
        || !platform::kernel::processAlive(static_cast<pid_t>(dwProcessId), startTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The recorded file wins over the environment, so a later setProcessSession overrides the
    // session the process was started in.
    if (const std::optional<DWORD> recorded = recordedSession(dwProcessId, startTime))
        *pSessionId = *recorded;
    else
        *pSessionId = startingSession(dwProcessId).value_or(kDefaultSession);
    return TRUE;
}

namespace platform::session {

bool setActiveConsoleSession(DWORD session)
{
    return writeText(sessionsDir() / "active",
                     session == kNoSession ? std::string("none") : std::to_string(session));
}

bool setProcessSession(DWORD processId, DWORD session)
{
    const uint64_t startTime = kernel::processStartTime(static_cast<pid_t>(processId));
    if (startTime == 0)
        return false;
    // Sweeping before each write keeps the folder from collecting files of ended processes.
    sweepEnded();
    return writeText(processFile(processId),
                     std::to_string(session) + ' ' + std::to_string(startTime));
}

DWORD currentSession()
{
    DWORD session = kDefaultSession;
    // On failure the call leaves session untouched, so the default 1 is returned.
    ProcessIdToSessionId(static_cast<DWORD>(::getpid()), &session);
    return session;
}

} // namespace platform::session
