/*
 * File version information read from files on disk: our libraries, files without it, and
 * damaged or hostile ELF files.
 */
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/module/library.h"
#include "platform/module/version.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "tests/support/temp_world.h"

namespace fs = std::filesystem;

namespace {

std::u16string wide(const fs::path &path)
{
    return platform::toUtf16(path.string());
}

/* The file's version block, or empty with the last error of the size query. */
std::vector<BYTE> versionBlock(const std::u16string &file)
{
    DWORD handle = 7;
    SetLastError(0);
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    if (size == 0)
        return {};
    std::vector<BYTE> block(size);
    EXPECT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
    return block;
}

std::u16string stringValue(const std::vector<BYTE> &block, const std::u16string &key)
{
    LPVOID value = nullptr;
    UINT length = 0;
    const std::u16string path = u"\\StringFileInfo\\040904b0\\" + key;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length))
        return u"<none>";
    EXPECT_GT(length, 0u);
    return std::u16string(static_cast<const char16_t *>(value), length - 1);
}

VS_FIXEDFILEINFO fixedInfo(const std::vector<BYTE> &block)
{
    LPVOID value = nullptr;
    UINT length = 0;
    VS_FIXEDFILEINFO info {};
    EXPECT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    EXPECT_EQ(length, sizeof info);
    if (value)
        std::memcpy(&info, value, sizeof info);
    return info;
}

std::vector<char> fileBytes(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), {});
}

} // namespace

TEST(Version, ReadFromTheFileWithoutLoadingIt)
{
    /* Installed under another name, as a data source the stack only reports on. */
    const fs::path copy = platform::world::root() / "Windows/twain_64/PQMT/orbit.ds";
    fs::create_directories(copy.parent_path());
    fs::copy_file(scanstack::test::binDir() / "modtest_alpha.dll", copy);

    const std::vector<BYTE> block = versionBlock(wide(copy));
    ASSERT_FALSE(block.empty()) << GetLastError();
    EXPECT_EQ(GetModuleHandleW(u"orbit.ds"), nullptr);

    const VS_FIXEDFILEINFO fixed = fixedInfo(block);
    EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed.dwFileVersionMS, static_cast<DWORD>(PROJECT_MAJOR << 16 | PROJECT_MINOR));
    EXPECT_EQ(fixed.dwFileVersionLS, static_cast<DWORD>(PROJECT_PATCH << 16));
    EXPECT_EQ(fixed.dwProductVersionMS, fixed.dwFileVersionMS);
    EXPECT_EQ(fixed.dwFileType, VFT_DLL);

    LPVOID translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &translation, &length));
    ASSERT_EQ(length, 4u);
    WORD pair[2];
    std::memcpy(pair, translation, sizeof pair);
    EXPECT_EQ(pair[0], 0x0409);
    EXPECT_EQ(pair[1], 0x04B0);

    const std::u16string version
        = platform::toUtf16(std::to_string(PROJECT_MAJOR) + ", " + std::to_string(PROJECT_MINOR)
                            + ", " + std::to_string(PROJECT_PATCH) + ", 0");
    EXPECT_EQ(stringValue(block, u"FileVersion"), version);
    EXPECT_EQ(stringValue(block, u"productversion"), version);
    EXPECT_EQ(stringValue(block, u"CompanyName"), u"Scanstack \"Test\" Company");
    EXPECT_EQ(stringValue(block, u"ProductName"), u"Module tests");
    EXPECT_EQ(stringValue(block, u"FileDescription"), u"Alpha library");
    EXPECT_EQ(stringValue(block, u"LegalCopyright"), u"<none>");

    /* A plain name is found where LoadLibraryW would find it. */
    EXPECT_EQ(versionBlock(u"modtest_alpha.dll"), block);
}

