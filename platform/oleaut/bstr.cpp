/*
 * The BSTR allocator: one malloc block holding the prefix, the characters and a terminator.
 * Blocks are sized for whole characters, so an odd byte length still ends in a full NUL.
 */
#include "platform/oleaut/bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/oleaut/oleaut_private.h"

namespace {

using Prefix = uint32_t;

/* Largest byte length whose block size (prefix, rounding, terminator) fits 32 bits. */
constexpr uint64_t kMaxBytes = UINT32_MAX - sizeof(Prefix) - 3;

Prefix *prefixOf(BSTR s)
{
    return reinterpret_cast<Prefix *>(reinterpret_cast<char *>(s) - sizeof(Prefix));
}

/* A string of bytes bytes copied from source (zeros when source is NULL). */
BSTR allocate(const void *source, uint64_t bytes)
{
    if (bytes > kMaxBytes)
        return nullptr;
    const size_t data = (bytes + 1) & ~uint64_t(1);
    auto *block = static_cast<char *>(std::malloc(sizeof(Prefix) + data + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const Prefix length = static_cast<Prefix>(bytes);
    std::memcpy(block, &length, sizeof length);
    char *text = block + sizeof(Prefix);
    if (source)
        std::memcpy(text, source, bytes);
    else
        std::memset(text, 0, bytes);
    std::memset(text + bytes, 0, data + sizeof(OLECHAR) - bytes);
    return reinterpret_cast<BSTR>(text);
}

size_t lengthOf(const OLECHAR *s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

INT replace(BSTR *pbstr, BSTR fresh, bool wanted)
{
    if (wanted && !fresh)
        return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

} // namespace

BSTR SysAllocString(const OLECHAR *psz)
{
    if (!psz)
        return nullptr;
    return allocate(psz, uint64_t(lengthOf(psz)) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR *strIn, UINT ui)
{
    return allocate(strIn, uint64_t(ui) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len)
{
    return allocate(psz, len);
}

INT SysReAllocString(BSTR *pbstr, const OLECHAR *psz)
{
    if (!pbstr)
        return FALSE;
    /* The new string is made before the old one goes: psz may point into it. */
    return replace(pbstr, SysAllocString(psz), psz != nullptr);
}

INT SysReAllocStringLen(BSTR *pbstr, const OLECHAR *psz, unsigned int len)
{
    if (!pbstr)
        return FALSE;
    return replace(pbstr, SysAllocStringLen(psz, len), true);
}

void SysFreeString(BSTR bstrString)
{
    if (bstrString)
        std::free(prefixOf(bstrString));
}

UINT SysStringLen(BSTR pbstr)
{
    return SysStringByteLen(pbstr) / static_cast<UINT>(sizeof(OLECHAR));
}

UINT SysStringByteLen(BSTR bstr)
{
    if (!bstr)
        return 0;
    Prefix length;
    std::memcpy(&length, prefixOf(bstr), sizeof length);
    return length;
}

namespace platform::oleaut {

bool copyBstr(BSTR source, BSTR &copy)
{
    if (!source) {
        copy = nullptr;
        return true;
    }
    copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source), SysStringByteLen(source));
    return copy != nullptr;
}

} // namespace platform::oleaut
