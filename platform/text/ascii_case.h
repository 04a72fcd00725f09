/*
 * ASCII case mapping, the case rules of the "C" locale: only A-Z and a-z change. Used wherever
 * Windows compares or maps text without regard to case (the CRT's _wcsicmp, registry and
 * module names), so that results never depend on the process locale.
 */
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

template<typename Char> constexpr Char asciiLower(Char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

template<typename Char> constexpr Char asciiUpper(Char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
}

/* A copy of the text (a string, a view or a literal of any character type) with A-Z lowered. */
template<typename Text> auto lowerAscii(const Text &text)
{
    using Char = std::remove_cvref_t<decltype(text[0])>;
    std::basic_string<Char> lowered {std::basic_string_view<Char>(text)};
    for (Char &c : lowered)
        c = asciiLower(c);
    return lowered;
}

/* Compares as the CRT's _wcsicmp does: code units after lower-casing, so '_' sorts before
 * letters. Negative, zero or positive. */
template<typename Char>
constexpr int compareNoCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const auto ca = asciiLower(a[i]);
        const auto cb = asciiLower(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template<typename Char>
constexpr bool equalsNoCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b)
{
    return a.size() == b.size() && compareNoCase(a, b) == 0;
}

} // namespace platform
