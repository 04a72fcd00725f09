/*
 * Trimming the blanks of a line read from a text file: spaces, tabs and the carriage return
 * that a CRLF file leaves at the end of each line.
 */
#pragma once

#include <string_view>
#include <type_traits>

namespace platform {

/* A view of the text (a string, a view or a literal of any character type) without its
 * leading and trailing blanks. */
template<typename Text> constexpr auto trimBlanks(const Text &text)
{
    using Char = std::remove_cvref_t<decltype(text[0])>;
    std::basic_string_view<Char> view(text);
    const auto blank = [](Char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!view.empty() && blank(view.front()))
        view.remove_prefix(1);
    while (!view.empty() && blank(view.back()))
        view.remove_suffix(1);
    return view;
}

} // namespace platform
