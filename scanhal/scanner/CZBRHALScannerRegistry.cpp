/*
 * The scanner object's registry and named-event helpers: the DisableButtons mask, the copy of
 * the scan counters to the registry, and the setting of a consumer's event.
 *
 * Decisions: the serial number names a registry key only when it is 1 to 64 characters of
 * letters, digits, '-', '_' and '.': an empty one would write into the Info key itself and a
 * '\' would nest keys.
 */
#include <algorithm>
#include <array>

#include "platform/kernel/synchapi.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/text/wcs.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "scanhal/scanner/CZBRHALScannerBase.h"

namespace {

// Each of these ten names is both looked up in the info document and used as the name of a
// REG_DWORD value under the serial number's key.
constexpr std::array<const WCHAR *, 10> kCounterNames = {
    u"PadScanCount",         u"SeparationRollerScanCount", u"RollerScanCount", u"ADFCount",
    u"ClearRollerScanCount", u"ADFSimplexCount",           u"ADFDuplexCount",  u"ADFMultifeedCount",
    u"ADFJamCount",          u"FlatbedScanCount",
};

constexpr size_t kMaxSerialNumber = 64;

std::u16string ModelKey(const std::u16string &strModel)
{
    return u"Software\\Pelmora\\" + strModel;
}

/* The counter's number: the decimal digits one character after the first occurrence of its
 * name (past the closing bracket of its opening tag); 0 when the name does not occur. */
DWORD CounterValue(const std::u16string &strInfo, const WCHAR *pszName)
{
    const size_t at = strInfo.find(pszName);
    if (at == std::u16string::npos)
        return 0;
    // Skips the name and one more character. For example, in "<ADFCount>12</ADFCount>" the name is
    // found at 1, so start = 1 + 8 + 1 = 10, and _wtoi reads "12", giving 12.
    const size_t start = at + std::char_traits<char16_t>::length(pszName) + 1;
    // A name at the very end of the text gives 0 instead of a read past it.
    if (start >= strInfo.size())
        return 0;
    return static_cast<DWORD>(_wtoi(strInfo.c_str() + start));
}

// Returns the text between the CDATA markers, or empty when either marker is missing. For example,
// "<SerialNumber><![CDATA[AB12]]></SerialNumber>" gives "AB12".
std::u16string SerialNumberOf(const std::u16string &strInfo)
{
    const std::u16string open = u"<SerialNumber><![CDATA[";
    const size_t start = strInfo.find(open);
    if (start == std::u16string::npos)
        return {};
    // The closing marker is searched for only after the opening one, so an earlier stray closing
    // marker is not matched.
    const size_t end = strInfo.find(u"]]></SerialNumber>", start + open.size());
    if (end == std::u16string::npos)
        return {};
    return strInfo.substr(start + open.size(), end - start - open.size());
}

bool IsKeyName(const std::u16string &strName)
{
    return !strName.empty() && strName.size() <= kMaxSerialNumber
        && std::all_of(strName.begin(), strName.end(), [](char16_t c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z')
                   || (c >= u'A' && c <= u'Z') || c == u'-' || c == u'_' || c == u'.';
           });
}

} // namespace

// Reads the model key in the 32-bit registry view. It answers 0 when the key or value is missing
// or the value is not a REG_DWORD.
DWORD CZBRHALScannerBase::GetDisableButtonsMask(const std::u16string &strModel)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ModelKey(strModel).c_str(), 0, KEY_READ | KEY_WOW64_32KEY,
                      &key)
        != ERROR_SUCCESS)
        return 0;
    platform::UniqueHkey owner(key);
    DWORD dwMask = 0;
    DWORD dwType = 0;
    // cbData allows only a DWORD; a larger stored value fails the query, and the mask is 0.
    DWORD cbData = sizeof dwMask;
    if (RegQueryValueExW(key, u"DisableButtons", nullptr, &dwType,
                         reinterpret_cast<BYTE *>(&dwMask), &cbData)
            != ERROR_SUCCESS
        || dwType != REG_DWORD)
        return 0;
    return dwMask;
}

// Only signals an event that already exists under this name; it answers false when none can be
// opened with EVENT_MODIFY_STATE.
bool CZBRHALScannerBase::SetNamedEvent(const std::u16string &strName)
{
    platform::UniqueKernelHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, strName.c_str()));
    if (!event)
        return false;
    SetEvent(event.get());
    return true;
}

// Always answers true, so its result never fails a read. LLDRead calls it once the boundary
// reaches the job end; a failed driver call, an empty document, a refused serial number or an
// unopenable key writes nothing.
bool CZBRHALScannerBase::UpdateCountersInRegistry(PVOID pvDevHandle)
{
    if (!m_bUpdateCounters)
        return true;
    platform::UniqueBstr empty(SysAllocString(u""));
    BSTR info = nullptr;
    const BOOL ok = CallLLD(pvDevHandle, LLD_CC_INFO, empty.get(), &info, nullptr, 0, nullptr,
                            nullptr, nullptr);
    platform::UniqueBstr document(info);
    // Without a non-empty info document there is no serial number to name a key, so nothing is
    // written.
    if (!ok || !document || SysStringLen(document.get()) == 0)
        return true;
    const std::u16string strInfo(document.get(), SysStringLen(document.get()));
    const std::u16string strSerial = SerialNumberOf(strInfo);
    if (!IsKeyName(strSerial)) {
        LOG_ERROR(u"UpdateCountersInRegistry refused the serial number \"%s\"", strSerial.c_str());
        return true;
    }

    HKEY key = nullptr;
    const std::u16string strKey = ModelKey(ZBRHAL_MODEL_CODE) + u"\\Info\\" + strSerial;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                        nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return true;
    platform::UniqueHkey owner(key);
    // A value is written only when it is missing, is not a REG_DWORD or differs, so unchanged
    // counters cause no write. A counter absent from the document is stored as 0.
    for (const WCHAR *pszName : kCounterNames) {
        const DWORD dwValue = CounterValue(strInfo, pszName);
        DWORD dwPresent = 0;
        DWORD dwType = 0;
        DWORD cbData = sizeof dwPresent;
        if (RegQueryValueExW(key, pszName, nullptr, &dwType, reinterpret_cast<BYTE *>(&dwPresent),
                             &cbData)
                == ERROR_SUCCESS
            && dwType == REG_DWORD && dwPresent == dwValue)
            continue;
        RegSetValueExW(key, pszName, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dwValue),
                       sizeof dwValue);
    }
    return true;
}
