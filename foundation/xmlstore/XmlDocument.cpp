/*
 * The shared document owner and its XPath evaluation.
 */
#include "foundation/xmlstore/XmlDocument.h"

#include "foundation/xmlstore/XmlNode.h"

namespace foundation::xmlstore {

namespace {

void ignoreXPathError(void *, xmlErrorPtr)
{
}

} // namespace

XmlDocument::XmlDocument(xmlDocPtr doc) : doc_(doc)
{
}

XmlDocument::~XmlDocument()
{
    if (xpath_)
        xmlXPathFreeContext(xpath_);
    /* Buried subtrees use the document's dictionary: free them first. */
    for (xmlNodePtr subtree : graveyard_)
        xmlFreeNode(subtree);
    xmlFreeDoc(doc_);
}

void XmlDocument::bury(xmlNodePtr subtree)
{
    graveyard_.push_back(subtree);
}

bool XmlDocument::select(xmlNodePtr context, const std::string &expression,
                         std::vector<xmlNodePtr> &nodes)
{
    nodes.clear();
    if (!xpath_) {
        xpath_ = xmlXPathNewContext(doc_);
        if (!xpath_)
            return false;
        xpath_->error = ignoreXPathError;
    }
    xpath_->node = context;
    xmlXPathObjectPtr result
        = xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(expression.c_str()), xpath_);
    if (!result)
        return false;
    bool isNodeSet = result->type == XPATH_NODESET;
    if (isNodeSet && result->nodesetval) {
        nodes.reserve(result->nodesetval->nodeNr);
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            if (isDomNode(result->nodesetval->nodeTab[i]))
                nodes.push_back(result->nodesetval->nodeTab[i]);
    }
    xmlXPathFreeObject(result);
    return isNodeSet;
}

} /* namespace foundation::xmlstore */
