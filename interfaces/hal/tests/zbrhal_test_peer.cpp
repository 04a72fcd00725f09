/*
 * The second process of the IZBRHAL tests.
 *
 *   -Embedding              serves the test server's class (as COM starts it)
 *   exit-at-once -Embedding ends with 3 before registering anything
 *   service                 the same server as a service (the SCM starts it): serves the
 *                           class on its ServiceMain thread until the last object goes or
 *                           the stop control comes, then reports itself stopped
 *   block-call              activates the test server and calls Control(kBlock), which
 *                           returns only when the test unblocks it; ends with 0 then
 *   socket-echo PATH        listens on the Unix socket PATH, takes one connection and sends
 *                           back every byte it reads, until its end (the raw round trip
 *                           benchmarks compare with)
 */
#include <atomic>
#include <string_view>
#include <unistd.h>

#include <sys/socket.h>

#include "platform/base/unique_handle.h"
#include "platform/base/unix_socket.h"
#include "platform/com/objbase.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/winuser.h"
#include "platform/service/winsvc.h"

#include "tests/support/test_hal.h"

namespace {

SERVICE_STATUS_HANDLE g_status = nullptr;
std::atomic<DWORD> g_servingThread {0};

void reportService(DWORD state)
{
    SERVICE_STATUS status {SERVICE_WIN32_OWN_PROCESS, state, 0, 0, 0, 0, 0};
    if (state == SERVICE_RUNNING)
        status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    SetServiceStatus(g_status, &status);
}

DWORD serviceHandler(DWORD control, DWORD, LPVOID, LPVOID)
{
    if (control == SERVICE_CONTROL_STOP) {
        reportService(SERVICE_STOP_PENDING);
        PostThreadMessageW(g_servingThread, WM_QUIT, 0, 0);
        return NO_ERROR;
    }
    return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void serviceMain(DWORD, LPWSTR *argv)
{
    g_servingThread = GetCurrentThreadId();
    g_status = RegisterServiceCtrlHandlerExW(argv[0], serviceHandler, nullptr);
    if (!g_status)
        return;
    reportService(SERVICE_RUNNING);
    zbrhal_test::serveTestHal();
    reportService(SERVICE_STOPPED);
}

int runService()
{
    WCHAR name[] = u"";
    const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 4;
}

int blockCall()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    IZBRHAL *hal = nullptr;
    if (FAILED(CoCreateInstance(zbrhal_test::CLSID_TestHal, nullptr, CLSCTX_LOCAL_SERVER,
                                IID_IZBRHAL, reinterpret_cast<void **>(&hal))))
        return 2;
    const HRESULT hr = hal->Control(zbrhal_test::kBlock, nullptr, nullptr, nullptr, nullptr);
    hal->Release();
    CoUninitialize();
    return hr == S_OK ? 0 : 3;
}

int socketEcho(const char *path)
{
    ::unlink(path); /* left by an earlier run */
    platform::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener || !platform::bindUnixSocket(listener.get(), path)
        || ::listen(listener.get(), 1) != 0)
        return 2;
    platform::UniqueFd connection(::accept(listener.get(), nullptr, nullptr));
    ::unlink(path);
    char buffer[4096];
    ssize_t n = 0;
    while (connection && (n = ::recv(connection.get(), buffer, sizeof(buffer), 0)) > 0) {
        if (::send(connection.get(), buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
            return 3;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "-Embedding")
        return zbrhal_test::serveTestHal();
    if (mode == "exit-at-once")
        return 3;
    if (mode == "service")
        return runService();
    if (mode == "block-call")
        return blockCall();
    if (mode == "socket-echo" && argc > 2)
        return socketEcho(argv[2]);
    return 64;
}
