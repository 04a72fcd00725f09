#include "tests/support/test_service.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <thread>

#include "platform/service/winsvc.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "tests/support/temp_world.h"

namespace scanstack::test {

namespace {

constexpr std::chrono::milliseconds kPoll(10);

template<typename Condition> bool waitUntil(Condition condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPoll);
    }
}

SERVICE_STATUS_PROCESS queryStatus(const std::string &serviceName)
{
    SERVICE_STATUS_PROCESS status {};
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    const SC_HANDLE service = manager
        ? OpenServiceW(manager, platform::toUtf16(serviceName).c_str(), SERVICE_QUERY_STATUS)
        : nullptr;
    DWORD needed = 0;
    if (service)
        QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                             sizeof(status), &needed);
    if (service)
        CloseServiceHandle(service);
    if (manager)
        CloseServiceHandle(manager);
    return status;
}

} // namespace

std::string testServiceCommand(const std::string &options)
{
    return "\"" + (binDir() / "platform_test_service").string() + "\" " + options;
}

std::vector<std::string> serviceLog(const std::string &serviceName)
{
    std::ifstream in(platform::world::root() / "Log" / (serviceName + ".service.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool waitForServiceLog(const std::string &serviceName, const std::string &line,
                       std::chrono::milliseconds timeout)
{
    return waitUntil(
        [&] {
            const std::vector<std::string> lines = serviceLog(serviceName);
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        },
        timeout);
}

bool waitForServiceState(const std::string &serviceName, unsigned state,
                         std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return queryStatus(serviceName).dwCurrentState == state; }, timeout);
}

int servicePid(const std::string &serviceName)
{
    return static_cast<int>(queryStatus(serviceName).dwProcessId);
}

void killService(const std::string &serviceName)
{
    const int pid = servicePid(serviceName);
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    waitUntil(
        [&] {
            return ::kill(pid, 0) != 0 || servicePid(serviceName) != pid
                || queryStatus(serviceName).dwCurrentState == SERVICE_STOPPED;
        },
        std::chrono::seconds(10));
}

} // namespace scanstack::test
