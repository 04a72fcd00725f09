/*
 * Parsing for the XML store: text from clients and files, never with network access, DTD
 * loading, entity substitution or lifted size limits.
 *
 * Decisions:
 * - Client text (UTF-16 made UTF-8) ignores a declared encoding and refuses a DOCTYPE at once
 *   with the reason "DTD is prohibited.", as the DOM does by default. A file's DOCTYPE is
 *   kept, but its internal entities keep no parsed content: a reference stays a reference and
 *   adds nothing to any text.
 * - Errors go to a handler of the parse's own context, never the process-wide one; the first
 *   error (not warning) is reported, its reason without the parser's final line break. A
 *   document that is not namespace-well-formed fails as well.
 * - After the parse: white-space-only text is dropped outside xml:space="preserve", and a
 *   text that began with an XML declaration gets the declaration as a processing-instruction
 *   node "xml" before everything else (version, encoding and standalone as declared).
 * - A document settled in place (settleAsParsed) saves the serialise and parse round trip:
 *   only the text rules of a parse and the nodes outside the document element can tell them
 *   apart, so it applies those rules.
 * - libxml2 is initialized once per process; it is never cleaned up, since other modules of
 *   the process use it too.
 *
 * Thread-safe: each parse has its own context.
 */
#pragma once

#ifndef FOUNDATION_XMLSTORE_BUILDING
#error "foundation/xmlstore/XmlParser.h is internal to the XML store"
#endif

#include <functional>
#include <string>
#include <string_view>

#include <libxml/tree.h>

namespace foundation::xmlstore {

enum class XmlSource { ClientText, File };

struct XmlParseError {
    int line = 0;
    std::u16string reason;
    bool outOfMemory = false;
};

void initializeXmlParser();

/* The parsed document (the caller frees it), or null with the first error. */
xmlDocPtr parseXml(std::string_view utf8, XmlSource source, XmlParseError &error);

/* An empty document; null when out of memory. */
xmlDocPtr newXmlDocument();

/* Takes a node out of its tree for good: unlinks it, then frees it or keeps it elsewhere. */
using NodeDiscard = std::function<void(xmlNodePtr)>;
/* Told of a text node before its content changes. */
using TextChanging = std::function<void(xmlNodePtr)>;

/* Gives doc what a parse of its document element's XML text would give: the nodes outside the
 * document element go (a document type aside), adjacent text is merged, then white-space-only
 * text dropped as a parse drops it. */
void settleAsParsed(xmlDocPtr doc, const NodeDiscard &discard, const TextChanging &changing);

/* The encoding named by the document's declaration node, or empty. */
std::string declaredEncoding(xmlDocPtr doc);

/* The first error libxml2 reports through a structured handler, with its line. */
class XmlErrorCollector
{
public:
    static void collect(void *collector, xmlErrorPtr error);
    void record(int line, const char *message);
    bool empty() const { return !recorded_; }
    const XmlParseError &error() const { return error_; }

private:
    bool recorded_ = false;
    XmlParseError error_;
};

} // namespace foundation::xmlstore
