/*
 * Checks formatWide and the wide printf family against expected UTF-16 text: log-style formats,
 * string and character conversions, flags, widths and precisions, length queries, and the buffer
 * rules of the secure, counted and truncating variants. It also covers invalid formats, locale
 * objects and independence from the process locale. Each table row is built by CASE, which calls
 * formatWide while the initializer list is constructed. Each row therefore carries both its result
 * and its expected text, and expectCases compares them under a trace of the format.
 */
#include <cerrno>
#include <clocale>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "platform/text/tests/comma_locale.h"
#include "platform/text/utf.h"
#include "platform/text/wformat.h"

namespace {

using platform::formatWide;

// One table row: the format, used for the failure trace, the text formatWide produced, and the
// expected text.
struct FormatCase {
    const char16_t *format;
    std::u16string got;
    std::u16string expected;
};

// The format and the remaining arguments go to formatWide; the expected text is placed last to
// match the field order of FormatCase.
#define CASE(expected, format, ...)                                                                \
    {                                                                                              \
        format, formatWide(format, __VA_ARGS__), expected                                          \
    }

// Every formatWide call in a table has already run when this loop starts; it only compares.
void expectCases(std::initializer_list<FormatCase> cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.format));
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST(WideFormat, ConversionsOfTheSystemTexts)
{
    // A typed null, so that %s receives a WCHAR pointer; it prints as "(null)".
    const WCHAR *nullWide = nullptr;
    // A precision on %d zero-pads the digits (%4.4d gives "0007"). A width without the 0 flag pads
    // with spaces (%8X gives "     1F4"). %16.16s both pads and cuts to 16 characters. %#.0f keeps
    // the point. The I64, I32, I, ll and l prefixes select the argument size. %hd and %hhd narrow
    // 65535 and 255 to -1, and %hu narrows 65537 to 1. %p prints 16 uppercase hex digits.
    expectCases({
        CASE(u"m_ulStatus is 3", u"m_ulStatus is %d", 3),
        CASE(u"hr=80004005\n", u"hr=%x\n", 0x80004005u),
        CASE(u"Parse error in line 4: bad\n", u"Parse error in line %d: %s\n", 4, u"bad"),
        CASE(u"*pstrMetaOut = \r\n(null)\r\n", u"*pstrMetaOut = \r\n%s\r\n", nullWide),
        CASE(u"hr = 0x800706BE", u"hr = 0x%08X", 0x800706BEu),
        CASE(u": (0x     1F4)", u": (0x%8X)", 0x1F4u),
        CASE(u": (0x  1F)", u": (0x%4X)", 0x1Fu),
        CASE(u": (1.500000)", u": (%f)", 1.5),
        CASE(u"Detected VID = 0x01B3, PID = 0x0007", u"Detected VID = 0x%04X, PID = 0x%04X", 0x1B3u,
             7u),
        CASE(u"0x0A,0xFF", u"0x%02X,0x%02X", 0x0Au, 0xFFu),
        CASE(u"Status Byte: 02", u"Status Byte: %02X", 2u),
        CASE(u"vid_01b3", u"vid_%04x", 0x1B3u),
        CASE(u"Closing Device Handle 0x1C", u"Closing Device Handle 0x%X", 0x1Cu),
        CASE(u"01B3", u"%.4X", 0x1B3u),
        CASE(u"0x 5", u"0x%2X", 5u),
        CASE(u"0x 7F", u"0x%3X", 0x7Fu),
        CASE(u"2016 03 01", u"%4.4d %2.2d %2.2d", 2016, 3, 1),
        CASE(u"0007 12", u"%4.4d %2.2d", 7, 12),
        CASE(u"2016-03-01 09.05.07", u"%04d-%02d-%02d %02d.%02d.%02d", 2016, 3, 1, 9, 5, 7),
        CASE(u"2016/03/01 09:05:07:000 ", u"%d/%02d/%02d %02d:%02d:%02d:%03d ", 2016, 3, 1, 9, 5, 7,
             0),
        CASE(u"PID:00001A2B TID:0000FFFF ", u"PID:%08X TID:%08X ", 0x1A2Bu, 0xFFFFu),
        CASE(u"C:/LOGDATA/2016-03-01 08.05.07-0003-MSXML6StoreSTL-Settings.xml",
             u"%s-%04d-%s-%s.%s", u"C:/LOGDATA/2016-03-01 08.05.07", 3, u"MSXML6StoreSTL",
             u"Settings", u"xml"),
        CASE(u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}",
             u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", 0x6BDD1FC6u, 0x810Fu, 0x11D0u,
             0xBEu, 0xC7u, 0x08u, 0x00u, 0x2Bu, 0xE2u, 0x09u, 0x2Fu),
        CASE(u"\\\\.\\HCD3", u"\\\\.\\HCD%d", 3),
        CASE(u"instance 7", u"instance %i", 7),
        CASE(u"Global\\{abc}!Scanner!SIMPLEX:F2!1", u"Global\\{%s}!%s!%s:F%d!%d", u"abc",
             u"Scanner", u"SIMPLEX", 2, 1),
        CASE(u"SN: " + std::u16string(12, u' ') + u"ABCDEFGHIJKL", u"SN: %24.24s", u"ABCDEFGHIJKL"),
        CASE(u"Formal Name: 0123456789ABCDEF\n\n", u"Formal Name: %16.16s\n\n",
             u"0123456789ABCDEFGHIJ"),
        CASE(u"2.50", u"%#.*f", 2, 2.5),
        CASE(u"2.", u"%#.0f", 2.0),
        CASE(u"3.14", u"%.2f", 3.14159),
        CASE(u"18446744073709551615", u"%I64u", 18446744073709551615ull),
        CASE(u"-9223372036854775808", u"%I64d", static_cast<long long>(INT64_MIN)),
        CASE(u"7fffffffffffffff", u"%I64x", 0x7fffffffffffffffull),
        CASE(u"-2147483648", u"%I32d", INT32_MIN),
        CASE(u"1099511627776", u"%Id", static_cast<intptr_t>(1) << 40),
        CASE(u"-5 4294967295", u"%lld %llu", -5ll, 4294967295ull),
        CASE(u"-5 4294967295", u"%ld %lu", static_cast<LONG>(-5), static_cast<ULONG>(UINT32_MAX)),
        CASE(u"-1 1 -1", u"%hd %hu %hhd", 65535, 65537, 255),
        CASE(u"000000000012FF7C", u"%p", reinterpret_cast<void *>(0x12FF7C)),
        CASE(u"100%", u"%d%%", 100),
    });
}

