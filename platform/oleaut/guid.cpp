/*
 * GUID text forms and creation. Random GUIDs come from getrandom(), the kernel's generator.
 */
#include "platform/oleaut/guid.h"

#include <cerrno>

#include <sys/random.h>

#include "platform/base/log.h"
#include "platform/base/winerror.h"
#include "platform/oleaut/taskmem.h"

PLATFORM_LOG_CATEGORY(Guid, "Platform.Guid")

namespace {

constexpr int kGuidTextSize = 39; /* braces, 32 digits, 4 dashes, terminator */

bool parseBraced(LPCOLESTR text, GUID &out)
{
    return text[0] == '{' && platform::detail::parseGuid(text + 1, out) && text[37] == '}'
        && text[38] == 0;
}

HRESULT fromString(LPCOLESTR text, GUID *out, HRESULT bad)
{
    if (!out)
        return E_INVALIDARG;
    *out = GUID_NULL;
    if (!text)
        return S_OK;
    GUID guid;
    if (!parseBraced(text, guid))
        return bad;
    *out = guid;
    return S_OK;
}

void writeHex(OLECHAR *&out, uint64_t value, int digits)
{
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        *out++ = u"0123456789ABCDEF"[(value >> shift) & 0xF];
}

HRESULT toAllocatedString(REFGUID guid, LPOLESTR *text)
{
    if (!text)
        return E_INVALIDARG;
    *text = static_cast<LPOLESTR>(CoTaskMemAlloc(kGuidTextSize * sizeof(OLECHAR)));
    if (!*text)
        return E_OUTOFMEMORY;
    StringFromGUID2(guid, *text, kGuidTextSize);
    return S_OK;
}

} // namespace

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid)
{
    return fromString(lpsz, pclsid, CO_E_CLASSSTRING);
}

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid)
{
    return fromString(lpsz, lpiid, E_INVALIDARG);
}

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax)
{
    if (!lpsz || cchMax < kGuidTextSize)
        return 0;
    OLECHAR *out = lpsz;
    *out++ = '{';
    writeHex(out, rguid.Data1, 8);
    *out++ = '-';
    writeHex(out, rguid.Data2, 4);
    *out++ = '-';
    writeHex(out, rguid.Data3, 4);
    *out++ = '-';
    writeHex(out, rguid.Data4[0], 2);
    writeHex(out, rguid.Data4[1], 2);
    *out++ = '-';
    for (int i = 2; i < 8; ++i)
        writeHex(out, rguid.Data4[i], 2);
    *out++ = '}';
    *out = 0;
    return kGuidTextSize;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR *lplpsz)
{
    return toAllocatedString(rclsid, lplpsz);
}

HRESULT StringFromIID(REFIID rclsid, LPOLESTR *lplpsz)
{
    return toAllocatedString(rclsid, lplpsz);
}

HRESULT CoCreateGuid(GUID *pguid)
{
    if (!pguid)
        return E_INVALIDARG;
    uint8_t bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            PLOG(Guid, Error) << "getrandom failed, errno " << errno;
            return E_FAIL;
        }
        got += static_cast<size_t>(n);
    }
    /* Version 4 in the top nibble of Data3, the RFC 4122 variant in Data4[0]. */
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    *pguid = platform::detail::guidFromBytes(bytes);
    return S_OK;
}
