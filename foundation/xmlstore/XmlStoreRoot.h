/*
 * XmlStoreRoot: the node interface of an XML store. It moves the store's cursor through the
 * document, copies subtrees between stores, deletes nodes, saves and restores cursor contexts
 * and reads and writes the current node's text as an integer.
 *
 * Decisions: flags are bool, counts int. A cursor context is the opaque XmlStoreContext; the
 * store that saved it makes and frees it (FreeContext), the caller owns it in between.
 *
 * Thread rule: a store belongs to one thread at a time; it has no lock.
 */
#pragma once

struct XmlStoreContext;

class XmlStoreRoot
{
public:
    virtual ~XmlStoreRoot() = default;

    virtual bool Initialize() = 0;
    virtual void Close() = 0;
    /* Destroys the whole store object through its most derived destructor. */
    virtual void DeleteThis() = 0;
    virtual bool MoveToRoot() = 0;
    virtual bool MoveToParent() = 0;
    virtual bool MoveToFirstChild() = 0;
    virtual bool MoveToNextSibling() = 0;
    virtual bool MoveToNextSelected() = 0;
    virtual int GetNameLength() = 0;
    virtual bool AppendClone(XmlStoreRoot *pOther) = 0;
    virtual bool ReplaceWithClone(XmlStoreRoot *pOther) = 0;
    virtual bool DeleteNode() = 0;
    /* A new context of the current node and selection; null without a current node. */
    virtual XmlStoreContext *SaveContext() = 0;
    virtual void FreeContext(XmlStoreContext *pContext) = 0;
    virtual void RestoreContext(XmlStoreContext *pContext) = 0;
    virtual bool SetInt(int value) = 0;
    virtual int GetTextLength() = 0;
    virtual int GetInt(int defaultValue) = 0;
    virtual void ShowContext() = 0;
};
