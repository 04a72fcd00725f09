/*
 * Table-driven gtest checks of the wide-string routines: the integer readers with their clamping
 * and errno, the parsers that return an end pointer, wcstod and _wtof, ordinal and
 * case-insensitive compares, in-place case mapping, bounded copies and integer-to-text conversion.
 * Each table row runs under SCOPED_TRACE with its text converted to UTF-8, so a failing row names
 * its input. Tests clear errno before any call whose errno they check, because a successful call
 * does not reset it.
 */
#include <cerrno>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "platform/text/tests/comma_locale.h"
#include "platform/text/utf.h"
#include "platform/text/wcs.h"

namespace {

TEST(WideString, WtoiTable)
{
    // One row per input: the value that both _wtoi and _wtol must return, and whether the read
    // must clamp and set ERANGE.
    struct Case {
        const char16_t *text;
        int value;
        bool clamped;
    };
    // The rows cover several cases. Trailing junk ends the number ("+12abc" gives 12), and no
    // digits gives 0 without an error. The int32 limits and one past each are included. The base
    // is 10, so "1e1" gives 1 and "0x10" gives 0. ASCII blanks are skipped, but U+00A0 and a
    // fullwidth digit count as neither a blank nor a digit. A second sign stops the read.
    const Case cases[] = {
        {u" +12abc", 12, false},
        {u"-", 0, false},
        {u"", 0, false},
        {u"2147483647", 2147483647, false},
        {u"2147483648", 2147483647, true},
        {u"-2147483648", -2147483647 - 1, false},
        {u"-2147483649", -2147483647 - 1, true},
        {u"99999999999999999999999", 2147483647, true},
        {u"1e1", 1, false},
        {u"0x10", 0, false},
        {u"\t\n\v\f\r 7", 7, false},
        {u"x12", 0, false},
        {u"-15", -15, false},
        {u"+-3", 0, false},
        {u"\u00A012", 0, false},
        {u"\uFF11", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.text));
        // Cleared first because the readers set errno when they clamp but leave it untouched on
        // success.
        errno = 0;
        EXPECT_EQ(_wtoi(c.text), c.value);
        EXPECT_EQ(errno, c.clamped ? ERANGE : 0);
        // _wtol uses the same int32 bounds, so each row's value holds for it too.
        EXPECT_EQ(_wtol(c.text), c.value);
    }
}

TEST(WideString, WideIntegers64)
{
    // Leading blanks and the exact 64-bit extremes parse without clamping; INT64_MIN needs a
    // magnitude of 2^63, which the unsigned accumulator holds.
    EXPECT_EQ(_wtoi64(u"  -9223372036854775808"), INT64_MIN);
    EXPECT_EQ(_wtoi64(u"9223372036854775807"), INT64_MAX);
    errno = 0;
    EXPECT_EQ(_wtoi64(u"9223372036854775808"), INT64_MAX);
    EXPECT_EQ(errno, ERANGE);
    // 2^64 overflows the 64-bit magnitude itself and still clamps to INT64_MIN.
    EXPECT_EQ(_wtoi64(u"-18446744073709551616"), INT64_MIN);
    // A value above 32 bits shows that the 64-bit reader is not held to the int32 range.
    EXPECT_EQ(_wtoi64(u"4294967296"), 4294967296LL);
}

TEST(WideString, ParsersWithEndPointer)
{
    // used is how far the end pointer must advance from the text start; both parsers must agree on
    // it for each row.
    struct Case {
        const char16_t *text;
        int base;
        ULONG unsignedValue;
        LONG signedValue;
        size_t used;
    };
    // "0x" and "0xg" read only the '0' (used 1), because the prefix counts only when a hex digit
    // follows it. " 017" in base 0 is octal 15. "-1" wraps to 0xFFFFFFFF unsigned but stays -1
    // signed. "4294967295" fits unsigned but clamps to INT32_MAX signed. With no digits the end
    // stays at the start, not past the blanks.
    const Case cases[] = {
        {u"1B3&pid", 16, 0x1B3, 0x1B3, 3},
        {u"0x1F rest", 16, 0x1F, 0x1F, 4},
        {u"0x", 16, 0, 0, 1},
        {u"0xg", 0, 0, 0, 1},
        {u" 017", 0, 15, 15, 4},
        {u"0X1a", 0, 26, 26, 4},
        {u"-1", 10, 0xFFFFFFFF, -1, 2},
        {u"4294967295", 10, 0xFFFFFFFF, 2147483647, 10},
        {u"zz", 36, 1295, 1295, 2},
        {u"  +", 10, 0, 0, 0},
        {u"", 10, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.text));
        char16_t *end = nullptr;
        EXPECT_EQ(platform::wcstoul(c.text, &end, c.base), c.unsignedValue);
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
        EXPECT_EQ(platform::wcstol(c.text, &end, c.base), c.signedValue);
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
    }

    // Out-of-range input with a null end pointer still clamps and sets ERANGE, so the end argument
    // is optional.
    errno = 0;
    EXPECT_EQ(platform::wcstoul(u"4294967296", nullptr, 10), 0xFFFFFFFFu);
    EXPECT_EQ(errno, ERANGE);
    errno = 0;
    EXPECT_EQ(platform::wcstol(u"-2147483649", nullptr, 10), INT32_MIN);
    EXPECT_EQ(errno, ERANGE);

    char16_t *end = nullptr;
    const char16_t *text = u"12";
    errno = 0;
    // Base 1 lies outside 0 and 2..36, so the result is 0 with EINVAL, and the end pointer is set
    // to the start of the text.
    EXPECT_EQ(platform::wcstol(text, &end, 1), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(end, text);
    // A null text returns 0 instead of being parsed.
    EXPECT_EQ(platform::wcstoul(nullptr, &end, 10), 0u);
}

