/*
 * Compiled-in resources: exact bytes, lookup errors, bad handles, one table per module.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/module/library.h"
#include "platform/module/resource.h"

namespace {

std::string fixture(const char *name)
{
    std::ifstream file(std::string(MODULE_FIXTURES "/") + name, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

/* The resource's bytes, or the lookup's error as text. */
std::string resource(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    SetLastError(0);
    const HRSRC found = FindResourceW(module, name, type);
    if (!found)
        return "error " + std::to_string(GetLastError());
    const HGLOBAL loaded = LoadResource(module, found);
    const auto *data = static_cast<const char *>(LockResource(loaded));
    if (!data)
        return "not loaded";
    return std::string(data, SizeofResource(module, found));
}

std::string error(DWORD code)
{
    return "error " + std::to_string(code);
}

} // namespace

TEST(Resource, ProgramResourcesAreExactBytes)
{
    const HMODULE program = GetModuleHandleW(nullptr);
    for (HMODULE module : {static_cast<HMODULE>(nullptr), program}) {
        EXPECT_EQ(resource(module, MAKEINTRESOURCEW(110), u"XML"), fixture("program.xml"));
        EXPECT_EQ(resource(module, MAKEINTRESOURCEW(129), u"BINARY"), fixture("all_bytes.bin"));
        EXPECT_EQ(resource(module, MAKEINTRESOURCEW(1), RT_RCDATA), "");
        EXPECT_EQ(resource(module, u"greeting", u"TEXT"), fixture("greeting.txt"));
    }
}

TEST(Resource, LookupFailures)
{
    const struct {
        LPCWSTR name;
        LPCWSTR type;
        std::string outcome;
    } cases[] = {
        {MAKEINTRESOURCEW(110), u"HTML", error(ERROR_RESOURCE_TYPE_NOT_FOUND)},
        {MAKEINTRESOURCEW(111), u"XML", error(ERROR_RESOURCE_NAME_NOT_FOUND)},
        {u"110", u"XML", error(ERROR_RESOURCE_NAME_NOT_FOUND)},
        {MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(11), error(ERROR_RESOURCE_TYPE_NOT_FOUND)},
        {u"Greeting", RT_RCDATA, error(ERROR_RESOURCE_NAME_NOT_FOUND)},
        {MAKEINTRESOURCEW(110), nullptr, error(ERROR_INVALID_PARAMETER)},
        {nullptr, u"XML", error(ERROR_INVALID_PARAMETER)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resource(nullptr, c.name, c.type), c.outcome);

    int local = 0;
    EXPECT_EQ(resource(GetModuleHandleW(u"kernel32.dll"), MAKEINTRESOURCEW(110), u"XML"),
              error(ERROR_RESOURCE_DATA_NOT_FOUND));
    EXPECT_EQ(resource(reinterpret_cast<HMODULE>(&local), MAKEINTRESOURCEW(110), u"XML"),
              error(ERROR_MOD_NOT_FOUND));
}

TEST(Resource, BadResourceHandles)
{
    int local = 0;
    const HRSRC bogus = reinterpret_cast<HRSRC>(&local);
    for (HRSRC handle : {bogus, static_cast<HRSRC>(nullptr)}) {
        SetLastError(0);
        EXPECT_EQ(LoadResource(nullptr, handle), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        SetLastError(0);
        EXPECT_EQ(SizeofResource(nullptr, handle), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    EXPECT_EQ(LockResource(nullptr), nullptr);
    const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(110), u"XML");
    EXPECT_FALSE(FreeResource(LoadResource(nullptr, found)));
}

TEST(Resource, EachModuleHasItsOwnTable)
{
    const HMODULE alpha = LoadLibraryW(u"modtest_alpha.dll");
    const HMODULE beta = LoadLibraryW(u"modtest_beta.dll");
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(resource(alpha, MAKEINTRESOURCEW(110), u"XML"), fixture("alpha.xml"));
    EXPECT_EQ(resource(beta, MAKEINTRESOURCEW(110), u"xml"), fixture("beta.xml"));
    EXPECT_EQ(resource(nullptr, MAKEINTRESOURCEW(110), u"XML"), fixture("program.xml"));
    EXPECT_EQ(resource(alpha, MAKEINTRESOURCEW(129), u"BINARY"),
              error(ERROR_RESOURCE_TYPE_NOT_FOUND));

    /* Unloading a library withdraws its table with it. */
    EXPECT_TRUE(FreeLibrary(beta));
    EXPECT_EQ(resource(beta, MAKEINTRESOURCEW(110), u"XML"), error(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(resource(alpha, MAKEINTRESOURCEW(110), u"XML"), fixture("alpha.xml"));
}
