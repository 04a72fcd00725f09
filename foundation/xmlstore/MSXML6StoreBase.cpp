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
    xmlNodePtr added = xmlAddChild(m_nodeCurrent.node, copy);
    if (!added) {
        xmlFreeNode(copy);
        return false;
    }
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
    xmlNodePtr old = xmlReplaceNode(m_nodeCurrent.node, copy);
    m_nodeCurrent.document->bury(old);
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
    xmlUnlinkNode(m_nodeCurrent.node);
    m_nodeCurrent.document->bury(m_nodeCurrent.node);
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

bool MSXML6StoreBase::LoadCopy(const MSXML6StoreBase &other)
{
    /* Held across Close, for a copy of this store's own document. */
    std::shared_ptr<xs::XmlDocument> source = other.m_pDocument;
    Close();
    if (!Initialize())
        return false;
    xmlNodePtr element = source ? xmlDocGetRootElement(source->doc()) : nullptr;
    xmlDocPtr copy = element ? xs::copyAsParsed(element) : nullptr;
    if (!copy)
        return false;
    m_pDocument = std::make_shared<xs::XmlDocument>(copy);
    return true;
}

void MSXML6StoreBase::SettleAsLoaded()
{
    if (!m_pDocument)
        return;
    xs::XmlDocument &document = *m_pDocument;
    xs::settleAsParsed(document.doc(), [&document](xmlNodePtr node) {
        xmlUnlinkNode(node);
        document.bury(node);
    });
}

void MSXML6StoreBase::SwapDocument(MSXML6StoreBase &other) noexcept
{
    std::swap(m_pDocument, other.m_pDocument);
    std::swap(m_nodeCurrent, other.m_nodeCurrent);
    std::swap(m_pSelection, other.m_pSelection);
    std::swap(m_pSchemaCache, other.m_pSchemaCache);
}
