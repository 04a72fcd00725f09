/*
 * Reads and writes string and DWORD values of one device key under HKEY_LOCAL_MACHINE. Each call
 * opens the key with just the access it needs and closes it on return.
 */
#include "scanhal/module/HALDeviceKey.h"

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"

namespace {

// 520 bytes hold 260 UTF-16 units, terminator included.
constexpr DWORD kMaxStringBytes = 520;

platform::UniqueHkey OpenDeviceKey(const std::u16string &keyPath, REGSAM access)
{
    HKEY key = nullptr;
    // An empty path fails without touching the registry.
    if (keyPath.empty()
        || RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, access, &key) != ERROR_SUCCESS)
        return {};
    return platform::UniqueHkey(key);
}

HRESULT Write(const std::u16string &keyPath, const char16_t *valueName, DWORD type,
              const void *data, DWORD size)
{
    const platform::UniqueHkey key = OpenDeviceKey(keyPath, KEY_SET_VALUE);
    if (!key
        || RegSetValueExW(key.get(), valueName, 0, type, static_cast<const BYTE *>(data), size)
            != ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}

} // namespace

HRESULT ReadDeviceKeyString(const std::u16string &keyPath, const char16_t *valueName,
                            std::u16string &text)
{
    const platform::UniqueHkey key = OpenDeviceKey(keyPath, KEY_READ);
    if (!key)
        return E_FAIL;
    char16_t buffer[kMaxStringBytes / sizeof(char16_t)] = {};
    DWORD type = 0;
    DWORD size = kMaxStringBytes;
    // A value larger than the buffer, a type other than the two string types, or an odd byte count
    // all fail. REG_EXPAND_SZ is returned unexpanded.
    if (RegQueryValueExW(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE *>(buffer),
                         &size)
            != ERROR_SUCCESS
        || (type != REG_SZ && type != REG_EXPAND_SZ) || size % sizeof(char16_t) != 0)
        return E_FAIL;
    const size_t units = size / sizeof(char16_t);
    if (units == 0) {
        text.clear();
        return S_OK;
    }
    // The stored data must end in a zero. "ABC" stored with its zero is 8 bytes, so units is 4 and
    // the text is "ABC".
    if (buffer[units - 1] != u'\0')
        return E_FAIL;
    text.assign(buffer, units - 1);
    return S_OK;
}

HRESULT ReadDeviceKeyDword(const std::u16string &keyPath, const char16_t *valueName, DWORD &value)
{
    const platform::UniqueHkey key = OpenDeviceKey(keyPath, KEY_READ);
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    // The data must be exactly four bytes of type REG_DWORD; on failure, value is untouched.
    if (!key
        || RegQueryValueExW(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE *>(&data),
                            &size)
            != ERROR_SUCCESS
        || type != REG_DWORD || size != sizeof data)
        return E_FAIL;
    value = data;
    return S_OK;
}

HRESULT WriteDeviceKeyString(const std::u16string &keyPath, const char16_t *valueName,
                             const char16_t *text)
{
    if (!text)
        return E_FAIL;
    const std::u16string_view view(text);
    // The size counts the terminating zero: "ABC" writes 8 bytes.
    return Write(keyPath, valueName, REG_SZ, text,
                 static_cast<DWORD>((view.size() + 1) * sizeof(char16_t)));
}

HRESULT WriteDeviceKeyDword(const std::u16string &keyPath, const char16_t *valueName, DWORD value)
{
    return Write(keyPath, valueName, REG_DWORD, &value, sizeof value);
}
