/*
 * The wide formatter. One parser walks the format; numbers go through snprintf with a narrow
 * conversion built from the parsed flags, width and precision, under the "C" locale; strings,
 * characters and pointers are copied and padded here. Every entry point formats into a
 * temporary string first and then applies its own buffer rules.
 */
#include "platform/text/wformat.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/text/c_locale.h"
#include "platform/text/utf.h"

// An empty type; _create_locale hands out the address of one static instance of it for "C", and no
// formatter here reads the locale argument.
struct PlatformCrtLocale {
};

namespace {

// The length modifiers readLength accepts. For integers only hh, h, ll, I64, j, I, z and t change
// the argument size: None, l, w, L and I32 all read 32 bits. L never reaches the floating
// conversions, and l and w matter only to isNarrow.
enum class Length { None, hh, h, l, ll, I32, I64, I, L, w, j, z, t };

// One conversion's parsed state. Width 0 means no padding, and precision -1 means none was given,
// which is different from an explicit ".0".
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
    Length length = Length::None;
};

// Sets the matching flag and answers true so the caller keeps advancing; any other character ends
// the flag run. Repeated flags are harmless. A '0' inside a width such as "10" is never seen here,
// because the loop stops at the '1'.
bool takeFlag(char16_t c, Spec &spec)
{
    switch (c) {
    case '-':
        spec.left = true;
        return true;
    case '+':
        spec.plus = true;
        return true;
    case ' ':
        spec.space = true;
        return true;
    case '#':
        spec.alt = true;
        return true;
    case '0':
        spec.zero = true;
        return true;
    default:
        return false;
    }
}

// Reads decimal digits and leaves p on the first non-digit; no digits gives 0. Checking after
// every digit stops at the first value above INT_MAX, so the long long never overflows (at most
// INT_MAX*10+9). "2147483648" fails, and the caller then rejects the whole format.
bool readNumber(const char16_t *&p, int &value)
{
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > INT_MAX)
            return false;
    }
    value = static_cast<int>(v);
    return true;
}

// Consumes one modifier and leaves p on the conversion character: "%I64d" moves p three places to
// 'd'. An 'I' not followed by "64" or "32" is the pointer-size modifier and only the 'I' is
// consumed. The && stops before p[2] when p[1] is the terminator.
Length readLength(const char16_t *&p)
{
    switch (*p) {
    case 'h':
        ++p;
        if (*p == 'h') {
            ++p;
            return Length::hh;
        }
        return Length::h;
    case 'l':
        ++p;
        if (*p == 'l') {
            ++p;
            return Length::ll;
        }
        return Length::l;
    case 'I':
        if (p[1] == '6' && p[2] == '4') {
            p += 3;
            return Length::I64;
        }
        if (p[1] == '3' && p[2] == '2') {
            p += 3;
            return Length::I32;
        }
        ++p;
        return Length::I;
    case 'L':
        ++p;
        return Length::L;
    case 'w':
        ++p;
        return Length::w;
    case 'j':
        ++p;
        return Length::j;
    case 'z':
        ++p;
        return Length::z;
    case 't':
        ++p;
        return Length::t;
    default:
        return Length::None;
    }
}

/* Integer arguments with their Windows sizes: no modifier and l are 32 bits. */
int64_t fetchSigned(va_list &ap, Length length)
{
    // hh and h arguments arrive promoted to int and are narrowed back here, so the sign comes from
    // the low bits: 255 with %hhd gives -1, and 0x1FFFF with %hd gives -1.
    switch (length) {
    case Length::hh:
        return static_cast<signed char>(va_arg(ap, int));
    case Length::h:
        return static_cast<short>(va_arg(ap, int));
    case Length::ll:
    case Length::I64:
    case Length::j:
        return va_arg(ap, long long);
    case Length::I:
    case Length::z:
    case Length::t:
        return va_arg(ap, intptr_t);
    default:
        return va_arg(ap, int);
    }
}

