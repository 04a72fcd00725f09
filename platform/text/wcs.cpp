/*
 * Wide-string functions. One integer parser serves every integer reader; each reader applies
 * its own width and clamp. Floating point is narrowed (the number syntax is ASCII) and read by
 * strtod_l in the "C" locale.
 */
#include "platform/text/wcs.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "platform/text/ascii_case.h"
#include "platform/text/c_locale.h"
#include "platform/text/utf.h"

namespace {

// Blanks are the space and the ASCII controls from tab to carriage return; no other unit, such as
// U+00A0, counts.
bool isSpace(char16_t c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Letters are 10..35 in either case; 99 marks a non-digit, so digitValue(c) < base rejects it for
// every base up to 36.
int digitValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// The result of parseInteger, shared by every integer reader before each applies its own width and
// clamp.
struct ParsedInteger {
    bool negative = false;
    bool overflow = false; /* the magnitude did not fit 64 bits */
    uint64_t magnitude = 0;
    size_t end = 0; /* 0 when no digit was read */
};

/* C's integer syntax: blanks, a sign, an optional 0x for base 16 (or 0x/0 for base 0), and
 * the longest run of digits. "0x" followed by no hex digit reads as "0". */
ParsedInteger parseInteger(const char16_t *str, int base)
{
    ParsedInteger result;
    size_t i = 0;
    while (isSpace(str[i]))
        ++i;
    if (str[i] == '+' || str[i] == '-')
        result.negative = str[i++] == '-';
    // str[i + 2] is read only after 'x' was found at i + 1, so it is at most the terminator.
    // Requiring a hex digit there makes "0x" read as the single digit 0 with end 1.
    const bool hexPrefix
        = str[i] == '0' && (str[i + 1] == 'x' || str[i + 1] == 'X') && digitValue(str[i + 2]) < 16;
    // In base 10 a 0x prefix is not skipped, so "0x10" reads 0. Base 0 picks 8 for a leading '0',
    // including a plain "0", and 10 otherwise.
    if ((base == 0 || base == 16) && hexPrefix) {
        base = 16;
        i += 2;
    } else if (base == 0) {
        base = str[i] == '0' ? 8 : 10;
    }
    // The terminator maps to 99 and ends the loop.
    for (; digitValue(str[i]) < base; ++i) {
        const auto digit = static_cast<uint64_t>(digitValue(str[i]));
        // The check avoids overflow: m * base + digit fits 64 bits exactly when m <= (MAX - digit)
        // / base. After overflow, digits are still consumed, so end covers the whole run.
        if (result.magnitude > (std::numeric_limits<uint64_t>::max() - digit) / base)
            result.overflow = true;
        else
            result.magnitude = result.magnitude * base + digit;
        // One past the last digit; it stays 0 when there is no digit, so the caller's end pointer
        // stays at str, not past the blanks or sign.
        result.end = i + 1;
    }
    return result;
}

/* The parse clamped to [min, max] for a signed type; ERANGE when clamped. */
int64_t clampSigned(const ParsedInteger &p, int64_t min, int64_t max)
{
    if (p.negative) {
        // The magnitude of min, computed without overflowing int64: for INT32_MIN, -(min + 1) is
        // 2147483647, and adding 1 gives 2147483648.
        const uint64_t limit = static_cast<uint64_t>(-(min + 1)) + 1;
        if (p.overflow || p.magnitude > limit) {
            errno = ERANGE;
            return min;
        }
        // A magnitude equal to limit returns min directly, because negating 2^63 as an int64 would
        // overflow.
        return p.magnitude == limit ? min : -static_cast<int64_t>(p.magnitude);
    }
    if (p.overflow || p.magnitude > static_cast<uint64_t>(max)) {
        errno = ERANGE;
        return max;
    }
    return static_cast<int64_t>(p.magnitude);
}

int64_t readSigned(const char16_t *str, int64_t min, int64_t max)
{
    if (!str) {
        errno = EINVAL;
        return 0;
    }
    // These readers always parse in base 10.
    return clampSigned(parseInteger(str, 10), min, max);
}

bool validBase(int base)
{
    // Base 0 means the base is picked from the prefix.
    return base == 0 || (base >= 2 && base <= 36);
}

void setEnd(const char16_t *str, char16_t **end, size_t used)
{
    // The end argument is optional; the const_cast matches the C signature, which takes const text
    // but returns a non-const end.
    if (end)
        *end = const_cast<char16_t *>(str) + used;
}

errno_t integerToText(uint64_t magnitude, bool negative, WCHAR *buffer, size_t size, int radix)
{
    // Returns EINVAL without touching a null or zero-size buffer.
    if (!buffer || size == 0)
        return errno = EINVAL;
    if (radix < 2 || radix > 36) {
        buffer[0] = 0;
        return errno = EINVAL;
    }
    // 64 digits cover the longest case, a 64-bit magnitude in radix 2.
    char16_t digits[64];
    size_t n = 0;
    // Digits come out least significant first; the do-while makes 0 produce "0".
    do {
        digits[n++] = u"0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % radix];
        magnitude /= radix;
    } while (magnitude);
    // Digits, an optional '-', and the terminator: -42 in radix 10 needs 2 + 1 + 1 = 4 elements.
    const size_t needed = n + (negative ? 1 : 0) + 1;
    if (needed > size) {
        buffer[0] = 0;
        return errno = ERANGE;
    }
    size_t k = 0;
    if (negative)
        buffer[k++] = '-';
    // Copies in reverse to restore most-significant-first order.
    while (n)
        buffer[k++] = digits[--n];
    buffer[k] = 0;
    return 0;
}

/* The length of str when it is terminated within size characters, else size. */
size_t boundedLength(const WCHAR *str, size_t size)
{
    // Reads at most size elements, so an unterminated buffer is never read past its size.
    size_t n = 0;
    while (n < size && str[n])
        ++n;
    return n;
}

template<char16_t (*map)(char16_t)> errno_t mapCase(WCHAR *str, size_t numberOfElements)
{
    if (!str)
        return errno = EINVAL;
    const size_t n = boundedLength(str, numberOfElements);
    // No terminator within the buffer: EINVAL, clearing the first element when there is one.
    if (n == numberOfElements) {
        if (numberOfElements)
            str[0] = 0;
        return errno = EINVAL;
    }
    for (size_t i = 0; i < n; ++i)
        str[i] = map(str[i]);
    return 0;
}

int sign(int value)
{
    // Reduces a comparison result to -1, 0 or 1.
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

} // namespace

int _wtoi(const WCHAR *str)
{
    return static_cast<int>(readSigned(str, INT32_MIN, INT32_MAX));
}

LONG _wtol(const WCHAR *str)
{
    return static_cast<LONG>(readSigned(str, INT32_MIN, INT32_MAX));
}

LONGLONG _wtoi64(const WCHAR *str)
{
    return readSigned(str, INT64_MIN, INT64_MAX);
}

double _wtof(const WCHAR *str)
{
    // Null text yields 0 with EINVAL through wcstod.
    return platform::wcstod(str, nullptr);
}

int _wcsicmp(const WCHAR *string1, const WCHAR *string2)
{
    if (!string1 || !string2) {
        errno = EINVAL;
        return _NLSCMPERROR;
    }
    return platform::compareNoCase(std::u16string_view(string1), std::u16string_view(string2));
}

int _wcsnicmp(const WCHAR *string1, const WCHAR *string2, size_t count)
{
    // A zero count compares nothing and returns equal before the null checks.
    if (count == 0)
        return 0;
    if (!string1 || !string2) {
        errno = EINVAL;
        return _NLSCMPERROR;
    }
    // Each string is cut at its terminator or at count, whichever comes first.
    return platform::compareNoCase(std::u16string_view(string1, boundedLength(string1, count)),
                                   std::u16string_view(string2, boundedLength(string2, count)));
}

int lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2)
{
    // Nulls compare as empty; the order is by code unit, reduced to -1, 0 or 1.
    return sign(std::u16string_view(lpString1 ? lpString1 : u"")
                    .compare(std::u16string_view(lpString2 ? lpString2 : u"")));
}

int lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2)
{
    return platform::compareNoCase(std::u16string_view(lpString1 ? lpString1 : u""),
                                   std::u16string_view(lpString2 ? lpString2 : u""));
}

