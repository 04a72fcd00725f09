/*
 * The names an executable takes from its own file name.
 */
#include <gtest/gtest.h>

#include "scanhal/module/HALClassIds.h"
#include "scanhal/module/HALInstance.h"

namespace {

// One path and what ParseHALFileName should make of it; the name, subkey and instance fields are
// unused in invalid rows.
struct FileNameCase {
    const char *label;
    std::u16string path;
    bool valid;
    std::u16string halName;
    std::u16string subkey;
    int instance;
};

TEST(HALFileNameTest, RuleOnTheFileNameOnly)
{
    // The rows show the rule. Only the last path component counts, after either '\\' or '/', and
    // ".exe" is dropped when present. It needs at least two underscores with digits after the last
    // one, and the subkey is the first four characters of the part between them, or empty when
    // that part is shorter, as "003" gives "" and "000345" gives "0003".
    const FileNameCase cases[] = {
        {"installed name", u"C:\\Program Files (x86)\\Pelmora\\PQMT\\PQMTHQ_0003_7.exe", true,
         u"PQMTHQ_0003_7", u"0003", 7},
        {"slashes", u"/opt/x/PQMTHQ_0012_0.exe", true, u"PQMTHQ_0012_0", u"0012", 0},
        {"short subkey", u"C:\\x\\PQMTHQ_003_7.exe", true, u"PQMTHQ_003_7", u"", 7},
        {"long subkey takes four", u"PQMTHQ_000345_9.exe", true, u"PQMTHQ_000345_9", u"0003", 9},
        {"no extension", u"PQMTHQ_0003_2", true, u"PQMTHQ_0003_2", u"0003", 2},
        {"one underscore", u"C:\\x\\PQMTHQ_0003.exe", false, u"", u"", -1},
        {"letter for digit", u"C:\\x\\PQMTHQ_0003_x.exe", false, u"", u"", -1},
        {"nothing after last", u"PQMTHQ_0003_", false, u"", u"", -1},
        {"underscores only in folders", u"C:\\my_hal_dir\\PQMTHQ.exe", false, u"", u"", -1},
        {"folder underscore does not count", u"C:\\a_b\\PQMTHQ_7.exe", false, u"", u"", -1},
        {"folder underscore does not move the subkey", u"/x_1234_/PQMTHQ_003_5.exe", true,
         u"PQMTHQ_003_5", u"", 5},
    };
    for (const FileNameCase &c : cases) {
        SCOPED_TRACE(c.label);
        const auto parsed = ParseHALFileName(c.path);
        // ASSERT ends the whole test on a mismatch, because the lines below dereference parsed and
        // need a value.
        ASSERT_EQ(parsed.has_value(), c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(parsed->halName, c.halName);
        EXPECT_EQ(parsed->deviceSubkey, c.subkey);
        EXPECT_EQ(parsed->instanceNumber, c.instance);
    }
}

// From one installed path: the service name is the file name without ".exe", the class and AppID
// are entry 7 of their tables, the instance text is "7", the device key path is the image class
// key path plus "0003", and the lld and short names are fixed.
TEST(HALInstanceTest, InstanceSevenOfSubkey0003)
{
    const std::u16string path = u"/w/Program Files (x86)/Pelmora/PQMT/PQMTHQ_0003_7.exe";
    const auto instance = MakeHALInstance(path);
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->serviceName, u"PQMTHQ_0003_7");
    EXPECT_EQ(instance->clsid, CLSID_ZBRHALPQMT[7]);
    EXPECT_EQ(instance->clsidText, GuidText(CLSID_ZBRHALPQMT[7]));
    EXPECT_EQ(instance->appIdText, GuidText(APPID_ZBRHALPQMT[7]));
    EXPECT_EQ(instance->instanceText, u"7");
    EXPECT_EQ(instance->deviceKeyPath,
              u"SYSTEM\\CurrentControlSet\\Control\\Class\\"
              u"{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0003");
    EXPECT_EQ(instance->modulePath, path);
    EXPECT_EQ(instance->lldName, u"scanlld.dll");
    EXPECT_EQ(instance->shortName, u"PQMT");
}

// A three-character subkey still makes an instance with the class of its instance number, but both
// the device key path and the module path stay empty.
TEST(HALInstanceTest, NoSubkeyLeavesKeyAndModuleEmpty)
{
    const auto instance = MakeHALInstance(u"/w/PQMTHQ_003_7.exe");
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->clsid, CLSID_ZBRHALPQMT[7]);
    EXPECT_TRUE(instance->deviceKeyPath.empty());
    EXPECT_TRUE(instance->modulePath.empty());
}

// Every class id and AppID in the two tables must differ from every other one; the pairwise loop
// reports the indices of any clash.
TEST(HALClassIdsTest, TwentyDifferentIdentifiers)
{
    std::vector<GUID> all(CLSID_ZBRHALPQMT.begin(), CLSID_ZBRHALPQMT.end());
    all.insert(all.end(), APPID_ZBRHALPQMT.begin(), APPID_ZBRHALPQMT.end());
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j)
            EXPECT_NE(all[i], all[j]) << i << " " << j;
}

} // namespace
