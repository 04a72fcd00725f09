/*
 * MultiByteToWideChar and WideCharToMultiByte over UTF-8 and Windows-1252. Each call converts
 * the whole input into a temporary string first, then answers the size or copies it.
 */
#include "platform/text/codepage.h"

#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/text/utf_private.h"

namespace {

/* Windows-1252 bytes 0x80-0x9F; the rest of the code page is Latin-1. */
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool to1252(char32_t cp, char &out)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        out = static_cast<char>(cp);
        return true;
    }
    for (unsigned i = 0; i < 32; ++i) {
        if (kCp1252High[i] == cp) {
            out = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

enum class Page { Utf8, Ansi, Unknown };

Page pageOf(UINT codePage)
{
    switch (codePage) {
    case CP_UTF8:
        return Page::Utf8;
    case CP_ACP:
    case CP_THREAD_ACP:
    case 1252:
        return Page::Ansi;
    default:
        return Page::Unknown;
    }
}

int fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

/* The input length: an explicit count, or up to and including the terminator for -1. */
template<typename Char> size_t inputLength(const Char *text, int count)
{
    if (count >= 0)
        return static_cast<size_t>(count);
    size_t n = 0;
    while (text[n])
        ++n;
    return n + 1;
}

/* Answers the size, or copies the converted text when the caller's buffer holds it. */
template<typename Char>
int deliver(const std::basic_string<Char> &converted, Char *out, int outSize)
{
    if (converted.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return fail(ERROR_INVALID_PARAMETER);
    const int needed = static_cast<int>(converted.size());
    if (outSize == 0)
        return needed;
    if (needed > outSize)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, converted.data(), converted.size() * sizeof(Char));
    return needed;
}

} // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar)
{
    if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0
        || (cchWideChar > 0 && !lpWideCharStr)
        || static_cast<const void *>(lpMultiByteStr) == static_cast<const void *>(lpWideCharStr))
        return fail(ERROR_INVALID_PARAMETER);
    const Page page = pageOf(CodePage);
    if (page == Page::Unknown)
        return fail(ERROR_INVALID_PARAMETER);
    const DWORD allowed
        = page == Page::Utf8 ? MB_ERR_INVALID_CHARS : MB_ERR_INVALID_CHARS | MB_PRECOMPOSED;
    if (dwFlags & ~allowed)
        return fail(ERROR_INVALID_FLAGS);

    const std::string_view in(lpMultiByteStr, inputLength(lpMultiByteStr, cbMultiByte));
    std::u16string out;
    out.reserve(in.size());
    if (page == Page::Utf8) {
        for (size_t i = 0; i < in.size();) {
            char32_t cp = platform::utf::decodeUtf8(in, i);
            if (cp == platform::utf::kIllFormed) {
                if (dwFlags & MB_ERR_INVALID_CHARS)
                    return fail(ERROR_NO_UNICODE_TRANSLATION);
                cp = platform::utf::kReplacement;
            }
            platform::utf::appendUtf16(out, cp);
        }
    } else {
        for (const char c : in) {
            const auto byte = static_cast<unsigned char>(c);
            out += byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte;
        }
    }
    return deliver(out, lpWideCharStr, cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                        LPBOOL lpUsedDefaultChar)
{
    if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0
        || (cbMultiByte > 0 && !lpMultiByteStr)
        || static_cast<const void *>(lpWideCharStr) == static_cast<const void *>(lpMultiByteStr))
        return fail(ERROR_INVALID_PARAMETER);
    const Page page = pageOf(CodePage);
    if (page == Page::Unknown)
        return fail(ERROR_INVALID_PARAMETER);
    /* UTF-8 has no default character: every code point has a form. */
    if (page == Page::Utf8 && (lpDefaultChar || lpUsedDefaultChar))
        return fail(ERROR_INVALID_PARAMETER);
    const DWORD allowed = page == Page::Utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    if (dwFlags & ~allowed)
        return fail(ERROR_INVALID_FLAGS);

    const std::u16string_view in(lpWideCharStr, inputLength(lpWideCharStr, cchWideChar));
    const char defaultChar = lpDefaultChar ? lpDefaultChar[0] : '?';
    bool usedDefault = false;
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        char32_t cp = platform::utf::decodeUtf16(in, i);
        if (page == Page::Utf8) {
            if (cp == platform::utf::kIllFormed) {
                if (dwFlags & WC_ERR_INVALID_CHARS)
                    return fail(ERROR_NO_UNICODE_TRANSLATION);
                cp = platform::utf::kReplacement;
            }
            platform::utf::appendUtf8(out, cp);
        } else {
            char byte;
            if (!to1252(cp, byte)) {
                byte = defaultChar;
                usedDefault = true;
            }
            out += byte;
        }
    }
    const int result = deliver(out, lpMultiByteStr, cbMultiByte);
    if (result && lpUsedDefaultChar)
        *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
    return result;
}
