/*
 * Reads of class registrations under HKEY_CLASSES_ROOT.
 */
#include "platform/com/class_registry.h"

#include "platform/base/winerror.h"
#include "platform/registry/winreg.h"
#include "platform/text/utf.h"

namespace platform::com {

std::u16string classKey(REFCLSID clsid)
{
    // 39 WCHARs hold the braced GUID text of 38 characters plus its NUL.
    WCHAR text[39];
    StringFromGUID2(clsid, text, 39);
    return u"CLSID\\" + std::u16string(text);
}

std::optional<std::u16string> classesString(const std::u16string &subKey, const WCHAR *valueName)
{
    // The first call passes no buffer and only asks for the size in bytes, terminator included.
    DWORD bytes = 0;
    LSTATUS status = RegGetValueW(HKEY_CLASSES_ROOT, subKey.c_str(), valueName, RRF_RT_REG_SZ,
                                  nullptr, nullptr, &bytes);
    // Fewer bytes than one WCHAR leave no room even for the terminator.
    if (status != ERROR_SUCCESS || bytes < sizeof(WCHAR))
        return std::nullopt;
    std::u16string value(bytes / sizeof(WCHAR), u'\0');
    status = RegGetValueW(HKEY_CLASSES_ROOT, subKey.c_str(), valueName, RRF_RT_REG_SZ, nullptr,
                          value.data(), &bytes);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    // The value is cut at its first NUL, dropping the terminator. A value that is empty after this
    // yields nullopt.
    value.resize(platform::wideLength(value.c_str()));
    if (value.empty())
        return std::nullopt;
    return value;
}

} // namespace platform::com
