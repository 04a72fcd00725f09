/*
 * The driver object base: identity, versions, named objects, power time-out limits, resources,
 * background data and the result document.
 *
 * Decisions:
 * - The driver's own version is read by its module's file name alone, which the version
 *   functions look for as LoadLibraryW does; '/' separates the name like '\', since module
 *   paths are Linux paths here.
 * - Registry strings longer than their 1024-byte buffer, or of another type than a string,
 *   count as missing: a SymbolicName that can't be read whole never matches.
 */
#include "scanlld/lld/CZBRBaseLLD.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/kernel/synchapi.h"
#include "platform/module/library.h"
#include "platform/module/resource.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/world/locale.h"

#include "interfaces/hal/ZBRImageClassKey.h"
#include "interfaces/lld/LLDControlCodes.h"

#include "foundation/trace/FuncTrace.h"
#include "foundation/util/StringUtil.h"
#include "foundation/util/WaitWithMessageLoop.h"
#include "foundation/xmlstore/MSXML6StoreSTL.h"

#include "scanlld/lld/LLDUtilities.h"
#include "scanlld/result/LLDError.h"

namespace {

/* Registry string values are read with buffers of this many bytes. */
constexpr DWORD kValueBytes = 1024;
// Subkey names are read into buffers of this many characters; RegEnumKeyExW fails on a longer
// name, which ends the search in FindDeviceKey.
constexpr DWORD kKeyNameChars = 256;
// GetModuleFileNameW returns exactly this count when it truncates, so the constructor keeps the
// version only for a shorter result.
constexpr DWORD kModulePathChars = 1024;

/* The geographical ids whose off time-out may be 0 (Canada, Mexico, United States). */
constexpr GEOID kOffAllowedRegions[] = {39, 166, 244};
// The region used when the locale gives no geographical id; it is one of the ids in
// kOffAllowedRegions, so the off time-out may then be 0.
constexpr GEOID kDefaultRegion = 244;

// The lock makes every read or write of the record one whole copy, so a reader never sees half of
// an update.
std::mutex g_powerLimitsLock; /* guards g_powerLimits */
PowerTimeoutLimits g_powerLimits;

// Clamps to the 16-bit minute range before narrowing: -5 gives 0 and 70000 gives 65535, where a
// plain cast of 70000 would give 4464.
WORD toMinutes(long long value)
{
    return static_cast<WORD>(std::clamp<long long>(value, 0, 0xFFFF));
}

/* A string value of at most kValueBytes bytes, without its terminators; false when the value
 * is missing, no string or longer. */
bool readStringValue(HKEY key, const WCHAR *name, std::u16string &text)
{
    // The buffer holds 513 zeroed characters but only 1024 bytes are offered, so the last
    // character is always a terminator, even for a value stored without one.
    WCHAR buffer[kValueBytes / sizeof(WCHAR) + 1] = {};
    DWORD type = 0;
    DWORD size = kValueBytes;
    // A value longer than 1024 bytes makes the call fail with ERROR_MORE_DATA, so it counts as
    // missing and leaves text untouched.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size)
        != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return false;
    // An 8-byte value "abc" plus a terminator gives four characters, and the loop below trims it
    // to "abc"; an odd byte count drops the last byte.
    text.assign(buffer, size / sizeof(WCHAR));
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return true;
}

bool readDwordValue(HKEY key, const WCHAR *name, DWORD &value)
{
    DWORD type = 0;
    DWORD size = sizeof(value);
    DWORD read = 0;
    // The value is taken only when the call succeeds, the type is REG_DWORD and all four bytes
    // came back; on any failure the caller's variable keeps its old value.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&read), &size)
            != ERROR_SUCCESS
        || type != REG_DWORD || size != sizeof(read))
        return false;
    value = read;
    return true;
}

GEOID systemRegion()
{
    GEOID region = 0;
    // LOCALE_RETURN_NUMBER writes the id as a number rather than text, so the buffer is the GEOID
    // itself, given as its size in WCHARs (two).
    if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IGEOID | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&region), sizeof(region) / sizeof(WCHAR))
        == 0)
        return kDefaultRegion;
    return region;
}

/* The USB instance id of a device path: after the first "pid_", the text between the next
 * two '#'; empty when the path has no such part. */