// Zero-extends instead: 65537 with %hu gives 1, and -1 passed with a plain %x is fetched as
// 0xFFFFFFFF and prints ffffffff, not sixteen f's.
uint64_t fetchUnsigned(va_list &ap, Length length)
{
    switch (length) {
    case Length::hh:
        return static_cast<unsigned char>(va_arg(ap, unsigned int));
    case Length::h:
        return static_cast<unsigned short>(va_arg(ap, unsigned int));
    case Length::ll:
    case Length::I64:
    case Length::j:
        return va_arg(ap, unsigned long long);
    case Length::I:
    case Length::z:
    case Length::t:
        return va_arg(ap, uintptr_t);
    default:
        return va_arg(ap, unsigned int);
    }
}

// Each byte becomes one code unit of the same value; the snprintf text it receives is produced
// under the "C" locale.
void appendAscii(std::u16string &out, const char *text, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out += static_cast<unsigned char>(text[i]);
}

// Pads to spec.width: with '-' spaces follow the body, otherwise zeros (the '0' flag) or spaces go
// before it. Width 5 and "ab" give "   ab", "000ab" or "ab   ". A body as long as the width or
// longer gets no padding. Numbers never come here; snprintf pads them itself.
void appendPadded(std::u16string &out, const Spec &spec, std::u16string_view body)
{
    const auto width = static_cast<size_t>(spec.width);
    const size_t pad = width > body.size() ? width - body.size() : 0;
    if (spec.left) {
        out += body;
        out.append(pad, u' ');
    } else {
        out.append(pad, spec.zero ? u'0' : u' ');
        out += body;
    }
}

/* One number through snprintf, which follows the thread's locale: the caller holds a
 * CLocaleScope. */
