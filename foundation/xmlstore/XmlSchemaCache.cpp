/*
 * XSD schemas of a store.
 */
#include "foundation/xmlstore/XmlSchemaCache.h"

#include "platform/text/utf.h"

namespace foundation::xmlstore {

namespace {

constexpr const char *kXsdNamespace = "http://www.w3.org/2001/XMLSchema";

bool namesOtherSchemas(xmlDocPtr schemaDoc)
{
    xmlNodePtr root = xmlDocGetRootElement(schemaDoc);
    for (xmlNodePtr child = root ? root->children : nullptr; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || !child->ns
            || !xmlStrEqual(child->ns->href, BAD_CAST kXsdNamespace))
            continue;
        bool reference = xmlStrEqual(child->name, BAD_CAST "include")
            || xmlStrEqual(child->name, BAD_CAST "import")
            || xmlStrEqual(child->name, BAD_CAST "redefine");
        if (reference && xmlHasProp(child, BAD_CAST "schemaLocation"))
            return true;
    }
    return false;
}

std::string elementNamespace(xmlNodePtr element)
{
    return element && element->ns && element->ns->href
        ? reinterpret_cast<const char *>(element->ns->href)
        : std::string();
}

} // namespace

XmlSchemaCache::~XmlSchemaCache()
{
    for (auto &[uri, entry] : entries_)
        release(entry);
}

void XmlSchemaCache::release(Entry &entry)
{
    if (entry.schema)
        xmlSchemaFree(entry.schema);
    xmlFreeDoc(entry.doc);
}

bool XmlSchemaCache::add(const std::string &namespaceUri, xmlDocPtr schemaDoc,
                         std::u16string &reason)
{
    Entry entry {schemaDoc, nullptr};
    if (namesOtherSchemas(schemaDoc)) {
        reason = u"A schema may not refer to other schema files.";
        release(entry);
        return false;
    }
    XmlErrorCollector errors;
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewDocParserCtxt(schemaDoc);
    if (parser) {
        xmlSchemaSetParserStructuredErrors(parser, XmlErrorCollector::collect, &errors);
        entry.schema = xmlSchemaParse(parser);
        xmlSchemaFreeParserCtxt(parser);
    }
    if (!entry.schema) {
        reason = errors.empty() ? u"The schema cannot be compiled." : errors.error().reason;
        release(entry);
        return false;
    }
    std::string target = entry.schema->targetNamespace
        ? reinterpret_cast<const char *>(entry.schema->targetNamespace)
        : std::string();
    if (target != namespaceUri) {
        reason = u"The schema's target namespace differs from the namespace it is added for.";
        release(entry);
        return false;
    }
    auto found = entries_.find(namespaceUri);
    if (found != entries_.end()) {
        release(found->second);
        found->second = entry;
    } else {
        entries_.emplace(namespaceUri, entry);
    }
    return true;
}

bool XmlSchemaCache::validate(xmlDocPtr doc, XmlParseError &error) const
{
    xmlNodePtr root = xmlDocGetRootElement(doc);
    auto found = entries_.find(elementNamespace(root));
    if (found == entries_.end()) {
        error = {root ? static_cast<int>(xmlGetLineNo(root)) : 0,
                 u"No schema is known for the namespace of the document element."};
        return false;
    }
    XmlErrorCollector errors;
    xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(found->second.schema);
    if (!validator) {
        error = {0, u"out of memory"};
        return false;
    }
    xmlSchemaSetValidStructuredErrors(validator, XmlErrorCollector::collect, &errors);
    int result = xmlSchemaValidateDoc(validator, doc);
    xmlSchemaFreeValidCtxt(validator);
    if (result == 0)
        return true;
    error = errors.empty() ? XmlParseError {0, u"The document is not valid."} : errors.error();
    return false;
}

} // namespace foundation::xmlstore