std::u16string instanceIdOf(const std::u16string &path)
{
    // Only the first "pid_" counts. Example: "usb#vid_1&pid_2#SN42#{x}" gives "SN42"; with fewer
    // than two '#' after it the result is empty.
    size_t pid = path.find(u"pid_");
    if (pid == std::u16string::npos)
        return {};
    size_t first = path.find(u'#', pid);
    if (first == std::u16string::npos)
        return {};
    size_t second = path.find(u'#', first + 1);
    if (second == std::u16string::npos)
        return {};
    return path.substr(first + 1, second - first - 1);
}

/* The last part of a module path ('\' and '/' both separate here). */
std::u16string fileNameOf(const std::u16string &path)
{
    // With no separator the whole path is the name; a path ending in a separator gives an empty
    // name.
    size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

} // namespace

PowerTimeoutLimits GetProcessPowerTimeoutLimits()
{
    std::lock_guard lock(g_powerLimitsLock);
    return g_powerLimits;
}

CZBRBaseLLD::CZBRBaseLLD(const std::u16string &strSymbolicName)
    : m_strSymbolicName(strSymbolicName), m_strTWAINDSVersion(kUnknownFileVersion),
      m_strDriverVersion(kUnknownFileVersion)
{
    // A 64-bit build reads the TWAIN_64_PATH value and a 32-bit build reads TWAIN_DS_PATH.
    constexpr const WCHAR *twainValue = sizeof(void *) == 8 ? u"TWAIN_64_PATH" : u"TWAIN_DS_PATH";
    // FindDeviceKey gives an empty path when no device key matches the symbolic name.
    m_strTWAINDSVersion = GetModuleFileVersion(FindDeviceKey(twainValue, m_strSymbolicName));
    m_strFriendlyName = FindDeviceKey(u"FriendlyName", m_strSymbolicName);
    m_strHalModel = FindDeviceKey(u"HAL_MODEL", m_strSymbolicName);

    WCHAR modulePath[kModulePathChars] = {};
    DWORD length = GetModuleFileNameW(GetDriverModule(), modulePath, kModulePathChars);
    // On a failed or truncated module path the driver version stays kUnknownFileVersion.
    if (length > 0 && length < kModulePathChars)
        m_strDriverVersion = GetModuleFileVersion(fileNameOf(modulePath));
}

CZBRBaseLLD::~CZBRBaseLLD() = default;

DWORD CZBRBaseLLD::DoControlCode(DWORD dwControlCode, BSTR /*strIn*/, BSTR *pstrOut, PVOID /*pIn*/,
                                 SIZE_T /*stSizeIn*/, PVOID pOut, SIZE_T *pstActualSizeOut)
{
    // pOut is taken as the byte buffer and pstActualSizeOut as its capacity in and its required
    // size out; the unused arguments are ignored for both codes.
    switch (dwControlCode) {
    case LLD_CC_GET_FIRMWARE_VERSION:
        return GetFirmwareVersion(pstrOut);
    case LLD_CC_GET_BACKGROUND_DATA:
        return GetBackgroundData(static_cast<BYTE *>(pOut), pstActualSizeOut, pstrOut);
    default:
        return LLD_ERR_NOT_IMPLEMENTED;
    }
}

DWORD CZBRBaseLLD::Read(BYTE * /*pbyBufferOut*/, SIZE_T * /*pstActualSizeOut*/,
                        BSTR * /*pstrMetaOut*/, DWORD * /*pdwBoundary*/)
{
    return LLD_ERR_NOT_IMPLEMENTED;
}

std::u16string CZBRBaseLLD::GetLastError(DWORD dwError)
{
    std::u16string strResult;
    FUNC_TRACE(u"GetLastError");
    FUNC_TRACE_RETURN(SetReturnString, &strResult, u"error = %d", dwError);
    // The driver's own table is tried first; a code outside it falls back to the virtual
    // GetLastErrorString, so an engine class can supply its own text.
    const WCHAR *text = GetLLDErrorText(dwError);
    std::u16string description = text ? std::u16string(text) : GetLastErrorString(dwError);
    // The code is printed in decimal, so 0x8005 appears as 32773; the description is inserted as
    // it stands.
    strResult = u"<Result><ErrorCode>" + FormatString(u"%d", dwError) + u"</ErrorCode><Description>"
        + description + u"</Description></Result>";
    return strResult;
}

std::u16string CZBRBaseLLD::GetLastErrorString(DWORD dwErrorCode)
{
    std::u16string strResult = u"Unknown Error Code";
    FUNC_TRACE(u"GetLastErrorString");
    FUNC_TRACE_RETURN(SetReturnString, &strResult, u"ErrorCode = 0x%X", dwErrorCode);
    return strResult;
}

