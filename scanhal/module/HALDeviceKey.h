/*
 * The values of an instance's device key under HKEY_LOCAL_MACHINE, each answering S_OK or
 * E_FAIL. An empty key path (an executable without a device subkey) has no key: every read
 * and write fails.
 *
 * Thread-safe.
 */
#pragma once

#include <string>

#include "platform/base/wintypes.h"

/* REG_SZ or REG_EXPAND_SZ of at most 520 bytes, even and terminated (an empty value reads
 * as an empty text). */
HRESULT ReadDeviceKeyString(const std::u16string &keyPath, const char16_t *valueName,
                            std::u16string &text);
/* REG_DWORD only. */
HRESULT ReadDeviceKeyDword(const std::u16string &keyPath, const char16_t *valueName, DWORD &value);
/* REG_SZ with its terminating zero; a null text fails. */
HRESULT WriteDeviceKeyString(const std::u16string &keyPath, const char16_t *valueName,
                             const char16_t *text);
HRESULT WriteDeviceKeyDword(const std::u16string &keyPath, const char16_t *valueName, DWORD value);