template<typename T>
bool appendNumber(std::u16string &out, const Spec &spec, const char *lengthModifier,
                  char conversion, T value)
{
    // The narrow format is rebuilt from the Spec. The longest possible is '%', five flags, a
    // 10-digit width, '.', a 10-digit precision, "ll", the conversion and the terminator: 31
    // characters, within 48.
    char format[48];
    size_t n = 0;
    format[n++] = '%';
    if (spec.left)
        format[n++] = '-';
    if (spec.plus)
        format[n++] = '+';
    if (spec.space)
        format[n++] = ' ';
    if (spec.alt)
        format[n++] = '#';
    if (spec.zero)
        format[n++] = '0';
    if (spec.width > 0)
        n += std::snprintf(format + n, sizeof format - n, "%d", spec.width);
    if (spec.precision >= 0)
        n += std::snprintf(format + n, sizeof format - n, ".%d", spec.precision);
    // Integers always use "ll" because fetchSigned/fetchUnsigned already widened them to 64 bits;
    // doubles use none. "%-+5hx" becomes "%-+5llx" with the value already cut to 16 bits.
    std::snprintf(format + n, sizeof format - n, "%s%c", lengthModifier, conversion);

    // A stack buffer is tried first. snprintf answers the full length even when it cuts, so a
    // longer result is formatted again into a heap string of exactly length+1: "%.100f" of 1.0 is
    // 102 characters. Passing value twice is fine because it is the argument, not the va_list.
    char small[64];
    const int length = std::snprintf(small, sizeof small, format, value);
    // A negative answer from snprintf makes the whole format fail, and formatToString turns that
    // into EINVAL.
    if (length < 0)
        return false;
    if (static_cast<size_t>(length) < sizeof small) {
        appendAscii(out, small, static_cast<size_t>(length));
        return true;
    }
    std::string large(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(large.data(), large.size(), format, value);
    appendAscii(out, large.data(), static_cast<size_t>(length));
    return true;
}

/* In a wide format %s and %c are wide and %S and %C narrow; h makes either narrow, l and w
 * wide. */
bool isNarrow(char16_t conversion, Length length)
{
    // %S and %C stay narrow unless l or w is given; %s and %c are narrow only with h. So %hs and
    // %S read bytes, while %ls, %wS and %s read char16_t.
    if (conversion == 'S' || conversion == 'C')
        return length != Length::l && length != Length::w;
    return length == Length::h;
}

// The precision bounds what is read, so the string need not be terminated within it. A narrow
// string is cut in bytes before the UTF-8 is converted; a wide one is cut in code units. A null
// pointer is replaced first, so "%.3s" of NULL prints "(nu".
void appendString(std::u16string &out, const Spec &spec, bool narrow, va_list &ap)
{
    const size_t limit = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : SIZE_MAX;
    if (narrow) {
        const char *text = va_arg(ap, const char *);
        if (!text)
            text = "(null)";
        const size_t n = strnlen(text, limit);
        appendPadded(out, spec, platform::toUtf16(std::string_view(text, n)));
    } else {
        const char16_t *text = va_arg(ap, const char16_t *);
        if (!text)
            text = u"(null)";
        size_t n = 0;
        while (n < limit && text[n])
            ++n;
        appendPadded(out, spec, std::u16string_view(text, n));
    }
}

// Consumes exactly one argument per conversion, except %% which takes none. false for an unknown
// conversion fails the whole format.
bool convert(std::u16string &out, const Spec &spec, char16_t conversion, va_list &ap)
{
    switch (conversion) {
    case 'd':
    case 'i':
        return appendNumber(out, spec, "ll", 'd',
                            static_cast<long long>(fetchSigned(ap, spec.length)));
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        return appendNumber(out, spec, "ll", static_cast<char>(conversion),
                            static_cast<unsigned long long>(fetchUnsigned(ap, spec.length)));
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        // spec.length is not consulted, so %Lf still reads a double.
        return appendNumber(out, spec, "", static_cast<char>(conversion), va_arg(ap, double));
    case 'c':
    case 'C': {
        // A character argument arrives promoted to int.
        const int value = va_arg(ap, int);
        /* A narrow character is one byte of UTF-8: only ASCII stands alone. */
        const auto byte = static_cast<unsigned char>(value);
        // A narrow character keeps its low byte and stays only if ASCII: 0x41 gives 'A', 0xE9
        // gives U+FFFD. A wide one is cut to 16 bits.
        const char16_t c = isNarrow(conversion, spec.length) ? (byte < 0x80 ? byte : u'\uFFFD')
                                                             : static_cast<char16_t>(value);
        appendPadded(out, spec, std::u16string_view(&c, 1));
        return true;
    }
    case 's':
    case 'S':
        appendString(out, spec, isNarrow(conversion, spec.length), ap);
        return true;
    case 'p': {
        // Digits are filled from the right, so every pointer prints at full width with leading
        // zeros: on 8-byte pointers 0x1A prints "000000000000001A". Precision and the '+', ' ' and
        // '#' flags have no effect; width, '-' and '0' apply through appendPadded.
        auto value = reinterpret_cast<uintptr_t>(va_arg(ap, void *));
        char16_t digits[2 * sizeof(void *)];
        for (size_t i = sizeof digits / sizeof digits[0]; i-- > 0; value >>= 4)
            digits[i] = u"0123456789ABCDEF"[value & 0xF];
        appendPadded(out, spec, std::u16string_view(digits, sizeof digits / sizeof digits[0]));
        return true;
    }
    case '%':
        // %% still honours width and flags: "%5%" gives "    %".
        appendPadded(out, spec, u"%");
        return true;
    default:
        /* %n among them: Windows refuses it too. */
        return false;
    }
}

// Parses each directive in the fixed order flags, width, precision, length, conversion. "%l-d"
// therefore takes '-' as the conversion and fails. Runs of literal text are copied whole up to the
// next '%'.
bool formatInto(std::u16string &out, const char16_t *format, va_list &ap)
{
    // Held for the whole walk so every snprintf inside appendNumber prints '.' as the decimal
    // point, whatever the thread's locale.
    const platform::text::CLocaleScope cLocale;
    for (const char16_t *p = format; *p;) {
        if (*p != '%') {
            const char16_t *start = p;
            while (*p && *p != '%')
                ++p;
            out.append(start, static_cast<size_t>(p - start));
            continue;
        }
        ++p;
        Spec spec;
        while (takeFlag(*p, spec))
            ++p;
        if (*p == '*') {
            ++p;
            // The '*' width is read before the value it applies to. A negative width means
            // left-justify with its magnitude. INT_MIN has no positive counterpart, so it fails.
            int width = va_arg(ap, int);
            if (width < 0) {
                if (width == INT_MIN)
                    return false;
                spec.left = true;
                width = -width;
            }
            spec.width = width;
        } else if (!readNumber(p, spec.width)) {
            return false;
        }
        if (*p == '.') {
            ++p;
            // A '.' with no digits means precision 0, as in C.
            spec.precision = 0;
            if (*p == '*') {
                ++p;
                const int precision = va_arg(ap, int);
                // A negative '*' precision counts as none given.
                spec.precision = precision < 0 ? -1 : precision;
            } else if (!readNumber(p, spec.precision)) {
                return false;
            }
        }
        spec.length = readLength(p);
        const char16_t conversion = *p;
        // A format that ends after '%' or inside a directive ("abc%", "%5l") fails instead of
        // reading past the terminator.
        if (!conversion)
            return false;
        ++p;
        if (!convert(out, spec, conversion, ap))
            return false;
    }
    return true;
}

/* Formats into out; the length, or -1 with errno set. */
int formatToString(std::u16string &out, const WCHAR *format, va_list args)
{
    if (!format) {
        errno = EINVAL;
        return -1;
    }
    int error;
    va_list ap;
    // Formatting from a copy leaves the caller's list where it started, even where a va_list
    // passed to a function is shared with the caller. This is what lets _vscwprintf and
    // vswprintf_s take the same list one after the other.
    va_copy(ap, args);
    // bad_alloc can come from growing out or from the large string in appendNumber, and becomes
    // ENOMEM. Other exceptions are not caught here.
    try {
        error = formatInto(out, format, ap) ? 0 : EINVAL;
    } catch (const std::bad_alloc &) {
        error = ENOMEM;
    }
    va_end(ap);
    // The length is answered as an int, so longer text fails with ERANGE.
    if (!error && out.size() > static_cast<size_t>(INT_MAX))
        error = ERANGE;
    if (error) {
        // Every failure leaves out empty, which is why vformatWide answers an empty string for an
        // invalid format.
        out.clear();
        errno = error;
        return -1;
    }
    return static_cast<int>(out.size());
}

// Copies count code units without a terminator; each caller decides whether a terminator fits and
// writes it itself.
void copyOut(WCHAR *buffer, const std::u16string &text, size_t count)
{
    std::memcpy(buffer, text.data(), count * sizeof(WCHAR));
}

} // namespace