TEST(WideString, FloatingPoint)
{
    char16_t *end = nullptr;
    const char16_t *text = u" -1.25e2x";
    // The end stops at 'x', offset 8: one blank, '-', "1.25", "e2".
    EXPECT_DOUBLE_EQ(platform::wcstod(text, &end), -125.0);
    EXPECT_EQ(end, text + 8);
    EXPECT_DOUBLE_EQ(_wtof(u"0.5"), 0.5);
    // Parsing uses the "C" locale, so ',' ends the number and "3,5" reads as 3.
    EXPECT_DOUBLE_EQ(_wtof(u"3,5"), 3.0);
    EXPECT_DOUBLE_EQ(_wtof(u"abc"), 0.0);
    // Only the prefix before the first non-ASCII unit is parsed, so "1.5" is read and the é is
    // never seen.
    EXPECT_DOUBLE_EQ(_wtof(u"1.5\u00E9"), 1.5);
    EXPECT_TRUE(std::isinf(_wtof(u"inf")));
    EXPECT_DOUBLE_EQ(_wtof(nullptr), 0.0);
    text = u"x";
    // With no number at all, the end pointer stays at the text start.
    EXPECT_DOUBLE_EQ(platform::wcstod(text, &end), 0.0);
    EXPECT_EQ(end, text);
}

TEST(WideString, ProcessLocaleDoesNotChangeParsing)
{
    // While comma is active the process decimal point is ','; parsing must still take '.' and stop
    // at ','.
    scanstack::test::CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no locale with a ',' decimal point could be set";
    EXPECT_DOUBLE_EQ(_wtof(u"1.5"), 1.5);
    EXPECT_DOUBLE_EQ(_wtof(u"1,5"), 1.0);
}

TEST(WideString, CaseInsensitiveCompares)
{
    struct Case {
        const char16_t *a;
        const char16_t *b;
        // The expected sign of the comparison: -1, 0 or 1.
        int sign;
    };
    const Case cases[] = {
        {u"VID_01B3", u"vid_01b3", 0},
        {u"abc", u"ABD", -1},
        {u"abc", u"AB", 1},
        {u"", u"", 0},
        {u"_", u"A", -1}, /* lower-cased first: '_' (0x5F) < 'a' (0x61) */
        {u"\u00C9", u"\u00E9", -1}, /* only ASCII folds */
    };
    const auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.a) + " / " + platform::toUtf8(c.b));
        EXPECT_EQ(sign(_wcsicmp(c.a, c.b)), c.sign);
        // _wcsicmp is checked only by its sign, but lstrcmpiW must return exactly -1, 0 or 1.
        EXPECT_EQ(lstrcmpiW(c.a, c.b), c.sign);
    }
    // Only the first 6 characters are compared, so the differing tails are ignored.
    EXPECT_EQ(_wcsnicmp(u"SerialXYZ", u"serialabc", 6), 0);
    EXPECT_LT(_wcsnicmp(u"SerialA", u"serialB", 7), 0);
    // A zero count returns equal before the null check; with a nonzero count, a null gives
    // _NLSCMPERROR and EINVAL, as the next call shows.
    EXPECT_EQ(_wcsnicmp(nullptr, nullptr, 0), 0);
    errno = 0;
    EXPECT_EQ(_wcsicmp(nullptr, u"a"), _NLSCMPERROR);
    EXPECT_EQ(errno, EINVAL);

    // lstrcmpW compares code units without folding: 'B' (0x42) sorts before 'a' (0x61).
    EXPECT_EQ(lstrcmpW(u"B", u"a"), -1);
    EXPECT_EQ(lstrcmpW(u"a", u"a"), 0);
    // Null pointers compare as empty strings.
    EXPECT_EQ(lstrcmpW(nullptr, u""), 0);
    EXPECT_EQ(lstrcmpW(nullptr, u"a"), -1);
    EXPECT_EQ(lstrcmpiW(u"a", nullptr), 1);
    EXPECT_EQ(lstrlenW(u"abc"), 3);
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(platform::wcslen(u"abcd"), 4u);
    EXPECT_EQ(platform::wcslen(static_cast<const char16_t *>(nullptr)), 0u);
}

