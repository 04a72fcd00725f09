/*
 * MSXML6Root: the document state shared by both interfaces of a store (document, current
 * node, selection, schema cache) and the document operations over libxml2 that the document
 * interface (MSXML6StoreTmpl) and the node interface (MSXML6StoreBase) are built from.
 *
 * Decisions:
 * - No libxml2 type crosses this header: the document is an XmlDocument, shared by every node
 *   reference into it. A node that leaves the tree (deleted, replaced, text overwritten) stays
 *   alive with its document, so a cursor, selection or saved context never dangles, also
 *   after the store loaded another document. Removed nodes are freed with their document, or
 *   at the end of a recording of edits when nothing but the store holds it (MSXML6StoreBase).
 * - The current node is held once (the DOM's two references to it are one here); the last
 *   platform result is not kept: each step tests its own.
 * - The selection is shared with the contexts that saved it, read position included, as a
 *   DOM node list is.
 * - Text of a node: the text and CDATA below it in document order (comments, processing
 *   instructions and entity references give nothing). Leading white space is dropped when the
 *   first piece is plain text, trailing white space when the last piece is, unless
 *   xml:space="preserve" applies to that piece; CDATA and attribute values are taken as they
 *   stand. White-space-only text is removed at load outside xml:space="preserve".
 * - Attributes are named by their qualified name; a prefix must be declared in scope, and
 *   namespace declarations (xmlns) are not attributes here.
 * - A loaded text that only changes plain element texts of the text the unedited, unshared
 *   document was parsed from is written into that document (XmlReload), which leaves the
 *   state a parse would.
 *
 * Thread rule: a store belongs to one thread at a time; it has no lock.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/oleaut/bstr.h"

#include "foundation/logging/LogBlock.h"
#include "foundation/xmlstore/XmlStoreRoot.h"

struct _xmlNode;

namespace foundation::xmlstore {

class XmlDocument;
class XmlReload;
class XmlSchemaCache;

/* A node with a share of its document, so the node lives as long as the reference. */
struct XmlNodeRef {
    std::shared_ptr<XmlDocument> document;
    _xmlNode *node = nullptr;

    explicit operator bool() const { return node != nullptr; }
};

/* The nodes of one selection in document order, and the position of the next to visit. */
struct XmlSelection {
    std::shared_ptr<XmlDocument> document;
    std::vector<_xmlNode *> nodes;
    size_t next = 0;
};

} // namespace foundation::xmlstore

class MSXML6Root : public virtual XmlStoreRoot
{
public:
    MSXML6Root();
    ~MSXML6Root() override;
    MSXML6Root(const MSXML6Root &) = delete;
    MSXML6Root &operator=(const MSXML6Root &) = delete;

    /* How many loads wrote into the document instead of parsing, for tests. */
    uint64_t ReloadsInPlace() const;

    DECLARE_LOG_BLOCK(u"MSXML6Root");

protected:
    using NodeRef = foundation::xmlstore::XmlNodeRef;

    /* Prints value with "%d" into buffer, within limit characters. */
    static void FormatInt(WCHAR *buffer, size_t limit, int value);
    /* The text's length in characters (0 for null), and the text as a number by the _wtoi
     * rules (defaultValue for null). */
    static int TextLength(const platform::UniqueBstr &text);
    static int TextToInt(const platform::UniqueBstr &text, int defaultValue);
    /* A new BSTR of length characters of text (null for a null text); throws _com_error
     * with E_OUTOFMEMORY when it can't be had. */
    static BSTR NewBstr(const WCHAR *text, size_t length);

    /* A fresh empty document; false when out of memory. */
    bool CreateDocument();
    /* Releases the current node, the selection, the document and the schema cache, and
     * forgets the text the document was parsed from. */
    void ReleaseDocumentState();
    /* LoadXML: Close, Initialize and ParseText, or a reload in place. */
    bool LoadText(const WCHAR *text);
    /* Parses client text (UTF-8, a declared encoding ignored, DOCTYPE refused) into the
     * document; a failure is logged and leaves the document as it was. */
    bool ParseText(std::string source);
    /* Parses the file (DOCTYPE accepted, never loaded or expanded) into the document. */
    bool ParseFile(const WCHAR *path);
    bool SaveFile(const WCHAR *path);

    /* The cursor's selection: ".." moves to the parent, other expressions select from the
     * current node, or from the document element when there is none or the expression is
     * absolute; the first match becomes current. */
    bool SelectNodes(const WCHAR *expression);
    /* The first node that the expression selects from the current node; empty when none. */
    NodeRef SelectSingleNode(const WCHAR *expression);

    /* Texts of the document and of nodes, as new BSTRs (throws _com_error when out of
     * memory); null when there is nothing to read. */
    platform::UniqueBstr DocumentElementXml();
    platform::UniqueBstr NodeXml(const NodeRef &node);
    platform::UniqueBstr NodeName(const NodeRef &node);
    platform::UniqueBstr NodeText(const NodeRef &node);
    platform::UniqueBstr NodeAttribute(const NodeRef &node, const WCHAR *name);
    /* "/" and the DOM name of node and of each ancestor below the document node, each element
     * with [@name="value"] for those of the attributes it has; null when a value holds '"'. */
    platform::UniqueBstr NodePath(const NodeRef &node,
                                  std::initializer_list<const WCHAR *> attributes);

    bool SetNodeText(const NodeRef &node, const WCHAR *text);
    bool SetNodeAttribute(const NodeRef &node, const WCHAR *name, const WCHAR *value);
    bool RemoveNodeAttribute(const NodeRef &node, const WCHAR *name);
    /* Appends a new element below the current node (the document without one) and makes it
     * current. */
    bool AppendElement(const WCHAR *name, const WCHAR *namespaceUri);
    /* SetTextAt: the first match's text, else the current node's own when its name is the
     * path, else a new child element named by the path. */
    bool SetTextAtPath(const WCHAR *path, const WCHAR *text);

    bool AddSchemaText(const WCHAR *namespaceUri, const WCHAR *schema);
    bool RemoveSchemaCache();
    bool ValidateDocument();

    /* The document state. */
    std::shared_ptr<foundation::xmlstore::XmlDocument> m_pDocument;
    NodeRef m_nodeCurrent;
    std::shared_ptr<foundation::xmlstore::XmlSelection> m_pSelection;
    std::unique_ptr<foundation::xmlstore::XmlSchemaCache> m_pSchemaCache;

private:
    /* Writes source into the document in place of Close, Initialize and ParseText where that
     * gives the same state (their Close being ReleaseDocumentState); false otherwise. */
    bool ReloadInPlace(std::string &source);
    static platform::UniqueBstr Utf8ToBstr(std::string_view text);
    /* A BSTR of length characters, of text or unset when text is null; throws as NewBstr. */
    static BSTR AllocBstr(const WCHAR *text, size_t length);
    /* A parse-error entry straight to the sink at level 1, when errors are enabled. */
    void LogParseEntry(const WCHAR *format, ...);
    void LogParseError(int line, const std::u16string &reason);

    std::unique_ptr<foundation::xmlstore::XmlReload> m_pReload;
};
