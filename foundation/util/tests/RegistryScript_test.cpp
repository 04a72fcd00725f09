/*
 * Registry scripts: variable expansion, and what registration and removal leave.
 */
#include <gtest/gtest.h>

#include "platform/registry/unique_hkey.h"

#include "foundation/util/RegistryScript.h"

#include "tests/support/temp_world.h"

namespace {

TEST(ExpandScriptTextTest, Variables)
{
    const ScriptVariables variables = {{u"A", u"one"}, {u"EMPTY", u""}};
    struct Case {
        std::u16string text;
        bool ok;
        std::u16string expanded;
    } cases[] = {
        {u"plain", true, u"plain"},  {u"%A%", true, u"one"},    {u"x%A%y%A%", true, u"xoneyone"},
        {u"[%EMPTY%]", true, u"[]"}, {u"100%%", true, u"100%"}, {u"%B%", false, u""},
        {u"%A", false, u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        std::u16string expanded;
        EXPECT_EQ(ExpandScriptText(c.text, variables, expanded), c.ok);
        if (c.ok) {
            EXPECT_EQ(expanded, c.expanded);
        }
    }
}

bool KeyExists(const char16_t *path)
{
    HKEY key = nullptr;
    const bool found = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) == ERROR_SUCCESS;
    platform::UniqueHkey owned(key);
    return found;
}

std::u16string DefaultValue(const char16_t *path)
{
    WCHAR text[64] = {};
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, path, nullptr, RRF_RT_REG_SZ, nullptr, text, &size))
        return u"<none>";
    return text;
}

constexpr ScriptValue kNamed[] = {{nullptr, u"%NAME%"}};
constexpr ScriptKey kLeaf[] = {{u"Leaf", ScriptKeyFlag::None, kNamed, {}}};
constexpr ScriptKey kForced[] = {{u"Forced", ScriptKeyFlag::ForceRemove, kNamed, kLeaf}};
constexpr ScriptKey kScript[] = {
    {u"Kept", ScriptKeyFlag::NoRemove, {}, kForced},
    {u"Gone", ScriptKeyFlag::None, kNamed, {}},
};

class RegistryScriptTest : public ::testing::Test
{
protected:
    scanstack::test::TempWorld world_;
};

TEST_F(RegistryScriptTest, ForceRemoveReplacesAndRemovalKeepsNoRemove)
{
    HKEY stray = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Kept\\Forced\\Stray", &stray), ERROR_SUCCESS);
    RegCloseKey(stray);
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Kept\\Other", &stray), ERROR_SUCCESS);
    RegCloseKey(stray);

    ASSERT_EQ(RunRegistryScript(HKEY_CURRENT_USER, kScript, {{u"NAME", u"n"}}, true),
              ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(u"Kept\\Forced\\Stray"));
    EXPECT_EQ(DefaultValue(u"Kept\\Forced\\Leaf"), u"n");
    EXPECT_EQ(DefaultValue(u"Gone"), u"n");

    ASSERT_EQ(RunRegistryScript(HKEY_CURRENT_USER, kScript, {{u"NAME", u"n"}}, false),
              ERROR_SUCCESS);
    EXPECT_TRUE(KeyExists(u"Kept\\Other"));
    EXPECT_FALSE(KeyExists(u"Kept\\Forced"));
    EXPECT_FALSE(KeyExists(u"Gone"));
    /* Removing again finds nothing to remove. */
    EXPECT_EQ(RunRegistryScript(HKEY_CURRENT_USER, kScript, {{u"NAME", u"n"}}, false),
              ERROR_SUCCESS);
}

TEST_F(RegistryScriptTest, UnknownVariableStopsTheRun)
{
    EXPECT_EQ(RunRegistryScript(HKEY_CURRENT_USER, kScript, {}, true), ERROR_INVALID_DATA);
    EXPECT_FALSE(KeyExists(u"Gone"));
}

} // namespace
