/*
 * ZBRUtils.dll's help extraction as the HAL calls it: a help file or folder into the folder
 * named.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/module/library.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "tests/support/temp_world.h"

namespace {

namespace fs = std::filesystem;
using ExtractHelpFn = BOOL (*)(LPCWSTR, LPCWSTR);

std::string contents(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ZBRUtilsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        module_ = LoadLibraryW((scanstack::test::binDir() / "ZBRUtils.dll").u16string().c_str());
        ASSERT_NE(module_, nullptr);
        extract_ = reinterpret_cast<ExtractHelpFn>(GetProcAddress(module_, "ExtractHELP"));
        ASSERT_NE(extract_, nullptr);
        fs::create_directories(help_ / "Manual" / "images");
        std::ofstream(help_ / "Scanner_Help.chm") << "help";
        std::ofstream(help_ / "Manual" / "index.htm") << "index";
        std::ofstream(help_ / "Manual" / "images" / "scanner.png") << "png";
    }
    void TearDown() override { FreeLibrary(module_); }

    BOOL extract(const fs::path &src, const fs::path &dst)
    {
        return extract_(platform::toUtf16(src.string()).c_str(),
                        platform::toUtf16(dst.string()).c_str());
    }

    HMODULE module_ = nullptr;
    ExtractHelpFn extract_ = nullptr;
    const fs::path help_ = platform::world::root() / "Help";
    const fs::path target_ = platform::world::root() / "Extracted" / "en";
};

} // namespace

TEST_F(ZBRUtilsTest, AFileLandsInTheFolderNamedWhichIsMade)
{
    ASSERT_EQ(extract(help_ / "Scanner_Help.chm", target_), TRUE);
    EXPECT_EQ(contents(target_ / "Scanner_Help.chm"), "help");
    std::ofstream(help_ / "Scanner_Help.chm") << "newer";
    ASSERT_EQ(extract(help_ / "Scanner_Help.chm", target_), TRUE);
    EXPECT_EQ(contents(target_ / "Scanner_Help.chm"), "newer") << "a newer help set replaces";
}

TEST_F(ZBRUtilsTest, AFolderKeepsItsLayout)
{
    std::u16string windowsForm = platform::toUtf16((help_ / "Manual").string());
    for (char16_t &c : windowsForm)
        if (c == u'/')
            c = u'\\';
    ASSERT_EQ(extract_(windowsForm.c_str(), platform::toUtf16(target_.string()).c_str()), TRUE);
    EXPECT_EQ(contents(target_ / "index.htm"), "index");
    EXPECT_EQ(contents(target_ / "images" / "scanner.png"), "png");
}

TEST_F(ZBRUtilsTest, NothingToExtractFails)
{
    EXPECT_EQ(extract(help_ / "Missing.chm", target_), FALSE);
    EXPECT_EQ(extract_(nullptr, u"x"), FALSE);
    EXPECT_EQ(extract_(u"x", nullptr), FALSE);
    EXPECT_EQ(extract_(u"", u""), FALSE);
    EXPECT_FALSE(fs::exists(target_));
}

TEST_F(ZBRUtilsTest, TheCopiesAreTheirOwnersAlone)
{
    for (const fs::path &file : {help_ / "Scanner_Help.chm", help_ / "Manual" / "index.htm"})
        fs::permissions(file, fs::perms(0664));
    fs::permissions(help_ / "Manual" / "images", fs::perms(0775));
    ASSERT_EQ(extract(help_ / "Scanner_Help.chm", target_), TRUE);
    ASSERT_EQ(extract(help_ / "Manual", target_ / "Manual"), TRUE);
    for (const auto &[copy, mode] : {std::pair {target_, 0700},
                                     {target_ / "Scanner_Help.chm", 0600},
                                     {target_ / "Manual" / "index.htm", 0600},
                                     {target_ / "Manual" / "images", 0700}})
        EXPECT_EQ(fs::status(copy).permissions(), fs::perms(mode)) << copy;
}
