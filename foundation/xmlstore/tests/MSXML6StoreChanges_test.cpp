/*
 * Recorded edits of the XML store: every kind of edit taken back to the exact document,
 * nested marks, keeping edits, refused edits, and the lifetime of the nodes that left the tree
 * while recording (run under AddressSanitizer, which reports a freed node still used or a
 * removed node never freed).
 *
 * The document is compared as the XML of every node below the document node (the prolog
 * included) and as the list of its text nodes, since the XML text joins adjacent text nodes
 * that the tree keeps apart.
 */
#include <cstdint>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "foundation/xmlstore/MSXML6StoreSTL.h"

namespace {

using Store = MSXML6StoreSTL;

/* Attributes in a known order, a prolog, comments, CDATA, mixed content and nesting. */
constexpr const WCHAR *kDocument
    = u"<?xml version=\"1.0\"?><!--lead--><r a=\"1\" b=\"2\" c=\"3\"><!--note-->"
      u"<p>one<b>bold</b>two</p><d><![CDATA[x<y]]></d><n><m k=\"v\">deep</m></n><t>only</t>"
      u"<e/></r>";
constexpr const WCHAR *kDocumentElement
    = u"<r a=\"1\" b=\"2\" c=\"3\"><!--note--><p>one<b>bold</b>two</p><d><![CDATA[x<y]]></d>"
      u"<n><m k=\"v\">deep</m></n><t>only</t><e/></r>";
/* The source of copies. */
constexpr const WCHAR *kOther = u"<o><i k=\"1\">copy</i>txt</o>";

std::u16string documentXml(Store &store)
{
    std::u16string xml;
    return store.GetDocumentXML(xml) ? xml : u"<none>";
}

std::u16string nodeXml(Store &store)
{
    std::u16string xml;
    return store.GetNodeXML(xml) ? xml : u"<none>";
}

/* The XML of each text and CDATA node in document order, each in brackets. */
std::u16string textNodes(Store &store)
{
    std::u16string out;
    if (!store.SelectNode(u"//text()"))
        return out;
    do {
        out += u'[';
        out += nodeXml(store);
        out += u']';
    } while (store.MoveToNextSelected());
    return out;
}

/* The whole document; moves the cursor. */
std::u16string snapshot(Store &store)
{
    std::u16string out = store.SelectNode(u"/") ? nodeXml(store) : u"<no document node>";
    out += u'\n';
    out += textNodes(store);
    return out;
}

/* kDocument in a store with kOther beside it as the source of copies: its snapshot taken,
 * the cursor on a path and a recording begun. */
struct Recording {
    Store store;
    Store other;
    std::u16string before;
    size_t mark = 0;

