/*
 * The scanner object's helpers for work in the user's session and its per-model readers: the
 * object created in the active console session, the two predicates that would start such
 * work, the extended sleep time of a model, the repeat timer on a named event and the
 * consumption of a named event's signal.
 *
 * Decisions: the console session's object is bound by its moniker, "Session:Console!clsid:"
 * and the class identifier ("Session:0!clsid:" before Windows XP). Classes are activated in
 * the caller's own session here, so a console session other than the caller's answers
 * E_NOTIMPL rather than an object of the wrong session.
 */
#include <array>
#include <string>

#include "platform/com/objbase.h"
#include "platform/com/unknwn.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/oleaut/comptr.h"
#include "platform/oleaut/guid.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/session/wtsapi32.h"
#include "platform/text/wcs.h"
#include "platform/world/sysinfo.h"

#include "scanhal/scanner/CZBRHALScannerBase.h"
#include "scanhal/scanner/HALRepeatTimer.h"

namespace {

/* MK_E_SYNTAX: a moniker text that does not parse. */
constexpr HRESULT kMonikerSyntaxError = static_cast<HRESULT>(0x800401E4);

/* The class identifier as the moniker writes it: registry text without its braces. */
std::u16string MonikerClsid(REFCLSID clsid)
{
    std::array<WCHAR, 39> text {};
    StringFromGUID2(clsid, text.data(), static_cast<int>(text.size()));
    return std::u16string(text.data() + 1, 36);
}

/* Windows 2000 and NT 4 name the console session by its number. */
bool ConsoleHasNoName()
{
    OSVERSIONINFOW version {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version))
        return false;
    return version.dwMajorVersion < 5
        || (version.dwMajorVersion == 5 && version.dwMinorVersion == 0);
}

bool ReadDword(HKEY key, const WCHAR *pszName, DWORD &dwValue)
{
    DWORD dwType = 0;
    DWORD cbData = sizeof dwValue;
    return RegQueryValueExW(key, pszName, nullptr, &dwType, reinterpret_cast<BYTE *>(&dwValue),
                            &cbData)
        == ERROR_SUCCESS
        && dwType == REG_DWORD && cbData == sizeof dwValue;
}

/* Binds "Session:<Console|number>!clsid:<class>": the class object of the class in that
 * session, and an instance of it. */
HRESULT BindSessionMoniker(const std::u16string &strMoniker, REFIID riid, void **ppObject)
{
    const std::u16string session = u"Session:";
    const std::u16string clsidPrefix = u"!clsid:";
    const size_t bang = strMoniker.find(clsidPrefix);
    if (strMoniker.rfind(session, 0) != 0 || bang == std::u16string::npos)
        return kMonikerSyntaxError;
    const std::u16string strSession = strMoniker.substr(session.size(), bang - session.size());
    CLSID clsid {};
    if (FAILED(CLSIDFromString((u"{" + strMoniker.substr(bang + clsidPrefix.size()) + u"}").c_str(),
                               &clsid)))
        return kMonikerSyntaxError;
    const DWORD dwSession = strSession == u"Console" ? WTSGetActiveConsoleSessionId()
                                                     : DWORD(_wtoi(strSession.c_str()));
    DWORD dwOwnSession = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &dwOwnSession) || dwSession != dwOwnSession)
        return E_NOTIMPL;
    platform::ComPtr<IClassFactory> factory;
    const HRESULT hr = CoGetClassObject(clsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                                        reinterpret_cast<void **>(&factory));
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(nullptr, riid, ppObject);
}

} // namespace

std::u16string CZBRHALScannerBase::ConsoleSessionMoniker(REFCLSID clsid)
{
    return (ConsoleHasNoName() ? u"Session:0!clsid:" : u"Session:Console!clsid:")
        + MonikerClsid(clsid);
}

HRESULT CZBRHALScannerBase::CreateObjectInConsoleSession(REFCLSID clsid, REFIID riid,
                                                         void **ppObject)
{
    if (!ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    return BindSessionMoniker(ConsoleSessionMoniker(clsid), riid, ppObject);
}

bool CZBRHALScannerBase::IsFirmwareUpdateWanted()
{
    return false;
}

bool CZBRHALScannerBase::IsCalibrationWanted()
{
    return false;
}

bool CZBRHALScannerBase::GetExtendedSleepTime(const std::u16string &strModel,
                                              DWORD &dwExtendedSleepTime, DWORD &dwMax)
{
    dwExtendedSleepTime = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      (u"Software\\Pelmora\\" + strModel + u"\\SleepTime").c_str(), 0,
                      KEY_READ | KEY_WOW64_32KEY, &key)
        != ERROR_SUCCESS)
        return false;
    const platform::UniqueHkey owner(key);
    DWORD dwExtended = 0;
    DWORD dwReadMax = 0;
    DWORD dwMin = 0;
    if (!ReadDword(key, u"ExtendedSleepTime", dwExtended) || !ReadDword(key, u"Max", dwReadMax)
        || !ReadDword(key, u"Min", dwMin) || dwMin != dwReadMax)
        return false;
    dwExtendedSleepTime = dwExtended;
    dwMax = dwReadMax;
    return true;
}

bool CZBRHALScannerBase::RepeatTimer(const std::u16string &strEventName, DWORD dwMinutesA,
                                     DWORD dwMinutesB)
{
    if (dwMinutesB == 0 || dwMinutesA < dwMinutesB)
        return false;
    const platform::UniqueKernelHandle event(OpenEventW(SYNCHRONIZE, FALSE, strEventName.c_str()));
    if (!event)
        return false;
    return ProcessRepeatTimer().Due(GetTickCount64(), dwMinutesA, dwMinutesB, [&] {
        return WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
    });
}

bool CZBRHALScannerBase::ConsumeNamedEvent(const std::u16string &strName)
{
    const platform::UniqueKernelHandle event(OpenEventW(SYNCHRONIZE, FALSE, strName.c_str()));
    if (event)
        WaitForSingleObject(event.get(), 0);
    return true;
}
