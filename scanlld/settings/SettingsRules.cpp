/*
 * The Range and Frame arithmetic of SetCurrent.
 */
#include "scanlld/settings/SettingsRules.h"

#include <cmath>
#include <cstdlib>

#include "platform/text/wformat.h"

#include "scanlld/settings/CZBRScannerSettingsBase.h"

namespace {

// Range values are handled as whole numbers of millionths, so 0.25 becomes 250000 and grid checks
// use exact integer remainders instead of floating-point ones.
constexpr long long kMillion = 1000000;
// 1e12 times kMillion is 1e18, which still fits in a long long, whose maximum is about 9.22e18.
constexpr double kMagnitudeLimit = 1e12;

// Clamps to plus or minus 1e12 first, then rounds to the nearest millionth, so 1.0000004 gives
// 1000000 and 1.0000006 gives 1000001.
long long millionths(double value)
{
    if (value > kMagnitudeLimit)
        value = kMagnitudeLimit;
    if (value < -kMagnitudeLimit)
        value = -kMagnitudeLimit;
    return std::llround(value * kMillion);
}

/* 6 minus the trailing zero digits of the fraction in millionths; 6 for a whole number. */
int decimals(long long value)
{
    // Only the fraction part counts. For 1.25 (1250000) the fraction is 250000; four trailing
    // zeros are stripped, which leaves 2 decimals.
    long long fraction = std::llabs(value) % kMillion;
    if (fraction == 0)
        return 6;
    int count = 6;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --count;
    }
    return count;
}

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

} // namespace

// At least one digit is needed anywhere, so "+", "." and "" fail. "5." passes. "1e3" fails because
// 'e' stops the scan before the end.
bool IsPlainDecimal(const std::u16string &text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    size_t i = begin;
    if (i < end && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    size_t digits = 0;
    while (i < end && text[i] >= u'0' && text[i] <= u'9')
        ++i, ++digits;
    if (i < end && text[i] == u'.') {
        ++i;
        while (i < end && text[i] >= u'0' && text[i] <= u'9')
            ++i, ++digits;
    }
    return digits > 0 && i == end;
}

// Example with minimum 0.5, maximum 10 and step 0.25 for "1.3": (1300000-500000)/250000 truncates
// to 3, which snaps to 1.25. With n = max(2, 1) = 2, the result is "1.25" and adjusted is true.
RangeSnap SnapRangeValue(double minimum, double maximum, double step,
                         const std::u16string &clientText)
{
    long long v = millionths(CZBRScannerSettingsBase::ParseDouble(clientText.c_str()));
    long long lo = millionths(minimum);
    long long hi = millionths(maximum);
    long long s = millionths(step);
    if (s <= 0)
        s = 1;
    // A numerically valid but non-plain text such as "1e1" still falls through and is rewritten in
    // plain form.
    if (IsPlainDecimal(clientText) && lo <= v && v <= hi && (v - lo) % s == 0)
        return {false, clientText};
    // v - lo is never negative here, so integer division rounds down to the grid point at or below
    // v.
    long long snapped = v < lo ? lo : v > hi ? hi : lo + s * ((v - lo) / s);
    // With a whole step and a whole minimum, the value is printed without a fraction: range 0..100
    // step 5 with "12" gives "10".
    if (s % kMillion == 0 && lo % kMillion == 0)
        return {true, platform::formatWide(u"%lld", snapped / kMillion)};
    int n = std::max(decimals(s), decimals(lo));
    if (n < 1)
        n = 1;
    return {true, platform::formatWide(u"%#.*f", n, double(snapped) / kMillion)};
}

// Top and left are settled before length and width because the later checks use them. With
// maxLength 1000 and minLength 100, a top of 950 exceeds 900 and becomes 0. With top 500, a length
// of 700 becomes 500 and a length of 50 becomes 100.
FrameClamp ClampFrame(FrameValues client, const FrameBounds &bounds)
{
    FrameClamp out {client, {false, false, false, false}};
    FrameValues &f = out.values;
    if (f.top < 0 || f.top > bounds.maxLength - bounds.minLength) {
        f.top = 0;
        out.adjusted[0] = true;
    }
    if (f.left < 0 || f.left > bounds.maxWidth - bounds.minWidth) {
        f.left = 0;
        out.adjusted[1] = true;
    }
    if (f.length < bounds.minLength || f.top + f.length > bounds.maxLength) {
        f.length
            = f.top + f.length > bounds.maxLength ? bounds.maxLength - f.top : bounds.minLength;
        out.adjusted[2] = true;
    }
    if (f.width < bounds.minWidth || f.left + f.width > bounds.maxWidth) {
        f.width = f.left + f.width > bounds.maxWidth ? bounds.maxWidth - f.left : bounds.minWidth;
        out.adjusted[3] = true;
    }
    return out;
}
