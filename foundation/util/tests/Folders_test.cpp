/*
 * The maker's folders, the data folder and the folder tree with its grant.
 */
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "foundation/util/DirectoryTree.h"
#include "foundation/util/GetDataFolderPath.h"
#include "foundation/util/MakerFolders.h"

namespace {

namespace fs = std::filesystem;

std::u16string wide(const fs::path &path)
{
    return platform::toUtf16(path.string());
}

mode_t modeOf(const fs::path &path)
{
    struct stat info = {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class FoldersTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform::world::ensure());
        previousMask_ = umask(022);
    }
    void TearDown() override { umask(previousMask_); }

    fs::path root() const { return platform::world::root(); }

private:
    mode_t previousMask_ = 0;
};

TEST_F(FoldersTest, DataFolderTrimsOneSeparatorAtEachEndOfTheSubPath)
{
    const std::u16string expected
        = wide(root() / "ProgramData" / "Pelmora" / "Diagnostics" / "LOGDATA" / "");
    for (const std::u16string sub : {u"Diagnostics\\LOGDATA", u"\\Diagnostics\\LOGDATA\\",
                                     u"Diagnostics\\LOGDATA\\", u"/Diagnostics/LOGDATA/"}) {
        SCOPED_TRACE(platform::toUtf8(sub));
        std::u16string path;
        SetLastError(ERROR_ACCESS_DENIED);
        ASSERT_TRUE(GetDataFolderPath(u"Pelmora", sub, path, false, false));
        EXPECT_EQ(platform::toUtf8(path), platform::toUtf8(expected));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    }
    /* Only one character is taken at each end. */
    std::u16string path;
    ASSERT_TRUE(GetDataFolderPath(u"Pelmora", u"\\\\Sub\\\\", path, false, false));
    EXPECT_EQ(platform::toUtf8(path),
              platform::toUtf8(wide(root() / "ProgramData") + u"/Pelmora//Sub//"));
}

TEST_F(FoldersTest, DataFolderWithoutCreationDoesNotTouchTheDisk)
{
    std::u16string path;
    ASSERT_TRUE(GetDataFolderPath(u"Pelmora", u"Diagnostics\\LOGDATA", path, false, false));
    EXPECT_FALSE(fs::exists(root() / "ProgramData" / "Pelmora"));
}

TEST_F(FoldersTest, DataFolderWithCreationMakesTheTree)
{
    std::u16string path;
    ASSERT_TRUE(GetDataFolderPath(u"Pelmora", u"Diagnostics\\LOGDATA", path, true, true));
    const fs::path made = root() / "ProgramData" / "Pelmora" / "Diagnostics" / "LOGDATA";
    ASSERT_TRUE(fs::is_directory(made));
    EXPECT_EQ(platform::toUtf8(path), (made / "").string());
    EXPECT_EQ(modeOf(made), 0700u);
}

TEST_F(FoldersTest, DataFolderFailsWithTheShellsErrorWhenTheBaseIsMissing)
{
    fs::remove_all(root() / "ProgramData");
    std::u16string path;
    EXPECT_FALSE(GetDataFolderPath(u"Pelmora", u"Diagnostics", path, true, false));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_FAIL));
    EXPECT_FALSE(fs::exists(root() / "ProgramData"));
}

