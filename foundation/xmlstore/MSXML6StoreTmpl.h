/*
 * MSXML6StoreTmpl: the document interface of a store over the document state of MSXML6Root,
 * for the string type S and character type C. Texts leave the document as BSTRs and reach S
 * through the string adapters, which the concrete store implements.
 *
 * Decisions: a null name, path or namespace gives false (0, the default); a null text or
 * value counts as empty.
 *
 * Thread rule: a store belongs to one thread at a time; it has no lock.
 */
#pragma once

#include <initializer_list>
#include <utility>

#include "platform/oleaut/bstr.h"

#include "foundation/logging/LogBlock.h"
#include "foundation/xmlstore/MSXML6Root.h"
#include "foundation/xmlstore/XmlStoreTmpl.h"

template<class S, class C>
class MSXML6StoreTmpl : public XmlStoreTmpl<S, C>,
                        public virtual XmlStoreRoot,
                        public virtual MSXML6Root
{
public:
    bool LoadXML(const C *text) override { return this->LoadText(text); }

    bool GetDocumentXML(S &xml) override { return Answer(xml, this->DocumentElementXml()); }
    bool GetNodeXML(S &xml) override { return Answer(xml, this->NodeXml(this->m_nodeCurrent)); }
    bool SelectNode(const C *xpath) override { return this->SelectNodes(xpath); }

    bool GetNodeName(S &name) override
    {
        if (!this->m_nodeCurrent && !this->MoveToRoot())
            return false;
        return Answer(name, this->NodeName(this->m_nodeCurrent));
    }

    bool AddElementNS(const C *name, const C *namespaceUri) override
    {
        return namespaceUri && this->AppendElement(name, namespaceUri);
    }

    bool AddElement(const C *name) override { return this->AppendElement(name, u""); }

    bool SetAttribute(const C *name, const C *value) override
    {
        return this->SetNodeAttribute(this->m_nodeCurrent, name, value);
    }

    /* The path of the current node: "/" and the name of each node from the top (the document
     * element, or the top of a removed subtree) down to it, each element with [@a="v"] for
     * those of the named attributes it has. Without a current node it first moves to the root,
     * as GetNodeName does. False when a value holds '"', which such a literal cannot. */
    bool GetNodePath(S &path, std::initializer_list<const C *> attributes)
    {
        if (!this->m_nodeCurrent && !this->MoveToRoot())
            return false;
        return Answer(path, this->NodePath(this->m_nodeCurrent, attributes));
    }

    bool GetAttribute(const C *name, S &value) override
    {
        return Answer(value, this->NodeAttribute(this->m_nodeCurrent, name));
    }

    bool SetAttributeInt(const C *name, int value) override
    {
        return WithDigits(value, [&](const C *digits) { return SetAttribute(name, digits); });
    }

    int GetAttributeLength(const C *name) override
    {
        return this->TextLength(this->NodeAttribute(this->m_nodeCurrent, name));
    }

    int GetAttributeInt(const C *name, int defaultValue) override
    {
        return this->TextToInt(this->NodeAttribute(this->m_nodeCurrent, name), defaultValue);
    }

    bool RemoveAttribute(const C *name) override
    {
        return this->RemoveNodeAttribute(this->m_nodeCurrent, name);
    }

    bool SetText(const C *text) override { return this->SetNodeText(this->m_nodeCurrent, text); }
    bool SetTextAt(const C *xpath, const C *text) override
    {
        return this->SetTextAtPath(xpath, text);
    }

    bool SetIntAt(const C *xpath, int value) override
    {
        return WithDigits(value, [&](const C *digits) { return SetTextAt(xpath, digits); });
    }

    bool GetText(S &text) override { return Answer(text, this->NodeText(this->m_nodeCurrent)); }
    bool GetTextAt(const C *xpath, S &text) override
    {
        return Answer(text, this->NodeText(this->SelectSingleNode(xpath)));
    }

    int GetTextLengthAt(const C *xpath) override
    {
        return this->TextLength(this->NodeText(this->SelectSingleNode(xpath)));
    }

    int GetIntAt(const C *xpath, int defaultValue) override
    {
        return this->TextToInt(this->NodeText(this->SelectSingleNode(xpath)), defaultValue);
    }

    bool SaveToFile(const C *path) override { return this->SaveFile(path); }

    bool LoadFromFile(const C *path) override
    {
        this->Close();
        return this->Initialize() && this->ParseFile(path);
    }

    bool AddSchema(const C *namespaceUri, const C *schema) override
    {
        return namespaceUri && this->AddSchemaText(namespaceUri, schema);
    }

    bool RemoveSchemas() override { return this->RemoveSchemaCache(); }
    bool Validate() override { return this->ValidateDocument(); }

    /* The string adapters. */
    /* Prints value with "%d" into pBuffer, allocating it when null. */
    virtual void IntToChars(C *&pBuffer, int value) = 0;
    /* Makes str the text of bstr. */
    virtual void BSTRToString(S &str, BSTR bstr) = 0;
    /* Makes str the text of bstr, which it takes over: by default through BSTRToString. */
    virtual void TakeBSTR(S &str, platform::UniqueBstr bstr) { BSTRToString(str, bstr.get()); }
    /* A BSTR of the string: the wide-string store's is new (the caller frees it), the BSTR
     * store's is the one the string holds. */
    virtual BSTR StringToBSTR(const S &str) = 0;
    /* A new BSTR of the text (the caller frees it). */
    virtual BSTR CharsToBSTR(const C *text) = 0;
    /* Frees a buffer of IntToChars and sets it null. */
    virtual void FreeChars(C *&pBuffer) = 0;
    /* The string's characters; bAllocated tells whether the caller must free them. */
    virtual const C *StringToChars(const S &str, bool &bAllocated) = 0;

    DECLARE_LOG_BLOCK(u"MSXML6StoreTmpl");

private:
    bool Answer(S &out, platform::UniqueBstr text)
    {
        if (!text)
            return false;
        TakeBSTR(out, std::move(text));
        return true;
    }

    template<class Use> bool WithDigits(int value, Use use)
    {
        C *digits = nullptr;
        IntToChars(digits, value);
        bool result;
        try {
            result = use(digits);
        } catch (...) {
            FreeChars(digits);
            throw;
        }
        FreeChars(digits);
        return result;
    }
};