TEST(Version, FilesWithoutVersionInformation)
{
    const fs::path text = platform::world::root() / "readme.txt";
    std::ofstream(text) << "no version here";
    const struct {
        std::u16string file;
        DWORD error;
    } cases[] = {
        {u"modtest_beta.dll", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {wide(fs::canonical("/proc/self/exe")), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {wide(text), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {u"C:\\Windows\\twain_32\\missing.ds", ERROR_FILE_NOT_FOUND},
        {u"C:\\Windows", ERROR_ACCESS_DENIED},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(versionBlock(c.file).empty()) << platform::toUtf8(c.file);
        EXPECT_EQ(GetLastError(), c.error) << platform::toUtf8(c.file);
    }
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(nullptr, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

/* Hand-made and damaged ELF files (see fixtures/elf/make_fixtures.py): each must answer
 * cleanly, and only the sound ones with a version. */
TEST(Version, UntrustedElfFiles)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the fixtures are x86-64 files";
#endif
    const struct {
        const char *file;
        DWORD error;
    } cases[] = {
        {"version_ok.elf", 0},
        {"version_extended_numbering.elf", 0},
        {"no_version_section.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"truncated_header.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"truncated_section_table.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"elf32.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"wrong_machine.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"shentsize_wrong.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"shoff_past_end.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"shoff_overflow.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"shnum_huge.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"shstrndx_out_of_range.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"names_not_strtab.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"names_past_end.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"names_unterminated.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"name_offset_out_of_range.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"section_offset_overflow.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"section_past_end.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"section_nobits.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"block_without_nul.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"block_bad_first_line.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"block_bad_number.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"block_number_too_large.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"block_unknown_fixed_key.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"block_line_without_equals.elf", ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const auto &c : cases) {
        const std::vector<BYTE> block
            = versionBlock(wide(fs::path(MODULE_FIXTURES "/elf") / c.file));
        if (c.error != 0) {
            EXPECT_TRUE(block.empty()) << c.file;
            EXPECT_EQ(GetLastError(), c.error) << c.file;
            continue;
        }
        ASSERT_FALSE(block.empty()) << c.file << ": " << GetLastError();
        EXPECT_EQ(fixedInfo(block).dwFileVersionMS, 0x00020003u) << c.file;
        EXPECT_EQ(fixedInfo(block).dwFileVersionLS, 0x00040005u) << c.file;
        EXPECT_EQ(fixedInfo(block).dwProductVersionLS, 0u) << c.file;
        EXPECT_EQ(stringValue(block, u"CompanyName"), u"Fixture Company") << c.file;
    }
}

/* Every cut of a real library short of its end damages the section table, which comes last. */
TEST(Version, TruncatedLibraries)
{
    const std::vector<char> bytes = fileBytes(scanstack::test::binDir() / "modtest_alpha.dll");
    ASSERT_GE(bytes.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    ASSERT_EQ(header.e_shoff + header.e_shnum * sizeof(Elf64_Shdr), bytes.size());

    const fs::path cut = platform::world::root() / "cut.dll";
    std::vector<size_t> lengths = {0,
                                   1,
                                   4,
                                   63,
                                   64,
                                   65,
                                   header.e_shoff,
                                   header.e_shoff + 1,
                                   bytes.size() - sizeof(Elf64_Shdr),
                                   bytes.size() - 1};
    for (size_t length = 128; length < bytes.size(); length += bytes.size() / 37)
        lengths.push_back(length);
    for (size_t length : lengths) {
        std::ofstream(cut, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(length));
        EXPECT_TRUE(versionBlock(wide(cut)).empty()) << length;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND)) << length;
    }
}

TEST(Version, SmallBuffersAndBadQueries)
{
    const std::u16string file = u"modtest_alpha.dll";
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), nullptr);
    ASSERT_GT(size, 0u);

    std::vector<BYTE> small(8);
    SetLastError(0);
    EXPECT_FALSE(GetFileVersionInfoW(file.c_str(), 0, 8, small.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(GetFileVersionInfoW(file.c_str(), 0, size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    /* One character short: the last value (FileDescription) is cut off, the others answer. */
    std::vector<BYTE> truncated(size);
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size - 2, truncated.data()));
    EXPECT_EQ(stringValue(truncated, u"FileDescription"), u"<none>");
    EXPECT_EQ(stringValue(truncated, u"ProductName"), u"Module tests");
    EXPECT_EQ(fixedInfo(truncated).dwSignature, VS_FFI_SIGNATURE);

    const std::vector<BYTE> block = versionBlock(file);
    ASSERT_FALSE(block.empty());
    LPVOID value = nullptr;
    UINT length = 0;
    for (const WCHAR *path :
         {u"\\StringFileInfo\\041104B0\\FileVersion", u"\\StringFileInfo\\FileVersion",
          u"\\VarFileInfo\\Other", u"\\Other"}) {
        EXPECT_FALSE(VerQueryValueW(block.data(), path, &value, &length)) << platform::toUtf8(path);
        EXPECT_EQ(length, 0u);
    }
    const std::vector<BYTE> zeros(256);
    EXPECT_FALSE(VerQueryValueW(zeros.data(), u"\\", &value, &length));
    EXPECT_FALSE(VerQueryValueW(nullptr, u"\\", &value, &length));
    EXPECT_FALSE(VerQueryValueW(block.data(), nullptr, &value, &length));
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\", nullptr, &length));
}
