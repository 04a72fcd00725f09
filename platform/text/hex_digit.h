/*
 * The value of one hexadecimal digit, either case, for every character type. Usable at
 * compile time, so that GUID literals are parsed by the same rule as texts read at run time.
 */
#pragma once

namespace platform {

/* 0 to 15, or -1 when c is no hexadecimal digit. */
template<typename Char> constexpr int hexDigitValue(Char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

} // namespace platform
