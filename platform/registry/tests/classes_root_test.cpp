/*
 * HKEY_CLASSES_ROOT as the view of HKCU\Software\Classes over HKLM\SOFTWARE\Classes: reads,
 * merged enumeration, where writes land, and deletes.
 */
#include <gtest/gtest.h>

#include "platform/registry/tests/registry_test_util.h"

using namespace registry_test;

namespace {

// Opens the two Classes keys, which prepare already made, so that tests can write each copy
// directly and check where view writes land.
class ClassesRoot : public testing::Test
{
protected:
    platform::UniqueHkey machine_ = createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes");
    platform::UniqueHkey user_ = createKey(HKEY_CURRENT_USER, u"Software\\Classes");
};

} // namespace

TEST_F(ClassesRoot, ComRegistrationWrittenThroughTheViewReadsBack)
{
    // No part of this path exists beforehand, so creating it through the view makes every level
    // under HKLM.
    const char16_t *server = u"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32";
    const platform::UniqueHkey written = createKey(HKEY_CLASSES_ROOT, server);
    // A null name addresses the key's default value.
    ASSERT_EQ(setValue(written.get(), nullptr, REG_SZ, stringValue(u"scanhalip.dll")),
              ERROR_SUCCESS);
    ASSERT_EQ(setValue(written.get(), u"ThreadingModel", REG_SZ, stringValue(u"Apartment")),
              ERROR_SUCCESS);
    const platform::UniqueHkey appId
        = createKey(HKEY_CLASSES_ROOT, u"AppID\\{AAAAAAAA-2222-3333-4444-555555555555}");
    ASSERT_EQ(setValue(appId.get(), u"LocalService", REG_SZ, stringValue(u"scanhal")),
              ERROR_SUCCESS);

    const platform::UniqueHkey read = openKey(HKEY_CLASSES_ROOT, server);
    EXPECT_EQ(queryValue(read.get(), nullptr).data, stringValue(u"scanhalip.dll"));
    // The lower-case name checks that value lookup folds case.
    EXPECT_EQ(queryValue(read.get(), u"threadingmodel").data, stringValue(u"Apartment"));

    /* New keys go to the machine's hive. */
    const platform::UniqueHkey stored = openKey(machine_.get(), server);
    EXPECT_EQ(queryValue(stored.get(), u"ThreadingModel").data, stringValue(u"Apartment"));
    // The user's Classes gets no CLSID key, since keys new to the view are created in the
    // machine's copy.
    openKey(user_.get(), u"CLSID\\{11111111-2222-3333-4444-555555555555}", ERROR_FILE_NOT_FOUND);
    const platform::UniqueHkey service
        = openKey(machine_.get(), u"AppID\\{AAAAAAAA-2222-3333-4444-555555555555}");
    EXPECT_EQ(queryValue(service.get(), u"LocalService").data, stringValue(u"scanhal"));
}

TEST_F(ClassesRoot, ReadsPreferTheUsersCopy)
{
    const platform::UniqueHkey machineKey = createKey(machine_.get(), u"Shared");
    // Differs only in case from the machine's Shared, so both are copies of one key in the view.
    const platform::UniqueHkey userKey = createKey(user_.get(), u"shared");
    ASSERT_EQ(setValue(machineKey.get(), u"both", REG_SZ, stringValue(u"machine")), ERROR_SUCCESS);
    // BOTH and both fold alike, so the user's value shadows the machine's in the view.
    ASSERT_EQ(setValue(userKey.get(), u"BOTH", REG_SZ, stringValue(u"user")), ERROR_SUCCESS);
    ASSERT_EQ(setValue(machineKey.get(), u"machineOnly", REG_DWORD, dwordValue(1)), ERROR_SUCCESS);
    createKey(user_.get(), u"UserOnly");

    const platform::UniqueHkey view = openKey(HKEY_CLASSES_ROOT, u"SHARED");
    EXPECT_EQ(queryValue(view.get(), u"both").data, stringValue(u"user"));
    EXPECT_EQ(queryValue(view.get(), u"machineonly").data, dwordValue(1));
    // A key present only in the user's copy is still reachable through the view.
    openKey(HKEY_CLASSES_ROOT, u"UserOnly");
}

