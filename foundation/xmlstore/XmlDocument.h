/*
 * XmlDocument: one libxml2 document, shared by every node reference into it, with the
 * "graveyard" of subtrees that left its tree. A removed subtree stays alive while anything
 * may refer to it, so references to it stay valid: it is freed with the document, or when a
 * recording it left the tree in ends and its store tells that nothing else holds the
 * document.
 *
 * Every edit of the tree goes through unlink, linked and textChanging, so that while changes
 * are recorded (between beginChanges and endChanges, which nest) they can be taken back in
 * reverse order: a node taken out goes back to its place, a node put in goes out again, a
 * text gets its old content. Taking back costs far less than copying a document to edit aside.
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

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/tree.h>
#include <libxml/xpath.h>

namespace foundation::xmlstore {

struct PlainPath;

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

    /* Takes node (an attribute too) out of its tree; it stays alive with the document. */
    void unlink(xmlNodePtr node);
    /* Records a node that was just put into the tree. */
    void linked(xmlNodePtr node);
    /* Records a text-like node's content before it changes. */
    void textChanging(xmlNodePtr node);
    /* How many edits went through the three calls above: an unchanged count is an unedited
     * tree. */
    uint64_t editCount() const { return edits_; }
    bool recording() const { return recordingDepth_ > 0; }

    /* Starts recording edits, or enters a nested recording; answers the mark of this point. */
    size_t beginChanges();
    /* Takes back every edit recorded after mark. */
    void undoChanges(size_t mark);
    /* Leaves a recording; leaving the outermost one keeps the edits. The nodes that left the
     * tree while recording are freed when freeRemoved, else kept with the document. */
    void endChanges(bool freeRemoved);

    /* The nodes that expression (UTF-8) selects from context, in document order; false for
     * an expression that is malformed or does not select nodes. */
    bool select(xmlNodePtr context, const std::string &expression, std::vector<xmlNodePtr> &nodes);
    /* The first node in document order that select would give; null when there is none or
     * the expression selects no nodes. */
    xmlNodePtr selectFirst(xmlNodePtr context, const std::string &expression);

private:
    /* select for a plain path (see the source); false, leaving the rest to libxml2, for any
     * other expression. */
    bool selectPlainPath(xmlNodePtr context, std::string_view expression,
                         std::vector<xmlNodePtr> &nodes);
    /* Parses a plain path into plainPath_ and answers the node its walk starts from; null for
     * any other expression, or a start that is no element or document. */
    xmlNodePtr plainPathStart(xmlNodePtr context, std::string_view expression);

    struct Change {
        enum Kind { Unlinked, Linked, Text } kind;
        xmlNodePtr node;
        /* Unlinked: where the node was (prev null for a first child or attribute). */
        xmlNodePtr parent;
        xmlNodePtr prev;
        /* Text: the old content (null for none), owned. */
        xmlChar *content;
    };
    void undo(Change &change);
    void finishChanges(bool freeRemoved);

    xmlDocPtr doc_;
    std::vector<xmlNodePtr> graveyard_;
    std::vector<Change> changes_;
    /* Nodes put in, then taken out again by an undo, while recording. */
    std::vector<xmlNodePtr> undone_;
    int recordingDepth_ = 0;
    uint64_t edits_ = 0;
    xmlXPathContextPtr xpath_ = nullptr;
    /* The parsed form of the plain path being walked, kept for the room of its lists. */
    std::unique_ptr<PlainPath> plainPath_;
};

} // namespace foundation::xmlstore
