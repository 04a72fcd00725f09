/*
 * XmlTree: parsing, XPath selection and serialisation over libxml2.
 */
#include "XmlTree.h"

#include <libxml/parser.h>

namespace scanlldctl {

namespace {

const xmlChar *xml(const char *text)
{
    return reinterpret_cast<const xmlChar *>(text);
}

// Copies the libxml2 string, then frees it; null gives an empty string.
std::string take(xmlChar *value)
{
    std::string text = value ? reinterpret_cast<const char *>(value) : "";
    xmlFree(value);
    return text;
}

} // namespace

// Parsing never touches the network, prints no errors or warnings, and reads the text as UTF-8
// whatever it declares.
XmlTree::XmlTree(std::string_view text)
    : doc_(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING
                             | XML_PARSE_IGNORE_ENC))
{
    // The XPath context exists only for a document with an element, and ready() reports exactly
    // that.
    if (doc_ && xmlDocGetRootElement(doc_.get()))
        context_.reset(xmlXPathNewContext(doc_.get()));
}

std::vector<xmlNodePtr> XmlTree::select(xmlNodePtr node, const char *xpath) const
{
    // Although the method is const, each call moves the tree's one shared context to its start
    // node. A "//" path still searches the whole document.
    context_->node = node ? node : xmlDocGetRootElement(doc_.get());
    std::vector<xmlNodePtr> nodes;
    xmlXPathObjectPtr result = xmlXPathEvalExpression(xml(xpath), context_.get());
    // An expression that fails to evaluate gives null, which yields an empty vector.
    if (result && result->nodesetval) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            nodes.push_back(result->nodesetval->nodeTab[i]);
    }
    // Freeing the result frees only the node set; the nodes belong to the document.
    xmlXPathFreeObject(result);
    return nodes;
}

std::optional<std::string> XmlTree::text(const char *xpath) const
{
    const auto nodes = select(nullptr, xpath);
    if (nodes.empty())
        return std::nullopt;
    // The content of the first node is the text of all its descendants joined together.
    return nodeText(nodes.front());
}

std::string XmlTree::dump() const
{
    return dumpNode(xmlDocGetRootElement(doc_.get()));
}

std::string XmlTree::dumpNode(xmlNodePtr node)
{
    xmlBufferPtr buffer = xmlBufferCreate();
    // Level 0 with formatting off adds no indentation or newlines and writes no XML declaration.
    xmlNodeDump(buffer, node->doc, node, 0, 0);
    std::string out(reinterpret_cast<const char *>(xmlBufferContent(buffer)),
                    static_cast<size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    return out;
}

std::string attributeText(xmlNodePtr node, const char *name)
{
    return take(xmlGetProp(node, xml(name)));
}

std::string nodeText(xmlNodePtr node)
{
    return take(xmlNodeGetContent(node));
}

} // namespace scanlldctl
