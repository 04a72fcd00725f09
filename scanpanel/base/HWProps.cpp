/*
 * The model's HWProps.ini, which the panel shares with the TWAIN and WIA drivers and the HAL.
 */
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "platform/base/owner_only.h"
#include "platform/world/profile.h"
#include "platform/world/world.h"

#include "foundation/util/StringUtil.h"

#include "scanpanel/base/CKPScannerQTModuleBase.h"

namespace {

constexpr DWORD kStringBufferChars = 1024;

} // namespace

int CKPScannerQTModuleBase::GetHWPropsInt(const std::u16string &key, int defaultValue,
                                          const std::u16string &section)
{
    // The folder is joined directly to the file name, so it is expected to end in a separator; a
    // missing key returns defaultValue.
    const std::u16string file = m_strModelFolder + u"HWProps.ini";
    return static_cast<int>(
        GetPrivateProfileIntW(section.c_str(), key.c_str(), defaultValue, file.c_str()));
}

std::u16string CKPScannerQTModuleBase::GetHWPropsString(const std::u16string &key,
                                                        const std::u16string &defaultValue,
                                                        const std::u16string &section)
{
    const std::u16string file = m_strModelFolder + u"HWProps.ini";
    WCHAR buffer[kStringBufferChars] {};
    // With an empty default, a missing key and an empty value both copy 0 characters, and both
    // return defaultValue; longer values are cut to 1023 characters.
    if (GetPrivateProfileStringW(section.c_str(), key.c_str(), u"", buffer, kStringBufferChars,
                                 file.c_str())
        == 0)
        return defaultValue;
    return buffer;
}

bool CKPScannerQTModuleBase::WriteHWPropsString(const std::u16string &key,
                                                const std::u16string &value,
                                                const std::u16string &section)
{
    const std::u16string file = m_strModelFolder + u"HWProps.ini";
    /* The byte-order mark makes the profile writer keep the file in UTF-16. */
    const std::filesystem::path path = platform::world::fromWindowsPath(file);
    std::error_code error;
    // Only a missing or zero-length file gets the mark; a file with content is left as it is.
    if (!std::filesystem::exists(path, error) || std::filesystem::file_size(path, error) == 0) {
        const platform::UniqueFd created
            = platform::openOwnerOnly(path, O_WRONLY | O_CREAT | O_APPEND);
        // The result of the write is ignored; the profile write below runs either way.
        [[maybe_unused]] const ssize_t written
            = created ? ::write(created.get(), "\xFF\xFE", 2) : -1;
    }
    return WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), file.c_str());
}

bool CKPScannerQTModuleBase::WriteHWPropsInt(const std::u16string &key, int value)
{
    // Integers always go to the TWAIN section as decimal text, so -5 is written as "-5".
    return WriteHWPropsString(key, FormatString(u"%d", value), u"TWAIN");
}