TEST_F(ClassesRoot, EnumerationMergesBothCopies)
{
    createKey(machine_.get(), u"Merge\\Beta");
    createKey(machine_.get(), u"Merge\\alpha");
    createKey(user_.get(), u"Merge\\ALPHA");
    createKey(user_.get(), u"Merge\\Gamma");
    const platform::UniqueHkey machineKey = openKey(machine_.get(), u"Merge");
    const platform::UniqueHkey userKey = openKey(user_.get(), u"Merge");
    ASSERT_EQ(setValue(machineKey.get(), u"m", REG_DWORD, dwordValue(1)), ERROR_SUCCESS);
    ASSERT_EQ(setValue(machineKey.get(), u"Both", REG_BINARY, Bytes(16, 1)), ERROR_SUCCESS);
    ASSERT_EQ(setValue(userKey.get(), u"both", REG_DWORD, dwordValue(2)), ERROR_SUCCESS);

    const platform::UniqueHkey view = openKey(HKEY_CLASSES_ROOT, u"Merge");
    // alpha folds like ALPHA and the user's row is kept, so three names in fold order: ALPHA,
    // BETA, GAMMA.
    EXPECT_EQ(subkeyNames(view.get()), (std::vector<std::u16string> {u"ALPHA", u"Beta", u"Gamma"}));
    // The name is spelled as in the user's copy and sorted by fold, where BOTH comes before M.
    EXPECT_EQ(valueNames(view.get()), (std::vector<std::u16string> {u"both", u"m"}));

    DWORD type = 0;
    Bytes data(16);
    DWORD size = static_cast<DWORD>(data.size());
    WCHAR name[8];
    DWORD chars = 8;
    // Index 0 is "both". The 16-byte buffer would also hold the machine's REG_BINARY data, so the
    // type check rather than the size decides.
    ASSERT_EQ(RegEnumValueW(view.get(), 0, name, &chars, nullptr, &type, data.data(), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD) << "the user's copy of a value";

    DWORD subkeys = 0, values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(view.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                               &values, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // Three rather than four, because alpha is counted once.
    EXPECT_EQ(subkeys, 3u);
    EXPECT_EQ(values, 2u);

    const std::vector<std::u16string> roots = subkeyNames(HKEY_CLASSES_ROOT);
    // Merge exists in both Classes keys, and the view's root lists it once.
    EXPECT_EQ(std::count(roots.begin(), roots.end(), u"Merge"), 1);
}

TEST_F(ClassesRoot, ValuesGoToTheUsersCopyWhenItExists)
{
    createKey(machine_.get(), u"Both");
    createKey(user_.get(), u"Both");
    createKey(machine_.get(), u"MachineOnly");
    const platform::UniqueHkey both = openKey(HKEY_CLASSES_ROOT, u"Both");
    const platform::UniqueHkey machineOnly = openKey(HKEY_CLASSES_ROOT, u"MachineOnly");
    // Both exists in both copies, so the value goes to the user's.
    ASSERT_EQ(setValue(both.get(), u"v", REG_DWORD, dwordValue(1)), ERROR_SUCCESS);
    ASSERT_EQ(setValue(machineOnly.get(), u"v", REG_DWORD, dwordValue(2)), ERROR_SUCCESS);
    // The view's root always writes to HKLM, even though the user's Classes exists.
    ASSERT_EQ(setValue(HKEY_CLASSES_ROOT, u"root", REG_DWORD, dwordValue(3)), ERROR_SUCCESS);

    EXPECT_EQ(queryValue(openKey(user_.get(), u"Both").get(), u"v").data, dwordValue(1));
    // The machine's copy of Both receives nothing.
    EXPECT_EQ(queryValue(openKey(machine_.get(), u"Both").get(), u"v").status,
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(queryValue(openKey(machine_.get(), u"MachineOnly").get(), u"v").data, dwordValue(2));
    EXPECT_EQ(queryValue(machine_.get(), u"root").data, dwordValue(3))
        << "the view's root writes to HKLM";

    /* A new subkey below a user-only key still goes to HKLM, with the parent copied there. */
    createKey(user_.get(), u"Personal");
    // Personal exists only in the user's copy when this runs.
    createKey(HKEY_CLASSES_ROOT, u"Personal\\Sub");
    openKey(machine_.get(), u"Personal\\Sub");
    openKey(user_.get(), u"Personal\\Sub", ERROR_FILE_NOT_FOUND);
}

TEST_F(ClassesRoot, DeletesThroughTheViewRemoveBothCopies)
{
    const platform::UniqueHkey machineKey = createKey(machine_.get(), u"Gone");
    const platform::UniqueHkey userKey = createKey(user_.get(), u"Gone\\Child");
    ASSERT_EQ(setValue(machineKey.get(), u"v", REG_DWORD, dwordValue(1)), ERROR_SUCCESS);
    // Each copy of Gone now holds a value named v.
    ASSERT_EQ(setValue(openKey(user_.get(), u"Gone").get(), u"v", REG_DWORD, dwordValue(2)),
              ERROR_SUCCESS);

    const platform::UniqueHkey view = openKey(HKEY_CLASSES_ROOT, u"Gone");
    EXPECT_EQ(RegDeleteValueW(view.get(), u"v"), ERROR_SUCCESS);
    // If only the user's value had been deleted, the machine's would show through here.
    EXPECT_EQ(queryValue(view.get(), u"v").status, ERROR_FILE_NOT_FOUND);

    // A key with subkeys in any copy refuses a plain delete.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Gone"), ERROR_ACCESS_DENIED)
        << "the user's copy has a subkey";
    // The tree delete removes both copies, including the user's Child.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Gone"), ERROR_SUCCESS);
    openKey(HKEY_CLASSES_ROOT, u"Gone", ERROR_FILE_NOT_FOUND);
    openKey(machine_.get(), u"Gone", ERROR_FILE_NOT_FOUND);
    openKey(user_.get(), u"Gone", ERROR_FILE_NOT_FOUND);
    // The handle opened before the delete still holds ids whose rows are gone, which reads as
    // ERROR_KEY_DELETED rather than not found.
    EXPECT_EQ(queryValue(view.get(), u"v").status, ERROR_KEY_DELETED);
}
