/*
 * The referenced test over the image class's device keys, and the own-root-device test over
 * the model key.
 *
 * Decisions: the referenced test fails closed. A class key, an enumeration step, a device key
 * or a value that cannot be read answers Unknown, never "not named", since "not named" leads
 * to deleting the file.
 */
#include "scanhal/cleanup/InstallationReferences.h"

#include <algorithm>
#include <optional>

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/text/ascii_case.h"

#include "interfaces/hal/ZBRImageClassKey.h"

#include "scanhal/cleanup/PathParts.h"

namespace {

// Registry key names are at most 255 characters, so the enumeration buffer below holds 255 plus
// one for the terminating NUL.
constexpr DWORD kMaxKeyName = 255;
// 520 bytes are 260 UTF-16 units. A longer value fails the query with ERROR_MORE_DATA, which
// FindReference answers as Unknown; for example, 400 characters plus NUL are 802 bytes.
constexpr DWORD kMaxValueBytes = 520;
constexpr size_t kModelSuffixLength = 9;
// Device keys and the model key are opened with write rights as well as read rights. A key that
// can be read but not opened with these rights therefore counts as unreadable: Unknown in
// FindReference, false in IsOwnRootDevice.
constexpr REGSAM kReadWriteAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

platform::UniqueHkey openKey(HKEY hParent, const std::u16string &strName, REGSAM access)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(hParent, strName.c_str(), 0, access, &hKey) != ERROR_SUCCESS)
        return platform::UniqueHkey();
    return platform::UniqueHkey(hKey);
}

/* A string value of at most 520 bytes, cut at its first NUL; the query's result in
 * *pStatus when given. */
std::optional<std::u16string> readString(HKEY hKey, const WCHAR *pszName,
                                         LSTATUS *pStatus = nullptr)
{
    // The extra zeroed unit keeps the buffer NUL-terminated even when a full 520-byte value was
    // stored without its NUL. The u16string built from it stops at the first NUL.
    WCHAR szValue[kMaxValueBytes / sizeof(WCHAR) + 1] = {};
    DWORD dwType = 0;
    DWORD dwSize = kMaxValueBytes;
    const LSTATUS rc = RegQueryValueExW(hKey, pszName, nullptr, &dwType,
                                        reinterpret_cast<BYTE *>(szValue), &dwSize);
    if (pStatus)
        *pStatus = rc;
    // A value of another type gives nullopt while *pStatus stays ERROR_SUCCESS, so FindReference
    // treats it as not naming the file rather than as a failure.
    if (rc != ERROR_SUCCESS || (dwType != REG_SZ && dwType != REG_EXPAND_SZ))
        return std::nullopt;
    return std::u16string(szValue);
}

} // namespace

Reference FindReference(const std::u16string &strValueName, const std::u16string &strFullPath)
{
    const std::u16string strPath = ComparablePath(strFullPath);
    // Without the class key nothing can be proved orphaned, so the answer is Unknown, not
    // NotNamed.
    const platform::UniqueHkey hClass = openKey(HKEY_LOCAL_MACHINE, ZBR_IMAGE_CLASS_KEY, KEY_READ);
    if (!hClass)
        return Reference::Unknown;
    // NotNamed is reached only at ERROR_NO_MORE_ITEMS, that is, after every device key was opened
    // and its value read without error.
    for (DWORD dwIndex = 0;; ++dwIndex) {
        WCHAR szName[kMaxKeyName + 1];
        DWORD dwLength = kMaxKeyName + 1;
        const LSTATUS rc = RegEnumKeyExW(hClass.get(), dwIndex, szName, &dwLength, nullptr, nullptr,
                                         nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            return Reference::NotNamed;
        if (rc != ERROR_SUCCESS)
            return Reference::Unknown;
        const platform::UniqueHkey hDevice = openKey(hClass.get(), szName, kReadWriteAccess);
        if (!hDevice)
            return Reference::Unknown;
        LSTATUS query = ERROR_SUCCESS;
        const std::optional<std::u16string> strValue
            = readString(hDevice.get(), strValueName.c_str(), &query);
        // A device key without the value is normal (ERROR_FILE_NOT_FOUND). Any other failure, such
        // as a value over 520 bytes, is Unknown.
        if (query != ERROR_SUCCESS && query != ERROR_FILE_NOT_FOUND)
            return Reference::Unknown;
        // An empty value never names anything. Without this check, an empty value would equal the
        // empty comparable form of an empty path.
        if (strValue && !strValue->empty() && ComparablePath(*strValue) == strPath)
            return Reference::Named;
    }
}

std::u16string ModelCodeOf(const std::u16string &strModulePath)
{
    std::u16string strName = FileNameOf(strModulePath);
    std::transform(strName.begin(), strName.end(), strName.begin(),
                   [](WCHAR ch) { return platform::asciiUpper(ch); });
    // If ".EXE" is not found, npos keeps the whole name. For example, "PQMTHQ_0003_7.EXE" becomes
    // "PQMTHQ_0003_7" (13 characters), and cutting 9 leaves "PQMT".
    strName = strName.substr(0, strName.find(u".EXE"));
    if (strName.size() <= kModelSuffixLength)
        return u"";
    return strName.substr(0, strName.size() - kModelSuffixLength);
}

bool IsOwnRootDevice(const std::u16string &strDeviceName, const std::u16string &strModulePath)
{
    const std::u16string strModel = ModelCodeOf(strModulePath);
    if (strModel.empty())
        return false;
    std::u16string strName = strDeviceName;
    // The ids are compared with '\' separators: "ROOT#IMAGE#0000" becomes "ROOT\IMAGE\0000", which
    // contains "ROOT\IMAGE". The search is case-sensitive, and an empty ImagingDeviceID is found
    // in every name.
    std::replace(strName.begin(), strName.end(), u'#', u'\\');
    const platform::UniqueHkey hModel
        = openKey(HKEY_LOCAL_MACHINE, u"Software\\Pelmora\\" + strModel, kReadWriteAccess);
    if (!hModel)
        return false;
    const std::optional<std::u16string> strId = readString(hModel.get(), u"ImagingDeviceID");
    return strId && strName.find(*strId) != std::u16string::npos;
}
