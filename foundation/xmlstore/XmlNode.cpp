/*
 * The DOM view of libxml2 nodes.
 */
#include "foundation/xmlstore/XmlNode.h"

#include <cstring>
#include <vector>

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include "foundation/xmlstore/XmlBuffer.h"
#include "foundation/xmlstore/XmlDocument.h"

namespace foundation::xmlstore {

namespace {

// Copies text into storage so libxml2 gets a NUL-terminated string; the pointer is good only while
// storage lives and is not assigned again.
const xmlChar *xml(std::string_view text, std::string &storage)
{
    storage.assign(text);
    return reinterpret_cast<const xmlChar *>(storage.c_str());
}

std::string fromXml(const xmlChar *text)
{
    return text ? std::string(reinterpret_cast<const char *>(text)) : std::string();
}

// A prefixed namespace gives prefix:local, as with prefix "x" and name "item" giving "x:item"; no
// namespace or a default one gives the local name alone.
std::string qualifiedName(const xmlChar *name, xmlNsPtr ns)
{
    std::string result;
    if (ns && ns->prefix) {
        result = fromXml(ns->prefix);
        result += ':';
    }
    result += fromXml(name);
    return result;
}

/* Whether name and ns give the qualified name expected, without building it. */
bool isQualifiedName(const xmlChar *name, xmlNsPtr ns, std::string_view expected)
{
    // With a prefix, expected must be exactly prefix, colon, local: prefix "x", local "id" and
    // "x:id" match by size 4 = 1 + 1 + 2, by start, by the colon at index 1 and by end.
    if (!ns || !ns->prefix)
        return name ? sameText(name, expected) : expected.empty();
    std::string_view local = name ? reinterpret_cast<const char *>(name) : "";
    std::string_view prefix = reinterpret_cast<const char *>(ns->prefix);
    return expected.size() == prefix.size() + 1 + local.size() && expected.starts_with(prefix)
        && expected[prefix.size()] == ':' && expected.ends_with(local);
}

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/* Splits a qualified name; false when either part is not a name. */
bool splitName(std::string_view name, std::string &prefix, std::string &local)
{
    // Only the first colon splits, so "a:b:c" leaves "b:c" as the local part, which fails the
    // NCName check; the prefix is checked only when a colon was found.
    size_t colon = name.find(':');
    prefix = colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon));
    local = std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
    if (colon != std::string_view::npos
        && xmlValidateNCName(reinterpret_cast<const xmlChar *>(prefix.c_str()), 0) != 0)
        return false;
    return xmlValidateNCName(reinterpret_cast<const xmlChar *>(local.c_str()), 0) == 0;
}

void unlinkChildren(XmlDocument &document, xmlNodePtr node)
{
    // The first child is read afresh each turn because unlink takes it out of the list, making its
    // sibling the first.
    while (xmlNodePtr child = node->children)
        document.unlink(child);
}

struct TextPiece {
    xmlNodePtr node;
    bool plain; /* text rather than CDATA */
};

void collectText(xmlNodePtr top, std::vector<TextPiece> &pieces)
{
    // Entity references and the document type are not entered, so their content and declarations
    // add no text; nextBelow never returns top, so the walk ends after the last node below it.
    for (xmlNodePtr node = top->children; node; node
         = nextBelow(node, top, node->type != XML_ENTITY_REF_NODE && node->type != XML_DTD_NODE)) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
            pieces.push_back({node, node->type == XML_TEXT_NODE});
    }
}

} // namespace

bool isDomNode(xmlNodePtr node)
{
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_DOCUMENT_NODE:
    case XML_DTD_NODE:
        return true;
    default:
        return false;
    }
}

bool isDeclaration(xmlNodePtr node)
{
    return node->type == XML_PI_NODE && xmlStrEqual(node->name, BAD_CAST "xml");
}

xmlNodePtr domParent(xmlNodePtr node)
{
    if (node->type == XML_ATTRIBUTE_NODE || node->type == XML_DOCUMENT_NODE)
        return nullptr;
    return node->parent;
}

xmlNodePtr domFirstChild(xmlNodePtr node)
{
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_NODE:
        return node->children;
    default:
        return nullptr;
    }
}

xmlNodePtr domNextSibling(xmlNodePtr node)
{
    return node->type == XML_ATTRIBUTE_NODE ? nullptr : node->next;
}

std::string domName(xmlNodePtr node)
{
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
        return qualifiedName(node->name, node->ns);
    case XML_TEXT_NODE:
        return "#text";
    case XML_CDATA_SECTION_NODE:
        return "#cdata-section";
    case XML_COMMENT_NODE:
        return "#comment";
    case XML_DOCUMENT_NODE:
        return "#document";
    default:
        return fromXml(node->name);
    }
}