void CZBRBaseLLD::SettingsHook(MSXML6StoreBSTR & /*supported*/)
{
}

std::u16string CZBRBaseLLD::FindDeviceKey(const WCHAR *valueName, const std::u16string &strPath)
{
    HKEY opened = nullptr;
    // Each subkey of the image class key is one device; the first whose SymbolicName equals
    // strPath exactly supplies the value.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ZBR_IMAGE_CLASS_KEY, 0, KEY_READ, &opened)
        != ERROR_SUCCESS)
        return {};
    platform::UniqueHkey classKey(opened);
    for (DWORD index = 0;; ++index) {
        WCHAR name[kKeyNameChars] = {};
        DWORD nameLength = kKeyNameChars;
        // Any enumeration failure ends the search with an empty result, whether no subkeys are
        // left or a name is too long.
        if (RegEnumKeyExW(classKey.get(), index, name, &nameLength, nullptr, nullptr, nullptr,
                          nullptr)
            != ERROR_SUCCESS)
            return {};
        HKEY openedDevice = nullptr;
        // A subkey that can't be opened stops the whole search rather than skipping to the next
        // one.
        if (RegOpenKeyExW(classKey.get(), name, 0, KEY_READ, &openedDevice) != ERROR_SUCCESS)
            return {};
        platform::UniqueHkey deviceKey(openedDevice);
        std::u16string symbolicName;
        if (!readStringValue(deviceKey.get(), u"SymbolicName", symbolicName)
            || symbolicName != strPath)
            continue;
        std::u16string value;
        // A missing or unreadable value leaves value empty, so a matched device without that value
        // gives the same result as no match.
        readStringValue(deviceKey.get(), valueName, value);
        return value;
    }
}

bool CZBRBaseLLD::GetXMLfromResources(HMODULE hModule, BSTR *pbstrXml, UINT uResourceId)
{
    // On every false result *pbstrXml is left untouched; only success stores a new BSTR, which the
    // caller must free.
    if (!pbstrXml)
        return false;
    HRSRC resource = FindResourceW(hModule, MAKEINTRESOURCEW(uResourceId), u"XML");
    if (!resource)
        return false;
    HGLOBAL loaded = LoadResource(hModule, resource);
    const auto *bytes = static_cast<const BYTE *>(LockResource(loaded));
    DWORD size = SizeofResource(hModule, resource);
    if (!bytes || size < sizeof(WCHAR))
        return false;
    WCHAR mark = 0;
    std::memcpy(&mark, bytes, sizeof(mark));
    // The mark is read in the machine's byte order, so only a little-endian UTF-16 resource passes
    // on a little-endian host.
    if (mark != 0xFEFF)
        return false;
    /* The text after the mark in a zeroed buffer one character longer, so it always ends. */
    size_t textBytes = size - sizeof(WCHAR);
    // Example: 7 bytes of text give 2 + 2 = 4 zeroed characters, of which 5 bytes are copied, so
    // the last character stays a terminator; SysAllocString stops at the first NUL, so an embedded
    // NUL cuts the text short.
    std::vector<WCHAR> text(textBytes / sizeof(WCHAR) + 2, u'\0');
    std::memcpy(text.data(), bytes + sizeof(WCHAR), textBytes);
    BSTR xml = SysAllocString(text.data());
    if (!xml)
        return false;
    *pbstrXml = xml;
    return true;
}

HMODULE CZBRBaseLLD::GetDriverModule()
{
    HMODULE module = nullptr;
    // The module is found by the address of this function; UNCHANGED_REFCOUNT means the handle
    // must not be freed.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
                                | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&CZBRBaseLLD::GetDriverModule), &module))
        return nullptr;
    return module;
}

