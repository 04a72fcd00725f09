/*
 * Parsing for the XML store.
 */
#include "foundation/xmlstore/XmlParser.h"

#include <climits>
#include <mutex>

#include <libxml/dict.h>
#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/parser.h>

#include "platform/text/utf.h"

namespace foundation::xmlstore {

namespace {

// Client text arrives as UTF-8 already, so IGNORE_ENC makes the parser disregard its declared
// encoding; files keep theirs. Neither may fetch from the network.
constexpr int kClientTextOptions = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC;
constexpr int kFileOptions = XML_PARSE_NONET;

struct ParseState {
    XmlErrorCollector errors;
    bool doctypeRefused = false;
};

// The context is the parser context, whose _private points at this parse's ParseState; errors go
// there instead of the default output.
void collectParserError(void *context, xmlErrorPtr error)
{
    auto *ctxt = static_cast<xmlParserCtxtPtr>(context);
    XmlErrorCollector::collect(&static_cast<ParseState *>(ctxt->_private)->errors, error);
}

// Installed as the internal-subset handler for client text only: any DOCTYPE records an error and
// stops the parser, and the flag fails the parse even when a document comes back.
void refuseDoctype(void *context, const xmlChar *, const xmlChar *, const xmlChar *)
{
    auto *ctxt = static_cast<xmlParserCtxtPtr>(context);
    auto *state = static_cast<ParseState *>(ctxt->_private);
    state->doctypeRefused = true;
    state->errors.record(ctxt->input ? ctxt->input->line : 0, "DTD is prohibited.");
    xmlStopParser(ctxt);
}

// Frees the parsed content of each internal-subset entity; the entity references stay in the tree,
// and domText does not descend into them.
void dropEntityContent(void *payload, void *, const xmlChar *)
{
    auto *entity = static_cast<xmlEntityPtr>(payload);
    if (entity->children) {
        xmlFreeNodeList(entity->children);
        entity->children = nullptr;
        entity->last = nullptr;
    }
}

// xml:space on an element overrides the inherited setting for its subtree, preserve or default,
// while any other value keeps the inherited one; next is read before discard, which may unlink or
// free the child.
void dropBlankText(xmlNodePtr parent, bool preserve, const NodeDiscard &discard)
{
    xmlNodePtr child = parent->children;
    while (child) {
        xmlNodePtr next = child->next;
        if (child->type == XML_ELEMENT_NODE) {
            bool childPreserve = preserve;
            if (xmlChar *space = xmlGetNsProp(child, BAD_CAST "space", XML_XML_NAMESPACE)) {
                if (xmlStrEqual(space, BAD_CAST "preserve"))
                    childPreserve = true;
                else if (xmlStrEqual(space, BAD_CAST "default"))
                    childPreserve = false;
                xmlFree(space);
            }
            dropBlankText(child, childPreserve, discard);
        } else if (child->type == XML_TEXT_NODE && !preserve && xmlIsBlankNode(child)) {
            discard(child);
        }
        child = next;
    }
}

void freeNode(xmlNodePtr node)
{
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

/* Joins each run of adjacent text nodes below parent into its first node, as a parse of the
 * tree's text would read them. */
void mergeAdjacentText(xmlNodePtr parent, const NodeDiscard &discard, const TextChanging &changing)
{
    // Each text child absorbs its following text siblings one by one: "a","b","c" becomes "abc"
    // with two discarded; changing sees the first before each append so its old content can be
    // kept.
    for (xmlNodePtr child = parent->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            mergeAdjacentText(child, discard, changing);
            continue;
        }
        while (child->type == XML_TEXT_NODE && child->next && child->next->type == XML_TEXT_NODE) {
            if (changing)
                changing(child);
            xmlNodeAddContent(child, child->next->content);
            discard(child->next);
        }
    }
}

/* The value of a pseudo-attribute of a declaration (name="value" or name='value'). */
std::string pseudoAttribute(std::string_view text, std::string_view name)
{
    // Finds the first occurrence of name anywhere in the text and accepts it only when followed by
    // '=' and a quoted value; the closing quote must match the opening one.
    size_t pos = text.find(name);
    if (pos == std::string_view::npos)
        return std::string();
    pos += name.size();
    auto skipBlanks = [&] {
        while (pos < text.size()
               && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
            ++pos;
    };
    skipBlanks();
    if (pos >= text.size() || text[pos] != '=')
        return std::string();
    ++pos;
    skipBlanks();
    if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
        return std::string();
    size_t end = text.find(text[pos], pos + 1);
    if (end == std::string_view::npos)
        return std::string();
    return std::string(text.substr(pos + 1, end - pos - 1));
}

/* The declaration of client text, as written. */
std::string_view textDeclaration(std::string_view utf8)
{
    // A UTF-8 byte order mark is skipped; the result runs from "<?xml" up to, not including, "?>",
    // and is empty when either is missing.
    if (utf8.starts_with("\xEF\xBB\xBF"))
        utf8.remove_prefix(3);
    if (!utf8.starts_with("<?xml"))
        return std::string_view();
    size_t end = utf8.find("?>");
    return end == std::string_view::npos ? std::string_view() : utf8.substr(0, end);
}

bool addDeclarationNode(xmlDocPtr doc, const std::string &encoding)
{
    // The declaration is rebuilt as an "xml" instruction before all other children, version 1.0 by
    // default; standalone -2, a declaration without it, writes none.
    std::string data = "version=\"";
    data += doc->version ? reinterpret_cast<const char *>(doc->version) : "1.0";
    data += '"';
    if (!encoding.empty())
        data += " encoding=\"" + encoding + '"';
    if (doc->standalone == 1)
        data += " standalone=\"yes\"";
    else if (doc->standalone == 0)
        data += " standalone=\"no\"";
    xmlNodePtr declaration = xmlNewDocPI(doc, BAD_CAST "xml", BAD_CAST data.c_str());
    if (!declaration)
        return false;
    if (doc->children)
        xmlAddPrevSibling(doc->children, declaration);
    else
        xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), declaration);
    return true;
}

/* Serialized text always leaves characters as UTF-8 rather than character references. */
void markUtf8(xmlDocPtr doc)
{
    if (doc->encoding)
        xmlFree(const_cast<xmlChar *>(doc->encoding));
    doc->encoding = xmlStrdup(BAD_CAST "UTF-8");
}

} // namespace

