/*
 * Reloading a client text in place.
 */
#include "foundation/xmlstore/XmlReload.h"

#include <vector>

#include <libxml/tree.h>

#include "foundation/xmlstore/XmlDocument.h"
#include "foundation/xmlstore/XmlNode.h"
#include "foundation/xmlstore/XmlSameMarkup.h"

namespace foundation::xmlstore {

namespace {

/* The element of each change, whose one child is a text node of the change's old text; false
 * when one is not so. */
bool changedElements(xmlDocPtr doc, const std::vector<ElementTextChange> &changes,
                     std::vector<xmlNodePtr> &elements)
{
    xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
    size_t count = 0;
    auto change = changes.begin();
    for (xmlNodePtr node = top->children; node && change != changes.end();
         node = nextBelow(node, top, node->type == XML_ELEMENT_NODE)) {
        if (node->type != XML_ELEMENT_NODE || ++count != change->element)
            continue;
        xmlNodePtr text = node->children;
        if (!text || text != node->last || text->type != XML_TEXT_NODE
            || !sameText(text->content, change->from))
            return false;
        elements.push_back(node);
        ++change;
    }
    return change == changes.end();
}

} // namespace

void XmlReload::parsed(const std::shared_ptr<XmlDocument> &document, std::string source)
{
    document_ = document;
    edits_ = document->editCount();
    source_ = std::move(source);
}

void XmlReload::forget()
{
    document_.reset();
    source_.clear();
}

bool XmlReload::reload(const std::shared_ptr<XmlDocument> &document, std::string &source)
{
    if (!document || document.use_count() != 1 || document_.lock() != document
        || document->editCount() != edits_ || document->recording())
        return false;
    std::vector<ElementTextChange> changes;
    std::vector<xmlNodePtr> elements;
    if (!sameMarkupTextChanges(source_, source, changes)
        || !changedElements(document->doc(), changes, elements))
        return false;
    for (size_t i = 0; i < changes.size(); ++i)
        setDomText(*document, elements[i], changes[i].to);
    edits_ = document->editCount();
    source_.swap(source);
    ++count_;
    return true;
}

} // namespace foundation::xmlstore
