/*
 * The device's identity from the image class key, and who counts as an administrator.
 */
#include <QString>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"

#include "foundation/util/MakerFolders.h"

#include "scanpanel/base/tests/TestPanel.h"
#include "tests/support/scoped_variable.h"

namespace {

// Root under HKEY_LOCAL_MACHINE that holds every device subkey these tests write; TearDown deletes
// the whole tree, so each test starts with none of the previous test's subkeys.
const std::u16string kClassKey
    = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
// The HAL CLSID that matching subkeys carry; the lowercase copy in the first test differs only in
// case and must not match it.
constexpr const char16_t *kClsid = u"{5F1B2C3D-0000-4000-8000-00000000A001}";

// Creates or opens kClassKey\subkey and sets each pair as a REG_SZ value, with the byte count
// including the terminating char16_t. A second call on the same subkey adds values to the existing
// key, which the combined-device cases rely on.
void writeDeviceKey(const std::u16string &subkey,
                    std::initializer_list<std::pair<const char16_t *, const char16_t *>> values)
{
    HKEY created = nullptr;
    // ASSERT_EQ inside a void helper returns only from the helper, so a failed create skips the
    // value writes while the calling test goes on.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kClassKey + u"\\" + subkey).c_str(), 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &created, nullptr),
              ERROR_SUCCESS);
    // Closes the created key when the helper returns.
    const platform::UniqueHkey key(created);
    for (const auto &[name, value] : values)
        RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value),
                       static_cast<DWORD>((std::u16string(value).size() + 1) * sizeof(char16_t)));
}

class DeviceKeyTest : public testing::Test
{
protected:
    void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClassKey.c_str()); }

    // Each test writes its keys first and binds last, and only then reads the panel's device
    // values.
    void bind(const char16_t *clsid)
    {
        QString guid = QString::fromStdU16String(clsid);
        panel.setGuid(guid);
    }

    TestPanel panel;
};

} // namespace

/* The first of two keys that name the same HAL wins; a key without the value, and one that
 * differs only in case, are passed over. */
TEST_F(DeviceKeyTest, FirstMatchingKeyGivesTheIdentity)
{
    // 0000 has no HAL_CLSID and 0001 has the CLSID in lowercase, so neither is chosen; 0002 is the
    // first match, and 0003, though it also matches, is passed over.
    writeDeviceKey(u"0000", {{u"FriendlyName", u"Other scanner"}});
    writeDeviceKey(u"0001", {{u"HAL_CLSID", u"{5f1b2c3d-0000-4000-8000-00000000a001}"}});
    writeDeviceKey(u"0002",
                   {{u"HAL_CLSID", kClsid},
                    {u"FriendlyName", u"Orbit #2"},
                    {u"HAL_MODEL", u"PQMT"},
                    {u"IMAGE_PROCESSING", u"Basic"}});
    writeDeviceKey(u"0003", {{u"HAL_CLSID", kClsid}, {u"FriendlyName", u"Second"}});
    bind(kClsid);
    EXPECT_EQ(panel.deviceKey(), kClassKey + u"\\0002");
    EXPECT_EQ(panel.friendlyName(), u"Orbit #2");
    EXPECT_EQ(panel.model(), u"PQMT");
    EXPECT_EQ(panel.imageProcessing(), u"Basic");
    // An absent value reads as an empty string, not as a failure.
    EXPECT_EQ(panel.GetDeviceKeyValue(u"Missing"), u"");
    // The title is the friendly name followed by " Properties".
    EXPECT_EQ(panel.GetSheetTitle(), "Orbit #2 Properties");
    std::u16string folder;
    // The model folder is expected to be the x86 Program Files folder for the HAL_MODEL value read
    // above, "PQMT".
    ASSERT_TRUE(GetProgramFilesX86Folder(u"PQMT", folder));
    EXPECT_EQ(panel.modelFolder(), folder);
}

TEST_F(DeviceKeyTest, NoMatchLeavesEveryValueEmpty)
{
    writeDeviceKey(u"0000", {{u"HAL_CLSID", kClsid}, {u"FriendlyName", u"Orbit"}});
    // A CLSID that no subkey carries, so every device value stays empty.
    bind(u"{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(panel.deviceKey(), u"");
    EXPECT_EQ(panel.friendlyName(), u"");
    EXPECT_EQ(panel.GetDeviceKeyValue(u"FriendlyName"), u"");
}

TEST_F(DeviceKeyTest, CombinedWhenAMatchingKeyNamesAPartner)
{
    // Each case lists subkeys that carry the CLSID, each with an optional CombineWith partner; an
    // empty partner writes no value.
    const struct {
        const char *name;
        std::vector<std::pair<std::u16string, std::u16string>> keys; /* subkey, CombineWith */
        bool combined;
    } cases[] = {
        {"no partner", {{u"0000", u""}}, false},
        {"partner on the device", {{u"0000", u"0001"}}, true},
        {"partner on a later key of the same HAL", {{u"0000", u""}, {u"0001", u"0000"}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The tree is cleared between cases, because TearDown runs only once, after the whole
        // loop.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClassKey.c_str());
        // A CombineWith on a subkey without this CLSID, which must not make the bound device
        // combined.
        writeDeviceKey(u"0009", {{u"CombineWith", u"0000"}}); /* another device's */
        for (const auto &[subkey, partner] : c.keys) {
            writeDeviceKey(subkey, {{u"HAL_CLSID", kClsid}});
            if (!partner.empty())
                writeDeviceKey(subkey, {{u"CombineWith", partner.c_str()}});
        }
        bind(kClsid);
        EXPECT_EQ(panel.IsCombinedDevice(), c.combined);
    }
}

// "filtered" is the case of a group member whose token is not elevated: the two answers differ
// only there.
TEST(AdminTests, FollowTheCallersToken)
{
    const struct {
        const char *admin;
        bool elevated;
        bool member;
    } cases[] = {
        {"elevated", true, true},
        {"filtered", false, true},
        {"none", false, false},
    };
    TestPanel panel;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.admin);
        // The variable gets back its earlier value when each iteration ends, so the cases do not
        // leak into one another.
        platform::test::ScopedVariable admin("SCANSTACK_ADMIN", c.admin);
        EXPECT_EQ(panel.IsElevatedAdmin(), c.elevated);
        EXPECT_EQ(panel.IsAdminGroupMember(), c.member);
    }
}
