/*
 * The DOM view of libxml2 nodes: which nodes the DOM shows, their names, parents, children,
 * text and XML, and the edits that keep removed nodes alive (see XmlDocument). Texts are
 * UTF-8.
 *
 * Decisions:
 * - DOM names: qualified names for elements and attributes, "#text", "#cdata-section",
 *   "#comment", "#document", the target of a processing instruction ("xml" for the
 *   declaration), the name of a document type or entity reference.
 * - An attribute has no parent and no siblings (as in the DOM); a document type and an
 *   entity reference show no children, so the cursor never enters DTD declarations.
 * - The document type node cannot be removed or replaced: entity references point into it.
 * - The XML of the document node is each of its children's XML followed by CR LF.
 *
 * Thread rule: a document is used by one thread at a time.
 */
#pragma once

#ifndef FOUNDATION_XMLSTORE_BUILDING
#error "foundation/xmlstore/XmlNode.h is internal to the XML store"
#endif

#include <string>
#include <string_view>

#include <libxml/tree.h>

namespace foundation::xmlstore {

class XmlDocument;

/* Whether a NUL-terminated libxml2 text equals expected, compared as it is read: most texts
 * differ in their first characters and need not be measured first. False for null. */
inline bool sameText(const xmlChar *text, std::string_view expected)
{
    if (!text)
        return false;
    for (char c : expected) {
        if (*text == 0 || static_cast<char>(*text) != c)
            return false;
        ++text;
    }
    return *text == 0;
}

/* The node after node in document order below top (top itself is never reached), entering
 * node's children when descend; null after the last. */
inline xmlNodePtr nextBelow(xmlNodePtr node, xmlNodePtr top, bool descend)
{
    if (descend && node->children)
        return node->children;
    while (node != top && !node->next)
        node = node->parent;
    return node != top ? node->next : nullptr;
}

bool isDomNode(xmlNodePtr node);
/* The processing-instruction node that stands for the XML declaration. */
bool isDeclaration(xmlNodePtr node);

xmlNodePtr domParent(xmlNodePtr node);
xmlNodePtr domFirstChild(xmlNodePtr node);
xmlNodePtr domNextSibling(xmlNodePtr node);

std::string domName(xmlNodePtr node);
std::string domText(xmlNodePtr node);
std::string domXml(xmlNodePtr node);

/* Replaces the node's text; the old content moves to the document's graveyard. */
bool setDomText(XmlDocument &document, xmlNodePtr node, std::string_view text);

xmlAttrPtr findAttribute(xmlNodePtr element, std::string_view name);
bool setAttribute(XmlDocument &document, xmlNodePtr element, std::string_view name,
                  std::string_view value);
bool removeAttribute(XmlDocument &document, xmlNodePtr element, std::string_view name);

/* A new element for parent's document, not yet linked; null for a name that is not a
 * qualified name or a prefix without a namespace. */
xmlNodePtr createElement(xmlNodePtr parent, std::string_view name, std::string_view namespaceUri);

/* Links an unlinked node (an attribute too) below parent right after prev, or first when prev
 * is null; unlike libxml2's insertions it never merges text with text beside it. */
void linkAfter(xmlNodePtr parent, xmlNodePtr prev, xmlNodePtr node);

/* Whether the node may be the child of some node: what a subtree copy may hold at its top. */
bool mayBeChild(xmlNodePtr node);
/* Whether parent may take child in the DOM (replacing replaced, when not null). */
bool mayHold(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr replaced);
/* Whether a node may be removed from its parent or replaced. */
bool mayRemove(xmlNodePtr node);

} // namespace foundation::xmlstore
