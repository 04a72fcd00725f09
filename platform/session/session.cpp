/*
 * Sessions kept in the world.
 */
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>

#include "platform/base/lasterror.h"
#include "platform/base/log.h"
#include "platform/base/winerror.h"
#include "platform/kernel/shared_segment.h"
#include "platform/session/wtsapi32.h"
#include "platform/world/world.h"

PLATFORM_LOG_CATEGORY(Session, "Platform.Session")

namespace {

namespace fs = std::filesystem;

constexpr DWORD kNoSession = 0xFFFFFFFF;
constexpr DWORD kDefaultSession = 1;

fs::path sessionsDir()
{
    return platform::world::runDir() / "sessions";
}

fs::path processFile(DWORD processId)
{
    return sessionsDir() / std::to_string(processId);
}

/* Written under a temporary name and renamed, so a reader sees it whole. */
bool writeText(const fs::path &path, const std::string &text)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const fs::path temporary
        = path.string() + ".new." + std::to_string(::getpid()) + "." + std::to_string(::gettid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text << '\n';
        if (!out.flush()) {
            PLOG(Session, Error) << "cannot write " << temporary;
            return false;
        }
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        PLOG(Session, Error) << "cannot rename " << temporary << ": " << ec.message();
        return false;
    }
    return true;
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
    if (!pSessionId || startTime == 0
        || !platform::kernel::processAlive(static_cast<pid_t>(dwProcessId), startTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::ifstream in(processFile(dwProcessId));
    DWORD session = 0;
    uint64_t recordedStart = 0;
    *pSessionId
        = in >> session >> recordedStart && recordedStart == startTime ? session : kDefaultSession;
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
    return writeText(processFile(processId),
                     std::to_string(session) + ' ' + std::to_string(startTime));
}

} // namespace platform::session