DWORD CZBRBaseLLD::GetBackgroundData(BYTE *pOut, SIZE_T *pstOutBuffSize, BSTR *pstrOut)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"GetBackgroundData");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult, u"pOut = 0x%X, *pstOutBuffSize = %d",
                      static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pOut)),
                      pstOutBuffSize ? static_cast<int>(*pstOutBuffSize) : 0);
    // The stored background, with its document, bytes and a non-zero size, must already exist;
    // otherwise the call is out of sequence.
    if (!m_bstrBackgroundXml || !m_pBackground || m_dwBackgroundSize == 0) {
        LOG_ERROR(u"GetBackgroundData failed because ");
        return dwResult = LLD_ERR_WRONG_SEQUENCE;
    }
    SIZE_T capacity = pstOutBuffSize ? *pstOutBuffSize : 0;
    // The required size is written back before the capacity check, so a caller offering 100 bytes
    // for a 4096-byte image gets 4096 along with the error and can retry.
    if (pstOutBuffSize)
        *pstOutBuffSize = m_dwBackgroundSize;
    // With a null size pointer the capacity is 0, and the stored size is never 0 here, so that
    // call always fails.
    if (capacity < m_dwBackgroundSize) {
        LOG_ERROR(u"GetBackgroundData failed because ");
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    }
    if (!pOut || !pstrOut)
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    BSTR xml
        = SysAllocStringLen(m_bstrBackgroundXml.get(), SysStringLen(m_bstrBackgroundXml.get()));
    if (!xml)
        return dwResult = LLD_ERR_OUT_OF_MEMORY;
    std::memcpy(pOut, m_pBackground.get(), m_dwBackgroundSize);
    *pstrOut = xml;
    return dwResult;
}

DWORD CZBRBaseLLD::GetFirmwareVersion(BSTR *pstrOut)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"GetFirmwareVersion");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult);
    if (!pstrOut)
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    // The length is passed explicitly, so embedded NULs are kept and an empty version gives a
    // zero-length BSTR rather than null; the caller frees it.
    BSTR version = SysAllocStringLen(m_strFirmwareVersion.data(),
                                     static_cast<UINT>(m_strFirmwareVersion.size()));
    if (!version)
        return dwResult = LLD_ERR_OUT_OF_MEMORY;
    *pstrOut = version;
    return dwResult;
}

DWORD CZBRBaseLLD::OpenNamedEvent(const std::u16string &strPrefix)
{
    std::u16string friendlyName = m_strFriendlyName;
    // Only the first '#' is removed: "Orbit#1#2" gives "Orbit1#2".
    size_t hash = friendlyName.find(u'#');
    if (hash != std::u16string::npos)
        friendlyName.erase(hash, 1);
    std::u16string name = strPrefix + u"WakeupTransaction" + friendlyName;

    // An existing event is opened first; it is created only when none exists, as auto-reset,
    // unsignalled and with an inheritable handle.
    HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
    if (!event && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        SECURITY_ATTRIBUTES attributes {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        event = CreateEventW(&attributes, FALSE, FALSE, name.c_str());
        // An access-denied creation is retried as an open, which picks up the event when another
        // process holds it under this name.
        if (!event && ::GetLastError() == ERROR_ACCESS_DENIED)
            event = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
    }
    // The new handle replaces any earlier one, even when it is null, and every failure is reported
    // as LLD_ERR_OUT_OF_MEMORY.
    m_hWakeupEvent.reset(event);
    if (!m_hWakeupEvent) {
        LOG_ERROR(u"OpenNamedEvent failed to create named event - %s", name.c_str());
        return LLD_ERR_OUT_OF_MEMORY;
    }
    return 0;
}

DWORD CZBRBaseLLD::SignalNamedEvent()
{
    // The event is auto-reset, so one signal releases one waiter and the event then returns to
    // unsignalled.
    if (!m_hWakeupEvent || !SetEvent(m_hWakeupEvent.get()))
        return LLD_ERR_OUT_OF_MEMORY;
    return 0;
}

DWORD CZBRBaseLLD::OpenNamedSemaphore(const std::u16string &strPrefix)
{
    // This also sets the serial number as a side effect, even when the semaphore can't be opened.
    m_strSerialNumber = instanceIdOf(m_strSymbolicName);
    std::u16string name = strPrefix + m_strSerialNumber;

    HANDLE semaphore = nullptr;
    if (!m_strSerialNumber.empty()) {
        semaphore = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str());
        if (!semaphore && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
            SECURITY_ATTRIBUTES attributes {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
            // A count of 1 with a maximum of 1 lets exactly one holder across all processes pass
            // the wait in ReserveNamedSemaphore.
            semaphore = CreateSemaphoreW(&attributes, 1, 1, name.c_str());
            if (!semaphore && ::GetLastError() == ERROR_ACCESS_DENIED)
                semaphore = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str());
        }
    }
    m_hSemaphore.reset(semaphore);
    if (!m_hSemaphore) {
        LOG_ERROR(u"OpenScanner failed to create named semaphore - %s", name.c_str());
        return LLD_ERR_OUT_OF_MEMORY;
    }
    return 0;
}

