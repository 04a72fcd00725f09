/*
 * The loader: search order, failures, reference counts, exports, system library names, module
 * handles and file names.
 */
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/module/library.h"
#include "platform/module/resource.h"
#include "platform/module/version.h"
#include "platform/text/utf.h"
#include "platform/world/environment.h"
#include "platform/world/shell_folders.h"
#include "platform/world/world.h"

#include "tests/support/temp_world.h"

namespace fs = std::filesystem;

namespace {

std::u16string wide(const fs::path &path)
{
    return platform::toUtf16(path.string());
}

/* An export as the function type it has. */
template<typename Function> Function exported(HMODULE module, const char *name)
{
    return reinterpret_cast<Function>(GetProcAddress(module, name));
}

std::string libraryName(HMODULE module)
{
    const auto function = exported<const char *(*)()>(module, "testLibraryName");
    return function ? function() : "";
}

std::u16string moduleFileName(HMODULE module)
{
    WCHAR path[4096];
    const DWORD length = GetModuleFileNameW(module, path, 4096);
    return std::u16string(path, length);
}

DWORD lastErrorOf(HMODULE result)
{
    return result ? ERROR_SUCCESS : GetLastError();
}

/* A folder of the world put in front of PATH the way the stack does it (Windows style), and
 * the old PATH put back afterwards. */
class LoaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const char *path = std::getenv("PATH"))
            oldPath_ = path;
        WCHAR common[MAX_PATH];
        ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, common), S_OK);
        const std::u16string makerFolder = std::u16string(common) + u"\\Pelmora\\";
        makerFolder_ = platform::world::fromWindowsPath(makerFolder);
        fs::create_directories(makerFolder_);
        WCHAR path[8192];
        ASSERT_GT(GetEnvironmentVariableW(u"Path", path, 8192), 0u);
        ASSERT_TRUE(SetEnvironmentVariableW(u"Path", (makerFolder + u";" + path).c_str()));
    }
    void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

    /* A copy of a built test library in the maker's folder, under another name. */
    fs::path installCopy(const char *built, const char *name)
    {
        const fs::path target = makerFolder_ / name;
        fs::copy_file(scanstack::test::binDir() / built, target);
        return target;
    }

    fs::path makerFolder_;
    std::string oldPath_;
};

} // namespace

TEST_F(LoaderTest, SearchOrder)
{
    /* The executable's folder comes before PATH: beta's copy under alpha's name stays unseen. */
    installCopy("modtest_beta.dll", "modtest_alpha.dll");
    const HMODULE alpha = LoadLibraryW(u"modtest_alpha.dll");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(libraryName(alpha), "alpha");
    EXPECT_EQ(moduleFileName(alpha),
              wide(fs::canonical(scanstack::test::binDir() / "modtest_alpha.dll")));

    /* A name found only in a folder of PATH. */
    const fs::path gammaFile = installCopy("modtest_beta.dll", "modtest_gamma.dll");
    const HMODULE gamma = LoadLibraryW(u"modtest_gamma.dll");
    ASSERT_NE(gamma, nullptr);
    EXPECT_EQ(libraryName(gamma), "beta");
    EXPECT_EQ(moduleFileName(gamma), wide(gammaFile));

    /* A Windows path into the world names the same module. */
    const HMODULE byPath
        = LoadLibraryExW(u"C:\\Program Files\\Common Files\\Pelmora\\modtest_gamma.dll", nullptr,
                         LOAD_WITH_ALTERED_SEARCH_PATH);
    EXPECT_EQ(byPath, gamma);

    /* Last, the system's own search. */
    EXPECT_NE(LoadLibraryW(u"libc.so.6"), nullptr);
}