// Gathers the text nodes that make up the value and joins them; white space at each end is trimmed
// only when the piece there is plain text outside xml:space="preserve", while CDATA, comments and
// instructions return their content as is.
std::string domText(xmlNodePtr node)
{
    std::vector<TextPiece> pieces;
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_NODE:
        collectText(node, pieces);
        break;
    case XML_TEXT_NODE:
        pieces.push_back({node, true});
        break;
    case XML_ATTRIBUTE_NODE:
        // Attribute pieces count as not plain, so attribute values are never trimmed.
        for (xmlNodePtr child = node->children; child; child = child->next)
            if (child->type == XML_TEXT_NODE)
                pieces.push_back({child, false});
        break;
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        return fromXml(node->content);
    default:
        return std::string();
    }
    std::string text;
    for (const TextPiece &piece : pieces)
        if (piece.node->content)
            text += reinterpret_cast<const char *>(piece.node->content);
    // With no pieces there is nothing to trim, and front and back below would have no element to
    // read.
    if (pieces.empty())
        return text;
    /* Whether xml:space applies looks at every ancestor: asked only where there is white
     * space to trim. */
    auto trims = [](const TextPiece &piece) {
        // xmlNodeGetSpacePreserve answers 1 for preserve, 0 for default and -1 when no ancestor
        // sets xml:space; only 1 stops the trim.
        return piece.plain && xmlNodeGetSpacePreserve(piece.node->parent) != 1;
    };
    size_t end = text.size();
    // Trailing blanks go first, then leading ones from what remains: "\n hi \n" under no xml:space
    // gives "hi", and a text of blanks only ends empty.
    if (end > 0 && isXmlSpace(text[end - 1]) && trims(pieces.back()))
        while (end > 0 && isXmlSpace(text[end - 1]))
            --end;
    text.erase(end);
    size_t begin = 0;
    if (!text.empty() && isXmlSpace(text[0]) && trims(pieces.front()))
        while (begin < text.size() && isXmlSpace(text[begin]))
            ++begin;
    text.erase(0, begin);
    return text;
}

std::string domXml(xmlNodePtr node)
{
    if (node->type == XML_DOCUMENT_NODE) {
        std::string text;
        for (xmlNodePtr child = node->children; child; child = child->next)
            text += domXml(child) + "\r\n";
        return text;
    }
    const UniqueXmlBuffer buffer(xmlBufferCreate());
    if (!buffer)
        return std::string();
    // The declaration is left out; should the save context not be created, the buffer stays empty
    // and an empty text is returned.
    xmlSaveCtxtPtr save
        = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
    if (save) {
        xmlSaveTree(save, node);
        xmlSaveClose(save);
    }
    std::string text = fromXml(xmlBufferContent(buffer.get()));
    /* An attribute is written with the blank that separates it from its element. */
    if (node->type == XML_ATTRIBUTE_NODE && !text.empty() && text[0] == ' ')
        text.erase(0, 1);
    return text;
}

bool setDomText(XmlDocument &document, xmlNodePtr node, std::string_view text)
{
    std::string storage;
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: {
        /* A lone text child takes the new text in place, so repeated writes leave nothing
         * behind in the graveyard. */
        xmlNodePtr only = node->children;
        // Empty text skips this path so the node ends with no child rather than an empty text
        // node; textChanging records the old content first so an undo can restore it.
        if (!text.empty() && only && !only->next && only->type == XML_TEXT_NODE) {
            document.textChanging(only);
            xmlNodeSetContentLen(only, xml(text, storage), static_cast<int>(text.size()));
            return true;
        }
        unlinkChildren(document, node);
        if (text.empty())
            return true;
        xmlNodePtr child
            = xmlNewDocTextLen(node->doc, xml(text, storage), static_cast<int>(text.size()));
        if (!child)
            return false;
        // With every child gone, adding the text cannot merge it into a sibling; on failure the
        // new node is freed here, as nothing else owns it.
        if (!xmlAddChild(node, child)) {
            xmlFreeNode(child);
            return false;
        }
        document.linked(child);
        return true;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        document.textChanging(node);
        xmlNodeSetContentLen(node, xml(text, storage), static_cast<int>(text.size()));
        return true;
    default:
        return false;
    }
}

xmlAttrPtr findAttribute(xmlNodePtr element, std::string_view name)
{
    for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next)
        if (isQualifiedName(attribute->name, attribute->ns, name))
            return attribute;
    return nullptr;
}

