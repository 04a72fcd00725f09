/*
 * The node interface of a store.
 */
#include "foundation/xmlstore/MSXML6StoreBase.h"

#include <libxml/tree.h>

#include "platform/base/winerror.h"
#include "platform/world/debug_output.h"

#include "foundation/xmlstore/XmlDocument.h"
#include "foundation/xmlstore/XmlNode.h"
#include "foundation/xmlstore/XmlParser.h"

namespace xs = foundation::xmlstore;

struct XmlStoreContext {
    xs::XmlNodeRef node;
    std::shared_ptr<xs::XmlSelection> selection;
};

MSXML6StoreBase::~MSXML6StoreBase()
{
    Close();
}

bool MSXML6StoreBase::Initialize()
{
    if (m_pDocument)
        Close();
    if (!CreateDocument()) {
        LOG_ERROR(u"MSXML6StoreBase::Initialize failed, hr=%x\n", E_OUTOFMEMORY);
        ReleaseDocumentState();
        return false;
    }
    return true;
}

void MSXML6StoreBase::Close()
{
    ReleaseDocumentState();
}

void MSXML6StoreBase::DeleteThis()
{
    delete this;
}

bool MSXML6StoreBase::MoveToRoot()
{
    if (!SelectNodes(u"/"))
        return false;
    MoveToFirstChild();
    return true;
}

bool MSXML6StoreBase::MoveToParent()
{
    if (!m_nodeCurrent)
        return false;
    xmlNodePtr parent = xs::domParent(m_nodeCurrent.node);
    if (!parent)
        return false;
    m_nodeCurrent.node = parent;
    return true;
}

template<class Step> bool MSXML6StoreBase::MoveBy(Step step)
{
    if (!m_nodeCurrent && !MoveToRoot())
        return false;
    xmlNodePtr next = step(m_nodeCurrent.node);
    if (!next)
        return false;
    m_nodeCurrent.node = next;
    return true;
}

bool MSXML6StoreBase::MoveToFirstChild()
{
    return MoveBy(xs::domFirstChild);
}

bool MSXML6StoreBase::MoveToNextSibling()
{
    return MoveBy(xs::domNextSibling);
}

bool MSXML6StoreBase::MoveToNextSelected()
{
    if (!m_nodeCurrent || !m_pSelection || m_pSelection->next >= m_pSelection->nodes.size())
        return false;
    m_nodeCurrent = {m_pSelection->document, m_pSelection->nodes[m_pSelection->next++]};
    return true;
}

int MSXML6StoreBase::GetNameLength()
{
    if (!m_nodeCurrent && !MoveToRoot())
        return 0;
    return TextLength(NodeName(m_nodeCurrent));
}

xmlNodePtr MSXML6StoreBase::CopyOf(XmlStoreRoot *pOther)
{
    auto *other = dynamic_cast<MSXML6StoreBase *>(pOther);
    if (!other || !m_nodeCurrent || !other->m_nodeCurrent
        || !xs::mayBeChild(other->m_nodeCurrent.node))
        return nullptr;
    return xmlDocCopyNode(other->m_nodeCurrent.node, m_nodeCurrent.document->doc(), 1);
}

bool MSXML6StoreBase::AppendClone(XmlStoreRoot *pOther)
{
    xmlNodePtr copy = CopyOf(pOther);
    if (!copy)
        return false;
    if (!xs::mayHold(m_nodeCurrent.node, copy, nullptr)) {
        xmlFreeNode(copy);
        return false;
    }
    /* Adding text next to text merges the two and frees the copy. */
    xs::XmlDocument &document = *m_nodeCurrent.document;
    xmlNodePtr last = m_nodeCurrent.node->last;
    bool merges = copy->type == XML_TEXT_NODE && last && last->type == XML_TEXT_NODE
        && last->name == copy->name;
    if (merges)
        document.textChanging(last);
    xmlNodePtr added = xmlAddChild(m_nodeCurrent.node, copy);
    if (!added) {
        xmlFreeNode(copy);
        return false;
    }
    if (!merges)
        document.linked(added);
    m_nodeCurrent.node = added;
    return true;
}

bool MSXML6StoreBase::ReplaceWithClone(XmlStoreRoot *pOther)
{
    xmlNodePtr copy = CopyOf(pOther);
    if (!copy)
        return false;
    xmlNodePtr parent = xs::domParent(m_nodeCurrent.node);
    if (!parent || !xs::mayHold(parent, copy, m_nodeCurrent.node)) {
        xmlFreeNode(copy);
        return false;
    }
    /* The copy takes the old node's place without merging with text beside it, as a
     * replacement does. */
    xs::XmlDocument &document = *m_nodeCurrent.document;
    xmlNodePtr old = m_nodeCurrent.node;
    xmlNodePtr prev = old->prev;
    document.unlink(old);
    xs::linkAfter(parent, prev, copy);
    document.linked(copy);
    m_nodeCurrent.node = copy;
    return true;
}

bool MSXML6StoreBase::DeleteNode()
{
    if (!m_nodeCurrent)
        return false;
    xmlNodePtr parent = xs::domParent(m_nodeCurrent.node);
    if (!parent || !xs::mayRemove(m_nodeCurrent.node))
        return false;
    m_nodeCurrent.document->unlink(m_nodeCurrent.node);
    m_nodeCurrent.node = parent;
    return true;
}