TEST_F(LoaderTest, Failures)
{
    std::ofstream(makerFolder_ / "notalib.dll") << "MZ not an ELF file";
    fs::copy_file(MODULE_FIXTURES "/elf/elf32.elf", makerFolder_ / "other.dll");
    const struct {
        std::u16string name;
        DWORD error;
    } cases[] = {
        {u"modtest_missing.dll", ERROR_MOD_NOT_FOUND},
        {u"C:\\Program Files\\modtest_missing.dll", ERROR_MOD_NOT_FOUND},
        {u"notalib.dll", ERROR_BAD_EXE_FORMAT},
        {wide(makerFolder_ / "notalib.dll"), ERROR_BAD_EXE_FORMAT},
        {u"other.dll", ERROR_BAD_EXE_FORMAT},
        {u"", ERROR_INVALID_PARAMETER},
    };
    for (const auto &c : cases) {
        SetLastError(0);
        EXPECT_EQ(lastErrorOf(LoadLibraryW(c.name.c_str())), c.error) << platform::toUtf8(c.name);
    }
    SetLastError(0);
    EXPECT_EQ(lastErrorOf(LoadLibraryW(nullptr)), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(lastErrorOf(LoadLibraryExW(u"modtest_alpha.dll", nullptr, 0x2 /* AS_DATAFILE */)),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(lastErrorOf(LoadLibraryExW(u"modtest_alpha.dll", INVALID_HANDLE_VALUE, 0)),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Library, ReferenceCounting)
{
    const HMODULE first = LoadLibraryW(u"modtest_beta.dll");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LoadLibraryW(u"modtest_beta.dll"), first);
    HMODULE pinned = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(0, u"modtest_beta.dll", &pinned));
    EXPECT_EQ(pinned, first);

    for (int reference = 0; reference < 3; ++reference) {
        EXPECT_EQ(GetModuleHandleW(u"modtest_beta.dll"), first) << reference;
        EXPECT_TRUE(FreeLibrary(first));
    }
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleW(u"modtest_beta.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    /* Modules this API did not load stay, whatever FreeLibrary is told. */
    EXPECT_TRUE(FreeLibrary(GetModuleHandleW(nullptr)));
}

/* The main thread keeps beta loaded meanwhile: unmapping and mapping a library again at
 * the same address from several threads is beyond what ThreadSanitizer can follow. */
TEST(Library, LoadAndFreeOnManyThreads)
{
    const HMODULE held = LoadLibraryW(u"modtest_beta.dll");
    ASSERT_NE(held, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([held] {
            for (int i = 0; i < 200; ++i) {
                EXPECT_EQ(LoadLibraryW(u"modtest_beta.dll"), held);
                EXPECT_NE(FindResourceW(held, MAKEINTRESOURCEW(110), u"XML"), nullptr);
                EXPECT_EQ(libraryName(held), "beta");
                EXPECT_TRUE(FreeLibrary(held));
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_TRUE(FreeLibrary(held));
    EXPECT_EQ(GetModuleHandleW(u"modtest_beta.dll"), nullptr);
}

TEST(Library, GetProcAddressFindsOnlyTheModulesOwnExports)
{
    const HMODULE alpha = LoadLibraryW(u"modtest_alpha.dll");
    ASSERT_NE(alpha, nullptr);
    EXPECT_NE(GetProcAddress(alpha, "testLibraryName"), nullptr);

    int local = 0;
    const struct {
        HMODULE module;
        LPCSTR name;
        DWORD error;
    } failures[] = {
        {alpha, "noSuchFunction", ERROR_PROC_NOT_FOUND},
        {alpha, "GetLastError", ERROR_PROC_NOT_FOUND}, /* in a dependency, not in alpha */
        {alpha, reinterpret_cast<LPCSTR>(1), ERROR_PROC_NOT_FOUND},
        {alpha, nullptr, ERROR_INVALID_PARAMETER},
        {reinterpret_cast<HMODULE>(&local), "testLibraryName", ERROR_MOD_NOT_FOUND},
        {nullptr, "testLibraryName", ERROR_MOD_NOT_FOUND},
    };
    for (const auto &f : failures) {
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(f.module, f.name), nullptr);
        EXPECT_EQ(GetLastError(), f.error);
    }
}

TEST(Library, SystemLibrariesAreThePlatform)
{
    const HMODULE version = LoadLibraryW(u"Version.dll");
    ASSERT_NE(version, nullptr);
    for (const WCHAR *name : {u"kernel32.dll", u"KERNEL32", u"ADVAPI32.DLL", u"user32.dll"})
        EXPECT_EQ(GetModuleHandleW(name), version) << platform::toUtf8(name);
    EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(version, "GetFileVersionInfoSizeW")),
              reinterpret_cast<void *>(&GetFileVersionInfoSizeW));
    EXPECT_NE(GetProcAddress(GetModuleHandleW(u"kernel32"), "GetSystemWow64DirectoryW"), nullptr);
    EXPECT_EQ(GetModuleHandleW(u"Mscoree.dll"), nullptr);
    EXPECT_TRUE(FreeLibrary(version));
}

TEST(Library, ModuleHandles)
{
    Dl_info self {};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&lastErrorOf), &self), 0);
    const HMODULE program = GetModuleHandleW(nullptr);
    EXPECT_EQ(program, static_cast<HMODULE>(self.dli_fbase));

    HMODULE found = nullptr;
    const DWORD fromAddress
        = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    ASSERT_TRUE(GetModuleHandleExW(fromAddress, reinterpret_cast<LPCWSTR>(&lastErrorOf), &found));
    EXPECT_EQ(found, program);

    const HMODULE alpha = LoadLibraryW(u"modtest_alpha.dll");
    ASSERT_NE(alpha, nullptr);
    const auto function = reinterpret_cast<LPCWSTR>(GetProcAddress(alpha, "testLibraryName"));
    ASSERT_TRUE(GetModuleHandleExW(fromAddress, function, &found));
    EXPECT_EQ(found, alpha);
    EXPECT_EQ(GetModuleHandleW(u"MODTEST_Alpha.DLL"), alpha);
    EXPECT_EQ(GetModuleHandleW(wide(scanstack::test::binDir() / "modtest_alpha.dll").c_str()),
              alpha);
    EXPECT_EQ(GetModuleHandleW(wide(scanstack::test::binDir() / "Modtest_alpha.dll").c_str()),
              nullptr);

    /* The library finds its own resources through its own handle. */
    const auto ownSize = exported<DWORD (*)()>(alpha, "testLibraryOwnResourceSize");
    ASSERT_NE(ownSize, nullptr);
    EXPECT_EQ(ownSize(), fs::file_size(MODULE_FIXTURES "/alpha.xml"));

    int onTheStack = 0;
    SetLastError(0);
    EXPECT_FALSE(GetModuleHandleExW(fromAddress, reinterpret_cast<LPCWSTR>(&onTheStack), &found));
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, nullptr, &found));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(GetModuleHandleExW(0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    EXPECT_TRUE(DisableThreadLibraryCalls(alpha));
    EXPECT_FALSE(DisableThreadLibraryCalls(reinterpret_cast<HMODULE>(&onTheStack)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(Library, ModuleFileNameTruncation)
{
    const std::u16string full = wide(fs::canonical("/proc/self/exe"));
    const DWORD length = static_cast<DWORD>(full.size());
    const struct {
        DWORD size;
        DWORD answer;
        std::u16string text;
        DWORD error;
    } cases[] = {
        {length + 5, length, full, 0},
        {length + 1, length, full, 0},
        {length, length, full.substr(0, length - 1), ERROR_INSUFFICIENT_BUFFER},
        {2, 2, full.substr(0, 1), ERROR_INSUFFICIENT_BUFFER},
        {1, 1, u"", ERROR_INSUFFICIENT_BUFFER},
    };
    for (const auto &c : cases) {
        std::u16string buffer(length + 8, u'#');
        SetLastError(0);
        EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), c.size), c.answer) << c.size;
        EXPECT_EQ(std::u16string(buffer.c_str()), c.text) << c.size;
        EXPECT_EQ(buffer[c.size], u'#') << c.size;
        EXPECT_EQ(GetLastError(), c.error) << c.size;
    }

    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(nullptr, nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    WCHAR path[16];
    int local = 0;
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(&local), path, 16), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(GetModuleFileNameW(nullptr, nullptr, 16), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
