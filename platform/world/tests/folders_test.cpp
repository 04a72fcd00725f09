/*
 * Shell folders: each CSIDL, the create and no-verify flags, fresh worlds, long roots, and
 * Windows-style suffixes joined to the answers.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/text/utf.h"
#include "platform/world/shell_folders.h"
#include "platform/world/world.h"

#include "tests/support/scoped_variable.h"

namespace fs = std::filesystem;

using platform::test::ScopedVariable;

namespace {

fs::path worldFolder(const char *relative)
{
    return fs::absolute(platform::world::root()) / relative;
}

std::u16string wide(const fs::path &path)
{
    return platform::toUtf16(path.string());
}

} // namespace

TEST(ShellFolders, EachFolderIsItsWorldFolder)
{
    const struct {
        int csidl;
        const char *folder;
    } cases[] = {
        {CSIDL_PROGRAM_FILES, "Program Files"},
        {CSIDL_PROGRAM_FILESX86, "Program Files (x86)"},
        {CSIDL_PROGRAM_FILES_COMMON, "Program Files/Common Files"},
        {CSIDL_PROGRAM_FILES_COMMONX86, "Program Files (x86)/Common Files"},
        {CSIDL_COMMON_APPDATA, "ProgramData"},
        {CSIDL_WINDOWS, "Windows"},
    };
    for (const auto &c : cases) {
        for (DWORD type : {SHGFP_TYPE_CURRENT, SHGFP_TYPE_DEFAULT}) {
            WCHAR path[MAX_PATH] = u"garbage";
            EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, type, path), S_OK) << c.folder;
            EXPECT_EQ(std::u16string(path), wide(worldFolder(c.folder))) << c.folder;
        }
        WCHAR special[MAX_PATH];
        EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, special, c.csidl, FALSE)) << c.folder;
        EXPECT_EQ(std::u16string(special), wide(worldFolder(c.folder))) << c.folder;
    }
}

TEST(ShellFolders, UnknownFolderOrArgumentsAreInvalid)
{
    WCHAR path[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x0005 /* CSIDL_PERSONAL */, nullptr, 0, path),
              E_INVALIDARG);
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x00FF, nullptr, 0, path), E_INVALIDARG);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_WINDOWS, nullptr, 7, path), E_INVALIDARG);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_WINDOWS, nullptr, 0, nullptr), E_INVALIDARG);
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, 0x0005, TRUE));
}

TEST(ShellFolders, MissingFolderNeedsCreateOrDontVerify)
{
    const fs::path folder = worldFolder("Program Files (x86)/Common Files");
    fs::remove_all(folder);
    WCHAR path[MAX_PATH] = u"garbage";
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMONX86, nullptr, 0, path), E_FAIL);
    EXPECT_EQ(std::u16string(path), u"");
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PROGRAM_FILES_COMMONX86, FALSE));

    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMONX86 | CSIDL_FLAG_DONT_VERIFY,
                               nullptr, 0, path),
              S_OK);
    EXPECT_EQ(std::u16string(path), wide(folder));
    EXPECT_FALSE(fs::exists(folder));

    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMONX86 | CSIDL_FLAG_CREATE, nullptr,
                               0, path),
              S_OK);
    EXPECT_TRUE(fs::is_directory(folder));

    fs::remove_all(folder);
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PROGRAM_FILES_COMMONX86, TRUE));
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST(ShellFolders, NewWorldIsMadeOnFirstUse)
{
    const fs::path fresh = platform::world::root() / "not yet";
    ScopedVariable root("SCANSTACK_ROOT", fresh.c_str());
    WCHAR path[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::u16string(path), wide(fresh / "ProgramData"));
    EXPECT_TRUE(fs::is_directory(fresh / "ProgramData"));
}

TEST(ShellFolders, PathBeyondMaxPathIsRefused)
{
    const std::string part(100, 'd');
    const fs::path deep = platform::world::root() / part / part / part;
    ScopedVariable root("SCANSTACK_ROOT", deep.c_str());
    WCHAR path[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, path),
              HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
}

TEST(ShellFolders, WindowsStyleSuffixLandsInTheFolder)
{
    WCHAR base[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, base), S_OK);
    const std::u16string dump = std::u16string(base) + u"\\Pelmora\\Diagnostics\\LOGDATA\\dump.txt";
    const fs::path mapped = platform::world::fromWindowsPath(dump);
    EXPECT_EQ(mapped, worldFolder("ProgramData/Pelmora/Diagnostics/LOGDATA/dump.txt"));

    fs::create_directories(mapped.parent_path());
    std::ofstream(mapped) << "x";
    EXPECT_TRUE(
        fs::is_regular_file(worldFolder("ProgramData") / "Pelmora/Diagnostics/LOGDATA/dump.txt"));
}

TEST(ShellFolders, DirectorySizeRules)
{
    const std::u16string windows = wide(worldFolder("Windows"));
    const UINT length = static_cast<UINT>(windows.size());
    EXPECT_EQ(GetWindowsDirectoryW(nullptr, 0), length + 1);

    std::u16string buffer(length + 1, u'#');
    EXPECT_EQ(GetWindowsDirectoryW(buffer.data(), length), length + 1);
    EXPECT_EQ(buffer, std::u16string(length + 1, u'#'));
    EXPECT_EQ(GetWindowsDirectoryW(buffer.data(), length + 1), length);
    EXPECT_EQ(buffer, windows + u'\0');

    SetLastError(0);
    EXPECT_EQ(GetWindowsDirectoryW(nullptr, 10), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    WCHAR wow64[MAX_PATH];
    EXPECT_GT(GetSystemWow64DirectoryW(wow64, MAX_PATH), 0u);
    EXPECT_EQ(std::u16string(wow64), windows + u"/SysWOW64");
}