TEST(WideFormat, StringsAndCharacters)
{
    // Typed nulls and an unterminated array, to show that a precision bounds how far a string is
    // read.
    const char *nullNarrow = nullptr;
    const WCHAR *nullWide = nullptr;
    const char unterminated[4] = {'A', 'B', 'C', 'D'};
    // %s, %ls and %ws take wide strings, while %S and %hs take narrow text converted to UTF-16. %C
    // and %hc take a narrow character and %lc a wide one. %.3s of a null prints the first three
    // characters of "(null)". %05s zero-pads a string, and a lone 0xE9 byte through %C becomes
    // U+FFFD.
    expectCases({
        CASE(u"wide wide wide", u"%s %ls %ws", u"wide", u"wide", u"wide"),
        CASE(u"narrow narrow wide", u"%S %hs %lS", "narrow", "narrow", u"wide"),
        CASE(u"caf\u00E9", u"%S", "caf\xC3\xA9"),
        CASE(u"(null) (null)", u"%s %S", nullWide, nullNarrow),
        CASE(u"(nu", u"%.3s", nullWide),
        CASE(u"ABCD", u"%.4S", unterminated),
        CASE(u"ab", u"%.*s", 2, u"abcdef"),
        CASE(u"   ab|ab   |", u"%5s|%-5s|", u"ab", u"ab"),
        CASE(u"000ab", u"%05s", u"ab"),
        CASE(u"A b c \u20AC", u"%c %C %hc %lc", u'A', 'b', 'c', u'\u20AC'),
        CASE(u"\uFFFD", u"%C", 0xE9),
        CASE(u"    x", u"%5c", u'x'),
    });
}