TEST_F(FoldersTest, MakerFoldersEndInPelmora)
{
    std::u16string common, common32, program, program32, nested;
    const struct {
        bool ok;
        const std::u16string &path;
        fs::path expected;
    } cases[] = {
        {GetCommonFilesFolder(common), common, root() / "Program Files/Common Files/Pelmora/"},
        {GetCommonFilesX86Folder(common32), common32,
         root() / "Program Files (x86)/Common Files/Pelmora/"},
        {GetProgramFilesFolder(u"Orbit", program), program,
         root() / "Program Files/Pelmora/Orbit/"},
        {GetProgramFilesX86Folder(u"Orbit", program32), program32,
         root() / "Program Files (x86)/Pelmora/Orbit/"},
        {GetProgramFilesFolder(u"Orbit\\Models", nested), nested,
         root() / "Program Files/Pelmora/Orbit/Models/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.string());
        EXPECT_TRUE(c.ok);
        EXPECT_EQ(platform::toUtf8(c.path), c.expected.string());
    }
}

TEST_F(FoldersTest, MakerFoldersFollowWhatTheShellHas)
{
    fs::remove_all(root() / "Program Files (x86)" / "Common Files");
    std::u16string path;
    ASSERT_TRUE(GetCommonFilesX86Folder(path));
    EXPECT_EQ(platform::toUtf8(path), (root() / "Program Files/Common Files/Pelmora/").string());

    fs::remove_all(root() / "Program Files (x86)");
    EXPECT_FALSE(GetProgramFilesX86Folder(u"Orbit", path));
    fs::remove_all(root() / "Program Files");
    EXPECT_FALSE(GetCommonFilesFolder(path));
    EXPECT_FALSE(GetCommonFilesX86Folder(path));
    EXPECT_FALSE(GetProgramFilesFolder(u"Orbit", path));
}

TEST_F(FoldersTest, TreeBelowAnExistingFolderGrantsOnlyTheNewLevels)
{
    const fs::path existing = root() / "existing";
    fs::create_directory(existing);
    fs::permissions(existing, fs::perms(0750));

    ASSERT_TRUE(CreateDirectoryTree(wide(existing) + u"\\one\\two\\three\\", true));
    EXPECT_EQ(modeOf(existing), 0750u);
    for (const fs::path &level :
         {existing / "one", existing / "one" / "two", existing / "one" / "two" / "three"}) {
        SCOPED_TRACE(level.string());
        EXPECT_EQ(modeOf(level), 0700u);
    }

    ASSERT_TRUE(CreateDirectoryTree(wide(existing) + u"/plain/a/", false));
    EXPECT_EQ(modeOf(existing / "plain"), 0700u);
    EXPECT_EQ(modeOf(existing / "plain" / "a"), 0700u);
}

TEST_F(FoldersTest, TreeIgnoresTheFileNamePart)
{
    const struct {
        std::u16string path;
        fs::path made;
        fs::path notMade;
    } cases[] = {
        {u"C:\\Made\\log.txt", root() / "Made", root() / "Made" / "log.txt"},
        {u"C:\\Made2\\Last", root() / "Made2", root() / "Made2" / "Last"},
        {u"C:/Mixed\\Sep/", root() / "Mixed" / "Sep", root() / "Mixed" / "Sep" / "x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.path));
        EXPECT_TRUE(CreateDirectoryTree(c.path, false));
        EXPECT_TRUE(fs::is_directory(c.made));
        EXPECT_FALSE(fs::exists(c.notMade));
    }
}

TEST_F(FoldersTest, TreeFailures)
{
    std::ofstream(root() / "afile") << "x";
    EXPECT_FALSE(CreateDirectoryTree(wide(root() / "afile") + u"\\below\\", false));
    EXPECT_FALSE(CreateDirectoryTree(u"", false));
    EXPECT_FALSE(CreateDirectoryTree(u"C:\\" + std::u16string(255, u'a') + u"\\", false));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_FALSE(fs::exists(root() / std::string(255, 'a')));
}

TEST_F(FoldersTest, GrantChangesOnlyTheFolderItself)
{
    const fs::path folder = root() / "granted";
    fs::create_directories(folder / "inner");
    fs::permissions(folder, fs::perms(0555));
    fs::permissions(folder / "inner", fs::perms(0750));

    ASSERT_TRUE(GrantUsersFullAccess(wide(folder)));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "inner"), 0750u);

    fs::create_directory_symlink(folder / "inner", root() / "link");
    EXPECT_FALSE(GrantUsersFullAccess(wide(root() / "link")));
    EXPECT_EQ(modeOf(folder / "inner"), 0750u);

    EXPECT_FALSE(GrantUsersFullAccess(wide(root() / "missing")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

} // namespace
