/*
 * ElementTexts: the child elements of a document's element as they stand in its text, so a
 * reader that needs them as documents of their own takes them without writing a parsed tree
 * out again.
 *
 * The text is read only for its markup: it is expected to be well-formed (parsed already).
 */
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace scanlldctl {

/* The text of each child element of the document element, start tag to end tag, in document
 * order; nothing for a document type declaration (its entities would not go with a child)
 * or for markup that does not close. The views are into text. */
std::optional<std::vector<std::string_view>> childElementTexts(std::string_view text);

} // namespace scanlldctl