void XmlErrorCollector::collect(void *collector, xmlErrorPtr error)
{
    // Warnings are dropped; only errors and fatal errors are recorded.
    if (error->level >= XML_ERR_ERROR)
        static_cast<XmlErrorCollector *>(collector)->record(error->line, error->message);
}

void XmlErrorCollector::record(int line, const char *message)
{
    // Only the first error is kept; its trailing line breaks are cut before conversion to UTF-16.
    if (recorded_)
        return;
    recorded_ = true;
    std::string_view reason = message ? message : "";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
        reason.remove_suffix(1);
    error_.line = line;
    error_.reason = platform::toUtf16(reason);
}

void initializeXmlParser()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

xmlDocPtr newXmlDocument()
{
    initializeXmlParser();
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    if (doc)
        markUtf8(doc);
    return doc;
}

// Discards every top-level child but the root element and the document type, comments and
// instructions included, then merges text and drops blank text below the root; with no root
// element only the first step runs.
void settleAsParsed(xmlDocPtr doc, const NodeDiscard &discard, const TextChanging &changing)
{
    xmlNodePtr element = xmlDocGetRootElement(doc);
    xmlNodePtr child = doc->children;
    while (child) {
        xmlNodePtr next = child->next;
        if (child != element && child->type != XML_DTD_NODE)
            discard(child);
        child = next;
    }
    if (!element)
        return;
    mergeAdjacentText(element, discard, changing);
    dropBlankText(reinterpret_cast<xmlNodePtr>(doc), false, discard);
}

xmlDocPtr parseXml(std::string_view utf8, XmlSource source, XmlParseError &error)
{
    initializeXmlParser();
    if (utf8.size() > INT_MAX) {
        error = {0, u"The document is too large."};
        return nullptr;
    }
    ParseState state;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        error = {0, u"out of memory", true};
        return nullptr;
    }
    ctxt->_private = &state;
    ctxt->sax->serror = collectParserError;
    if (source == XmlSource::ClientText)
        ctxt->sax->internalSubset = refuseDoctype;
    xmlDocPtr doc
        = xmlCtxtReadMemory(ctxt, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr,
                            source == XmlSource::ClientText ? kClientTextOptions : kFileOptions);
    // Namespace errors and a refused DOCTYPE fail the parse as well as ill-formed text; when no
    // handler recorded an error, the context's last error, or a generic reason, is kept.
    bool failed = !doc || !ctxt->wellFormed || !ctxt->nsWellFormed || state.doctypeRefused;
    if (failed && state.errors.empty()) {
        const char *reason = ctxt->lastError.message ? ctxt->lastError.message : "parse failed";
        state.errors.record(ctxt->lastError.line, reason);
    }
    xmlFreeParserCtxt(ctxt);
    if (failed) {
        xmlFreeDoc(doc);
        error = state.errors.error();
        return nullptr;
    }
    if (doc->intSubset && doc->intSubset->entities)
        xmlHashScan(static_cast<xmlHashTablePtr>(doc->intSubset->entities), dropEntityContent,
                    nullptr);
    // Nothing records changes yet, so blank text is freed outright rather than kept.
    dropBlankText(reinterpret_cast<xmlNodePtr>(doc), false, freeNode);
    // standalone -1 means the text had no declaration; otherwise the declaration becomes a node,
    // taking its encoding from the client text itself, where the parser ignored it, or from the
    // encoding libxml2 read for a file.
    if (doc->standalone != -1) {
        std::string encoding = source == XmlSource::ClientText
            ? pseudoAttribute(textDeclaration(utf8), "encoding")
            : (doc->encoding ? reinterpret_cast<const char *>(doc->encoding) : "");
        if (!addDeclarationNode(doc, encoding)) {
            xmlFreeDoc(doc);
            error = {0, u"out of memory", true};
            return nullptr;
        }
    }
    // Runs after the declaration node is built, so declaredEncoding still reports the encoding the
    // text declared.
    markUtf8(doc);
    return doc;
}

std::string declaredEncoding(xmlDocPtr doc)
{
    xmlNodePtr first = doc->children;
    if (!first || first->type != XML_PI_NODE || !xmlStrEqual(first->name, BAD_CAST "xml")
        || !first->content)
        return std::string();
    return pseudoAttribute(reinterpret_cast<const char *>(first->content), "encoding");
}

} // namespace foundation::xmlstore
