/*
 * Wide-string helpers over the platform's "C"-locale formatter.
 */
#include "foundation/util/StringUtil.h"

#include <algorithm>
#include <cstdarg>
#include <new>

#include "platform/text/ascii_case.h"
#include "platform/text/wformat.h"

std::u16string FormatString(const WCHAR *format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string text;
    try {
        text = platform::vformatWide(format, args);
    } catch (const std::bad_alloc &) {
        text.clear();
    }
    va_end(args);
    return text;
}

bool ContainsString(const std::vector<std::u16string> &list, const std::u16string &text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

size_t ReplaceChar(std::u16string &text, WCHAR from, WCHAR to)
{
    size_t count = 0;
    for (char16_t &c : text) {
        if (c == from) {
            c = to;
            ++count;
        }
    }
    return count;
}

std::u16string MakeUpper(const std::u16string &text)
{
    std::u16string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), platform::asciiUpper<char16_t>);
    return upper;
}
