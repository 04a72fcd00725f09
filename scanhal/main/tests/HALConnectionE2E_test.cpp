/*
 * The HAL service under clients that misbehave or come at the wrong moment, end to end: a
 * client that stops reading its replies, clients that connect while the service stops, a
 * document over the frame limit. Every call must answer; the bounds only catch a hang.
 */
#include <atomic>
#include <cerrno>
#include <future>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "platform/base/unix_socket.h"
#include "platform/base/winerror.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/oleaut/bstr.h"
#include "platform/rpc/wire_format.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "interfaces/hal/ZBRHALCodes.h"

#include "scanhal/main/tests/HALE2ESupport.h"
#include "scanhal/module/HALClassIds.h"
#include "scanhal/module/HALInstance.h"
#include "tests/support/test_service.h"

namespace hal_e2e {
namespace {

using namespace std::chrono_literals;
using platform::rpc::FrameKind;
using platform::rpc::WireWriter;

constexpr auto kHangGuard = 90s;
constexpr uint16_t kControlMethod = 2;

/* Runs the calls on a thread of their own; a run past the bound fails the test and kills the
 * service, which ends the calls. */
template<typename Calls> auto Bounded(Calls calls)
{
    auto running = std::async(std::launch::async, calls);
    if (running.wait_for(kHangGuard) == std::future_status::timeout) {
        ADD_FAILURE() << "a call did not answer";
        scanstack::test::killService(kServiceName);
    }
    return running.get();
}

/* An IZBRHAL client on a bare connection: it sends Control frames as the proxy would, and
 * reads their replies only when told to. */
class BareClient
{
public:
    BareClient()
        : fd_(platform::connectUnixSocket(
            platform::world::runDir() / "com"
                / (platform::toUtf8(GuidText(CLSID_ZBRHALPQMT[7])) + ".sock"),
            SOCK_STREAM))
    {
        const timeval bound {30, 0};
        setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        WireWriter create;
        create.guid(IID_IZBRHAL);
        send(create.finish(FrameKind::Create, nextCallId_++, 0));
    }

    bool connected() const { return static_cast<bool>(fd_); }

    /* Sends Control(code) with a VT_UI4 argument when given, a string and a buffer out. */
    void control(LONG code, std::optional<DWORD> value)
    {
        WireWriter args;
        args.u32(static_cast<uint32_t>(code));
        args.bstr(nullptr);
        args.pointerFlag(this); /* strXMLOut */
        args.pointerFlag(this); /* pvBufIn */
        VARIANT in;
        VariantInit(&in);
        if (value) {
            in.vt = VT_UI4;
            in.ulVal = *value;
        }
        EXPECT_TRUE(args.variant(in));
        args.pointerFlag(this); /* pvBufOut */
        VARIANT out;
        VariantInit(&out);
        EXPECT_TRUE(args.variant(out));
        send(args.finish(FrameKind::Call, nextCallId_++, kControlMethod));
    }

    /* Reads one reply: its call's HRESULT, or nullopt when none came; length gets the
     * reply's payload size. */
    std::optional<uint32_t> reply(size_t *length = nullptr)
    {
        uint8_t header[platform::rpc::kFrameHeaderSize];
        if (::recv(fd_.get(), header, sizeof header, MSG_WAITALL) != sizeof header)
            return std::nullopt;
        std::vector<uint8_t> payload(header[0] | header[1] << 8 | header[2] << 16
                                     | static_cast<uint32_t>(header[3]) << 24);
        if (::recv(fd_.get(), payload.data(), payload.size(), MSG_WAITALL)
            != static_cast<ssize_t>(payload.size()))
            return std::nullopt;
        if (length)
            *length = payload.size();
        platform::rpc::WireReader in(payload);
        uint32_t status = 0;
        uint32_t result = 0;
        if (!in.u32(status))
            return std::nullopt;
        return status != 0 || !in.u32(result) ? status : result;
    }