bool setAttribute(XmlDocument &document, xmlNodePtr element, std::string_view name,
                  std::string_view value)
{
    // An existing attribute keeps its node and namespace; only its value goes through setDomText,
    // so its old text is recorded or moved to the graveyard.
    if (xmlAttrPtr existing = findAttribute(element, name))
        return setDomText(document, reinterpret_cast<xmlNodePtr>(existing), value);
    std::string prefix;
    std::string local;
    // Namespace declarations are refused because libxml2 keeps them as namespace definitions, not
    // as attributes, so they could not be set this way.
    if (!splitName(name, prefix, local) || prefix == "xmlns"
        || (prefix.empty() && local == "xmlns"))
        return false;
    xmlNsPtr ns = nullptr;
    if (!prefix.empty()) {
        // The prefix must already be declared on the element or an ancestor: "x:id" with no
        // xmlns:x in scope fails rather than creating an unbound prefix.
        ns = xmlSearchNs(element->doc, element, BAD_CAST prefix.c_str());
        if (!ns)
            return false;
    }
    std::string storage;
    // xmlNewNsProp links the new attribute to the element itself, so it is recorded as put in.
    xmlAttrPtr added = xmlNewNsProp(element, ns, BAD_CAST local.c_str(), xml(value, storage));
    if (!added)
        return false;
    document.linked(reinterpret_cast<xmlNodePtr>(added));
    return true;
}

bool removeAttribute(XmlDocument &document, xmlNodePtr element, std::string_view name)
{
    xmlAttrPtr attribute = findAttribute(element, name);
    if (!attribute)
        return false;
    document.unlink(reinterpret_cast<xmlNodePtr>(attribute));
    return true;
}

xmlNodePtr createElement(xmlNodePtr parent, std::string_view name, std::string_view namespaceUri)
{
    std::string prefix;
    std::string local;
    // A prefix needs a namespace URI; a URI without a prefix becomes the element's default
    // namespace, declared on the element itself.
    if (!splitName(name, prefix, local) || (!prefix.empty() && namespaceUri.empty()))
        return nullptr;
    xmlNodePtr element = xmlNewDocNode(parent->doc, nullptr, BAD_CAST local.c_str(), nullptr);
    if (!element)
        return nullptr;
    std::string uri(namespaceUri);
    if (!uri.empty()) {
        xmlNsPtr ns = xmlNewNs(element, BAD_CAST uri.c_str(),
                               prefix.empty() ? nullptr : BAD_CAST prefix.c_str());
        xmlSetNs(element, ns);
    } else if (parent->type == XML_ELEMENT_NODE) {
        /* An element in no namespace below a default namespace says so, as the DOM writes. */
        xmlNsPtr inherited = xmlSearchNs(parent->doc, parent, nullptr);
        // Example: below xmlns="urn:a", "item" with no URI becomes <item xmlns=""/>; a default
        // namespace that is already empty adds nothing.
        if (inherited && inherited->href && inherited->href[0])
            xmlNewNs(element, BAD_CAST "", nullptr);
    }
    return element;
}

void linkAfter(xmlNodePtr parent, xmlNodePtr prev, xmlNodePtr node)
{
    if (node->type == XML_ATTRIBUTE_NODE) {
        auto *attribute = reinterpret_cast<xmlAttrPtr>(node);
        auto *before = reinterpret_cast<xmlAttrPtr>(prev);
        attribute->parent = parent;
        attribute->prev = before;
        attribute->next = before ? before->next : parent->properties;
        if (attribute->next)
            attribute->next->prev = attribute;
        if (before)
            before->next = attribute;
        else
            parent->properties = attribute;
        return;
    }
    // Old neighbours are not touched, hence the unlinked precondition; becoming the last child
    // updates parent->last, becoming the first updates parent->children.
    node->parent = parent;
    node->prev = prev;
    node->next = prev ? prev->next : parent->children;
    if (node->next)
        node->next->prev = node;
    else
        parent->last = node;
    if (prev)
        prev->next = node;
    else
        parent->children = node;
}

bool mayBeChild(xmlNodePtr node)
{
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_COMMENT_NODE:
        return true;
    case XML_PI_NODE:
        return !isDeclaration(node);
    default:
        return false;
    }
}

bool mayHold(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr replaced)
{
    // A document type being replaced, or a node that can never be a child, refuses at once.
    if ((replaced && !mayRemove(replaced)) || !mayBeChild(child))
        return false;
    if (parent->type == XML_ELEMENT_NODE)
        return true;
    if (parent->type != XML_DOCUMENT_NODE)
        return false;
    if (child->type != XML_ELEMENT_NODE)
        return child->type == XML_COMMENT_NODE || child->type == XML_PI_NODE;
    // Only one root element: with root R, an element is accepted when R is the one being replaced
    // and refused when added beside it.
    xmlNodePtr root = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(parent));
    return !root || root == replaced;
}

bool mayRemove(xmlNodePtr node)
{
    return node->type != XML_DTD_NODE;
}

} // namespace foundation::xmlstore