TEST(WideFormat, FlagsWidthsAndPrecisions)
{
    // A negative width from * left-justifies, and a negative precision from .* is ignored. %.0d of
    // zero prints nothing. %5.3d pads the digits to 3 with zeros, then to 5 with spaces. %#x of
    // zero prints no prefix.
    expectCases({
        CASE(u"42   |", u"%-5d|", 42),
        CASE(u"+42| 42", u"%+d|% d", 42, 42),
        CASE(u"-0042", u"%05d", -42),
        CASE(u"0x1f 0X1F 017 0", u"%#x %#X %#o %#x", 0x1Fu, 0x1Fu, 017u, 0u),
        CASE(u"   42", u"%*d", 5, 42),
        CASE(u"42   |", u"%*d|", -5, 42),
        CASE(u"5", u"%.*d", -1, 5),
        CASE(u"", u"%.0d", 0),
        CASE(u"  007", u"%5.3d", 7),
        CASE(u"1.234568e+04 1.234568E+04", u"%e %E", 12345.678, 12345.678),
        CASE(u"0.0001 1E-10", u"%g %G", 0.0001, 1e-10),
        CASE(u"1.5", u"%Lg", 1.5),
        CASE(u"inf", u"%f", HUGE_VAL),
    });
}

TEST(WideFormat, NeededLengthQuery)
{
    // The length excludes the terminator: "ab", '-' and four digits make 7.
    EXPECT_EQ(_scwprintf(u"%s-%04d", u"ab", 3), 7);
    EXPECT_EQ(_scwprintf(u""), 0);
    // A null buffer with count 0 only measures the output.
    EXPECT_EQ(_snwprintf(nullptr, 0, u"%d", 12345), 5);
}

/* The pattern of the logging code: ask the length, then format with the same list. */
int formatTwice(std::u16string &out, const WCHAR *format, ...)
{
    va_list args;
    va_start(args, format);
    // The length excludes the terminator, hence the +1 on the next line.
    const int length = _vscwprintf(format, args);
    // Sized for the text plus the terminator that vswprintf_s writes.
    out.assign(static_cast<size_t>(length) + 1, u'#');
    // args is passed again after _vscwprintf read it; the test below requires it to yield the same
    // arguments.
    const int written = vswprintf_s(out.data(), out.size(), format, args);
    va_end(args);
    // Drops the terminator written into the last element.
    out.resize(static_cast<size_t>(written));
    return written;
}

TEST(WideFormat, ListIsNotConsumed)
{
    std::u16string out;
    // "lines=42" is 8 characters.
    EXPECT_EQ(formatTwice(out, u"%s=%d", u"lines", 42), 8);
    EXPECT_EQ(out, u"lines=42");
}

TEST(WideFormat, SecureBufferRules)
{
    WCHAR buffer[6];
    // Five digits and the terminator fill the 6 elements exactly.
    EXPECT_EQ(swprintf_s(buffer, 6, u"%d", 12345), 5);
    EXPECT_EQ(std::u16string(buffer), u"12345");

    errno = 0;
    // Six digits need 7 elements, so the call returns -1, empties the buffer and sets ERANGE.
    EXPECT_EQ(swprintf_s(buffer, 6, u"%d", 123456), -1);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(errno, ERANGE);

    // A null buffer or a zero size fails with -1.
    EXPECT_EQ(swprintf_s(nullptr, 6, u"x"), -1);
    EXPECT_EQ(swprintf_s(buffer, 0, u"x"), -1);
}

TEST(WideFormat, CountedBufferRules)
{
    WCHAR buffer[8];
    // Prefilled with '#' so the unwritten elements show where the output and any terminator
    // stopped.
    std::fill(std::begin(buffer), std::end(buffer), u'#');

    /* Room for the terminator: written. */
    EXPECT_EQ(_snwprintf(buffer, 8, u"%s", u"abc"), 3);
    EXPECT_EQ(std::u16string(buffer), u"abc");

    /* Exactly count characters: no terminator, the length is still returned. */
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(_snwprintf(buffer, 3, u"%s", u"abc"), 3);
    // Reading 4 units shows the '#' right after "abc", where a terminator would otherwise be.
    EXPECT_EQ(std::u16string(buffer, 4), u"abc#");

    /* More than count: cut, no terminator, -1. */
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(_snwprintf(buffer, 2, u"%s", u"abc"), -1);
    EXPECT_EQ(std::u16string(buffer, 3), u"ab#");
}

