/*
 * MSXML6StoreBase: the node interface of a store (cursor moves, subtree copies, deletion,
 * cursor contexts, integer text of the current node) over the document state of MSXML6Root.
 *
 * Decisions:
 * - AppendClone and ReplaceWithClone take only stores of this family (a dynamic_cast) and
 *   only nodes the DOM lets the target hold: no attribute, document, document type or
 *   declaration as the copy, one document element at most. A copy of text next to text
 *   merges with it; the merged node becomes current.
 * - DeleteNode answers the removal's result: the document type node is not removed.
 * - LoadCopy and SettleAsLoaded give what loading a GetDocumentXML text would give, without
 *   the text: nothing outside the document element, the text rules of a parse applied.
 * - SwapDocument exchanges the whole document state and cannot fail, so a caller can build a
 *   document aside and commit it last.
 * - ShowContext goes through the message box of the platform, which never blocks and writes
 *   to the debugger output.
 *
 * Thread rule: a store belongs to one thread at a time; it has no lock. Two stores used
 * together by AppendClone, ReplaceWithClone, LoadCopy or SwapDocument belong to the same
 * thread during the call.
 */
#pragma once

#include "foundation/logging/LogBlock.h"
#include "foundation/xmlstore/MSXML6Root.h"
#include "foundation/xmlstore/XmlStoreRoot.h"

class MSXML6StoreBase : public virtual XmlStoreRoot, public virtual MSXML6Root
{
public:
    MSXML6StoreBase() = default;
    ~MSXML6StoreBase() override;

    bool Initialize() override;
    void Close() override;
    void DeleteThis() override;
    bool MoveToRoot() override;
    bool MoveToParent() override;
    bool MoveToFirstChild() override;
    bool MoveToNextSibling() override;
    bool MoveToNextSelected() override;
    int GetNameLength() override;
    bool AppendClone(XmlStoreRoot *pOther) override;
    bool ReplaceWithClone(XmlStoreRoot *pOther) override;
    bool DeleteNode() override;
    XmlStoreContext *SaveContext() override;
    void FreeContext(XmlStoreContext *pContext) override;
    void RestoreContext(XmlStoreContext *pContext) override;
    bool SetInt(int value) override;
    int GetTextLength() override;
    int GetInt(int defaultValue) override;
    void ShowContext() override;

    /* Loads a copy of other's document element as a new document (other may be this store);
     * the cursor is on no node, as after LoadXML. False when other has no document element
     * or out of memory, leaving an empty document. */
    bool LoadCopy(const MSXML6StoreBase &other);
    /* Makes the document what loading its GetDocumentXML text would give (the cursor is
     * kept): nodes outside the document element go (a document type aside), adjacent text is
     * merged, then white-space-only text dropped outside xml:space="preserve". Removed nodes
     * stay alive with the document. */
    void SettleAsLoaded();
    /* Exchanges documents, cursors, selections and schema caches with other. */
    void SwapDocument(MSXML6StoreBase &other) noexcept;

    DECLARE_LOG_BLOCK(u"MSXML6StoreBase");

private:
    /* Moves to the neighbour that step gives; with no current node, first to the root. */
    template<class Step> bool MoveBy(Step step);
    /* A deep copy of other's current node for this store's current document; null when
     * other is no store of this family or either has no current node. */
    _xmlNode *CopyOf(XmlStoreRoot *pOther);
};
