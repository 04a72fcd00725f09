/*
 * What a registry handle refers to, and the rules of the HKEY_CLASSES_ROOT view: which
 * copies a merged key reads from, where its new subkeys and values go, what a delete
 * removes. Internal to libplatform.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/registry/key_ref.h is internal to libplatform"
#endif

#include <optional>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/registry/key_store.h"

namespace platform::registry {

/* A plain key (ids.first), or a key of the classes view: the user's copy (ids.first) and
 * the machine's (ids.second), each 0 when missing, with its path below the Classes keys. */
struct KeyRef {
    KeyIds ids;
    bool merged = false;
    std::vector<std::u16string> path;
};

/* The key a predefined handle stands for at this moment; nullopt for a value that is not
 * one of the four predefined keys kept here. */
std::optional<KeyRef> predefinedKey(HKEY key, KeyStore &store);
bool isPredefined(HKEY key);

/* The key at parts below base; no copy exists when it is missing (see found()). */
KeyRef openSubkey(KeyStore &store, const KeyRef &base, const std::vector<std::u16string> &parts);
bool found(const KeyRef &key);

/* Opens or creates the key at parts below base. A new key of the classes view goes to
 * HKLM, whose copies of the parents are created as needed. */
KeyRef createSubkey(KeyStore &store, const KeyRef &base, const std::vector<std::u16string> &parts,
                    bool &created);

/* The copy that values are written to: the user's copy of a classes key when it exists
 * (never for the view's root), else the machine's, created when missing. */
int64_t writeCopy(KeyStore &store, const KeyRef &key);

/* The existing copies, which a delete removes. */
std::vector<int64_t> existingCopies(KeyStore &store, const KeyRef &key);

} // namespace platform::registry