XmlStoreContext *MSXML6StoreBase::SaveContext()
{
    if (!m_nodeCurrent)
        return nullptr;
    return new XmlStoreContext {m_nodeCurrent, m_pSelection};
}

void MSXML6StoreBase::FreeContext(XmlStoreContext *pContext)
{
    delete pContext;
}

void MSXML6StoreBase::RestoreContext(XmlStoreContext *pContext)
{
    if (!pContext)
        return;
    m_nodeCurrent = pContext->node;
    m_pSelection = pContext->selection;
}

bool MSXML6StoreBase::SetInt(int value)
{
    if (!m_nodeCurrent)
        return false;
    WCHAR digits[32];
    FormatInt(digits, 31, value);
    return SetNodeText(m_nodeCurrent, digits);
}

int MSXML6StoreBase::GetTextLength()
{
    return TextLength(NodeText(m_nodeCurrent));
}

int MSXML6StoreBase::GetInt(int defaultValue)
{
    return TextToInt(NodeText(m_nodeCurrent), defaultValue);
}

void MSXML6StoreBase::ShowContext()
{
    platform::UniqueBstr xml = NodeXml(m_nodeCurrent);
    MessageBoxW(nullptr, xml ? xml.get() : u"Context is Null.", u"Document from Context", MB_OK);
}

void MSXML6StoreBase::SettleAsLoaded()
{
    if (!m_pDocument)
        return;
    xs::XmlDocument &document = *m_pDocument;
    xs::settleAsParsed(
        document.doc(), [&document](xmlNodePtr node) { document.unlink(node); },
        [&document](xmlNodePtr node) { document.textChanging(node); });
}

namespace {

/* FNV-1a over the bytes mixed in. */
class Digest
{
public:
    void mix(uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
            byte(static_cast<unsigned char>(value >> (8 * i)));
    }
    /* A text and its end, so that no two lists of texts mix alike; null differs from "". */
    void mix(const xmlChar *text)
    {
        if (!text) {
            byte(0xFF);
            return;
        }
        for (; *text; ++text)
            byte(*text);
        byte(0);
    }
    uint64_t value() const { return value_; }

private:
    void byte(unsigned char b)
    {
        value_ ^= b;
        value_ *= 0x100000001B3ull;
    }
    uint64_t value_ = 0xCBF29CE484222325ull;
};

void mixNamespace(Digest &digest, const xmlNs *ns)
{
    digest.mix(ns ? ns->prefix : nullptr);
    digest.mix(ns ? ns->href : nullptr);
}

} // namespace

uint64_t MSXML6StoreBase::DocumentDigest() const
{
    if (!m_pDocument)
        return 0;
    xmlNodePtr top = reinterpret_cast<xmlNodePtr>(m_pDocument->doc());
    Digest digest;
    for (xmlNodePtr node = top->children; node;) {
        /* Declarations of a document type and the expansion of an entity are not its tree. */
        const bool descend = node->type != XML_DTD_NODE && node->type != XML_ENTITY_REF_NODE;
        digest.mix(static_cast<uint64_t>(node->type));
        digest.mix(node->name);
        uint64_t children = 0;
        for (xmlNodePtr child = descend ? node->children : nullptr; child; child = child->next)
            ++children;
        digest.mix(children);
        if (node->type == XML_ELEMENT_NODE) {
            mixNamespace(digest, node->ns);
            for (const xmlNs *declared = node->nsDef; declared; declared = declared->next)
                mixNamespace(digest, declared);
            for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
                digest.mix(attribute->name);
                mixNamespace(digest, attribute->ns);
                for (xmlNodePtr part = attribute->children; part; part = part->next)
                    digest.mix(part->content);
            }
        } else {
            digest.mix(node->content);
        }
        node = xs::nextBelow(node, top, descend);
    }
    return digest.value();
}

size_t MSXML6StoreBase::BeginChanges()
{
    return m_pDocument ? m_pDocument->beginChanges() : 0;
}

void MSXML6StoreBase::UndoChanges(size_t mark)
{
    if (m_pDocument)
        m_pDocument->undoChanges(mark);
}

void MSXML6StoreBase::EndChanges()
{
    if (m_pDocument)
        m_pDocument->endChanges(OnlyTreeNodesHeld());
}

namespace {

bool inTree(xmlNodePtr node, xmlDocPtr doc)
{
    while (node && node->type != XML_DOCUMENT_NODE)
        node = node->parent;
    return node == reinterpret_cast<xmlNodePtr>(doc);
}

} // namespace

bool MSXML6StoreBase::OnlyTreeNodesHeld() const
{
    /* Every other holder of a node of the document (a context, a copied selection or node
     * reference) shares the document. */
    long own = 1;
    xmlDocPtr doc = m_pDocument->doc();
    if (m_nodeCurrent.document == m_pDocument) {
        ++own;
        if (!inTree(m_nodeCurrent.node, doc))
            return false;
    }
    if (m_pSelection && m_pSelection->document == m_pDocument) {
        if (m_pSelection.use_count() > 1)
            return false;
        ++own;
        for (xmlNodePtr node : m_pSelection->nodes)
            if (!inTree(node, doc))
                return false;
    }
    return m_pDocument.use_count() == own;
}
