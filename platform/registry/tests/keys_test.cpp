/*
 * Keys: creation and paths, names without case, enumeration order, delete rules, handles
 * of deleted keys, bad arguments, the user's hive and the world a handle belongs to.
 */
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/registry/tests/registry_test_util.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "tests/support/temp_world.h"

using namespace registry_test;

// Checks key-level Reg* calls on the test world's registry against the status codes Windows gives.
// It covers creation with parents and the disposition it reports, path syntax limits, lookup
// without case that keeps the first spelling, and sorted enumeration with RegQueryInfoKeyW counts.
// It also covers delete rules, handles left over after a delete, argument errors, the mapping of
// HKEY_CURRENT_USER into HKEY_USERS, handles tied to one world, and the descriptor flags and
// permissions of registry.db. Keys are made and read through the registry_test_util.h helpers, and
// platform::UniqueHkey closes handles at scope end. The first test shows that creating a deep path
// makes every missing parent and reports REG_CREATED_NEW_KEY.
TEST(RegistryKeys, CreateMakesParentsAndReportsDisposition)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker\\Model\\Part", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    platform::UniqueHkey part(key);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    // This open can only succeed if Model was created as a parent of Part.
    openKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker\\Model");

    // A different spelling plus KEY_WOW64_32KEY still reaches the same key and reports
    // REG_OPENED_EXISTING_KEY, so the flag does not select a separate view.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\MAKER\\model\\part", 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    platform::UniqueHkey again(key);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    ASSERT_EQ(setValue(again.get(), u"v", REG_DWORD, dwordValue(1)), ERROR_SUCCESS);
    EXPECT_EQ(queryValue(part.get(), u"v").status, ERROR_SUCCESS) << "both handles name one key";

    const platform::UniqueHkey maker = openKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker");
    // Enumeration shows "Model", the spelling of the first create, not "model" from the second.
    EXPECT_EQ(subkeyNames(maker.get()), std::vector<std::u16string> {u"Model"})
        << "the first spelling stays";
}

// Each path is tried with both create and open, and both must return the same status. Parts may be
// 255 characters but not 256, and a path may not begin with a backslash or contain an empty part.
// Trailing backslashes are accepted.
TEST(RegistryKeys, PathRules)
{
    const std::u16string longest(255, u'k');
    const std::u16string tooLong(256, u'k');
    struct {
        const char *label;
        std::u16string path;
        LSTATUS status;
    } const cases[] = {
        {"leading backslash", u"\\Paths\\a", ERROR_BAD_PATHNAME},
        {"empty part", u"Paths\\\\a", ERROR_BAD_PATHNAME},
        {"trailing backslashes", u"Paths\\trail\\\\", ERROR_SUCCESS},
        {"255-character part", u"Paths\\" + longest, ERROR_SUCCESS},
        {"256-character part", u"Paths\\" + tooLong, ERROR_INVALID_PARAMETER},
    };
    const platform::UniqueHkey software = openKey(HKEY_LOCAL_MACHINE, u"SOFTWARE");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(software.get(), c.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  c.status);
        // Wrapped on every iteration so that a successful create is closed before the next case.
        platform::UniqueHkey created(key);
        EXPECT_EQ(RegOpenKeyExW(software.get(), c.path.c_str(), 0, KEY_READ, &key), c.status);
        platform::UniqueHkey opened(key);
    }
    const platform::UniqueHkey paths = openKey(software.get(), u"Paths");
    // Only the successful cases left keys, and the trailing-backslash path made "trail" with no
    // empty child under it. The 255-character name sorts first because uppercased 'K' comes before
    // 'T'.
    EXPECT_EQ(subkeyNames(paths.get()), (std::vector<std::u16string> {longest, u"trail"}));

    // Preset to a non-null value so the test can see that a failed open writes nullptr to the
    // output.
    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(software.get(), u"Paths\\none", 0, KEY_READ, &missing),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
}

