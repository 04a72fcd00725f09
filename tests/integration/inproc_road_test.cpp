/*
 * The in-process HAL on the road its clients use: created from the installed scanner's device
 * key, bound to the running HAL service, which drives the simulated scanner.
 */
#include <gtest/gtest.h>

#include "platform/com/objbase.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/oleaut/comptr.h"
#include "platform/oleaut/guid.h"
#include "platform/oleaut/variant.h"
#include "platform/text/utf.h"

#include "interfaces/hal/IZBRHAL.h"

#include "tests/support/installed_scanner.h"

namespace {

HRESULT control(IZBRHAL *hal, LONG code, const std::u16string &xmlIn, std::u16string *xmlOut)
{
    BSTR in = xmlIn.empty() ? nullptr : SysAllocString(xmlIn.c_str());
    BSTR out = nullptr;
    VARIANT bufIn;
    VARIANT bufOut;
    VariantInit(&bufIn);
    VariantInit(&bufOut);
    const HRESULT hr = hal->Control(code, in, &out, &bufIn, &bufOut);
    if (xmlOut && out)
        *xmlOut = std::u16string(out, SysStringLen(out));
    SysFreeString(in);
    SysFreeString(out);
    VariantClear(&bufOut);
    return hr;
}

TEST(InProcRoadTest, BindsTheServiceAndReadsTheSimulatedScanner)
{
    scanstack::test::InstalledScanner scanner;
    ASSERT_TRUE(scanner.ready()) << scanner.error();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
        CLSID inproc {};
        ASSERT_EQ(CLSIDFromString(scanner.deviceValue(u"INPROC_CLSID").c_str(), &inproc), S_OK);
        platform::ComPtr<IZBRHAL> hal;
        ASSERT_EQ(CoCreateInstance(inproc, nullptr, CLSCTX_INPROC_SERVER, IID_IZBRHAL,
                                   reinterpret_cast<void **>(&hal)),
                  S_OK);

        const std::u16string bind
            = u"<HAL_CLSID>\r\n\t" + scanner.deviceValue(u"HAL_CLSID") + u"\r\n</HAL_CLSID>";
        EXPECT_EQ(control(hal, 14, bind, nullptr), S_OK);
        std::u16string info;
        EXPECT_EQ(control(hal, 4, {}, &info), S_OK);
        EXPECT_NE(platform::toUtf8(info).find("<ZBRScanner"), std::string::npos)
            << platform::toUtf8(info);

        LONG status = -1;
        EXPECT_EQ(hal->LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, 5000), S_OK);
        EXPECT_EQ(hal->UnlockScanner(&status), S_OK);
        EXPECT_EQ(control(hal, 15, {}, nullptr), S_OK);
    }
    CoUninitialize();
}

} // namespace
