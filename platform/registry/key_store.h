/*
 * The stored tree of keys and values, as operations inside one transaction of a Database.
 * A key is a row id; ids are never reused, so an id whose row is gone names a deleted key.
 * Internal to libplatform.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/registry/key_store.h is internal to libplatform"
#endif

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

namespace platform::registry {

class Database;

constexpr int64_t kMachineRoot = 1; /* HKEY_LOCAL_MACHINE */
constexpr int64_t kUsersRoot = 2; /* HKEY_USERS */

/* The copies a key has: one for a plain key (second is 0), the user's and the machine's for
 * a key seen through HKEY_CLASSES_ROOT (either may be 0). Reads prefer first. */
struct KeyIds {
    int64_t first = 0;
    int64_t second = 0;
};

struct ValueData {
    DWORD type;
    std::vector<BYTE> data;
};

struct NamedValue {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
};

struct SubkeyEntry {
    std::u16string name;
    int64_t written;
};

struct KeyInfo {
    DWORD subkeys;
    DWORD maxSubkeyName;
    DWORD values;
    DWORD maxValueName;
    DWORD maxValueData;
    int64_t written;
};

/* Operations on the tree of one database. Borrows the database for the duration of one of
 * its transactions and is thread-bound to it. Failures throw SqliteError. */
class KeyStore
{
public:
    explicit KeyStore(Database &db) : db_(db) { }

    /* Creates the tables and the keys a fresh machine has: the roots, HKLM\SOFTWARE\Classes,
     * HKLM\SYSTEM and the calling user's hive with its Software\Classes. */
    static void prepare(Database &db);

    /* The calling user's hive, HKEY_USERS\S-1-22-1-<uid>; 0 when missing. */
    int64_t userHive();

    bool exists(int64_t id);
    bool existsAny(KeyIds ids);
    /* Roots and user hives, which cannot be deleted. */
    bool isProtected(int64_t id);

    /* The key at parts below base; 0 when missing. */
    int64_t find(int64_t base, const std::vector<std::u16string> &parts);
    /* Opens or creates the key at parts below base; created tells whether it was new. */
    int64_t create(int64_t base, const std::vector<std::u16string> &parts, bool &created);

    std::optional<ValueData> value(KeyIds key, std::u16string_view name);
    void setValue(int64_t key, std::u16string_view name, DWORD type, const BYTE *data, size_t size);
    /* False when the key had no such value. */
    bool deleteValue(int64_t key, std::u16string_view name);

    /* The index-th subkey or value in the merged, sorted order; nullopt past the end. */
    std::optional<SubkeyEntry> subkeyAt(KeyIds key, DWORD index);
    std::optional<NamedValue> valueAt(KeyIds key, DWORD index);
    KeyInfo info(KeyIds key);

    bool hasSubkeys(int64_t id);
    /* Deletes the key with its subkeys and all their values. */
    void deleteTree(int64_t id);
    /* Deletes the values and subkeys of the key and keeps it. */
    void clear(int64_t id);

private:
    int64_t child(int64_t parent, std::u16string_view name);
    int64_t parentOf(int64_t id);
    /* The ids of all keys below the key (walked by the parent index, without temporary
     * tables), and the removal of one key row with its values. */
    std::vector<int64_t> subtree(int64_t id);
    void remove(int64_t id);
    void touch(int64_t id);

    Database &db_;
};

} // namespace platform::registry