int lstrlenW(LPCWSTR lpString)
{
    return static_cast<int>(platform::wideLength(lpString));
}

errno_t wcscpy_s(WCHAR *dest, size_t destSize, const WCHAR *src)
{
    if (!dest || destSize == 0)
        return errno = EINVAL;
    if (!src) {
        dest[0] = 0;
        return errno = EINVAL;
    }
    // n == destSize means the source and its terminator cannot fit.
    const size_t n = boundedLength(src, destSize);
    if (n == destSize) {
        dest[0] = 0;
        return errno = ERANGE;
    }
    // i <= n also copies the terminator.
    for (size_t i = 0; i <= n; ++i)
        dest[i] = src[i];
    return 0;
}

errno_t wcscat_s(WCHAR *dest, size_t destSize, const WCHAR *src)
{
    if (!dest || destSize == 0)
        return errno = EINVAL;
    const size_t used = boundedLength(dest, destSize);
    // A destination with no terminator within destSize cannot be appended to.
    if (!src || used == destSize) {
        dest[0] = 0;
        return errno = EINVAL;
    }
    // room includes the slot of the existing terminator: 5 used of 6 leaves room 1, so only an
    // empty source fits.
    const size_t room = destSize - used;
    const size_t n = boundedLength(src, room);
    if (n == room) {
        dest[0] = 0;
        return errno = ERANGE;
    }
    for (size_t i = 0; i <= n; ++i)
        dest[used + i] = src[i];
    return 0;
}

