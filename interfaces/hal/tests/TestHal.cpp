/*
 * The test server's IZBRHAL object and its message loop.
 */
#include <fstream>

#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/com/objbase.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/kernel/winuser.h"
#include "platform/oleaut/variant.h"
#include "platform/world/world.h"

#include "tests/support/test_hal.h"

namespace zbrhal_test {

namespace {

// Module lock count that the class factory and each object's live_ lock both hold.
platform::ModuleLockCount g_module;

// Opens only an event the test already created. If none exists, nothing is signalled, so a test
// that doesn't wait on the event need not create it.
void setNamedEvent(const WCHAR *name)
{
    platform::UniqueKernelHandle event(OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name));
    if (event)
        SetEvent(event.get());
}

// Sets one bit for each null pointer, so a call with all three pointers present gives 0, which is
// S_OK.
LONG nullMask(BSTR *xmlOut, VARIANT *bufIn, VARIANT *bufOut)
{
    return (xmlOut ? 0 : kXmlOutNull) | (bufIn ? 0 : kBufInNull) | (bufOut ? 0 : kBufOutNull);
}

// A null string gives nullBit, a zero-length string gives emptyBit, and any other text gives 0.
LONG readMask(BSTR text, LONG nullBit, LONG emptyBit)
{
    if (!text)
        return nullBit;
    return SysStringLen(text) == 0 ? emptyBit : 0;
}

class TestHal final : public platform::ComObject<platform::DispatchNotImplemented<IZBRHAL>>
{
public:
    // Paired with CoReleaseServerProcess in the destructor. When that count drops to zero, the
    // message loop in serveTestHal is told to quit.
    TestHal() { CoAddRefServerProcess(); }

    HRESULT STDMETHODCALLTYPE LockScanner(LONG lPID, LONG *lpStatus, DWORD dwTimeout) override
    {
        if (!lpStatus || lPID == 0)
            return E_INVALIDARG;
        // With the kReportCaller timeout, the caller's pid goes out through lpStatus and its uid
        // comes back as the HRESULT.
        if (dwTimeout == kReportCaller) {
            DWORD pid = 0;
            DWORD uid = 0;
            const HRESULT hr = CoGetCallerCredentials(&pid, &uid);
            if (FAILED(hr))
                return hr;
            *lpStatus = static_cast<LONG>(pid);
            return static_cast<HRESULT>(uid);
        }
        *lpStatus = static_cast<LONG>(GetCurrentThreadId());
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE UnlockScanner(LONG *lpStatus) override
    {
        if (!lpStatus)
            return E_INVALIDARG;
        *lpStatus = static_cast<LONG>(GetCurrentProcessId());
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Control(LONG lCC, BSTR strXMLIn, BSTR *strXMLOut, VARIANT *pvBufIn,
                                      VARIANT *pvBufOut) override
    {
        switch (lCC) {
        case kEcho:
            if (strXMLOut)
                *strXMLOut
                    = strXMLIn ? SysAllocStringLen(strXMLIn, SysStringLen(strXMLIn)) : nullptr;
            if (pvBufIn && pvBufOut)
                VariantCopy(pvBufOut, pvBufIn);
            // Echo reports which pointers arrived null, so 0 means all three were present.
            return nullMask(strXMLOut, pvBufIn, pvBufOut);
        case kAnswer:
            // The test picks the return value itself through ulVal, failure codes included.
            return pvBufIn ? static_cast<HRESULT>(pvBufIn->ulVal) : E_INVALIDARG;
        case kBlock: {
            // If the test never created the unblock event, the handle is empty and the call
            // returns at once after signalling kCallArrived.
            platform::UniqueKernelHandle unblock(OpenEventW(SYNCHRONIZE, FALSE, kUnblock));
            setNamedEvent(kCallArrived);
            if (unblock)
                WaitForSingleObject(unblock.get(), INFINITE);
            return S_OK;
        }
        case kIncrement:
            // Only a byte SAFEARRAY is accepted. Only the first dimension's count is used, and a
            // byte of 255 wraps to 0.
            if (!pvBufOut || pvBufOut->vt != (VT_ARRAY | VT_UI1) || !pvBufOut->parray)
                return E_INVALIDARG;
            for (ULONG i = 0; i < pvBufOut->parray->rgsabound[0].cElements; ++i)
                ++static_cast<BYTE *>(pvBufOut->parray->pvData)[i];
            return S_OK;
        default:
            return E_NOTIMPL;
        }
    }

    HRESULT STDMETHODCALLTYPE Read(BSTR strMMRasterName, BSTR strMMMetaData,
                                   LONG lSessionBoundary) override
    {
        // The session boundary is shifted above the flag bits. For example, boundary 2 with both
        // strings non-empty returns 0x200.
        return readMask(strMMRasterName, kRasterNull, kRasterEmpty)
            | readMask(strMMMetaData, kMetaNull, kMetaEmpty) | (lSessionBoundary << 8);
    }

private:
    // Signals kReleased before dropping the server-process reference, so the event comes before
    // any quit.
    ~TestHal() override
    {
        setNamedEvent(kReleased);
        if (CoReleaseServerProcess() == 0)
            PostQuitMessage(0);
    }

    platform::ModuleLock live_ {g_module};
};

} // namespace

int serveTestHal()
{
    // Written before COM starts, so a test can find this process even if initialisation fails.
    std::ofstream(platform::world::root() / kPidFile) << GetCurrentProcessId();
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    auto *factory = new platform::ClassFactory<TestHal>(g_module);
    DWORD cookie = 0;
    // Registered suspended, so no activation is served until CoResumeClassObjects succeeds.
    HRESULT hr = CoRegisterClassObject(CLSID_TestHal, factory, CLSCTX_LOCAL_SERVER,
                                       REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie);
    // Drops the creation reference; the registration keeps its own.
    factory->Release();
    if (FAILED(hr) || FAILED(CoResumeClassObjects()))
        return 2;
    MSG message;
    // GetMessageW returns 0 on WM_QUIT and -1 on error, and either ends the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    CoRevokeClassObject(cookie);
    CoUninitialize();
    return 0;
}

} // namespace zbrhal_test
