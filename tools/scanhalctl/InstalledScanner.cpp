/*
 * InstalledScanner: the device keys of the image class.
 */
#include "InstalledScanner.h"

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/text/utf.h"

namespace scanhalctl {

namespace {

constexpr const WCHAR *kImageClassKey
    = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

std::optional<std::u16string> textValue(HKEY classKey, const std::u16string &subkey,
                                        const WCHAR *name)
{
    WCHAR text[64] = {};
    DWORD size = sizeof text;
    DWORD type = 0;
    if (RegGetValueW(classKey, subkey.c_str(), name, RRF_RT_REG_SZ, &type, text, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return std::u16string(text);
}

} // namespace

std::optional<InstalledScanner> findInstalledScanner(const std::string &subkey, std::string *error)
{
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kImageClassKey, 0, KEY_READ, &raw) != ERROR_SUCCESS) {
        *error = "no scanner is installed (no image device class key)";
        return std::nullopt;
    }
    platform::UniqueHkey classKey(raw);
    InstalledScanner scanner {platform::toUtf16(subkey), {}, {}};
    std::optional<std::u16string> halClass;
    if (!scanner.subkey.empty()) {
        halClass = textValue(classKey.get(), scanner.subkey, u"HAL_CLSID");
    } else {
        WCHAR name[256];
        for (DWORD index = 0; !halClass; ++index) {
            DWORD length = 256;
            if (RegEnumKeyExW(classKey.get(), index, name, &length, nullptr, nullptr, nullptr,
                              nullptr)
                != ERROR_SUCCESS)
                break;
            scanner.subkey = name;
            halClass = textValue(classKey.get(), scanner.subkey, u"HAL_CLSID");
        }
    }
    if (!halClass) {
        *error = subkey.empty() ? "no installed scanner names a HAL class"
                                : "the device key " + subkey + " names no HAL class";
        return std::nullopt;
    }
    scanner.halClass = std::move(*halClass);
    scanner.inprocClass
        = textValue(classKey.get(), scanner.subkey, u"INPROC_CLSID").value_or(std::u16string());
    return scanner;
}

} // namespace scanhalctl
