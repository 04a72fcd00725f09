/*
 * XmlSchemaCache: the XSD schemas of a store by target namespace, and validation against
 * them.
 *
 * Decisions: a document is validated against the schema of its document element's namespace
 * (one schema per namespace; adding another for the same namespace replaces it). A schema's
 * target namespace must be the one it is added under. Schemas that name other schema files
 * (include, import or redefine with a schemaLocation) are refused, so schema text never makes
 * the parser read files or the network.
 *
 * Thread rule: used by one thread at a time (that of its store).
 */
#pragma once

#ifndef FOUNDATION_XMLSTORE_BUILDING
#error "foundation/xmlstore/XmlSchemaCache.h is internal to the XML store"
#endif

#include <map>
#include <string>

#include <libxml/schemasInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include "foundation/xmlstore/XmlParser.h"

namespace foundation::xmlstore {

class XmlSchemaCache
{
public:
    XmlSchemaCache() = default;
    ~XmlSchemaCache();
    XmlSchemaCache(const XmlSchemaCache &) = delete;
    XmlSchemaCache &operator=(const XmlSchemaCache &) = delete;

    /* Compiles the schema document (taking it over) for namespaceUri; false with the
     * reason. */
    bool add(const std::string &namespaceUri, xmlDocPtr schemaDoc, std::u16string &reason);
    /* Validates doc; false with the first error. */
    bool validate(xmlDocPtr doc, XmlParseError &error) const;

private:
    struct Entry {
        xmlDocPtr doc = nullptr; /* the compiled schema refers into it */
        xmlSchemaPtr schema = nullptr;
    };
    static void release(Entry &entry);

    std::map<std::string, Entry> entries_;
};

} // namespace foundation::xmlstore