TEST(WideString, CaseMapping)
{
    // The array size includes the terminator, so the full element count is a valid size. Only
    // ASCII letters change; the trailing é stays as it is in both directions.
    WCHAR text[] = u"\\\\?\\usb#vid_01b3&pid_0007#\u00E9";
    EXPECT_EQ(_wcsupr_s(text, sizeof text / sizeof text[0]), 0);
    EXPECT_EQ(std::u16string(text), u"\\\\?\\USB#VID_01B3&PID_0007#\u00E9");
    EXPECT_EQ(_wcslwr_s(text, sizeof text / sizeof text[0]), 0);
    EXPECT_EQ(std::u16string(text), u"\\\\?\\usb#vid_01b3&pid_0007#\u00E9");

    // There is no terminator within the 3 elements, so the call fails with EINVAL and clears the
    // first element to leave an empty string.
    WCHAR unterminated[3] = {u'a', u'b', u'c'};
    EXPECT_EQ(_wcsupr_s(unterminated, 3), EINVAL);
    EXPECT_EQ(unterminated[0], u'\0');
    EXPECT_EQ(_wcslwr_s(nullptr, 3), EINVAL);
}

TEST(WideString, SecureCopies)
{
    WCHAR buffer[6];
    // "abc" plus "de" and the terminator fill all six elements.
    EXPECT_EQ(wcscpy_s(buffer, 6, u"abc"), 0);
    EXPECT_EQ(wcscat_s(buffer, 6, u"de"), 0);
    EXPECT_EQ(std::u16string(buffer), u"abcde");

    // Only the terminator's slot is free, so "f" cannot fit; the failure clears the destination
    // instead of leaving a partial result.
    EXPECT_EQ(wcscat_s(buffer, 6, u"f"), ERANGE);
    EXPECT_EQ(buffer[0], u'\0');

    // Six characters need seven elements once the terminator is counted.
    EXPECT_EQ(wcscpy_s(buffer, 6, u"abcdef"), ERANGE);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(wcscpy_s(buffer, 6, nullptr), EINVAL);
    EXPECT_EQ(wcscpy_s(nullptr, 6, u"a"), EINVAL);
    EXPECT_EQ(wcscpy_s(buffer, 0, u"a"), EINVAL);

    WCHAR unterminated[2] = {u'x', u'y'};
    // A destination with no terminator within its size is EINVAL, even for an empty source.
    EXPECT_EQ(wcscat_s(unterminated, 2, u""), EINVAL);
    EXPECT_EQ(unterminated[0], u'\0');
}

TEST(WideString, IntegerToText)
{
    // Room for 64 digits, a sign and the terminator.
    WCHAR buffer[66];
    struct Case {
        // Each row wraps one conversion with a fixed value and radix, so the loop can retry it
        // with different buffer sizes.
        errno_t (*convert)(WCHAR *, size_t);
        const char16_t *expected;
    };
    // Negative values get a '-' only in radix 10; other radices print the unsigned bit pattern, so
    // -1 gives eight f's as int and sixteen as a 64-bit value.
    const Case cases[] = {
        {[](WCHAR *b, size_t n) { return _itow_s(-42, b, n, 10); }, u"-42"},
        {[](WCHAR *b, size_t n) { return _itow_s(INT32_MIN, b, n, 10); }, u"-2147483648"},
        {[](WCHAR *b, size_t n) { return _itow_s(-1, b, n, 16); }, u"ffffffff"},
        {[](WCHAR *b, size_t n) { return _itow_s(255, b, n, 2); }, u"11111111"},
        {[](WCHAR *b, size_t n) { return _ultow_s(4294967295u, b, n, 10); }, u"4294967295"},
        {[](WCHAR *b, size_t n) { return _ultow_s(35, b, n, 36); }, u"z"},
        {[](WCHAR *b, size_t n) { return _i64tow_s(INT64_MIN, b, n, 10); },
         u"-9223372036854775808"},
        {[](WCHAR *b, size_t n) { return _i64tow_s(-1, b, n, 16); }, u"ffffffffffffffff"},
        {[](WCHAR *b, size_t n) { return _i64tow_s(0, b, n, 8); }, u"0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.expected));
        EXPECT_EQ(c.convert(buffer, 66), 0);
        EXPECT_EQ(std::u16string(buffer), c.expected);
        // exact is the length plus the terminator; one element fewer must fail with ERANGE and
        // clear buffer[0].
        const size_t exact = std::u16string(c.expected).size() + 1;
        EXPECT_EQ(c.convert(buffer, exact), 0);
        EXPECT_EQ(c.convert(buffer, exact - 1), ERANGE);
        EXPECT_EQ(buffer[0], u'\0');
    }
    // The radix must lie in 2..36; a null buffer is EINVAL as well.
    EXPECT_EQ(_itow_s(1, buffer, 66, 1), EINVAL);
    EXPECT_EQ(_itow_s(1, buffer, 66, 37), EINVAL);
    EXPECT_EQ(_itow_s(1, nullptr, 66, 10), EINVAL);
}

} // namespace
