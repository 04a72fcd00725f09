/*
 * XmlStoreTmpl: the document interface of an XML store over the string type S and the
 * character type C: loading and getting text, XPath reads and writes, elements, attributes,
 * files and schemas. Out strings are written only on success.
 *
 * Thread rule: a store belongs to one thread at a time; it has no lock.
 */
#pragma once

#include "foundation/xmlstore/XmlStoreRoot.h"

template<class S, class C> class XmlStoreTmpl : public virtual XmlStoreRoot
{
public:
    virtual bool LoadXML(const C *text) = 0;
    virtual bool GetDocumentXML(S &xml) = 0;
    virtual bool GetNodeXML(S &xml) = 0;
    virtual bool SelectNode(const C *xpath) = 0;
    virtual bool GetNodeName(S &name) = 0;
    virtual bool AddElementNS(const C *name, const C *namespaceUri) = 0;
    virtual bool AddElement(const C *name) = 0;
    virtual bool SetAttribute(const C *name, const C *value) = 0;
    virtual bool GetAttribute(const C *name, S &value) = 0;
    virtual bool SetAttributeInt(const C *name, int value) = 0;
    virtual int GetAttributeLength(const C *name) = 0;
    virtual int GetAttributeInt(const C *name, int defaultValue) = 0;
    virtual bool RemoveAttribute(const C *name) = 0;
    virtual bool SetText(const C *text) = 0;
    virtual bool SetTextAt(const C *xpath, const C *text) = 0;
    virtual bool SetIntAt(const C *xpath, int value) = 0;
    virtual bool GetText(S &text) = 0;
    virtual bool GetTextAt(const C *xpath, S &text) = 0;
    virtual int GetTextLengthAt(const C *xpath) = 0;
    virtual int GetIntAt(const C *xpath, int defaultValue) = 0;
    virtual bool SaveToFile(const C *path) = 0;
    virtual bool LoadFromFile(const C *path) = 0;
    virtual bool AddSchema(const C *namespaceUri, const C *schema) = 0;
    virtual bool RemoveSchemas() = 0;
    virtual bool Validate() = 0;
};
