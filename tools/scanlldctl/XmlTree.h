/*
 * XmlTree: one parsed document (libxml2) with XPath selection, for the settings and metadata
 * documents the tool reads and edits. Text is UTF-8; a declared encoding is ignored, since the
 * driver's documents reach the tool already converted.
 *
 * Ownership: owns the document; the nodes it hands out live as long as it does.
 * Thread rule: reentrant.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/tree.h>
#include <libxml/xpath.h>

namespace scanlldctl {

class XmlTree
{
public:
    explicit XmlTree(std::string_view text);

    bool ready() const { return context_ != nullptr; }
    /* The document element (ready() only). */
    xmlNodePtr root() const { return xmlDocGetRootElement(doc_.get()); }
    /* The nodes xpath selects from node (the document element when null). */
    std::vector<xmlNodePtr> select(xmlNodePtr node, const char *xpath) const;
    /* The text of the first node xpath selects from the document element. */
    std::optional<std::string> text(const char *xpath) const;
    /* The document element as text, without a declaration. */
    std::string dump() const;
    /* One element and what it holds as text. */
    static std::string dumpNode(xmlNodePtr node);

private:
    struct DocFree {
        void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
    };
    struct ContextFree {
        void operator()(xmlXPathContextPtr context) const { xmlXPathFreeContext(context); }
    };
    std::unique_ptr<xmlDoc, DocFree> doc_;
    std::unique_ptr<xmlXPathContext, ContextFree> context_;
};

std::string attributeText(xmlNodePtr node, const char *name);
std::string nodeText(xmlNodePtr node);

} // namespace scanlldctl