int _vscwprintf(const WCHAR *format, va_list argptr)
{
    std::u16string text;
    return formatToString(text, format, argptr);
}

int _scwprintf(const WCHAR *format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int result = _vscwprintf(format, ap);
    va_end(ap);
    return result;
}

// A null buffer or zero size fails before any formatting and writes nothing. The text must leave
// room for the terminator: "abc" needs 4 elements. A format error keeps formatToString's errno;
// only a text that does not fit sets ERANGE. Both write an empty string.
int vswprintf_s(WCHAR *buffer, size_t numberOfElements, const WCHAR *format, va_list argptr)
{
    if (!buffer || numberOfElements == 0) {
        errno = EINVAL;
        return -1;
    }
    std::u16string text;
    const int length = formatToString(text, format, argptr);
    if (length < 0 || text.size() >= numberOfElements) {
        if (length >= 0)
            errno = ERANGE;
        buffer[0] = 0;
        return -1;
    }
    copyOut(buffer, text, text.size());
    buffer[text.size()] = 0;
    return length;
}

int swprintf_s(WCHAR *buffer, size_t sizeOfBuffer, const WCHAR *format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int result = vswprintf_s(buffer, sizeOfBuffer, format, ap);
    va_end(ap);
    return result;
}

// A null buffer with count 0 only measures. With count 3: "ab" gives "ab" plus a terminator and 2;
// "abc" gives "abc" unterminated and 3; "abcd" gives "abc" unterminated and -1. A format error
// leaves the buffer untouched.
int _vsnwprintf(WCHAR *buffer, size_t count, const WCHAR *format, va_list argptr)
{
    if (!buffer && count != 0) {
        errno = EINVAL;
        return -1;
    }
    std::u16string text;
    const int length = formatToString(text, format, argptr);
    if (length < 0 || !buffer)
        return length;
    if (text.size() < count) {
        copyOut(buffer, text, text.size());
        buffer[text.size()] = 0;
        return length;
    }
    copyOut(buffer, text, count);
    return text.size() == count ? length : -1;
}

