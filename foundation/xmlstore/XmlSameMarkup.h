/*
 * Whether a client text has the markup of another that parsed, differing only in plain element
 * texts, and which texts those are: the test that lets a reload write a few element texts into
 * the tree instead of parsing the whole text again (XmlReload).
 *
 * Decisions: only the whole content of an element may differ, and only where it is plain in
 * both texts (at least one character other than a space, each printable ASCII but '&', '<'
 * and '>'). Such a text is one text node of exactly its characters, on the same line, in
 * either text, and it changes nothing around it: no reference, no line end to normalise, no
 * "]]>", no white space that a load drops. Everything else must be the same byte for byte.
 */
#pragma once

#ifndef FOUNDATION_XMLSTORE_BUILDING
#error "foundation/xmlstore/XmlSameMarkup.h is internal to the XML store"
#endif

#include <cstddef>
#include <string_view>
#include <vector>

namespace foundation::xmlstore {

/* An element's text that differs: the element's place among the start tags (from 1), its old
 * and its new text. */
struct ElementTextChange {
    size_t element;
    std::string_view from;
    std::string_view to;
};

/* The element texts to change to make parsed (UTF-8 that parsed as client text) into next, in
 * document order; false when next differs in anything else, or is too large to be sure it
 * parses whenever parsed did. */
bool sameMarkupTextChanges(std::string_view parsed, std::string_view next,
                           std::vector<ElementTextChange> &changes);

} // namespace foundation::xmlstore
