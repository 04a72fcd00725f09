#include "foundation/util/FileVersion.h"

#include <vector>

#include "platform/module/library.h"
#include "platform/module/version.h"

#include "foundation/util/StringUtil.h"

namespace {

using GetFileVersionInfoSizeWFn = DWORD (*)(LPCWSTR, LPDWORD);
using GetFileVersionInfoWFn = BOOL (*)(LPCWSTR, DWORD, DWORD, LPVOID);
using VerQueryValueWFn = BOOL (*)(LPCVOID, LPCWSTR, LPVOID *, PUINT);

/* Holds the loaded version library for one query. */
struct LoadedLibrary {
    HMODULE module = LoadLibraryW(u"Version.dll");
    ~LoadedLibrary()
    {
        if (module)
            FreeLibrary(module);
    }
};

} // namespace

std::u16string GetModuleFileVersion(const std::u16string &file)
{
    LoadedLibrary library;
    if (!library.module)
        return kUnknownFileVersion;
    auto getSize = reinterpret_cast<GetFileVersionInfoSizeWFn>(
        GetProcAddress(library.module, "GetFileVersionInfoSizeW"));
    auto getInfo = reinterpret_cast<GetFileVersionInfoWFn>(
        GetProcAddress(library.module, "GetFileVersionInfoW"));
    auto query
        = reinterpret_cast<VerQueryValueWFn>(GetProcAddress(library.module, "VerQueryValueW"));
    if (!getSize || !getInfo || !query)
        return kUnknownFileVersion;

    DWORD handle = 0;
    DWORD size = getSize(file.c_str(), &handle);
    if (size == 0)
        return kUnknownFileVersion;
    std::vector<BYTE> block(size);
    if (!getInfo(file.c_str(), handle, size, block.data()))
        return kUnknownFileVersion;

    LPVOID translation = nullptr;
    UINT length = 0;
    if (!query(block.data(), u"\\VarFileInfo\\Translation", &translation, &length)
        || length < 2 * sizeof(WORD))
        return kUnknownFileVersion;
    const auto *languageAndCodePage = static_cast<const WORD *>(translation);
    std::u16string subBlock = FormatString(u"\\StringFileInfo\\%04x%04x\\FileVersion",
                                           languageAndCodePage[0], languageAndCodePage[1]);
    LPVOID value = nullptr;
    if (!query(block.data(), subBlock.c_str(), &value, &length) || length == 0)
        return kUnknownFileVersion;
    return std::u16string(static_cast<const WCHAR *>(value));
}