// RegOpenKeyW with u"" and RegCreateKeyW with nullptr both return the caller's own handle value
// rather than a new one. Opening through openKey with a null subkey gives a distinct handle to the
// same key.
TEST(RegistryKeys, EmptySubkeyOpensTheKeyItself)
{
    const platform::UniqueHkey key = createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Self");
    HKEY same = nullptr;
    EXPECT_EQ(RegOpenKeyW(key.get(), u"", &same), ERROR_SUCCESS);
    // same is deliberately left unwrapped: it equals key's handle, so closing it as well would
    // close key twice.
    EXPECT_EQ(same, key.get());
    EXPECT_EQ(RegCreateKeyW(key.get(), nullptr, &same), ERROR_SUCCESS);
    EXPECT_EQ(same, key.get());

    const platform::UniqueHkey fresh = openKey(key.get(), nullptr);
    EXPECT_NE(fresh.get(), key.get());
    ASSERT_EQ(setValue(fresh.get(), u"v", REG_DWORD, dwordValue(3)), ERROR_SUCCESS);
    // A value written through the distinct handle is read back through the original, so both
    // handles name one key.
    EXPECT_EQ(queryValue(key.get(), u"v").data, dwordValue(3));

    HKEY created = nullptr;
    // Creating a child afterwards confirms the key still behaves normally after being handed back
    // by those calls.
    ASSERT_EQ(RegCreateKeyW(key.get(), u"Child", &created), ERROR_SUCCESS);
    platform::UniqueHkey child(created);
    EXPECT_EQ(subkeyNames(key.get()), std::vector<std::u16string> {u"Child"});
}

