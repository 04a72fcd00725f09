/*
 * GUIDs: the type with its Windows layout, comparison, the text forms, random creation, and
 * the IID that a C++ interface type carries.
 *
 * Decisions:
 * - CLSIDFromString and IIDFromString accept only the braced form
 *   "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in any case, with nothing after it; there is no
 *   ProgID lookup. A null text gives GUID_NULL and S_OK. On failure the output is GUID_NULL.
 * - StringFromGUID2 writes upper-case hex in braces: 39 characters with the terminator.
 * - An interface declares its IID once, at global scope after its declaration:
 *       PLATFORM_DECLARE_IID(IUnknown, "00000000-0000-0000-C000-000000000046");
 *   and platform::uuidOf<IUnknown>() gives it (a compile error for a malformed text or an
 *   interface without one).
 *
 * Thread-safe.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/wintypes.h"
#include "platform/text/hex_digit.h"

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    constexpr bool operator==(const GUID &) const = default;
};

using IID = GUID;
using CLSID = GUID;
using LPGUID = GUID *;
using LPIID = IID *;
using LPCLSID = CLSID *;
using REFGUID = const GUID &;
using REFIID = const IID &;
using REFCLSID = const CLSID &;

inline constexpr GUID GUID_NULL = {};

inline constexpr bool IsEqualGUID(REFGUID a, REFGUID b)
{
    return a == b;
}

inline constexpr bool IsEqualIID(REFIID a, REFIID b)
{
    return a == b;
}

inline constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b)
{
    return a == b;
}

extern "C" {

PLATFORM_API HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
PLATFORM_API HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);

/* Characters written including the terminator, or 0 when cchMax is below 39. */
PLATFORM_API int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);

/* The braced text in memory from CoTaskMemAlloc; the caller frees it with CoTaskMemFree. */
PLATFORM_API HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR *lplpsz);
PLATFORM_API HRESULT StringFromIID(REFIID rclsid, LPOLESTR *lplpsz);

/* A random (version 4) GUID. */
PLATFORM_API HRESULT CoCreateGuid(GUID *pguid);

} /* extern "C" */

namespace platform {

namespace detail {

/* A GUID from its 16 bytes in text order (Data1 to Data3 big-endian). */
constexpr GUID guidFromBytes(const uint8_t (&bytes)[16])
{
    GUID guid {};
    guid.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16
        | static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    guid.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = bytes[8 + i];
    return guid;
}

/* Reads "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" from text, stopping at the first character
 * that does not fit, so a shorter terminated text is never read past its end. */
template<typename Char> constexpr bool parseGuid(const Char *text, GUID &out)
{
    constexpr int kGroups[5] = {8, 4, 4, 4, 12};
    uint8_t bytes[16] = {};
    int nibble = 0;
    size_t pos = 0;
    for (int group = 0; group < 5; ++group) {
        if (group > 0 && text[pos++] != '-')
            return false;
        for (int k = 0; k < kGroups[group]; ++k, ++nibble) {
            const int v = hexDigitValue(text[pos++]);
            if (v < 0)
                return false;
            bytes[nibble / 2] = static_cast<uint8_t>(bytes[nibble / 2] << 4 | v);
        }
    }
    out = guidFromBytes(bytes);
    return true;
}

} // namespace detail

/* A GUID from its unbraced text, at compile time. */
consteval GUID guidFromText(const char (&text)[37])
{
    GUID guid {};
    if (!detail::parseGuid(text, guid))
        throw "malformed GUID text";
    return guid;
}

/* Specialised by PLATFORM_DECLARE_IID for each interface. */
template<typename Interface> struct uuid_of;

template<typename Interface> constexpr const IID &uuidOf()
{
    return uuid_of<Interface>::value;
}

} // namespace platform

#define PLATFORM_DECLARE_IID(Interface, text)                                                      \
    template<> struct platform::uuid_of<Interface> {                                               \
        static constexpr IID value = platform::guidFromText(text);                                 \
    }
