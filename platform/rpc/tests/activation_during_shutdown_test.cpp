/*
 * Activation of a class whose server is on its way out: the client is told so at most once
 * and then gets an object of a new server, which COM starts.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/base/unix_socket.h"
#include "platform/com/objbase.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/registry/winreg.h"
#include "platform/rpc/tests/test_bulk.h"
#include "platform/rpc/wire_format.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "tests/support/temp_world.h"

namespace {

using rpc_test::kBulkClass;

/* Bounds every wait of a failing test; no result depends on it. */
constexpr DWORD kHangGuardMs = 30000;

// The class's key under HKEY_CLASSES_ROOT, as "CLSID\" and the braced CLSID text.
std::u16string classKey()
{
    WCHAR text[39];
    StringFromGUID2(kBulkClass, text, 39);
    return u"CLSID\\" + std::u16string(text);
}

// Built the way endpointPath builds it, so the played server listens where clients connect.
std::filesystem::path endpoint()
{
    WCHAR text[39];
    StringFromGUID2(kBulkClass, text, 39);
    return platform::world::runDir() / "com" / (platform::toUtf8(text) + ".sock");
}

void registerLocalServer()
{
    const std::u16string command
        = platform::toUtf16((scanstack::test::binDir() / "rpc_test_server").string());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (classKey() + u"\\LocalServer32").c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator.
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ,
                             reinterpret_cast<const BYTE *>(command.c_str()),
                             static_cast<DWORD>((command.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

/* Plays a server that is shutting down on the class's endpoint: it reads each activation
 * and answers CO_E_SERVER_STOPPING, or drops the connection unanswered; with leaves, it
 * stops listening first, as a server on its way out does. */
class ServerOnItsWayOut
{
public:
    // The socket listens before the thread starts, so an activation made right after construction
    // finds it; a stale socket from an earlier case is unlinked first.
    ServerOnItsWayOut(bool answers, bool leaves) : answers_(answers), leaves_(leaves)
    {
        std::filesystem::create_directories(endpoint().parent_path());
        ::chmod(endpoint().parent_path().c_str(), 0770);
        ::unlink(endpoint().c_str());
        listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        EXPECT_TRUE(platform::bindUnixSocket(listener_.get(), endpoint()));
        EXPECT_EQ(::listen(listener_.get(), 16), 0);
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting the listener down makes the blocked accept fail, so serve returns and join ends.
    ~ServerOnItsWayOut()
    {
        ::shutdown(listener_.get(), SHUT_RDWR);
        thread_.join();
        if (!leaves_)
            ::unlink(endpoint().c_str());
    }
    ServerOnItsWayOut(const ServerOnItsWayOut &) = delete;
    ServerOnItsWayOut &operator=(const ServerOnItsWayOut &) = delete;

    int activations() const { return activations_; }

private:
    void serve()
    {
        for (;;) {
            platform::UniqueFd connection(::accept(listener_.get(), nullptr, nullptr));
            if (!connection)
                return;
            // One frame header and 16 payload bytes; a connection that sends fewer is dropped and
            // not counted.
            uint8_t create[platform::rpc::kFrameHeaderSize + 16];
            if (::recv(connection.get(), create, sizeof create, MSG_WAITALL)
                != static_cast<ssize_t>(sizeof create))
                continue;
            ++activations_;
            // Leaving before answering, so the client's retry finds no endpoint and COM starts the
            // real server.
            if (leaves_)
                ::unlink(endpoint().c_str());
            if (answers_) {
                platform::rpc::WireWriter reply;
                reply.u32(static_cast<uint32_t>(CO_E_SERVER_STOPPING));
                // The call id from bytes 4 to 7, little-endian, so the reply carries the request's
                // own id.
                const uint32_t callId = create[4] | create[5] << 8 | create[6] << 16
                    | static_cast<uint32_t>(create[7]) << 24;
                const std::vector<uint8_t> &bytes
                    = reply.finish(platform::rpc::FrameKind::Reply, callId, 0);
                ::send(connection.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            }
            // A server that leaves serves a single activation.
            if (leaves_)
                return;
        }
    }

    const bool answers_;
    const bool leaves_;
    platform::UniqueFd listener_;
    std::thread thread_;
    // Written by the serve thread, read by the test's thread.
    std::atomic<int> activations_ {0};
};

class ActivationDuringShutdown : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_NO_FATAL_FAILURE(registerLocalServer());
    }
    void TearDown() override
    {
        // Each followed server must exit within the guard once its object is released; a server
        // still running is a failure and is terminated.
        for (const platform::UniqueKernelHandle &server : servers_) {
            if (WaitForSingleObject(server.get(), kHangGuardMs) != WAIT_OBJECT_0) {
                ADD_FAILURE() << "a server did not end after its last object";
                TerminateProcess(server.get(), 9);
                WaitForSingleObject(server.get(), kHangGuardMs);
            }
        }
        CoUninitialize();
    }

    HRESULT activate(ITestBulk **bulk)
    {
        *bulk = nullptr;
        return CoCreateInstance(kBulkClass, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(bulk));
    }

    /* The server process of the object, which TearDown waits for; its id. */
    DWORD follow(ITestBulk *bulk)
    {
        // The object reports its server's pid; the handle is kept for TearDown's wait.
        DWORD pid = 0;
        EXPECT_EQ(bulk->ProcessId(&pid), S_OK);
        platform::UniqueKernelHandle process(
            OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
        EXPECT_TRUE(process);
        if (process)
            servers_.push_back(std::move(process));
        return pid;
    }

    std::vector<platform::UniqueKernelHandle> servers_;
};

} // namespace

TEST_F(ActivationDuringShutdown, TheClientIsToldAtMostOnceAndANewServerStarts)
{
    // The activations count is what the played server saw: 1 when it leaves after the first, 2
    // when it stays and answers the client's retry the same way, which then gets
    // CO_E_SERVER_STOPPING.
    const struct {
        const char *name;
        bool answers;
        bool leaves;
        HRESULT expected;
        int activations;
    } cases[] = {
        {"answers that it stops, and goes", true, true, S_OK, 1},
        {"drops the connection unanswered, and goes", false, true, S_OK, 1},
        {"keeps answering that it stops", true, false, CO_E_SERVER_STOPPING, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ServerOnItsWayOut old(c.answers, c.leaves);
        ITestBulk *bulk = nullptr;
        EXPECT_EQ(activate(&bulk), c.expected);
        EXPECT_EQ(old.activations(), c.activations);
        // A failed activation leaves no object to follow.
        if (!bulk)
            continue;
        // The object must come from a server process, not the test's own.
        EXPECT_NE(follow(bulk), GetCurrentProcessId());
        bulk->Release();
    }
}

/* Each release ends the server, and the next activation races its shutdown. */
TEST_F(ActivationDuringShutdown, AnActivationRightAfterTheLastReleaseGetsAnObject)
{
    // Eight rounds, each starting a server and ending it with Release; Fill checks that each
    // object works.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        ITestBulk *bulk = nullptr;
        ASSERT_EQ(activate(&bulk), S_OK);
        follow(bulk);
        DWORD received = 0;
        EXPECT_EQ(bulk->Fill(16, &received), S_OK);
        EXPECT_EQ(received, 16u);
        bulk->Release();
    }
}
