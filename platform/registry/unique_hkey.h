/*
 * The owner of an opened registry key: closes it with RegCloseKey. Holding a predefined key
 * is harmless, since closing one does nothing.
 */
#pragma once

#include "platform/base/unique_handle.h"
#include "platform/registry/winreg.h"

namespace platform {

struct HkeyTraits {
    static HKEY invalid() { return nullptr; }
    static bool isValid(HKEY key) { return key != nullptr; }
    static void close(HKEY key) { RegCloseKey(key); }
};
using UniqueHkey = UniqueHandle<HKEY, HkeyTraits>;

} // namespace platform
