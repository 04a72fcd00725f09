/*
 * The same-markup test of a reload. The parsed text is well-formed and has no document type
 * (client text refuses one), so its markup is read with a few rules: comments, CDATA sections
 * and processing instructions run to their first end, end tags to '>', start tags to the first
 * '>' outside a quoted attribute value.
 */
#include "foundation/xmlstore/XmlSameMarkup.h"

#include <algorithm>

namespace foundation::xmlstore {

namespace {

/* Far below every size limit of the parser, so that a text this size parses whenever the same
 * markup with other texts did. */
constexpr size_t kLargestText = size_t {1} << 20;

enum class Markup { StartTag, EmptyElementTag, Other };

bool isPlainText(std::string_view text)
{
    bool blank = true;
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E || c == '&' || c == '<' || c == '>')
            return false;
        blank = blank && c == ' ';
    }
    return !blank;
}

/* The end of the markup at i (text[i] is '<') and its kind; npos for a document type or
 * markup without an end. */
size_t markupEnd(std::string_view text, size_t i, Markup &kind)
{
    kind = Markup::Other;
    std::string_view rest = text.substr(i);
    auto through = [&](std::string_view close, size_t from) {
        size_t end = text.find(close, i + from);
        return end == std::string_view::npos ? end : end + close.size();
    };
    if (rest.starts_with("<!--"))
        return through("-->", 4);
    if (rest.starts_with("<![CDATA["))
        return through("]]>", 9);
    if (rest.starts_with("<?"))
        return through("?>", 2);
    if (rest.starts_with("<!"))
        return std::string_view::npos;
    if (rest.starts_with("</"))
        return through(">", 2);
    char quote = 0;
    for (size_t j = i + 1; j < text.size(); ++j) {
        char c = text[j];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            kind = text[j - 1] == '/' ? Markup::EmptyElementTag : Markup::StartTag;
            return j + 1;
        }
    }
    return std::string_view::npos;
}

} // namespace

bool sameMarkupTextChanges(std::string_view parsed, std::string_view next,
                           std::vector<ElementTextChange> &changes)
{
    changes.clear();
    if (next.size() > kLargestText)
        return false;
    size_t elements = 0;
    bool afterStartTag = false;
    /* parsed[same, at) is still to be found in next from nextAt on. */
    size_t same = 0;
    size_t nextAt = 0;
    for (size_t at = 0; at < parsed.size();) {
        if (parsed[at] == '<') {
            Markup kind;
            size_t end = markupEnd(parsed, at, kind);
            if (end == std::string_view::npos)
                return false;
            elements += kind != Markup::Other;
            afterStartTag = kind == Markup::StartTag;
            at = end;
            continue;
        }
        size_t end = std::min(parsed.find('<', at), parsed.size());
        std::string_view from = parsed.substr(at, end - at);
        bool wholeContent = afterStartTag && parsed.substr(end).starts_with("</");
        afterStartTag = false;
        if (wholeContent && isPlainText(from)) {
            std::string_view before = parsed.substr(same, at - same);
            if (!next.substr(nextAt).starts_with(before))
                return false;
            nextAt += before.size();
            size_t nextEnd = next.find('<', nextAt);
            if (nextEnd == std::string_view::npos)
                return false;
            std::string_view to = next.substr(nextAt, nextEnd - nextAt);
            if (!isPlainText(to))
                return false;
            if (to != from)
                changes.push_back({elements, from, to});
            same = end;
            nextAt = nextEnd;
        }
        at = end;
    }
    return next.substr(nextAt) == parsed.substr(same);
}

} // namespace foundation::xmlstore
