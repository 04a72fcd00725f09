/*
 * Frames from a hostile client to the server side of a local server: each input is written
 * on a new connection to a served IZBRHAL class object, then the connection is half-closed
 * and read to its end. Whatever the bytes, the server must close that connection without a
 * crash or a big allocation, and still serve the next client, which every run checks.
 *
 * libFuzzer's time-out alarm interrupts this client's socket calls now and then; they are
 * repeated, so an interruption is never taken for the server's answer. The server serves its
 * connections on its accepting thread, one after the other (a thread per connection would
 * cost more than the frames), and each run waits until the server is done with both of its
 * connections, objects released: libFuzzer's leak check after a run then sees no memory in
 * flight, and a connection that never ends shows as a time-out.
 */
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <sys/socket.h>

#include "platform/base/unix_socket.h"
#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/com/objbase.h"
#include "platform/oleaut/variant.h"
#include "platform/rpc/connection_testing.h"
#include "platform/rpc/wire_format.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "interfaces/hal/IZBRHAL.h"

namespace {

constexpr CLSID kFuzzClass = platform::guidFromText("6D2A9F41-7E3B-4C58-8A1D-0B9E5F2C7634");

platform::ModuleLockCount g_module;

/* Answers every method from its arguments alone, touching what the pointers reach. */
class FuzzHal final : public platform::ComObject<platform::DispatchNotImplemented<IZBRHAL>>
{
public:
    HRESULT STDMETHODCALLTYPE LockScanner(LONG lPID, LONG *lpStatus, DWORD) override
    {
        if (!lpStatus)
            return E_INVALIDARG;
        *lpStatus = lPID;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnlockScanner(LONG *lpStatus) override
    {
        return lpStatus ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE Control(LONG lCC, BSTR strXMLIn, BSTR *strXMLOut, VARIANT *pvBufIn,
                                      VARIANT *pvBufOut) override
    {
        if (strXMLOut)
            *strXMLOut = strXMLIn ? SysAllocStringLen(strXMLIn, SysStringLen(strXMLIn)) : nullptr;
        if (pvBufIn && pvBufOut)
            VariantCopy(pvBufOut, pvBufIn);
        return lCC;
    }
    HRESULT STDMETHODCALLTYPE Read(BSTR strMMRasterName, BSTR, LONG lSessionBoundary) override
    {
        /* Wraps: the boundary is the client's, any value up to LONG_MAX. */
        return static_cast<HRESULT>(SysStringLen(strMMRasterName)
                                    + static_cast<uint32_t>(lSessionBoundary));
    }

private:
    platform::ModuleLock live_ {g_module};
};

/* Connections the server has taken so far. */
uint64_t g_connections = 0;

int connectToServer()
{
    WCHAR clsid[39];
    StringFromGUID2(kFuzzClass, clsid, 39);
    const std::string path
        = (platform::world::runDir() / "com" / (platform::toUtf8(clsid) + ".sock")).string();
    platform::UniqueFd fd = platform::connectUnixSocket(path, SOCK_STREAM);
    if (!fd)
        std::abort();
    return fd.release();
}

void sendAll(int fd, const uint8_t *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; /* the server closed first */
        data += n;
        size -= static_cast<size_t>(n);
    }
}

/* Reads to the end of the connection; the bytes read. */
size_t drain(int fd)
{
    uint8_t buffer[4096];
    size_t total = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return total;
        total += static_cast<size_t>(n);
    }
}

/* A well-formed activation still gets its reply. */
void checkStillServing()
{
    platform::rpc::WireWriter create;
    create.guid(IID_IZBRHAL);
    const std::vector<uint8_t> &frame = create.finish(platform::rpc::FrameKind::Create, 1, 0);
    const int fd = connectToServer();
    ++g_connections;
    sendAll(fd, frame.data(), frame.size());
    ::shutdown(fd, SHUT_WR);
    const size_t replied = drain(fd);
    ::close(fd);
    if (replied != platform::rpc::kFrameHeaderSize + 4)
        std::abort();
}

void serve()
{
    platform::rpc::testing::serveConnectionsInline(true);
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        std::abort();
    auto *factory = new platform::ClassFactory<FuzzHal>(g_module);
    DWORD cookie = 0;
    if (FAILED(CoRegisterClassObject(kFuzzClass, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                     &cookie)))
        std::abort();
    factory->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool served = (serve(), true);
    (void)served;
    const int fd = connectToServer();
    ++g_connections;
    sendAll(fd, data, size);
    ::shutdown(fd, SHUT_WR);
    drain(fd);
    ::close(fd);
    checkStillServing();
    platform::rpc::testing::waitForInlineConnections(g_connections);
    return 0;
}