    bool begin(const WCHAR *path)
    {
        if (!store.LoadXML(kDocument) || !other.LoadXML(kOther))
            return false;
        before = snapshot(store);
        if (!store.SelectNode(path))
            return false;
        mark = store.BeginChanges();
        return true;
    }
};

using Edit = bool (*)(Store &store, Store &other);

struct EditCase {
    const char *name;
    const WCHAR *path; /* the current node for the edit */
    Edit edit;
};

TEST(XmlStoreChanges, UndoGivesBackTheExactDocumentAfterEachKindOfEdit)
{
    const EditCase cases[] = {
        {"text in place", u"/r/t", [](Store &s, Store &) { return s.SetText(u"new"); }},
        {"text over mixed content", u"/r/p", [](Store &s, Store &) { return s.SetText(u"flat"); }},
        {"empty text", u"/r/p", [](Store &s, Store &) { return s.SetText(u""); }},
        {"integer over CDATA", u"/r/d", [](Store &s, Store &) { return s.SetInt(-5); }},
        {"CDATA node's text", u"/r/d/text()", [](Store &s, Store &) { return s.SetText(u"z"); }},
        {"comment's text", u"/r/comment()", [](Store &s, Store &) { return s.SetText(u"c"); }},
        {"text at a path, in place", u"/r",
         [](Store &s, Store &) { return s.SetTextAt(u"n/m", u"z"); }},
        {"text at a path, new child", u"/r",
         [](Store &s, Store &) { return s.SetTextAt(u"added", u"v"); }},
        {"integer at a path", u"/r", [](Store &s, Store &) { return s.SetIntAt(u"p", 9); }},
        {"existing attribute", u"/r",
         [](Store &s, Store &) { return s.SetAttribute(u"b", u"20"); }},
        {"existing attribute emptied", u"/r",
         [](Store &s, Store &) { return s.SetAttribute(u"c", u""); }},
        {"new attribute", u"/r", [](Store &s, Store &) { return s.SetAttribute(u"z", u"26"); }},
        {"first attribute removed", u"/r",
         [](Store &s, Store &) { return s.RemoveAttribute(u"a"); }},
        {"middle attribute removed", u"/r",
         [](Store &s, Store &) { return s.RemoveAttribute(u"b"); }},
        {"last attribute removed", u"/r",
         [](Store &s, Store &) { return s.RemoveAttribute(u"c"); }},
        {"element between texts deleted", u"/r/p/b",
         [](Store &s, Store &) { return s.DeleteNode(); }},
        {"first child deleted", u"/r/comment()", [](Store &s, Store &) { return s.DeleteNode(); }},
        {"document element deleted", u"/r", [](Store &s, Store &) { return s.DeleteNode(); }},
        {"prolog comment deleted", u"/comment()", [](Store &s, Store &) { return s.DeleteNode(); }},
        {"element copied in", u"/r/n",
         [](Store &s, Store &o) { return o.SelectNode(u"/o/i") && s.AppendClone(&o); }},
        {"text copied in, merging", u"/r/p",
         [](Store &s, Store &o) { return o.SelectNode(u"/o/text()") && s.AppendClone(&o); }},
        {"element between texts replaced by text", u"/r/p/b",
         [](Store &s, Store &o) { return o.SelectNode(u"/o/text()") && s.ReplaceWithClone(&o); }},
        {"document element replaced", u"/r",
         [](Store &s, Store &o) { return o.SelectNode(u"/o") && s.ReplaceWithClone(&o); }},
        {"element added", u"/r/e", [](Store &s, Store &) { return s.AddElement(u"x"); }},
        {"element added in a namespace", u"/r",
         [](Store &s, Store &) { return s.AddElementNS(u"q:x", u"urn:q"); }},
        {"settled", u"/r",
         [](Store &s, Store &) {
             s.SettleAsLoaded();
             return true;
         }},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        Recording recording;
        ASSERT_TRUE(recording.begin(c.path));
        auto &[store, other, before, mark] = recording;
        const uint64_t digestBefore = store.DocumentDigest();
        ASSERT_TRUE(c.edit(store, other));
        const std::u16string edited = snapshot(store);
        ASSERT_NE(edited, before) << "the edit changed nothing";
        EXPECT_NE(store.DocumentDigest(), digestBefore) << "the digest misses the edit";
        store.UndoChanges(mark);
        EXPECT_EQ(documentXml(store), kDocumentElement);
        EXPECT_EQ(snapshot(store), before);
        EXPECT_EQ(store.DocumentDigest(), digestBefore);
        store.EndChanges();
        EXPECT_EQ(snapshot(store), before) << "leaving the recording keeps the undone state";
        /* The links of the restored tree are whole: the same edit gives the same document. */
        ASSERT_TRUE(store.SelectNode(c.path));
        ASSERT_TRUE(c.edit(store, other));
        EXPECT_EQ(snapshot(store), edited);
    }
}

TEST(XmlStoreChanges, DigestIsOneForOneTextAndTellsTextsApart)
{
    Store empty;
    EXPECT_EQ(empty.DocumentDigest(), 0u);
    const auto digestOf = [](const WCHAR *text) {
        Store store;
        return store.LoadXML(text) ? store.DocumentDigest() : 0;
    };
    EXPECT_EQ(digestOf(kDocument), digestOf(kDocument));
    /* Pairs that a digest of names and texts alone, without the shape, would mix up. */
    const std::pair<const WCHAR *, const WCHAR *> pairs[] = {
        {u"<r><a/><b/></r>", u"<r><a><b/></a></r>"},
        {u"<r a=\"xy\"/>", u"<r a=\"x\" y=\"\"/>"},
        {u"<r>ab</r>", u"<r><![CDATA[ab]]></r>"},
        {u"<r xmlns:p=\"urn:a\"><p:e/></r>", u"<r xmlns:p=\"urn:b\"><p:e/></r>"},
    };
    for (const auto &[first, second] : pairs) {
        SCOPED_TRACE(std::string(first, first + std::char_traits<char16_t>::length(first)));
        EXPECT_NE(digestOf(first), digestOf(second));
    }
}

TEST(XmlStoreChanges, ManyEditsUndoToANestedMarkThenToTheOuterMark)
{
    Store store;
    ASSERT_TRUE(store.LoadXML(kDocument));
    Store other;
    ASSERT_TRUE(other.LoadXML(kOther));
    const std::u16string original = snapshot(store);

    size_t outer = store.BeginChanges();
    /* Edits inside a subtree that is then deleted. */
    ASSERT_TRUE(store.SelectNode(u"/r/n/m"));
    ASSERT_TRUE(store.SetText(u"changed"));
    ASSERT_TRUE(store.SetAttribute(u"k", u"w"));
    ASSERT_TRUE(store.SetAttribute(u"j", u"new"));
    ASSERT_TRUE(store.AddElement(u"inner"));
    ASSERT_TRUE(store.SetText(u"x"));
    ASSERT_TRUE(store.SelectNode(u"/r/n"));
    ASSERT_TRUE(store.DeleteNode());
    /* A delete between two text nodes, then text merged into the second. */
    ASSERT_TRUE(store.SelectNode(u"/r/p/b"));
    ASSERT_TRUE(store.DeleteNode());
    ASSERT_TRUE(store.SelectNode(u"/r/p"));
    ASSERT_TRUE(other.SelectNode(u"/o/text()"));
    ASSERT_TRUE(store.AppendClone(&other));
    EXPECT_EQ(documentXml(store),
              u"<r a=\"1\" b=\"2\" c=\"3\"><!--note--><p>onetwotxt</p>"
              u"<d><![CDATA[x<y]]></d><t>only</t><e/></r>");
    const std::u16string atInner = snapshot(store);

    size_t inner = store.BeginChanges();
    ASSERT_TRUE(store.SelectNode(u"/r"));
    ASSERT_TRUE(store.RemoveAttribute(u"b"));
    ASSERT_TRUE(store.SetAttribute(u"a", u"10"));
    ASSERT_TRUE(store.SetTextAt(u"t", u"T"));
    ASSERT_TRUE(store.SetTextAt(u"d", u"D"));
    ASSERT_TRUE(store.AddElement(u"late"));
    store.SettleAsLoaded();
    ASSERT_TRUE(store.SelectNode(u"/r/e"));
    ASSERT_TRUE(other.SelectNode(u"/o/i"));
    ASSERT_TRUE(store.ReplaceWithClone(&other));
    ASSERT_TRUE(store.SelectNode(u"/r/p"));
    ASSERT_TRUE(store.DeleteNode());
    EXPECT_EQ(snapshot(store),
              u"<r a=\"10\" c=\"3\"><!--note--><d>D</d><t>T</t><i k=\"1\">copy</i><late/></r>\r\n"
              u"\n[D][T][copy]");

    store.UndoChanges(inner);
    EXPECT_EQ(snapshot(store), atInner);
    ASSERT_TRUE(store.SelectNode(u"/r/t"));
    ASSERT_TRUE(store.SetText(u"after the undo"));
    store.EndChanges();
    store.UndoChanges(outer);
    EXPECT_EQ(snapshot(store), original);
    store.EndChanges();
    EXPECT_EQ(snapshot(store), original);
}

TEST(XmlStoreChanges, EndingTheOutermostRecordingKeepsTheEdits)
{
    Store store;
    ASSERT_TRUE(store.LoadXML(kDocument));
    const std::u16string original = snapshot(store);

    size_t first = store.BeginChanges();
    ASSERT_TRUE(store.SelectNode(u"/r/p/b"));
    ASSERT_TRUE(store.DeleteNode());
    ASSERT_TRUE(store.SetAttribute(u"z", u"1"));
    ASSERT_TRUE(store.SetTextAt(u"/r/t", u"kept"));
    const std::u16string edited = snapshot(store);
    ASSERT_NE(edited, original);
    store.EndChanges();
    EXPECT_EQ(snapshot(store), edited);
    store.UndoChanges(first);
    EXPECT_EQ(snapshot(store), edited) << "kept edits are no longer recorded";

    size_t second = store.BeginChanges();
    ASSERT_TRUE(store.SelectNode(u"/r/t"));
    ASSERT_TRUE(store.DeleteNode());
    ASSERT_NE(snapshot(store), edited);
    store.UndoChanges(second);
    EXPECT_EQ(snapshot(store), edited) << "a second recording";
    store.EndChanges();

    size_t outer = store.BeginChanges();
    store.BeginChanges();
    ASSERT_TRUE(store.SelectNode(u"/r/e"));
    ASSERT_TRUE(store.AddElement(u"x"));
    store.EndChanges();
    EXPECT_EQ(textNodes(store), u"[one][two][<![CDATA[x<y]]>][deep][kept]");
    ASSERT_TRUE(store.SelectNode(u"/r/e/x")) << "leaving a nested recording keeps its edits";
    store.UndoChanges(outer);
    EXPECT_EQ(snapshot(store), edited) << "and the outer recording can still take them back";
    store.EndChanges();
}

TEST(XmlStoreChanges, RefusedEditsLeaveNothingToTakeBack)
{
    const EditCase cases[] = {
        {"text at a path below text", u"/r/t/text()",
         [](Store &s, Store &) { return s.SetTextAt(u"x", u"v"); }},
        {"text at a path below the document node", u"/",
         [](Store &s, Store &) { return s.SetTextAt(u"x", u"v"); }},
        {"integer at a path below an attribute", u"/r/@a",
         [](Store &s, Store &) { return s.SetIntAt(u"x", 1); }},
        {"a second document element", u"/", [](Store &s, Store &) { return s.AddElement(u"x"); }},
        {"a copy below text", u"/r/t/text()",
         [](Store &s, Store &o) { return o.SelectNode(u"/o/i") && s.AppendClone(&o); }},
        {"the document element replaced by text", u"/r",
         [](Store &s, Store &o) { return o.SelectNode(u"/o/text()") && s.ReplaceWithClone(&o); }},
        {"the document node deleted", u"/", [](Store &s, Store &) { return s.DeleteNode(); }},
        {"a missing attribute removed", u"/r",
         [](Store &s, Store &) { return s.RemoveAttribute(u"missing"); }},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        Recording recording;
        ASSERT_TRUE(recording.begin(c.path));
        auto &[store, other, before, mark] = recording;
        EXPECT_FALSE(c.edit(store, other));
        store.UndoChanges(mark);
        EXPECT_EQ(snapshot(store), before);
        store.EndChanges();
    }
}

TEST(XmlStoreChanges, ContextOnANodeDeletedWhileRecordingOutlivesTheRecording)
{
    Store store;
    ASSERT_TRUE(store.LoadXML(kDocument));
    ASSERT_TRUE(store.SelectNode(u"/r/n/m"));
    XmlStoreContext *context = store.SaveContext();
    ASSERT_NE(context, nullptr);
    store.BeginChanges();
    ASSERT_TRUE(store.SelectNode(u"/r/n"));
    ASSERT_TRUE(store.DeleteNode());
    ASSERT_TRUE(store.SelectNode(u"/r/p"));
    ASSERT_TRUE(store.SetText(u"flat"));
    store.EndChanges();
    EXPECT_EQ(documentXml(store),
              u"<r a=\"1\" b=\"2\" c=\"3\"><!--note--><p>flat</p>"
              u"<d><![CDATA[x<y]]></d><t>only</t><e/></r>");

    store.RestoreContext(context);
    std::u16string text;
    ASSERT_TRUE(store.GetText(text));
    EXPECT_EQ(text, u"deep");
    EXPECT_EQ(nodeXml(store), u"<m k=\"v\">deep</m>");
    ASSERT_TRUE(store.MoveToParent());
    EXPECT_EQ(nodeXml(store), u"<n><m k=\"v\">deep</m></n>") << "the removed subtree is whole";
    store.FreeContext(context);
}

TEST(XmlStoreChanges, NodesRemovedWhileRecordingAreFreedWhenNothingHoldsThem)
{
    Store store;
    ASSERT_TRUE(store.LoadXML(kDocument));
    Store other;
    ASSERT_TRUE(other.LoadXML(kOther));
    ASSERT_TRUE(other.SelectNode(u"/o/i"));
    /* A context freed before the end holds nothing. */
    ASSERT_TRUE(store.SelectNode(u"/r/n/m"));
    XmlStoreContext *released = store.SaveContext();
    store.FreeContext(released);

    store.BeginChanges();
    ASSERT_TRUE(store.SelectNode(u"/r"));
    ASSERT_TRUE(store.RemoveAttribute(u"b"));
    ASSERT_TRUE(store.SetAttribute(u"c", u""));
    ASSERT_TRUE(store.SetTextAt(u"p", u"flat"));
    ASSERT_TRUE(store.SetTextAt(u"t", u"again"));
    ASSERT_TRUE(store.SelectNode(u"/r/n"));
    ASSERT_TRUE(store.DeleteNode());
    size_t nested = store.BeginChanges();
    ASSERT_TRUE(store.SelectNode(u"/r/e"));
    ASSERT_TRUE(store.AppendClone(&other));
    ASSERT_TRUE(store.SetAttribute(u"k", u"2"));
    ASSERT_TRUE(store.AddElement(u"undone"));
    store.UndoChanges(nested);
    store.EndChanges();
    ASSERT_TRUE(store.SelectNode(u"/r/d"));
    ASSERT_TRUE(store.ReplaceWithClone(&other));
    ASSERT_TRUE(store.SelectNode(u"/r"));
    store.SettleAsLoaded();
    store.EndChanges();
    const std::u16string kept = u"<r a=\"1\" c=\"\"><!--note--><p>flat</p><i k=\"1\">copy</i>"
                                u"<t>again</t><e/></r>";
    EXPECT_EQ(documentXml(store), kept);

    /* The document goes on being edited and recorded over what is left. */
    size_t mark = store.BeginChanges();
    ASSERT_TRUE(store.SelectNode(u"/r/p"));
    ASSERT_TRUE(store.DeleteNode());
    ASSERT_TRUE(store.SetText(u"all"));
    store.UndoChanges(mark);
    store.EndChanges();
    EXPECT_EQ(documentXml(store), kept);
}

TEST(XmlStoreChanges, CursorOrSelectionOnARemovedNodeStaysReadable)
{
    using Leave = bool (*)(Store & store, size_t mark);
    struct Case {
        const char *name;
        /* Leaves the cursor (or the rest of the selection) on a node out of the tree. */
        Leave leave;
        bool viaSelection;
        const WCHAR *xml;
    } cases[] = {
        {"an undone addition",
         [](Store &s, size_t mark) {
             if (!s.SelectNode(u"/r/e") || !s.AddElement(u"x") || !s.SetText(u"v"))
                 return false;
             s.UndoChanges(mark);
             return true;
         },
         false, u"<x/>"},
        {"a deleted node whose context was freed",
         [](Store &s, size_t) {
             if (!s.SelectNode(u"/r/n/m"))
                 return false;
             XmlStoreContext *context = s.SaveContext();
             bool deleted = s.DeleteNode();
             s.RestoreContext(context);
             s.FreeContext(context);
             return deleted;
         },
         false, u"<m k=\"v\">deep</m>"},
        {"white space that settling dropped",
         [](Store &s, size_t) {
             if (!s.SelectNode(u"/r/t") || !s.SetText(u"  ") || !s.MoveToFirstChild())
                 return false;
             s.SettleAsLoaded();
             return true;
         },
         false, u"  "},
        {"the selection's nodes after their parent's text was set",
         [](Store &s, size_t) { return s.SelectNode(u"//*") && s.SetText(u"flat"); }, true,
         u"<p>one<b>bold</b>two</p>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        ASSERT_TRUE(store.LoadXML(kDocument));
        size_t mark = store.BeginChanges();
        ASSERT_TRUE(c.leave(store, mark));
        store.EndChanges();
        if (c.viaSelection) {
            ASSERT_TRUE(store.MoveToNextSelected());
        }
        EXPECT_EQ(nodeXml(store), c.xml);
        EXPECT_FALSE(store.MoveToParent()) << "the node left the tree";
        ASSERT_TRUE(store.SetText(u"w"));
        EXPECT_EQ(textNodes(store).find(u"[w]"), std::u16string::npos)
            << "an edit of a removed node stays out of the document";
    }
}

TEST(XmlStoreChanges, ContextOnAnAdditionThatWasUndone)
{
    Store store;
    ASSERT_TRUE(store.LoadXML(kDocument));
    Store other;
    ASSERT_TRUE(other.LoadXML(kOther));
    ASSERT_TRUE(other.SelectNode(u"/o/i"));
    size_t mark = store.BeginChanges();
    ASSERT_TRUE(store.SelectNode(u"/r/e"));
    ASSERT_TRUE(store.AddElement(u"x"));
    ASSERT_TRUE(store.SetAttribute(u"k", u"1"));
    XmlStoreContext *added = store.SaveContext();
    ASSERT_TRUE(store.AppendClone(&other));
    XmlStoreContext *copied = store.SaveContext();
    store.UndoChanges(mark);
    store.EndChanges();
    EXPECT_EQ(documentXml(store), kDocumentElement);

    store.RestoreContext(copied);
    EXPECT_EQ(nodeXml(store), u"<i k=\"1\">copy</i>");
    EXPECT_FALSE(store.MoveToParent()) << "the copy went out of the element it was put in";
    store.RestoreContext(added);
    EXPECT_EQ(nodeXml(store), u"<x/>") << "its attribute and child went out too";
    ASSERT_TRUE(store.SetText(u"w"));
    EXPECT_EQ(nodeXml(store), u"<x>w</x>");
    store.FreeContext(copied);
    store.FreeContext(added);
    EXPECT_EQ(documentXml(store), kDocumentElement);
}

TEST(XmlStoreChanges, WithoutADocumentNothingIsRecorded)
{
    Store never;
    EXPECT_EQ(never.BeginChanges(), 0u);
    never.UndoChanges(0);
    never.EndChanges();

    Store store;
    ASSERT_TRUE(store.LoadXML(kDocument));
    store.BeginChanges();
    ASSERT_TRUE(store.SelectNode(u"/r/p"));
    ASSERT_TRUE(store.DeleteNode());
    store.Close();
    EXPECT_EQ(store.BeginChanges(), 0u);
    store.UndoChanges(0);
    store.EndChanges();
    EXPECT_EQ(documentXml(store), u"<none>");
}

TEST(XmlStoreChanges, LoadingDuringARecordingLeavesItWithTheOldDocument)
{
    Store store;
    ASSERT_TRUE(store.LoadXML(kDocument));
    ASSERT_TRUE(store.SelectNode(u"/r/n/m"));
    XmlStoreContext *old = store.SaveContext();
    size_t mark = store.BeginChanges();
    ASSERT_TRUE(store.SelectNode(u"/r/n"));
    ASSERT_TRUE(store.DeleteNode());
    ASSERT_TRUE(store.AddElement(u"x"));
    ASSERT_TRUE(store.SelectNode(u"/r/p"));
    ASSERT_TRUE(store.SetText(u"flat"));

    ASSERT_TRUE(store.LoadXML(u"<new><k/></new>"));
    ASSERT_TRUE(store.SelectNode(u"/new/k"));
    ASSERT_TRUE(store.DeleteNode());
    store.UndoChanges(mark);
    store.EndChanges();
    EXPECT_EQ(documentXml(store), u"<new/>") << "the new document was not recorded";

    size_t fresh = store.BeginChanges();
    ASSERT_TRUE(store.AddElement(u"k"));
    store.UndoChanges(fresh);
    store.EndChanges();
    EXPECT_EQ(documentXml(store), u"<new/>") << "a recording of the new document";

    store.RestoreContext(old);
    EXPECT_EQ(nodeXml(store), u"<m k=\"v\">deep</m>") << "the old document lives with the context";
    store.FreeContext(old);

    Store unheld;
    ASSERT_TRUE(unheld.LoadXML(kDocument));
    unheld.BeginChanges();
    ASSERT_TRUE(unheld.SelectNode(u"/r/n"));
    ASSERT_TRUE(unheld.DeleteNode());
    ASSERT_TRUE(unheld.SetTextAt(u"t", u"T"));
    ASSERT_TRUE(unheld.LoadXML(kOther));
    unheld.EndChanges();
    EXPECT_EQ(documentXml(unheld), kOther);
}

TEST(XmlStoreChanges, SettlingUnderARecordingIsUndone)
{
    Store store;
    ASSERT_TRUE(store.LoadXML(u"<?xml version=\"1.0\"?><!--lead--><r>a<b/>b<c/>c"
                              u"<s xml:space=\"preserve\"/><w>x</w></r>"));
    /* Adjacent text and white-space-only text, which no parse gives. */
    ASSERT_TRUE(store.SelectNode(u"/r/b"));
    ASSERT_TRUE(store.DeleteNode());
    ASSERT_TRUE(store.SelectNode(u"/r/c"));
    ASSERT_TRUE(store.DeleteNode());
    ASSERT_TRUE(store.SetTextAt(u"s", u"  "));
    ASSERT_TRUE(store.SetTextAt(u"w", u"  "));
    const std::u16string unsettled = snapshot(store);
    ASSERT_EQ(unsettled,
              u"<?xml version=\"1.0\"?>\r\n<!--lead-->\r\n"
              u"<r>abc<s xml:space=\"preserve\">  </s><w>  </w></r>\r\n"
              u"\n[a][b][c][  ][  ]");

    size_t mark = store.BeginChanges();
    store.SettleAsLoaded();
    const std::u16string settled = snapshot(store);
    EXPECT_EQ(settled, u"<r>abc<s xml:space=\"preserve\">  </s><w/></r>\r\n\n[abc][  ]");
    store.UndoChanges(mark);
    EXPECT_EQ(snapshot(store), unsettled);
    store.EndChanges();
    EXPECT_EQ(snapshot(store), unsettled);
    store.SettleAsLoaded();
    EXPECT_EQ(snapshot(store), settled) << "the restored tree settles as before";
}

} // namespace