int _snwprintf(WCHAR *buffer, size_t count, const WCHAR *format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int result = _vsnwprintf(buffer, count, format, ap);
    va_end(ap);
    return result;
}

// A format error empties the buffer. _TRUNCATE limits the text to sizeOfBuffer-1; a count below
// sizeOfBuffer limits it to count. With size 4 and _TRUNCATE, "abcdef" gives "abc" and -1; with
// count 2, "ab" gives "ab" and 2.
int _vsnwprintf_s(WCHAR *buffer, size_t sizeOfBuffer, size_t count, const WCHAR *format,
                  va_list argptr)
{
    if (!buffer || sizeOfBuffer == 0) {
        errno = EINVAL;
        return -1;
    }
    std::u16string text;
    const int length = formatToString(text, format, argptr);
    if (length < 0) {
        buffer[0] = 0;
        return -1;
    }
    if (count == _TRUNCATE || count < sizeOfBuffer) {
        const size_t limit = count == _TRUNCATE ? sizeOfBuffer - 1 : count;
        const size_t written = text.size() < limit ? text.size() : limit;
        copyOut(buffer, text, written);
        buffer[written] = 0;
        return text.size() <= limit ? length : -1;
    }
    // With a count at least the buffer size the text is never cut: size 4, count 10 and "abcd"
    // leave an empty string, -1 and ERANGE.
    if (text.size() >= sizeOfBuffer) {
        errno = ERANGE;
        buffer[0] = 0;
        return -1;
    }
    copyOut(buffer, text, text.size());
    buffer[text.size()] = 0;
    return length;
}

int _snwprintf_s(WCHAR *buffer, size_t sizeOfBuffer, size_t count, const WCHAR *format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int result = _vsnwprintf_s(buffer, sizeOfBuffer, count, format, ap);
    va_end(ap);
    return result;
}

// The category is ignored and the name must be exactly "C" ("c" gives NULL). Every call returns
// the same static object, so there is nothing for _free_locale to release.
_locale_t _create_locale(int, const char *locale)
{
    static PlatformCrtLocale cLocale;
    return locale && std::strcmp(locale, "C") == 0 ? &cLocale : nullptr;
}

// Does nothing; a pointer from _create_locale stays valid after it.
void _free_locale(_locale_t)
{
}

// The locale argument, even NULL, is ignored; the output is vswprintf_s's.
int _vswprintf_s_l(WCHAR *buffer, size_t sizeOfBuffer, const WCHAR *format, _locale_t,
                   va_list argptr)
{
    return vswprintf_s(buffer, sizeOfBuffer, format, argptr);
}

namespace platform {

// The result of formatToString is dropped: on failure errno is set and the text is empty, which
// looks the same as a valid empty result.
std::u16string vformatWide(const char16_t *format, va_list args)
{
    std::u16string text;
    formatToString(text, format, args);
    return text;
}

std::u16string formatWide(const char16_t *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::u16string text = vformatWide(format, ap);
    va_end(ap);
    return text;
}

} // namespace platform
