/*
 * The second process of the IZBRHAL tests.
 *
 *   -Embedding              serves the test server's class (as COM starts it)
 *   exit-at-once -Embedding ends with 3 before registering anything
 *   block-call              activates the test server and calls Control(kBlock), which
 *                           returns only when the test unblocks it; ends with 0 then
 *   socket-echo PATH        listens on the Unix socket PATH, takes one connection and sends
 *                           back every byte it reads, until its end (the raw round trip
 *                           benchmarks compare with)
 */
#include <string_view>
#include <unistd.h>

#include <sys/socket.h>

#include "platform/base/unique_handle.h"
#include "platform/base/unix_socket.h"
#include "platform/com/objbase.h"

#include "tests/support/test_hal.h"

namespace {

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
    if (mode == "block-call")
        return blockCall();
    if (mode == "socket-echo" && argc > 2)
        return socketEcho(argv[2]);
    return 64;
}
