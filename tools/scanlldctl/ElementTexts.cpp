/*
 * ElementTexts: a pass over the markup of a well-formed document, counting element depth.
 * Only '<' opens markup in such a text; inside a tag a '>' may stand in a quoted value.
 */
#include "ElementTexts.h"

namespace scanlldctl {

namespace {

/* The position after the '>' that ends the tag opened at open; npos if none does. */
size_t tagEnd(std::string_view text, size_t open)
{
    char quote = 0;
    for (size_t at = open + 1; at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return at + 1;
        }
    }
    return std::string_view::npos;
}

/* The position after the end that closes the markup opened at open with a start of
 * startSize characters; npos if nothing closes it. */
size_t markupEnd(std::string_view text, size_t open, size_t startSize, std::string_view end)
{
    const size_t at = text.find(end, open + startSize);
    return at == std::string_view::npos ? at : at + end.size();
}

} // namespace

std::optional<std::vector<std::string_view>> childElementTexts(std::string_view text)
{
    constexpr auto npos = std::string_view::npos;
    std::vector<std::string_view> children;
    size_t depth = 0;
    size_t childStart = 0;
    size_t at = 0;
    while ((at = text.find('<', at)) != npos) {
        const size_t open = at;
        const std::string_view markup = text.substr(open);
        if (markup.starts_with("<!--"))
            at = markupEnd(text, open, 4, "-->");
        else if (markup.starts_with("<![CDATA["))
            at = markupEnd(text, open, 9, "]]>");
        else if (markup.starts_with("<?"))
            at = markupEnd(text, open, 2, "?>");
        else if (markup.starts_with("<!"))
            return std::nullopt;
        else
            at = tagEnd(text, open);
        if (at == npos)
            return std::nullopt;
        if (markup[1] == '!' || markup[1] == '?')
            continue;

        if (markup[1] == '/') {
            if (depth == 0)
                return std::nullopt;
            if (--depth == 1)
                children.push_back(text.substr(childStart, at - childStart));
        } else if (text[at - 2] == '/') {
            if (depth == 1)
                children.push_back(text.substr(open, at - open));
        } else {
            if (++depth == 2)
                childStart = open;
        }
    }
    if (depth != 0)
        return std::nullopt;
    return children;
}

} // namespace scanlldctl