TEST(WideFormat, TruncatingBufferRules)
{
    WCHAR buffer[4];
    // With _TRUNCATE, 4 elements hold up to 3 characters plus the terminator.
    EXPECT_EQ(_snwprintf_s(buffer, 4, _TRUNCATE, u"%s", u"abc"), 3);
    EXPECT_EQ(std::u16string(buffer), u"abc");

    // The output is cut to "abc" and terminated; -1 reports the cut.
    EXPECT_EQ(_snwprintf_s(buffer, 4, _TRUNCATE, u"%s", u"abcdef"), -1);
    EXPECT_EQ(std::u16string(buffer), u"abc");

    /* A count below the buffer size cuts at the count. */
    EXPECT_EQ(_snwprintf_s(buffer, 4, 2, u"%s", u"abc"), -1);
    EXPECT_EQ(std::u16string(buffer), u"ab");

    /* A count that the buffer cannot hold, without _TRUNCATE: an empty string. */
    errno = 0;
    EXPECT_EQ(_snwprintf_s(buffer, 4, 10, u"%s", u"abcdef"), -1);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(errno, ERANGE);
    // The failure depends on the output, not on the count: "ab" fits in 4 elements, so count 10
    // succeeds and returns 2.
    EXPECT_EQ(_snwprintf_s(buffer, 4, 10, u"%s", u"ab"), 2);
}

TEST(WideFormat, InvalidFormats)
{
    int count = 0;
    // Each format must be rejected: %n, an unknown 'y', a '%' at the end, a width with no
    // conversion, %Z, and a width beyond the int range.
    for (const WCHAR *format : {u"%n", u"%y", u"abc%", u"%5", u"%Z", u"%99999999999d"}) {
        SCOPED_TRACE(platform::toUtf8(format));
        errno = 0;
        // &count is the argument that %n would take.
        EXPECT_EQ(_scwprintf(format, &count), -1);
        EXPECT_EQ(errno, EINVAL);
        // Prefilled so the clearing to an empty string is visible.
        WCHAR buffer[8] = u"keep";
        EXPECT_EQ(swprintf_s(buffer, 8, format, &count), -1);
        EXPECT_EQ(buffer[0], u'\0');
        EXPECT_EQ(formatWide(format, &count), u"");
    }
    // count is still 0, so %n never stored through the pointer.
    EXPECT_EQ(count, 0);
    // A null format also gives -1.
    EXPECT_EQ(_scwprintf(nullptr), -1);
}

TEST(WideFormat, LocaleObjects)
{
    // Creating a "C" locale object must succeed, and the "German" name must yield null.
    _locale_t c = _create_locale(LC_ALL, "C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(_create_locale(LC_ALL, "German"), nullptr);

    WCHAR buffer[16];
    // Forwards its arguments as a va_list to _vswprintf_s_l with the "C" locale object.
    const auto format = [&](const WCHAR *f, ...) {
        va_list args;
        va_start(args, f);
        const int n = _vswprintf_s_l(buffer, 16, f, c, args);
        va_end(args);
        return n;
    };
    // "0.500" is 5 characters.
    EXPECT_EQ(format(u"%.3f", 0.5), 5);
    EXPECT_EQ(std::u16string(buffer), u"0.500");
    _free_locale(c);
    // Freeing a null locale is accepted.
    _free_locale(nullptr);
}

TEST(WideFormat, ProcessLocaleDoesNotChangeNumbers)
{
    // Under a process locale with ',' as the decimal point, floating conversions still print '.'
    // and %d adds no grouping.
    scanstack::test::CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no locale with a ',' decimal point could be set";
    expectCases({
        CASE(u"3.14 1.500000 2.5e+00 0.25", u"%.2f %f %.1e %g", 3.14159, 1.5, 2.5, 0.25),
        CASE(u"1234567", u"%d", 1234567),
    });
}

} // namespace