TEST(RegistryKeys, EnumerationIsSortedWithoutCaseAndStable)
{
    const platform::UniqueHkey key = createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Order");
    // The same six names become both subkeys and values, inserted out of order, so both
    // enumerations can be compared with one list.
    for (const char16_t *name : {u"b", u"_x", u"Z", u"a1", u"C", u"A"}) {
        createKey(key.get(), name);
        ASSERT_EQ(setValue(key.get(), name, REG_DWORD, dwordValue(0)), ERROR_SUCCESS);
    }
    /* Upper-cased, '_' (0x5F) sorts after 'Z' (0x5A), as Windows sorts. */
    const std::vector<std::u16string> sorted = {u"A", u"a1", u"b", u"C", u"Z", u"_x"};
    EXPECT_EQ(subkeyNames(key.get()), sorted);
    EXPECT_EQ(valueNames(key.get()), sorted);
    EXPECT_EQ(subkeyNames(key.get()), sorted) << "a second pass gives the same order";

    DWORD subkeys = 0, longestSubkey = 0, values = 0, longestValue = 0, largestData = 0;
    FILETIME written {};
    ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, &longestSubkey,
                               nullptr, &values, &longestValue, &largestData, nullptr, &written),
              ERROR_SUCCESS);
    // There are six of each. The longest names, "a1" and "_x", are 2 characters, and every value
    // is a 4-byte DWORD. A nonzero high word shows that a real last-write time was recorded.
    EXPECT_EQ(subkeys, 6u);
    EXPECT_EQ(longestSubkey, 2u);
    EXPECT_EQ(values, 6u);
    EXPECT_EQ(longestValue, 2u);
    EXPECT_EQ(largestData, 4u);
    EXPECT_NE(written.dwHighDateTime, 0u);

    WCHAR name[2];
    DWORD chars = 2;
    // Index 1 is "a1", which with its terminator needs 3 WCHARs, so a 2-WCHAR buffer gives
    // ERROR_MORE_DATA. chars is still 2 afterwards, so the value call below sees the same buffer
    // size.
    EXPECT_EQ(RegEnumKeyExW(key.get(), 1, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    EXPECT_EQ(chars, 2u);
    EXPECT_EQ(RegEnumValueW(key.get(), 1, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    chars = 2;
    // Index 6 is one past the last of six entries, which ends enumeration for both keys and
    // values.
    EXPECT_EQ(RegEnumKeyExW(key.get(), 6, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumValueW(key.get(), 6, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
}

TEST(RegistryKeys, DeleteRules)
{
    const platform::UniqueHkey key = createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Del");
    createKey(key.get(), u"Parent\\Child");
    createKey(key.get(), u"Tree\\A\\B");
    ASSERT_EQ(setValue(key.get(), u"v", REG_DWORD, dwordValue(1)), ERROR_SUCCESS);

    // A key that still has a subkey is refused. Deleting the child first, with a different
    // spelling, then lets the parent go, and a second delete finds nothing.
    EXPECT_EQ(RegDeleteKeyW(key.get(), u"Parent"), ERROR_ACCESS_DENIED)
        << "a key with subkeys stays";
    EXPECT_EQ(RegDeleteKeyW(key.get(), u"PARENT\\child"), ERROR_SUCCESS);
    // The Ex form with KEY_WOW64_32KEY deletes the same key the plain form would.
    EXPECT_EQ(RegDeleteKeyExW(key.get(), u"Parent", KEY_WOW64_32KEY, 0), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(key.get(), u"Parent"), ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(RegDeleteTreeW(key.get(), u"Tree"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(key.get(), u"Tree"), ERROR_FILE_NOT_FOUND);
    createKey(key.get(), u"Again\\X");
    // A null subkey empties the key of all its subkeys and values but keeps the key, which the
    // successful flush then shows.
    EXPECT_EQ(RegDeleteTreeW(key.get(), nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(subkeyNames(key.get()).empty());
    EXPECT_TRUE(valueNames(key.get()).empty());
    EXPECT_EQ(RegFlushKey(key.get()), ERROR_SUCCESS) << "the key itself stays";

    // The user's hive name is built from the uid, for example uid 1000 gives S-1-22-1-1000. It is
    // refused like the predefined roots.
    const std::u16string hive = u"S-1-22-1-" + platform::toUtf16(std::to_string(getuid()));
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeW(HKEY_USERS, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeW(HKEY_USERS, hive.c_str()), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u""), ERROR_ACCESS_DENIED);
}

// The handle is still open when its key's tree is deleted and the same path is created again.
// Every call through the old handle must then report ERROR_KEY_DELETED rather than reach the new
// key.
TEST(RegistryKeys, HandleOfADeletedKeyAnswersKeyDeleted)
{
    const platform::UniqueHkey doomed = createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Doomed\\Inner");
    ASSERT_EQ(setValue(doomed.get(), u"v", REG_DWORD, dwordValue(1)), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Doomed"), ERROR_SUCCESS);
    createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Doomed\\Inner");

    const HKEY h = doomed.get();
    HKEY out = nullptr;
    // Real buffers and sizes are passed, so the handle is the only thing wrong with each call.
    WCHAR name[8];
    DWORD chars = 8;
    DWORD size = 0;
    EXPECT_EQ(queryValue(h, u"v").status, ERROR_KEY_DELETED)
        << "a key of the same name is another key";
    EXPECT_EQ(setValue(h, u"v", REG_DWORD, dwordValue(2)), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteValueW(h, u"v"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegGetValueW(h, nullptr, u"v", RRF_RT_ANY, nullptr, nullptr, &size),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumKeyExW(h, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumValueW(h, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyExW(h, u"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegOpenKeyExW(h, nullptr, 0, KEY_READ, &out), ERROR_KEY_DELETED);
    EXPECT_EQ(RegFlushKey(h), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteTreeW(h, nullptr), ERROR_KEY_DELETED);
}

// Every call runs while the array is being initialised, in the order written, and only afterwards
// are the statuses compared. The first entry closes a handle already closed above.
TEST(RegistryKeys, BadArgumentsAnswerWindowsErrors)
{
    const platform::UniqueHkey key = createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Args");
    ASSERT_EQ(setValue(key.get(), u"v", REG_DWORD, dwordValue(1)), ERROR_SUCCESS);
    HKEY closed = nullptr;
    ASSERT_EQ(RegOpenKeyExW(key.get(), nullptr, 0, KEY_READ, &closed), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);

    const HKEY k = key.get();
    HKEY out = nullptr;
    DWORD word = 0;
    // size starts at 4 to match data, so the missing-value query fails only because of the name.
    DWORD size = 4;
    BYTE data[4];
    WCHAR name[8];
    DWORD chars = 8;
    struct {
        const char *label;
        LSTATUS status;
        LSTATUS expected;
    } const cases[] = {
        {"close of a closed handle", RegCloseKey(closed), ERROR_INVALID_HANDLE},
        {"close of NULL", RegCloseKey(nullptr), ERROR_INVALID_HANDLE},
        {"close of a predefined key", RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS},
        {"query on a closed handle",
         RegQueryValueExW(closed, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE},
        {"set on an unknown handle",
         RegSetValueExW(reinterpret_cast<HKEY>(0x1234), u"v", 0, REG_DWORD, data, 4),
         ERROR_INVALID_HANDLE},
        {"open below NULL", RegOpenKeyExW(nullptr, u"x", 0, KEY_READ, &out), ERROR_INVALID_HANDLE},
        {"open of an unsupported predefined key",
         RegOpenKeyExW(
             reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000005u))), u"x",
             0, KEY_READ, &out),
         ERROR_INVALID_HANDLE},
        {"enumerate a closed handle",
         RegEnumKeyExW(closed, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
         ERROR_INVALID_HANDLE},
        {"delete below a closed handle", RegDeleteKeyW(closed, u"x"), ERROR_INVALID_HANDLE},
        {"flush of a closed handle", RegFlushKey(closed), ERROR_INVALID_HANDLE},
        {"open without result", RegOpenKeyExW(k, u"x", 0, KEY_READ, nullptr),
         ERROR_INVALID_PARAMETER},
        {"create without result",
         RegCreateKeyExW(k, u"x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
        {"create without subkey",
         RegCreateKeyExW(k, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
         ERROR_INVALID_PARAMETER},
        {"create a link",
         RegCreateKeyExW(k, u"x", 0, nullptr, REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS, nullptr, &out,
                         nullptr),
         ERROR_INVALID_PARAMETER},
        {"query with reserved", RegQueryValueExW(k, u"v", &word, nullptr, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
        {"query data without size", RegQueryValueExW(k, u"v", nullptr, nullptr, data, nullptr),
         ERROR_INVALID_PARAMETER},
        {"get data without size",
         RegGetValueW(k, nullptr, u"v", RRF_RT_ANY, nullptr, data, nullptr),
         ERROR_INVALID_PARAMETER},
        {"enumerate keys without name",
         RegEnumKeyExW(k, 0, nullptr, &chars, nullptr, nullptr, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
        {"enumerate keys with reserved",
         RegEnumKeyExW(k, 0, name, &chars, &word, nullptr, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
        {"enumerate values without size",
         RegEnumValueW(k, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
        {"enumerate value data without size",
         RegEnumValueW(k, 0, name, &chars, nullptr, nullptr, data, nullptr),
         ERROR_INVALID_PARAMETER},
        {"info with reserved",
         RegQueryInfoKeyW(k, nullptr, nullptr, &word, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
        {"delete without subkey", RegDeleteKeyW(k, nullptr), ERROR_INVALID_PARAMETER},
        {"missing value", RegQueryValueExW(k, u"none", nullptr, nullptr, data, &size),
         ERROR_FILE_NOT_FOUND},
        {"delete of a missing value", RegDeleteValueW(k, u"none"), ERROR_FILE_NOT_FOUND},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.status, c.expected) << c.label;
}

// A value written under HKEY_CURRENT_USER must be readable under HKEY_USERS through the hive named
// from the uid. Software\Classes and HKLM\SYSTEM are opened, not created, so they must already
// exist in a new world.
TEST(RegistryKeys, CurrentUserIsTheUsersHive)
{
    const platform::UniqueHkey mine = createKey(HKEY_CURRENT_USER, u"Software\\Maker");
    ASSERT_EQ(setValue(mine.get(), u"NotAsking", REG_DWORD, dwordValue(1)), ERROR_SUCCESS);
    const std::u16string path
        = u"S-1-22-1-" + platform::toUtf16(std::to_string(getuid())) + u"\\Software\\Maker";
    const platform::UniqueHkey viaUsers = openKey(HKEY_USERS, path.c_str());
    EXPECT_EQ(queryValue(viaUsers.get(), u"NotAsking").data, dwordValue(1));
    openKey(HKEY_CURRENT_USER, u"Software\\Classes");
    openKey(HKEY_LOCAL_MACHINE, u"SYSTEM");
}

// While the TempWorld is alive, new opens and creates go to its own registry.db, where the key is
// missing until created. The handle opened earlier still reads the first world's value. When the
// TempWorld ends, opens reach the first world again.
TEST(RegistryKeys, HandlesStayInTheirWorld)
{
    const platform::UniqueHkey first = createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\World");
    ASSERT_EQ(setValue(first.get(), u"which", REG_SZ, stringValue(u"first")), ERROR_SUCCESS);
    {
        const scanstack::test::TempWorld second;
        openKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\World", ERROR_FILE_NOT_FOUND);
        const platform::UniqueHkey there = createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\World");
        ASSERT_EQ(setValue(there.get(), u"which", REG_SZ, stringValue(u"second")), ERROR_SUCCESS);
        EXPECT_EQ(queryValue(first.get(), u"which").data, stringValue(u"first"));
        EXPECT_TRUE(std::filesystem::exists(second.path() / "registry.db"));
    }
    const platform::UniqueHkey back = openKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\World");
    EXPECT_EQ(queryValue(back.get(), u"which").data, stringValue(u"first"));
}

TEST(RegistryKeys, DatabaseFilesAreNotInheritedByChildren)
{
    const platform::UniqueHkey key = createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Fds");
    ASSERT_EQ(setValue(key.get(), u"v", REG_DWORD, dwordValue(1)), ERROR_SUCCESS);
    size_t databaseFds = 0;
    // Every open descriptor whose link target contains registry.db is checked, which also catches
    // -wal and -shm files. Each must carry FD_CLOEXEC so that children do not inherit it.
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // The error_code form means a descriptor that vanishes during the scan gives an empty
        // target rather than throwing.
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (target.find("registry.db") == std::string::npos)
            continue;
        ++databaseFds;
        const int fd = std::stoi(entry.path().filename().string());
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << target;
    }
    // At least one must be found, or the check above would pass without checking anything.
    EXPECT_GT(databaseFds, 0u);
}

/* The registry is its owner's alone whatever the umask: the database and the files SQLite
 * makes beside it give the group and other users nothing. */
TEST(RegistryFiles, AreTheOwnersAlone)
{
    // A umask of 002 would leave group permissions on new files, so the checks below show that the
    // registry removes them itself.
    const mode_t previous = umask(002);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Modes", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD value = 1;
    EXPECT_EQ(RegSetValueExW(key, u"One", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                             sizeof(value)),
              ERROR_SUCCESS);
    const std::string db = (platform::world::root() / "registry.db").string();
    for (const char *suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        struct stat info {
        };
        // The -wal and -shm files may not exist, but the database itself must, which is why only
        // the empty suffix fails when stat fails.
        if (stat((db + suffix).c_str(), &info) == 0) {
            EXPECT_EQ(info.st_mode & 0077, 0u) << std::oct << info.st_mode;
        } else {
            EXPECT_NE(*suffix, '\0') << "no database";
        }
    }
    RegCloseKey(key);
    // Restores the umask so later tests create files as before.
    umask(previous);
}