DWORD CZBRBaseLLD::ReserveNamedSemaphore(DWORD dwMilliseconds)
{
    if (!m_hSemaphore) {
        // The semaphore is opened on first use with the stored object prefix, so the first
        // reservation needs no earlier open.
        DWORD result = OpenNamedSemaphore(m_strObjectPrefix);
        if (result != 0)
            return result;
    }
    // A timeout of 0 only tests the count; the wait keeps the message loop running while it
    // blocks.
    DWORD wait = WaitWithMessageLoop(m_hSemaphore.get(), dwMilliseconds);
    if (wait == WAIT_OBJECT_0)
        return 0;
    /* The handle stays: it is held from the open to the close, and opening it again would
     * rename the serial number after the device instance. */
    DWORD error = ::GetLastError();
    if (wait == WAIT_TIMEOUT) {
        LOG_ERROR(u"OpenScanner failed to reserve the semaphore because is in use");
        return LLD_ERR_IN_USE;
    }
    LOG_ERROR(u"OpenScanner failed to reserve semaphore. GetLastError()=0x%X", error);
    return LLD_ERR_OUT_OF_MEMORY;
}

void CZBRBaseLLD::ReleaseNamedSemaphore()
{
    // Dropping the handle means the next reservation reopens the semaphore and recomputes the
    // serial number.
    m_hSemaphore.reset();
}

DWORD CZBRBaseLLD::GetPowerTimeoutLimits()
{
    BSTR text = nullptr;
    // Without the loaded and parsed description, nothing is changed and 0 is returned.
    if (!GetXMLfromResources(GetDriverModule(), &text, IDR_XML_SUPPORTED_SETTINGS))
        return 0;
    platform::UniqueBstr description(text);
    MSXML6StoreSTL store;
    if (!store.Initialize() || !store.LoadXML(description.get()))
        return 0;

    // The update starts from the current record, so a range missing from the description keeps its
    // earlier values.
    PowerTimeoutLimits limits = GetProcessPowerTimeoutLimits();
    DWORD flags = 0;
    if (store.SelectNode(u"//HardwareSettings/OffTimeout/Range/Value")) {
        GEOID region = systemRegion();
        bool offAllowed
            = std::find(std::begin(kOffAllowedRegions), std::end(kOffAllowedRegions), region)
            != std::end(kOffAllowedRegions);
        // Outside the listed regions the off time-out can't be 0: the minimum is 15 and the
        // default 240.
        limits.offMinimum = offAllowed ? 0 : 15;
        limits.offDefault = offAllowed ? 0 : 240;
        limits.offMaximum = toMinutes(store.GetAttributeInt(u"Maximum", 4320));
        flags |= POWER_LIMITS_OFF_RANGE;
    }
    if (store.SelectNode(u"//HardwareSettings/SleepTimeout/Range/Value")) {
        // Each attribute has a fallback number, and each result is clamped to 0..65535.
        limits.sleepMinimum = toMinutes(store.GetAttributeInt(u"Minimum", 0));
        limits.sleepMaximum = toMinutes(store.GetAttributeInt(u"Maximum", 240));
        limits.sleepDefault = toMinutes(store.GetAttributeInt(u"Default", 15));
        flags |= POWER_LIMITS_SLEEP_RANGE;
    }

    std::u16string keyPath = u"Software\\Pelmora\\" + m_strHalModel + u"\\SleepTime\\";
    HKEY opened = nullptr;
    // The registry pair under the model's SleepTime key, read from the 32-bit view, overrides the
    // sleep range from the description.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY,
                      &opened)
        == ERROR_SUCCESS) {
        platform::UniqueHkey key(opened);
        DWORD maximum = 0;
        DWORD minimum = 0;
        // When Max is missing, maximum stays 0, so the pair is applied only if Min reads as 0 too;
        // Min above Max is ignored.
        readDwordValue(key.get(), u"Max", maximum);
        if (readDwordValue(key.get(), u"Min", minimum) && maximum >= minimum) {
            limits.sleepMaximum = toMinutes(maximum);
            limits.sleepMinimum = toMinutes(minimum);
        }
    }

    // The default is raised to the minimum and then capped at the maximum. With a range of
    // 30..240, 15 becomes 30 and 300 becomes 240; if the minimum exceeds the maximum, the maximum
    // wins.
    limits.sleepDefault = std::max(limits.sleepDefault, limits.sleepMinimum);
    limits.sleepDefault = std::min(limits.sleepDefault, limits.sleepMaximum);
    {
        std::lock_guard lock(g_powerLimitsLock);
        // The whole record is stored in one step under the lock.
        g_powerLimits = limits;
    }
    return flags;
}
