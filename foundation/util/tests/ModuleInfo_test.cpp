/*
 * The module path and the 64-bit probe.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/module/library.h"
#include "platform/text/utf.h"

#include "foundation/util/ModuleInfo.h"

namespace {

TEST(ModuleInfo, PathIsTheExecutablesUntilAModuleIsStored)
{
    SetModuleInstance(nullptr);
    EXPECT_EQ(platform::toUtf8(GetModuleFilePath()),
              std::filesystem::read_symlink("/proc/self/exe").string());

    HMODULE platformModule = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&GetModuleFileNameW), &platformModule));
    SetModuleInstance(platformModule);
    EXPECT_EQ(std::filesystem::path(platform::toUtf8(GetModuleFilePath()))
                  .filename()
                  .string()
                  .rfind("libplatform", 0),
              0u);

    SetModuleInstance(reinterpret_cast<HMODULE>(0x10));
    EXPECT_TRUE(GetModuleFilePath().empty());
    SetModuleInstance(nullptr);
}

TEST(ModuleInfo, SystemIs64Bit)
{
    EXPECT_TRUE(Is64BitWindows());
}

} // namespace
