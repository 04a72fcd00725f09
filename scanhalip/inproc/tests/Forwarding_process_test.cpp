/*
 * The forwarding across processes: the in-process HAL binds the test HAL server, which COM
 * starts from its LocalServer32 key, and its answers come back bit for bit.
 */
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/world/world.h"

#include "interfaces/hal/ZBRHALCodes.h"

#include "scanhalip/inproc/CZBRHALScannerInProc.h"
#include "scanhalip/inproc/tests/InProcTestSupport.h"
#include "tests/support/test_hal.h"

namespace inproc_test {
namespace {

using namespace zbrhal_test;

// How long TearDown waits for the server process to exit before stopping it.
constexpr DWORD kHangGuardMs = 30000;

class ForwardingAcrossProcesses : public ApartmentTest
{
protected:
    void SetUp() override
    {
        ApartmentTest::SetUp();
        // Registers the peer program under LocalServer32 for CLSID_TestHal, so COM starts it when
        // the open creates the class.
        const std::u16string key = u"CLSID\\" + BracedGuidText(CLSID_TestHal) + u"\\LocalServer32";
        const std::u16string program = u"zbrhal_test_peer";
        HKEY hKey = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &hKey, nullptr),
                  ERROR_SUCCESS);
        platform::UniqueHkey owned(hKey);
        ASSERT_EQ(RegSetValueExW(hKey, nullptr, 0, REG_SZ,
                                 reinterpret_cast<const BYTE *>(program.c_str()),
                                 static_cast<DWORD>((program.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        object_ = std::make_unique<CZBRHALScannerInProc>();
    }
    void TearDown() override
    {
        // Releasing the object drops the server's last object, after which the server should exit.
        object_.reset();
        /* The server ends with its last object; one that does not is stopped. */
        if (server_ && WaitForSingleObject(server_.get(), kHangGuardMs) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the test HAL server outlived its last object";
            TerminateProcess(server_.get(), 1);
        }
        ApartmentTest::TearDown();
    }

    void FollowServer()
    {
        // The server writes its process id to kPidFile in the world root. This must run after the
        // open has started the server.
        std::ifstream in(platform::world::root() / kPidFile);
        DWORD pid = 0;
        ASSERT_TRUE(in >> pid);
        // Only the rights that WaitForSingleObject and TerminateProcess need.
        server_.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
        ASSERT_TRUE(server_);
    }

    HRESULT Answer(HRESULT hr)
    {
        BSTR out = nullptr;
        VARIANT in;
        VARIANT bufOut;
        VariantInit(&in);
        VariantInit(&bufOut);
        in.vt = VT_UI4;
        in.ulVal = static_cast<ULONG>(hr);
        // kAnswer asks the server to return the HRESULT carried in the VT_UI4 buffer, so the
        // result shows whether it was passed back bit for bit.
        const HRESULT answer = object_->raw_Control(kAnswer, nullptr, &out, &in, &bufOut);
        // Freed whether or not the server wrote an output.
        SysFreeString(out);
        return answer;
    }

    std::unique_ptr<CZBRHALScannerInProc> object_;
    platform::UniqueKernelHandle server_;
};

TEST_F(ForwardingAcrossProcesses, TheServersAnswersComeBackUntouched)
{
    /* The test server knows neither code 35 nor 14: the binding stays all the same. */
    EXPECT_EQ(CallControl(*object_, ZBRHAL_CC_OPEN, OpenRequest(CLSID_TestHal).c_str()).hr,
              E_NOTIMPL);
    FollowServer();

    for (HRESULT hr : {ZBRHAL_RC_BUSY, ZBRHAL_RC_LLD_FAILED, ZBRHAL_E_NOT_LOCKED, E_ABORT})
        EXPECT_EQ(Answer(hr), hr);

    LONG lStatus = 0;
    // Passing kReportCaller as the timeout makes the server put the caller's process id in the
    // status.
    EXPECT_TRUE(SUCCEEDED(object_->raw_LockScanner(static_cast<LONG>(GetCurrentProcessId()),
                                                   &lStatus, kReportCaller)));
    EXPECT_EQ(static_cast<DWORD>(lStatus), GetCurrentProcessId());
    // The server returns the boundary shifted left by 8, so boundary 3 gives 0x300.
    EXPECT_EQ(CallRead(*object_, 3, u"Raster", u"None"), HRESULT(3 << 8));
    // An empty raster name and a null metadata name each add their own flag to 2 << 8.
    EXPECT_EQ(CallRead(*object_, 2, u"", nullptr), HRESULT((2 << 8) | kRasterEmpty | kMetaNull));
    EXPECT_EQ(object_->raw_UnlockScanner(&lStatus), S_OK);
    // After the unlock, the read is refused by the object and never leaves the process.
    EXPECT_EQ(CallRead(*object_, 3), ZBRHAL_E_NOT_LOCKED);
}

} // namespace
} // namespace inproc_test