    /* Waits, without reading, until the service ends the connection: whether it did. */
    bool endedByTheService()
    {
        pollfd ending {fd_.get(), POLLRDHUP, 0};
        while (::poll(&ending, 1, 30000) < 0 && errno == EINTR) { }
        return (ending.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

private:
    void send(const std::vector<uint8_t> &frame)
    {
        EXPECT_EQ(::send(fd_.get(), frame.data(), frame.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(frame.size()));
    }

    platform::UniqueFd fd_;
    uint32_t nextCallId_ = 1;
};

class HALConnectionE2E : public HALWorld
{
protected:
    void SetUp() override
    {
        HALWorld::SetUp();
        ASSERT_NO_FATAL_FAILURE(startService());
        ASSERT_TRUE(WaitUntil([this] { return online(); })) << "no device-present event";
    }
};

TEST_F(HALConnectionE2E, AClientThatStopsReadingHoldsUpNoOtherClient)
{
    BareClient stuck;
    ASSERT_TRUE(stuck.connected());
    ASSERT_EQ(stuck.reply(), 0u);
    stuck.control(ZBRHAL_CC_SET_PROCESS_ID, GetCurrentProcessId());
    ASSERT_EQ(stuck.reply(), 0u);
    stuck.control(ZBRHAL_CC_OPEN, std::nullopt);
    ASSERT_EQ(stuck.reply(), 0u);
    stuck.control(ZBRHAL_CC_GET_SUPPORTED, std::nullopt);
    size_t document = 0;
    ASSERT_EQ(stuck.reply(&document), 0u);
    ASSERT_GT(document, 64u * 1024) << "a reply that fills the socket";
    /* Far more of them than the socket holds, none of them read. */
    for (int request = 0; request < 16; ++request)
        stuck.control(ZBRHAL_CC_GET_SUPPORTED, std::nullopt);

    const int served = Bounded([this] {
        int answered = 0;
        for (int round = 0; round < 5; ++round) {
            platform::ComPtr<IZBRHAL> other = createHal();
            if (other && setProcessId(other) == S_OK)
                ++answered;
        }
        return answered;
    });
    EXPECT_EQ(served, 5);
    EXPECT_TRUE(Bounded([&] { return stuck.endedByTheService(); }))
        << "the client that did not read kept its connection";
    platform::ComPtr<IZBRHAL> after = openedHal();
    ASSERT_TRUE(after);
    expectLockAndUnlock(after);
}

TEST_F(HALConnectionE2E, ADocumentOverTheFrameLimitIsRefusedAndTheConnectionServesOn)
{
    platform::ComPtr<IZBRHAL> hal = openedHal();
    ASSERT_TRUE(hal);
    const std::u16string document
        = u"<Settings>" + std::u16string(platform::rpc::kMaxPayload / 2, u' ') + u"</Settings>";
    BSTR in = SysAllocStringLen(document.data(), static_cast<UINT>(document.size()));
    BSTR out = nullptr;
    EXPECT_EQ(hal->Control(ZBRHAL_CC_SET_CURRENT, in, &out, nullptr, nullptr),
              platform::rpc::kFrameTooLarge);
    SysFreeString(in);
    SysFreeString(out);
    EXPECT_EQ(Control(hal, ZBRHAL_CC_GET_CURRENT, std::nullopt), S_OK);
    expectLockAndUnlock(hal);
}

/* Clients keep coming while the service stops: each activation and call answers, and an
 * activation after the stop starts the service again. */
TEST_F(HALConnectionE2E, ScmctlStopWhileClientsConnect)
{
    std::atomic<bool> stopped {false};
    std::vector<std::future<HRESULT>> clients;
    for (int client = 0; client < 3; ++client) {
        clients.push_back(std::async(std::launch::async, [this, &stopped] {
            for (int round = 0; round < 200 && !stopped; ++round) {
                HRESULT hr = S_OK;
                platform::ComPtr<IZBRHAL> hal = createHal(&hr);
                if (hal) {
                    setProcessId(hal);
                    Control(hal, ZBRHAL_CC_INFO, {});
                }
            }
            HRESULT last = E_FAIL;
            platform::ComPtr<IZBRHAL> hal = createHal(&last);
            return hal ? setProcessId(hal) : last;
        }));
    }
    std::this_thread::sleep_for(500ms);
    const auto stop = scanstack::test::runProgram("scmctl", {"control", kServiceName, "stop"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_TRUE(scanstack::test::waitForServiceState(kServiceName, 1 /* stopped */)
                || scanstack::test::servicePid(kServiceName) != 0)
        << "stopped, or started again by a client";
    stopped = true;
    for (std::future<HRESULT> &client : clients) {
        if (client.wait_for(kHangGuard) == std::future_status::timeout) {
            ADD_FAILURE() << "a client's call did not answer";
            scanstack::test::killService(kServiceName);
        }
        EXPECT_EQ(client.get(), S_OK) << "an activation after the stop";
    }
}

} // namespace
} // namespace hal_e2e