errno_t _wcsupr_s(WCHAR *str, size_t numberOfElements)
{
    return mapCase<platform::asciiUpper<char16_t>>(str, numberOfElements);
}

errno_t _wcslwr_s(WCHAR *str, size_t numberOfElements)
{
    return mapCase<platform::asciiLower<char16_t>>(str, numberOfElements);
}

errno_t _itow_s(int value, WCHAR *buffer, size_t size, int radix)
{
    // Only radix 10 prints a sign. Widening to int64 lets INT32_MIN be negated to 2147483648.
    // Other radices use the uint32 bit pattern, so -1 in radix 16 gives ffffffff.
    if (radix == 10 && value < 0)
        return integerToText(-static_cast<int64_t>(value), true, buffer, size, radix);
    return integerToText(static_cast<uint32_t>(value), false, buffer, size, radix);
}

errno_t _ultow_s(ULONG value, WCHAR *buffer, size_t size, int radix)
{
    return integerToText(value, false, buffer, size, radix);
}

errno_t _i64tow_s(LONGLONG value, WCHAR *buffer, size_t size, int radix)
{
    if (radix == 10 && value < 0)
        return integerToText(0 - static_cast<uint64_t>(value), true, buffer, size, radix);
    return integerToText(static_cast<uint64_t>(value), false, buffer, size, radix);
}

namespace platform {

size_t wcslen(const char16_t *str)
{
    return wideLength(str);
}

LONG wcstol(const char16_t *str, char16_t **end, int base)
{
    // For a bad base or null text, *end is set to str.
    if (!str || !validBase(base)) {
        setEnd(str, end, 0);
        errno = EINVAL;
        return 0;
    }
    const ParsedInteger p = parseInteger(str, base);
    setEnd(str, end, p.end);
    // The end is stored before clamping, so it covers every digit even when the value clamps.
    return static_cast<LONG>(clampSigned(p, INT32_MIN, INT32_MAX));
}

ULONG wcstoul(const char16_t *str, char16_t **end, int base)
{
    if (!str || !validBase(base)) {
        setEnd(str, end, 0);
        errno = EINVAL;
        return 0;
    }
    const ParsedInteger p = parseInteger(str, base);
    setEnd(str, end, p.end);
    // Only the magnitude is range-checked; an in-range negative is negated modulo 2^32, so "-1"
    // gives 0xFFFFFFFF.
    if (p.overflow || p.magnitude > UINT32_MAX) {
        errno = ERANGE;
        return UINT32_MAX;
    }
    const auto value = static_cast<ULONG>(p.magnitude);
    return p.negative ? 0 - value : value;
}

double wcstod(const char16_t *str, char16_t **end)
{
    if (!str) {
        setEnd(str, end, 0);
        errno = EINVAL;
        return 0;
    }
    /* The number syntax is ASCII, so a narrowed prefix keeps every offset. */
    std::string narrow;
    // Stops at the terminator or the first non-ASCII unit; each kept unit becomes one char, so
    // narrow offsets equal wide offsets.
    for (size_t i = 0; str[i] && str[i] < 0x80; ++i)
        narrow += static_cast<char>(str[i]);
    char *narrowEnd = nullptr;
    // Uses a "C" locale object, so '.' is the decimal point whatever the process locale.
    const double value = strtod_l(narrow.c_str(), &narrowEnd, text::cLocale());
    // When nothing converts, narrowEnd is the start, so the end pointer is str.
    setEnd(str, end, static_cast<size_t>(narrowEnd - narrow.c_str()));
    return value;
}

} // namespace platform
