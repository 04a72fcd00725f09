/*
 * XmlDocument: one libxml2 document, shared by every node reference into it, with the
 * "graveyard" of subtrees that left its tree. A removed subtree is never freed while the
 * document lives, so references to it stay valid; all are freed with the document.
 *
 * Decisions: XPath results hold DOM nodes only (namespace nodes and DTD declarations are left
 * out); a malformed expression, or one that gives no node set, is a failure and never
 * reaches the default error output.
 *
 * Thread rule: used by one thread at a time (that of its store).
 */
#pragma once

#ifndef FOUNDATION_XMLSTORE_BUILDING
#error "foundation/xmlstore/XmlDocument.h is internal to the XML store"
#endif

#include <string>
#include <string_view>
#include <vector>

#include <libxml/tree.h>
#include <libxml/xpath.h>

namespace foundation::xmlstore {

class XmlDocument
{
public:
    /* Takes ownership of doc. */
    explicit XmlDocument(xmlDocPtr doc);
    ~XmlDocument();
    XmlDocument(const XmlDocument &) = delete;
    XmlDocument &operator=(const XmlDocument &) = delete;

    xmlDocPtr doc() const { return doc_; }
    xmlNodePtr documentNode() const { return reinterpret_cast<xmlNodePtr>(doc_); }

    /* Keeps an unlinked subtree of this document until the document goes. */
    void bury(xmlNodePtr subtree);
    /* The nodes that expression (UTF-8) selects from context, in document order; false for
     * an expression that is malformed or does not select nodes. */
    bool select(xmlNodePtr context, const std::string &expression, std::vector<xmlNodePtr> &nodes);

private:
    /* select for a plain path (see the source); false, leaving the rest to libxml2, for any
     * other expression. */
    bool selectPlainPath(xmlNodePtr context, std::string_view expression,
                         std::vector<xmlNodePtr> &nodes);

    xmlDocPtr doc_;
    std::vector<xmlNodePtr> graveyard_;
    xmlXPathContextPtr xpath_ = nullptr;
};

} /* namespace foundation::xmlstore */
