/*
 * Reading "vid_%X&pid_%X" out of a device name.
 */
#include "scanhal/serial/UsbDeviceIds.h"

#include <string>

#include "platform/text/ascii_case.h"

namespace {

constexpr std::u16string_view kVendorMark = u"vid_";
constexpr std::u16string_view kProductMark = u"&pid_";
// Only this many characters from the mark are read; "vid_f1a5&pid_0d5e" is exactly 17 of them.
constexpr size_t kIdsLength = 17;

// Only lower-case letters are accepted, since the name is lower-cased before any digit is read.
int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

/* Reads hexadecimal digits from the front of text; false when there is none. */
bool readHex(std::u16string_view &text, ULONG &value)
{
    // Consumes as many leading digits as are present, so "0d5e" gives 0xD5E, and leaves the text
    // at the first non-digit.
    size_t used = 0;
    value = 0;
    for (; used < text.size() && hexDigit(text[used]) >= 0; ++used)
        value = value * 16 + static_cast<ULONG>(hexDigit(text[used]));
    text.remove_prefix(used);
    return used > 0;
}

} // namespace

UsbDeviceIds ReadUsbDeviceIds(std::u16string_view strName)
{
    const std::u16string lower = platform::lowerAscii(std::u16string(strName));
    UsbDeviceIds ids;
    const size_t at = lower.find(kVendorMark);
    if (at == std::u16string::npos)
        return ids;
    // Set as soon as the mark is seen, even if no digits follow.
    ids.bFound = true;
    std::u16string_view text = std::u16string_view(lower).substr(at, kIdsLength);
    text.remove_prefix(kVendorMark.size());
    if (!readHex(text, ids.ulVendorId) || !text.starts_with(kProductMark))
        return ids;
    text.remove_prefix(kProductMark.size());
    // The result is ignored: a product id with no digits stays 0.
    readHex(text, ids.ulProductId);
    return ids;
}
