/*
 * The in-process HAL late-bound, as a script host calls it: IZBRHAL's methods by name through
 * the object's IDispatch, answering as the methods do, before and after code 14 binds a HAL
 * of the test's own.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/class_factory.h"
#include "platform/com/objbase.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/oleaut/comptr.h"

#include "interfaces/hal/IZBRHAL.h"
#include "interfaces/hal/ZBRHALClassIds.h"
#include "interfaces/hal/ZBRHALCodes.h"

#include "scanhalip/inproc/BracedGuidText.h"
#include "scanhalip/server/CZBRHALPQMTInProcModule.h"
#include "tests/support/ScriptedHALClass.h"

namespace inproc_test {
namespace {

// kServedHAL is the class the test registers for its own HAL; kUnknownSessionLevel is the code
// Read is expected to return.
constexpr CLSID kServedHAL = platform::guidFromText("5C2D7E41-0B6A-4F93-8E15-3A4B5C6D7E80");
constexpr HRESULT kUnknownSessionLevel = static_cast<HRESULT>(0xE0010007);

/* An argument of the type given; the caller sets its value. */
VARIANT argument(VARTYPE vt)
{
    // VariantInit leaves VT_EMPTY, then vt is set; these VARIANTs are never cleared, since the
    // BSTRs they carry belong to UniqueBstr holders.
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}

VARIANT number(LONG value)
{
    VARIANT v = argument(VT_I4);
    v.lVal = value;
    return v;
}

VARIANT text(BSTR value)
{
    VARIANT v = argument(VT_BSTR);
    v.bstrVal = value;
    return v;
}

VARIANT reference(VARTYPE vt, void *target)
{
    // A by-reference argument: the callee writes through target, so the caller reads the result
    // from its own variable.
    VARIANT v = argument(VT_BYREF | vt);
    v.byref = target;
    return v;
}

class LateBindingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Each test runs in a fresh multithreaded apartment.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        platform::ComPtr<IClassFactory> factory;
        // The class object comes straight from the module object, so the test needs no
        // registration of the in-process class.
        ASSERT_EQ(
            CZBRHALPQMTInProcModule::Instance().DllGetClassObject(
                CLSID_ZBRHALPQMTInProc, IID_IClassFactory, reinterpret_cast<void **>(&factory)),
            S_OK);
        ASSERT_EQ(
            factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void **>(&dispatch_)),
            S_OK);
    }
    void TearDown() override
    {
        // The object, and any HAL proxy it bound, is released while COM is still initialised.
        dispatch_.Release();
        CoUninitialize();
    }

    /* Invoke with the arguments in call order; a failure's own code comes from the
     * exception. */
    HRESULT invoke(const WCHAR *name, std::vector<VARIANT> args)
    {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = DISPID_UNKNOWN;
        const HRESULT found = dispatch_->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
        if (FAILED(found))
            return found;
        // IDispatch takes its arguments last first: for Control(lCC, in, out, bufIn, bufOut),
        // rgvarg[0] is bufOut and rgvarg[4] is lCC.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        EXCEPINFO exception;
        std::memset(&exception, 0, sizeof exception);
        const HRESULT hr = dispatch_->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                                             &exception, nullptr);
        // A failure reported as DISP_E_EXCEPTION is unwrapped to its scode, so tests compare a
        // method's own HRESULT, such as E_NOTIMPL.
        return hr == DISP_E_EXCEPTION ? exception.scode : hr;
    }

    HRESULT control(LONG lCC, const std::u16string &xmlIn, std::u16string *xmlOut = nullptr)
    {
        platform::UniqueBstr in(SysAllocString(xmlIn.c_str()));
        BSTR out = nullptr;
        VARIANT bufIn;
        VARIANT bufOut;
        VariantInit(&bufIn);
        VariantInit(&bufOut);
        const HRESULT hr = invoke(u"Control",
                                  {number(lCC), text(in.get()), reference(VT_BSTR, &out),
                                   reference(VT_VARIANT, &bufIn), reference(VT_VARIANT, &bufOut)});
        // The returned BSTR is owned here and freed whether or not the caller asked for the text.
        platform::UniqueBstr owned(out);
        if (xmlOut)
            *xmlOut = out ? std::u16string(out) : std::u16string();
        return hr;
    }

    HRESULT lock(LONG &status)
    {
        // The arguments are the test's own process id, the status by reference and a 5000 timeout.
        return invoke(u"LockScanner",
                      {number(static_cast<LONG>(GetCurrentProcessId())), reference(VT_I4, &status),
                       number(5000)});
    }

    platform::ComPtr<IDispatch> dispatch_;
};

} // namespace

TEST_F(LateBindingTest, LateBoundCallsAnswerAsTheMethodsDoAndReachTheBoundHAL)
{
    // Registers a scripted HAL as a local server; its Lock is set to answer 170, so a non-negative
    // result can be told from S_OK.
    scanstack::test::ScriptedHALClass served(kServedHAL, CLSCTX_LOCAL_SERVER);
    ASSERT_TRUE(served.registered());
    served.hal().lockResult = 170;

    std::u16string list;
    EXPECT_EQ(control(ZBRHAL_CC_GET_SCANNERS, u"", &list), S_OK);
    // rfind at position 0 is a starts-with test: the scanner list must open with the PQMT
    // HALIDList tag.
    EXPECT_EQ(list.rfind(u"<HALIDList ScannerModel=\"PQMT\">", 0), 0u);
    LONG status = -1;
    EXPECT_EQ(lock(status), E_NOTIMPL) << "nothing is bound yet";
    // Name lookup fails with DISP_E_UNKNOWNNAME, because only IZBRHAL's names are late-bound.
    EXPECT_EQ(invoke(u"CreateMMFile", {}), DISP_E_UNKNOWNNAME) << "IZBRMemMgr is not late-bound";

    ASSERT_EQ(
        control(ZBRHAL_CC_OPEN, u"<HAL_CLSID>" + BracedGuidText(kServedHAL) + u"</HAL_CLSID>"),
        S_OK);
    EXPECT_EQ(lock(status), 170) << "the service's non-negative answer comes back as it is";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(served.hal().count("Lock"), 1u);

    platform::UniqueBstr raster(SysAllocString(u"Raster"));
    platform::UniqueBstr meta(SysAllocString(u"None"));
    // A session boundary of 7 is turned down with kUnknownSessionLevel before the call reaches the
    // bound HAL, whose Read count stays 0.
    EXPECT_EQ(invoke(u"Read", {text(raster.get()), text(meta.get()), number(7)}),
              kUnknownSessionLevel);
    EXPECT_EQ(served.hal().count("Read"), 0u);
}

} // namespace inproc_test
