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
 * - SettleAsLoaded gives what loading a GetDocumentXML text would give, without the text:
 *   nothing outside the document element, the text rules of a parse applied.
 * - Recorded edits are taken back in place instead of editing a copy of the document aside.
 * - ShowContext goes through the message box of the platform, which never blocks and writes
 *   to the debugger output.
 *
 * Thread rule: a store belongs to one thread at a time; it has no lock. Two stores used
 * together by AppendClone or ReplaceWithClone belong to the same thread during the call.
 */
#pragma once

#include <cstdint>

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

    /* Makes the document what loading its GetDocumentXML text would give (the cursor is
     * kept): nodes outside the document element go (a document type aside), adjacent text is
     * merged, then white-space-only text dropped outside xml:space="preserve". Removed nodes
     * stay alive with the document. */
    void SettleAsLoaded();

    /* Edits of the document can be taken back: BeginChanges starts recording them (or enters
     * a nested recording) and answers a mark of this point; UndoChanges gives the document
     * back as it was at a mark of the recording, nodes removed since back in their places;
     * EndChanges leaves the recording, and leaving the outermost keeps what is left of the
     * edits. A cursor, selection or context on a node that an undo removed stays valid.
     * Nodes that left the tree while recording are freed at the outermost EndChanges when
     * nothing but the store itself refers to the document and its cursor and selection are
     * in the tree; otherwise they live on with the document. Without a document, all three
     * do nothing (the mark is 0). */
    size_t BeginChanges();
    void UndoChanges(size_t mark);
    void EndChanges();

    /* A digest of the document's tree: every node's kind, name, namespace, text and number
     * of children, and every element's attributes, in document order; 0 without a document.
     * Far cheaper than the document's text for telling that a document did not change. */
    uint64_t DocumentDigest() const;

    DECLARE_LOG_BLOCK(u"MSXML6StoreBase");

private:
    /* Moves to the neighbour that step gives; with no current node, first to the root. */
    template<class Step> bool MoveBy(Step step);
    /* A deep copy of other's current node for this store's current document; null when
     * other is no store of this family or either has no current node. */
    _xmlNode *CopyOf(XmlStoreRoot *pOther);
    /* Whether freeing the nodes outside the tree can leave nothing dangling. */
    bool OnlyTreeNodesHeld() const;
};
