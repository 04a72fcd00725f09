/*
 * Key references and the classes view. The view's root is HKCU\Software\Classes over
 * HKLM\SOFTWARE\Classes, looked up at each call so that a hive created or cleared meanwhile
 * is seen.
 */
#include "platform/registry/key_ref.h"

#include "platform/registry/winreg.h"

namespace platform::registry {

namespace {

// Spelled as prepare() creates them; lookups compare folded names, so the spelling matters only
// when create() has to insert one of these keys.
const std::vector<std::u16string> kMachineClasses = {u"SOFTWARE", u"Classes"};
const std::vector<std::u16string> kUserClasses = {u"Software", u"Classes"};

// Returns head followed by tail, e.g. {SOFTWARE, Classes} and {CLSID, X} give {SOFTWARE, Classes,
// CLSID, X}.
std::vector<std::u16string> joined(const std::vector<std::u16string> &head,
                                   const std::vector<std::u16string> &tail)
{
    std::vector<std::u16string> path = head;
    path.insert(path.end(), tail.begin(), tail.end());
    return path;
}

/* The machine's copy of a classes key, created with its parents when missing. */
int64_t machineCopy(KeyStore &store, const KeyRef &key)
{
    // The machine id recorded at open time is reused only while its row still exists; because ids
    // are never reused, a stale id cannot name another key. Otherwise the whole HKLM path is
    // walked again, recreating SOFTWARE\Classes and each parent in key.path.
    if (key.ids.second != 0 && store.exists(key.ids.second))
        return key.ids.second;
    bool created;
    return store.create(kMachineRoot, joined(kMachineClasses, key.path), created);
}

} // namespace

bool isPredefined(HKEY key)
{
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE
        || key == HKEY_USERS;
}

std::optional<KeyRef> predefinedKey(HKEY key, KeyStore &store)
{
    if (key == HKEY_LOCAL_MACHINE)
        return KeyRef {{kMachineRoot, 0}, false, {}};
    if (key == HKEY_USERS)
        return KeyRef {{kUsersRoot, 0}, false, {}};
    if (key == HKEY_CURRENT_USER)
        return KeyRef {{store.userHive(), 0}, false, {}};
    if (key == HKEY_CLASSES_ROOT) {
        // user is 0 when the hive or its Software\Classes is missing, and the view then reads only
        // the machine's copy.
        const int64_t user = store.find(store.userHive(), kUserClasses);
        return KeyRef {{user, store.find(kMachineRoot, kMachineClasses)}, true, {}};
    }
    return std::nullopt;
}

KeyRef openSubkey(KeyStore &store, const KeyRef &base, const std::vector<std::u16string> &parts)
{
    if (!base.merged)
        return KeyRef {{store.find(base.ids.first, parts), 0}, false, {}};
    // A missing copy stays 0 rather than being searched below id 0.
    auto below = [&](int64_t copy) { return copy != 0 ? store.find(copy, parts) : 0; };
    return KeyRef {{below(base.ids.first), below(base.ids.second)}, true, joined(base.path, parts)};
}

bool found(const KeyRef &key)
{
    return key.ids.first != 0 || key.ids.second != 0;
}

KeyRef createSubkey(KeyStore &store, const KeyRef &base, const std::vector<std::u16string> &parts,
                    bool &created)
{
    if (!base.merged)
        return KeyRef {{store.create(base.ids.first, parts, created), 0}, false, {}};
    KeyRef key = openSubkey(store, base, parts);
    // If either copy exists, the key is returned as is; a user-only key gets no machine copy here.
    if (found(key)) {
        created = false;
        return key;
    }
    // Both copies are 0 here. Example: with Personal only in the user's copy, creating
    // Personal\Sub makes HKLM\SOFTWARE\Classes\Personal through machineCopy(base), then Sub below
    // it.
    key.ids.second = store.create(machineCopy(store, base), parts, created);
    return key;
}

int64_t writeCopy(KeyStore &store, const KeyRef &key)
{
    if (!key.merged)
        return key.ids.first;
    // The view's root has an empty path, so its values always go to HKLM. The user's copy is
    // rechecked because it may have been deleted after the handle was opened.
    if (!key.path.empty() && key.ids.first != 0 && store.exists(key.ids.first))
        return key.ids.first;
    return machineCopy(store, key);
}

std::vector<int64_t> existingCopies(KeyStore &store, const KeyRef &key)
{
    std::vector<int64_t> copies;
    // Copies deleted since the handle was opened are left out, so a delete acts only on rows still
    // present.
    for (int64_t id : {key.ids.first, key.ids.second})
        if (id != 0 && store.exists(id))
            copies.push_back(id);
    return copies;
}

} // namespace platform::registry
