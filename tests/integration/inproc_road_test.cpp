/*
 * The in-process HAL on the road its clients use: created from the installed scanner's device
 * key, bound to the running HAL service, which drives the simulated scanner.
 */
#include <gtest/gtest.h>

#include "platform/com/objbase.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/oleaut/comptr.h"
#include "platform/oleaut/guid.h"
#include "platform/text/utf.h"

#include "interfaces/hal/IZBRHAL.h"
#include "interfaces/hal/ZBRHALControlCall.h"

#include "tests/support/installed_scanner.h"

namespace {

TEST(InProcRoadTest, BindsTheServiceAndReadsTheSimulatedScanner)
{
    scanstack::test::InstalledScanner scanner;
    ASSERT_TRUE(scanner.ready()) << scanner.error();
    // COM is set up before any object is made, and the inner block below ends before
    // CoUninitialize so that the ComPtr releases the HAL while COM is still up.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
        CLSID inproc {};
        ASSERT_EQ(CLSIDFromString(scanner.deviceValue(u"INPROC_CLSID").c_str(), &inproc), S_OK);
        platform::ComPtr<IZBRHAL> hal;
        ASSERT_EQ(CoCreateInstance(inproc, nullptr, CLSCTX_INPROC_SERVER, IID_IZBRHAL,
                                   reinterpret_cast<void **>(&hal)),
                  S_OK);

        // The bind text puts the device key's HAL_CLSID value inside a HAL_CLSID element; the
        // control call with code 14 carries it to the in-process HAL.
        const std::u16string bind
            = u"<HAL_CLSID>\r\n\t" + scanner.deviceValue(u"HAL_CLSID") + u"\r\n</HAL_CLSID>";
        EXPECT_EQ(ZBRHALControlCall(hal, 14, &bind), S_OK);
        std::u16string info;
        // The code 4 call only counts as reaching the simulated scanner if its returned text holds
        // a ZBRScanner element.
        EXPECT_EQ(ZBRHALControlCall(hal, 4, nullptr, &info), S_OK);
        EXPECT_NE(platform::toUtf8(info).find("<ZBRScanner"), std::string::npos)
            << platform::toUtf8(info);

        LONG status = -1;
        // The lock is taken with this process's id and a 5000 time-out and released before the
        // code 15 call.
        EXPECT_EQ(hal->LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, 5000), S_OK);
        EXPECT_EQ(hal->UnlockScanner(&status), S_OK);
        EXPECT_EQ(ZBRHALControlCall(hal, 15, nullptr), S_OK);
    }
    CoUninitialize();
}

} // namespace
