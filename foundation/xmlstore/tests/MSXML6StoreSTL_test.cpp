/*
 * The XML store over wide strings: loads and parse errors, XPath reads and writes, the cursor,
 * copies between stores, contexts that outlive their nodes, the text rules, files and
 * schemas.
 */
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/utf.h"
#include "platform/world/debug_output.h"
#include "platform/world/world.h"

#include "foundation/xmlstore/MSXML6StoreBSTR.h"
#include "foundation/xmlstore/MSXML6StoreSTL.h"

#include "tests/support/RecordingLogSink.h"

namespace {

// Converts to UTF-8 so texts can go into SCOPED_TRACE messages and std::string searches.
std::string narrow(const std::u16string &text)
{
    return platform::toUtf8(text);
}

std::u16string nodeName(MSXML6StoreSTL &store)
{
    std::u16string name;
    return store.GetNodeName(name) ? name : u"<none>";
}

std::u16string nodeXml(MSXML6StoreSTL &store)
{
    std::u16string xml;
    return store.GetNodeXML(xml) ? xml : u"<none>";
}

std::u16string textAt(MSXML6StoreSTL &store, const WCHAR *path)
{
    std::u16string text;
    return store.GetTextAt(path, text) ? text : u"<none>";
}

std::u16string documentXml(MSXML6StoreSTL &store)
{
    std::u16string xml;
    return store.GetDocumentXML(xml) ? xml : u"<none>";
}

// Records this feature's error-level log entries for each test.
class XmlStoreLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sink_ = RecordingLogSink::install();
        RecordingLogSink::setLevel(u"MSXML6StoreSTL", LOG_ENTRY_ERROR);
    }

    std::shared_ptr<RecordingLogSink> sink_;
};

// line is the number expected after "Parse error in line", and reason is a piece that must appear
// somewhere in the logged text.
struct LoadCase {
    const char *name;
    std::u16string text;
    bool loads;
    int line;
    const char *reason; /* a part of the parser's reason */
};

// deeplyNested(3) gives <a><a><a></a></a></a>; the test uses depth 300 to go past the parser's
// nesting limit.
std::u16string deeplyNested(int depth)
{
    std::u16string text;
    for (int i = 0; i < depth; ++i)
        text += u"<a>";
    for (int i = 0; i < depth; ++i)
        text += u"</a>";
    return text;
}

TEST_F(XmlStoreLog, LoadXmlReportsTheFirstErrorWithLineAndReason)
{
    const LoadCase cases[] = {
        {"good", u"<a><b>1</b></a>", true, 0, ""},
        {"declared UTF-16 is ignored", u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u00e9</a>",
         true, 0, ""},
        {"byte-order mark", u"\ufeff<a/>", true, 0, ""},
        {"tag mismatch", u"<a>\n<b>1</c></a>", false, 2, "mismatch"},
        {"empty", u"", false, 1, "empty"},
        {"doctype refused", u"<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
         false, 2, "DTD is prohibited."},
        {"external doctype refused", u"<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/a.dtd\"><a/>", false,
         1, "DTD is prohibited."},
        {"undeclared prefix", u"<p:a/>", false, 1, "p"},
        {"depth beyond the limit", deeplyNested(300), false, 1, "depth"},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so that entries holds only this load's messages.
        sink_->clear();
        MSXML6StoreSTL store;
        EXPECT_EQ(store.LoadXML(c.text.c_str()), c.loads);
        std::vector<RecordedLogEntry> entries = sink_->entries();
        if (c.loads) {
            // A successful load logs nothing.
            EXPECT_TRUE(entries.empty());
            continue;
        }
        // Exactly one entry: only the first error is reported.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, LOG_ENTRY_ERROR);
        EXPECT_EQ(entries[0].featureName, u"MSXML6StoreSTL");
        std::string text = narrow(entries[0].text);
        std::string head = "Parse error in line " + std::to_string(c.line) + ": ";
        // rfind with position 0 returns 0 only when the text starts with head, so this checks a
        // prefix.
        EXPECT_EQ(text.rfind(head, 0), 0u) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        // The message ends in one line break, not two.
        EXPECT_EQ(text.back(), '\n');
        EXPECT_NE(text[text.size() - 2], '\n') << "the parser's own line break is dropped";
        /* The store keeps an empty document. */
        EXPECT_EQ(documentXml(store), u"<none>");
        // A failed load leaves an empty document rather than none: AddElement, which fails before
        // Initialize, succeeds here.
        EXPECT_TRUE(store.AddElement(u"r"));
    }
}

TEST_F(XmlStoreLog, ParseErrorsAreSilentWithoutTheErrorBit)
{
    // With the level set to LOG_ENTRY_INFO in place of LOG_ENTRY_ERROR, the parse error is not
    // recorded; the test name treats the level as a set of bits.
    RecordingLogSink::setLevel(u"MSXML6StoreSTL", LOG_ENTRY_INFO);
    MSXML6StoreSTL store;
    EXPECT_FALSE(store.LoadXML(u"<a>"));
    EXPECT_TRUE(sink_->entries().empty());
}

TEST(XmlStoreLoad, EntitiesAndCharacterReferences)
{
    MSXML6StoreSTL store;
    // &amp; and &lt; decode to & and <, and the character references &#x41; and &#66; decode to A
    // and B.
    ASSERT_TRUE(store.LoadXML(u"<a>x &amp; &lt;&#x41;&#66;</a>"));
    ASSERT_TRUE(store.SelectNode(u"/a"));
    std::u16string text;
    ASSERT_TRUE(store.GetText(text));
    EXPECT_EQ(text, u"x & <AB");
    // Written back, & and < are escaped again, but A and B stay plain letters.
    EXPECT_EQ(nodeXml(store), u"<a>x &amp; &lt;AB</a>");
}

TEST(XmlStoreText, RulesForMixedContentCdataAndWhiteSpace)
{
    struct Case {
        const char *name;
        const WCHAR *xml;
        const WCHAR *path;
        const WCHAR *text;
    } cases[] = {
        {"trimmed", u"<a>\r\n\t{0A}\r\n</a>", u"/a", u"{0A}"},
        {"mixed content keeps inner blanks", u"<a> x <b>y</b> z </a>", u"/a", u"x y z"},
        {"inner white-space-only text is dropped", u"<a>x<b/> <c/>y</a>", u"/a", u"xy"},
        {"comments and instructions add nothing", u"<a>x<!--c--><?p d?>y</a>", u"/a", u"xy"},
        {"CDATA at the edges is not trimmed", u"<a><![CDATA[ x ]]></a>", u"/a", u" x "},
        {"CDATA of white space stays", u"<a><![CDATA[ ]]></a>", u"/a", u" "},
        {"preserve keeps blanks", u"<a xml:space=\"preserve\"> x </a>", u"/a", u" x "},
        {"preserve keeps blank-only text", u"<a xml:space=\"preserve\"> </a>", u"/a", u" "},
        {"attribute values as they stand", u"<a v=\" 1 \"/>", u"/a/@v", u" 1 "},
        {"the document node", u"<a> r </a>", u"/", u"r"},
        {"empty element", u"<a/>", u"/a", u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MSXML6StoreSTL store;
        ASSERT_TRUE(store.LoadXML(c.xml));
        // GetTextAt needs a current node, so the cursor is first put on the root.
        ASSERT_TRUE(store.MoveToRoot());
        EXPECT_EQ(textAt(store, c.path), c.text);
    }
}

// In a, the default rule trims the blank before x while b's preserve keeps the blanks around y,
// giving "x  y "; in c, preserve keeps the blank before x while d's default rule trims the one
// after y, giving " x  y".
TEST(XmlStoreText, EachEndTrimsByTheSpaceRuleOfItsOwnPiece)
{
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(u"<r><a> x <b xml:space=\"preserve\"> y </b></a>"
                              u"<c xml:space=\"preserve\"> x "
                              u"<d xml:space=\"default\"> y </d></c></r>"));
    ASSERT_TRUE(store.MoveToRoot());
    EXPECT_EQ(textAt(store, u"/r/a"), u"x  y ");
    EXPECT_EQ(textAt(store, u"/r/c"), u" x  y");
}

TEST(XmlStoreText, TextsBeyondAsciiKeepEveryCharacter)
{
    /* ASCII runs take a shorter way through the store than the rest: mix them at every edge. */
    const WCHAR *texts[] = {
        u"plain",      u"", u"\u00e9", u"ab\u00e9", u"\u00e9ab", u"ab\u65e5\u672cc\U0001F600d",
        u"\U0001F600",
    };
    for (const WCHAR *text : texts) {
        SCOPED_TRACE(narrow(text));
        // The BSTR store is used so each text passes through _bstr_t both on the way in and on the
        // way out.
        MSXML6StoreBSTR store;
        ASSERT_TRUE(store.LoadXML(u"<r><i n=\"x\"/></r>"));
        ASSERT_TRUE(store.SelectNode(u"/r/i"));
        ASSERT_TRUE(store.SetText(text));
        ASSERT_TRUE(store.SetAttribute(u"n", text));
        _bstr_t read;
        ASSERT_TRUE(store.GetText(read));
        // Built with the explicit length, so the whole read text is compared.
        EXPECT_EQ(std::u16string(read, read.length()), text);
        ASSERT_TRUE(store.GetAttribute(u"n", read));
        EXPECT_EQ(std::u16string(read, read.length()), text);
        // The same text inside an XPath predicate must match the attribute value just set.
        std::u16string path = std::u16string(u"/r/i[@n=\"") + text + u"\"]";
        EXPECT_TRUE(store.SelectNode(path.c_str())) << "a path with the text finds the node";
    }
    MSXML6StoreBSTR store;
    ASSERT_TRUE(store.LoadXML(u"<r/>"));
    ASSERT_TRUE(store.SelectNode(u"/r"));
    // 0xD800 is a high surrogate with no low surrogate after it; reading it back gives U+FFFD in
    // its place after the ASCII ab.
    const WCHAR lone[] = {u'a', u'b', 0xD800, 0};
    ASSERT_TRUE(store.SetText(lone));
    _bstr_t read;
    ASSERT_TRUE(store.GetText(read));
    EXPECT_EQ(std::u16string(read, read.length()), u"ab\uFFFD") << "a lone surrogate after ASCII";
}

TEST(XmlStoreText, WhiteSpaceOnlyTextIsNoNode)
{
    MSXML6StoreSTL store;
    // The line breaks and indents between the elements are white space only, so b and c are
    // adjacent children with no text node between them.
    ASSERT_TRUE(store.LoadXML(u"<a>\n  <b/>\n  <c/>\n</a>"));
    ASSERT_TRUE(store.SelectNode(u"/a"));
    ASSERT_TRUE(store.MoveToFirstChild());
    EXPECT_EQ(nodeName(store), u"b");
    ASSERT_TRUE(store.MoveToNextSibling());
    EXPECT_EQ(nodeName(store), u"c");
    EXPECT_FALSE(store.MoveToNextSibling());
}

TEST(XmlStoreRead, PathReadsNeedACurrentNode)
{
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(u"<a><b>1</b><x>x12</x><n>-15</n><e/><big>99999999999</big></a>"));
    // With no current node yet, GetIntAt returns the given default and GetTextLengthAt returns 0.
    EXPECT_EQ(store.GetIntAt(u"/a/b", 7), 7);
    EXPECT_EQ(store.GetTextLengthAt(u"/a/b"), 0);
    ASSERT_TRUE(store.MoveToRoot());
    // A missing node gives the default 7, the non-numeric text x12 and the empty element e give 0,
    // a value beyond int gives 2147483647, and a count() or an unclosed [ selects no node and
    // gives the default.
    struct Case {
        const WCHAR *path;
        int expected;
    } cases[] = {
        {u"/a/b", 1},        {u"/a/c", 7},  {u"/a/x", 0},
        {u"/a/n", -15},      {u"/a/e", 0},  {u"/a/big", 2147483647},
        {u"count(/a/b)", 7}, {u"/a/b[", 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.path));
        EXPECT_EQ(store.GetIntAt(c.path, 7), c.expected);
    }
    // A missing node has length 0, and GetTextAt reports it as a failure.
    EXPECT_EQ(store.GetTextLengthAt(u"/a/c"), 0);
    EXPECT_EQ(store.GetTextLengthAt(u"/a/x"), 3);
    EXPECT_EQ(textAt(store, u"/a/c"), u"<none>");
}

TEST(XmlStoreWrite, SetTextAtBranches)
{
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(u"<Frame><Width>1</Width><Top/></Frame>"));
    // Without a current node both writes fail, even though Width exists.
    EXPECT_FALSE(store.SetTextAt(u"Width", u"2")) << "no current node";
    EXPECT_FALSE(store.SetIntAt(u"Width", 2)) << "no current node";

    ASSERT_TRUE(store.SelectNode(u"/Frame/Width"));
    // The path Width, evaluated from the Width element, sets that element's own text, as the read
    // below shows.
    EXPECT_TRUE(store.SetTextAt(u"Width", u"2")) << "the current node's own text";
    EXPECT_EQ(textAt(store, u"/Frame/Width"), u"2");

    ASSERT_TRUE(store.SelectNode(u"/Frame/Top"));
    // Top has no Width child, so one is created holding -3.
    EXPECT_TRUE(store.SetIntAt(u"Width", -3)) << "a new child";
    EXPECT_EQ(nodeName(store), u"Top") << "the cursor stays";
    EXPECT_EQ(nodeXml(store), u"<Top><Width>-3</Width></Top>");

    ASSERT_TRUE(store.SelectNode(u"/Frame"));
    // Top/Width, evaluated from Frame, reaches the Width just created under Top, not Frame's own
    // Width.
    EXPECT_TRUE(store.SetIntAt(u"Top/Width", 4)) << "the first match";
    EXPECT_EQ(documentXml(store), u"<Frame><Width>2</Width><Top><Width>4</Width></Top></Frame>");
    // A missing two-step path, a path with a predicate and a malformed path all fail, and the
    // document stays as it was.
    EXPECT_FALSE(store.SetTextAt(u"A/B", u"x"));
    EXPECT_FALSE(store.SetTextAt(u"C[1]", u"x"));
    EXPECT_FALSE(store.SetTextAt(u"/C[", u"x"));
    EXPECT_EQ(documentXml(store), u"<Frame><Width>2</Width><Top><Width>4</Width></Top></Frame>");
}

TEST(XmlStoreWrite, SetTextAndSetIntReplaceTheContent)
{
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(u"<a><b>x<c/>y</b></a>"));
    ASSERT_TRUE(store.SelectNode(u"/a/b"));
    // SetText replaces the mixed content x<c/>y with a single text, which is escaped when written
    // as XML.
    EXPECT_TRUE(store.SetText(u"<&>"));
    EXPECT_EQ(nodeXml(store), u"<b>&lt;&amp;&gt;</b>");
    // -2147483647 - 1 is the lowest int, spelled this way because 2147483648 does not fit in an
    // int; its text -2147483648 has 11 characters.
    EXPECT_TRUE(store.SetInt(-2147483647 - 1));
    EXPECT_EQ(store.GetInt(5), -2147483647 - 1);
    EXPECT_EQ(store.GetTextLength(), 11);
    // A null text empties the element.
    EXPECT_TRUE(store.SetText(nullptr));
    EXPECT_EQ(nodeXml(store), u"<b/>");
    EXPECT_EQ(store.GetInt(5), 0) << "an empty element reads 0";
}

TEST(XmlStoreBuild, AddElementAndAttributes)
{
    MSXML6StoreSTL store;
    // Without LoadXML or Initialize there is no document to add to.
    EXPECT_FALSE(store.AddElement(u"r")) << "no document yet";
    ASSERT_TRUE(store.Initialize());
    // Initialize gives an empty document with no root to move to.
    EXPECT_FALSE(store.MoveToRoot());
    // Each AddElement puts the cursor on the element it adds, so Item becomes a child of Scanner.
    ASSERT_TRUE(store.AddElement(u"Scanner"));
    ASSERT_TRUE(store.AddElement(u"Item"));
    EXPECT_EQ(nodeName(store), u"Item");
    EXPECT_TRUE(store.SetAttribute(u"ID", u"Resolution"));
    EXPECT_TRUE(store.SetAttributeInt(u"Current", 300));
    // Setting ID again replaces Resolution with Mode.
    EXPECT_TRUE(store.SetAttribute(u"ID", u"Mode"));
    // A name with a space and a name with an undeclared prefix are refused, and so is AddElementNS
    // with a prefix and an empty namespace.
    EXPECT_FALSE(store.SetAttribute(u"a b", u"x"));
    EXPECT_FALSE(store.SetAttribute(u"p:x", u"x")) << "undeclared prefix";
    EXPECT_FALSE(store.AddElementNS(u"p:x", u""));
    std::u16string value;
    EXPECT_TRUE(store.GetAttribute(u"ID", value));
    EXPECT_EQ(value, u"Mode");
    EXPECT_EQ(store.GetAttributeInt(u"Current", 1), 300);
    EXPECT_EQ(store.GetAttributeInt(u"Missing", 1), 1);
    // Mode has 4 characters; a missing attribute has length 0.
    EXPECT_EQ(store.GetAttributeLength(u"ID"), 4);
    EXPECT_EQ(store.GetAttributeLength(u"Missing"), 0);
    EXPECT_TRUE(store.RemoveAttribute(u"Current"));
    // A second removal fails because the attribute is already gone.
    EXPECT_FALSE(store.RemoveAttribute(u"Current"));
    EXPECT_EQ(documentXml(store), u"<Scanner><Item ID=\"Mode\"/></Scanner>");

    // Two steps up from Item: Scanner, then the document node.
    ASSERT_TRUE(store.MoveToParent());
    ASSERT_TRUE(store.MoveToParent());
    EXPECT_EQ(nodeName(store), u"#document");
    EXPECT_FALSE(store.AddElement(u"Second")) << "one document element";

    ASSERT_TRUE(store.SelectNode(u"/Scanner"));
    // The prefixed element in urn:x declares only its prefix, so a plain child under it needs no
    // namespace declaration.
    ASSERT_TRUE(store.AddElementNS(u"x:Item", u"urn:x"));
    ASSERT_TRUE(store.AddElement(u"Plain"));
    EXPECT_EQ(nodeXml(store), u"<Plain/>");
    ASSERT_TRUE(store.SelectNode(u"/Scanner"));
    // Under an element in the default namespace urn:d, a plain element needs xmlns="" to stay in
    // no namespace.
    ASSERT_TRUE(store.AddElementNS(u"D", u"urn:d"));
    ASSERT_TRUE(store.AddElement(u"Plain"));
    EXPECT_EQ(nodeXml(store), u"<Plain xmlns=\"\"/>");
}

TEST(XmlStoreBuild, AttributeOperationsNeedAnElement)
{
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(u"<a v=\"1\">t</a>"));
    // A text node has no attributes, so every attribute operation fails and GetAttributeInt gives
    // back its default.
    ASSERT_TRUE(store.SelectNode(u"/a/text()"));
    std::u16string value;
    EXPECT_FALSE(store.GetAttribute(u"v", value));
    EXPECT_FALSE(store.SetAttribute(u"v", u"2"));
    EXPECT_FALSE(store.RemoveAttribute(u"v"));
    EXPECT_EQ(store.GetAttributeInt(u"v", 9), 9);
}

TEST(XmlStoreDocument, DocumentXmlLeavesOutTheDeclaration)
{
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(u"<?xml version=\"1.0\"?><!--c--><a>\u00e9</a>"));
    // The declaration and the comment are left out; only the document element is written.
    EXPECT_EQ(documentXml(store), u"<a>\u00e9</a>");
    // MoveToRoot lands on the declaration, the first child of the document node.
    ASSERT_TRUE(store.MoveToRoot());
    EXPECT_EQ(nodeXml(store), u"<?xml version=\"1.0\"?>");
    ASSERT_TRUE(store.MoveToParent());
    // The document node's own XML holds every top-level node, each followed by CR LF.
    EXPECT_EQ(nodeXml(store), u"<?xml version=\"1.0\"?>\r\n<!--c-->\r\n<a>\u00e9</a>\r\n");
}

TEST(XmlStoreCursor, MovesAroundTheDeclarationAndTheDocumentNode)
{
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><b/></a>"));
    // The declaration's name xml has 3 characters.
    EXPECT_EQ(store.GetNameLength(), 3) << "with no current node it moves to the root first";
    EXPECT_EQ(nodeName(store), u"xml");
    ASSERT_TRUE(store.MoveToNextSibling());
    EXPECT_EQ(nodeName(store), u"a");
    ASSERT_TRUE(store.MoveToParent());
    EXPECT_EQ(nodeName(store), u"#document");
    // The document node has no parent, and the failed move leaves the cursor where it was.
    EXPECT_FALSE(store.MoveToParent());
    EXPECT_EQ(nodeName(store), u"#document");

    MSXML6StoreSTL plain;
    ASSERT_TRUE(plain.LoadXML(u"<a><b/></a>"));
    ASSERT_TRUE(plain.MoveToFirstChild()) << "moves to the root element first, then below it";
    EXPECT_EQ(nodeName(plain), u"b");
    // b has no children, so the move fails and the cursor stays on b.
    EXPECT_FALSE(plain.MoveToFirstChild());
    EXPECT_EQ(nodeName(plain), u"b");
}

TEST(XmlStoreCursor, DeleteTheDocumentElement)
{
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(u"<a><b/></a>"));
    ASSERT_TRUE(store.SelectNode(u"/a"));
    // Deleting the document element moves the cursor to the document node, which cannot itself be
    // deleted.
    EXPECT_TRUE(store.DeleteNode());
    EXPECT_EQ(nodeName(store), u"#document");
    EXPECT_FALSE(store.DeleteNode());
    EXPECT_EQ(documentXml(store), u"<none>");
    // With no document element there is no root to move to.
    EXPECT_FALSE(store.MoveToRoot());
    EXPECT_TRUE(store.AddElement(u"c")) << "the cursor is on the document node";
}

TEST(XmlStoreSelection, MatchesVisitInDocumentOrder)
{
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(u"<a><i n=\"1\"/><g><i n=\"2\"/></g><i n=\"3\"/></a>"));
    // No selection has been made yet.
    EXPECT_FALSE(store.MoveToNextSelected());
    ASSERT_TRUE(store.SelectNode(u"//i"));
    EXPECT_EQ(store.GetAttributeInt(u"n", 0), 1);
    ASSERT_TRUE(store.MoveToNextSelected());
    EXPECT_EQ(store.GetAttributeInt(u"n", 0), 2);
    // Selecting .. moves to the parent of the second i without replacing the //i selection.
    ASSERT_TRUE(store.SelectNode(u".."));
    EXPECT_EQ(nodeName(store), u"g") << "\"..\" moves to the parent";
    ASSERT_TRUE(store.MoveToNextSelected()) << "and keeps the selection";
    EXPECT_EQ(store.GetAttributeInt(u"n", 0), 3);
    EXPECT_FALSE(store.MoveToNextSelected());
    EXPECT_EQ(store.GetAttributeInt(u"n", 0), 3);

    // A selection that matches nothing fails, leaves the cursor on the third i and empties the
    // selection.
    EXPECT_FALSE(store.SelectNode(u"//none"));
    EXPECT_EQ(store.GetAttributeInt(u"n", 0), 3) << "the cursor stays";
    EXPECT_FALSE(store.MoveToNextSelected()) << "an empty selection";

    ASSERT_TRUE(store.SelectNode(u"/a"));
    // Relative paths are resolved from the cursor: from a the third i is a child, from g it is
    // not, while g's own i is found.
    ASSERT_TRUE(store.SelectNode(u"i[@n='3']")) << "relative to the current node";
    ASSERT_TRUE(store.SelectNode(u"/a/g"));
    EXPECT_FALSE(store.SelectNode(u"i[@n='3']"));
    ASSERT_TRUE(store.SelectNode(u"i"));
    EXPECT_EQ(store.GetAttributeInt(u"n", 0), 2);
}

TEST(XmlStoreSelection, MalformedOrOddExpressionsFailQuietly)
{
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(u"<a xmlns:p=\"urn:p\"><b/></a>"));
    ASSERT_TRUE(store.SelectNode(u"/a"));
    // An empty expression, unclosed predicates, expressions giving a number or a string, an
    // undeclared prefix, the namespace axis and an unknown function each fail without moving the
    // cursor from a.
    for (const WCHAR *expression : {u"", u"/a[", u"//*[", u"count(//b)", u"p:b", u"'x'", u"]]",
                                    u"/a/namespace::*", u"nosuch(1)"}) {
        SCOPED_TRACE(narrow(expression));
        EXPECT_FALSE(store.SelectNode(expression));
        EXPECT_EQ(nodeName(store), u"a");
    }
    EXPECT_FALSE(store.SelectNode(nullptr));
}

TEST(XmlStoreSelection, NoNamespacePrefixesAndEmptyDefaultNamespace)
{
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(u"<r xmlns=\"urn:d\"><b xmlns=\"\"><c/></b></r>"));
    // r is in urn:d and paths carry no prefix, so /r finds nothing; b resets to no namespace, so
    // //b/c matches, and local-name() matches r whatever its namespace.
    EXPECT_FALSE(store.SelectNode(u"/r"));
    EXPECT_TRUE(store.SelectNode(u"//b/c"));
    EXPECT_TRUE(store.SelectNode(u"/*[local-name()='r']"));
}

/* The XML of every node the expression selects from the cursor, in visiting order. */
std::vector<std::u16string> selected(MSXML6StoreSTL &store, const WCHAR *expression)
{
    // Walks the selection with MoveToNextSelected; the vector stays empty when nothing matches.
    std::vector<std::u16string> nodes;
    if (store.SelectNode(expression)) {
        do
            nodes.push_back(nodeXml(store));
        while (store.MoveToNextSelected());
    }
    return nodes;
}

TEST(XmlStoreSelection, PlainPathsSelectAsTheGeneralEvaluator)
{
    /* The second form spells the axis out, which only the general evaluator reads. */
    struct Case {
        const WCHAR *plain, *general;
        size_t count;
    };
    // Each pair must select the same nodes in the same order, and the count given; //i gives 8,
    // the six unprefixed i children of r plus the two under k, because the i inside j is in urn:d.
    const Case cases[] = {
        {u"/", u"/self::node()", 1},
        {u"/r/i", u"/child::r/child::i", 6},
        {u"/r/i[@ID=\"1\"]", u"/child::r/child::i[@ID=\"1\"]", 1},
        {u"/r/i[@ID]", u"/child::r/child::i[@ID]", 4},
        {u"/r/i[@ID=\"\"]", u"/child::r/child::i[@ID=\"\"]", 1},
        {u"/r/i[@ID=\"a\nb\"]", u"/child::r/child::i[@ID=\"a\nb\"]", 1},
        {u"/r/i[@ID=\"2\"][@DependsOnValue=\"x\"]/v",
         u"/child::r/child::i[@ID=\"2\"]"
         u"[@DependsOnValue=\"x\"]/child::v",
         2},
        {u"/r/i[@ID=\"2\"][@DependsOnValue=\"y\"]",
         u"/child::r/child::i[@ID=\"2\"]"
         u"[@DependsOnValue=\"y\"]",
         0},
        {u"/r/i/v", u"/child::r/child::i/child::v", 5},
        {u"/r/*", u"/child::r/child::*", 10},
        {u"/r/*/i", u"/child::r/child::*/child::i", 1},
        {u"/r/*/*[@n]", u"/child::r/child::*/child::*[@n]", 2},
        {u"/r/j", u"/child::r/child::j", 0},
        {u"/r/and", u"/child::r/child::and", 1},
        {u"/i", u"/child::i", 0},
        {u"i[@n=\"b\"]/v", u"child::i[@n=\"b\"]/child::v", 2},
        {u"i", u"child::i", 6},
        {u"//i", u"/descendant-or-self::node()/child::i", 8},
        {u"//i//i", u"/descendant-or-self::node()/child::i/descendant-or-self::node()/child::i", 1},
        {u"/r//*[@n]/v", u"/child::r/descendant-or-self::node()/child::*[@n]/child::v", 4},
        {u"//*//*", u"/descendant-or-self::node()/child::*/descendant-or-self::node()/child::*",
         18},
        {u"k//i", u"child::k/descendant-or-self::node()/child::i", 2},
        {u"/r/i[@n='b']/v", u"/child::r/child::i[@n='b']/child::v", 2},
        {u"/r/i[@ID='\"']", u"/child::r/child::i[@ID='\"']", 0},
    };
    // The document mixes prefixed elements and attributes, a default namespace, nested i, an empty
    // and a newline attribute value, a processing instruction and a comment both named i, and an
    // element named and.
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(
        u"<r xmlns:p=\"urn:p\"><i ID=\"1\" n=\"a\"><v>1a</v></i>"
        u"<i ID=\"2\" DependsOnValue=\"x\" n=\"b\"><v>2b</v><v>2c</v></i>"
        u"<i n=\"c\"><v>3</v></i><p:i ID=\"1\" n=\"d\"/><i p:ID=\"1\"/>"
        u"<j xmlns=\"urn:d\"><i ID=\"1\" n=\"f\"/></j><k><i n=\"m\"><i n=\"o\"/></i></k>"
        u"<i ID=\"\"><v/></i><i ID=\"a&#10;b\"/><?i pi?><!--i--><and/></r>"));
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.plain));
        // Every case starts from r, because several of the paths are relative.
        ASSERT_TRUE(store.SelectNode(u"/r"));
        std::vector<std::u16string> plain = selected(store, c.plain);
        ASSERT_TRUE(store.SelectNode(u"/r"));
        EXPECT_EQ(plain, selected(store, c.general));
        EXPECT_EQ(plain.size(), c.count);
    }
    ASSERT_TRUE(store.SelectNode(u"/r/i/v"));
    // v holds only text, so there is no i below it.
    EXPECT_FALSE(store.SelectNode(u"i")) << "no element below a text-only element";
    ASSERT_TRUE(store.MoveToFirstChild());
    EXPECT_FALSE(store.SelectNode(u"*")) << "nor below a text node";
}

TEST(XmlStoreSelection, APathReadTakesTheFirstNodeOfTheSelection)
{
    /* Candidates nest: the inner a's b comes before the outer a's own b, and the text sits
     * between the elements. */
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(u"<r><a k=\"1\"><x><a><b>inner</b></a></x><b>outer</b></a>"
                              u"<c><a><a><b>deep</b></a><b>shallow</b></a></c>t<b>last</b></r>"));
    struct Case {
        const WCHAR *path;
        const WCHAR *first;
    } cases[] = {
        {u"//a/b", u"inner"},     {u"//a//b", u"inner"},     {u"/r/a/b", u"outer"},
        {u"//x/a/b", u"inner"},   {u"//c//b", u"deep"},      {u"//c/a/b", u"shallow"},
        {u"//a//a/b", u"inner"},  {u"//b", u"inner"},        {u"/r/b", u"last"},
        {u"//a[@k]/b", u"outer"}, {u"//a[@k]//b", u"inner"}, {u"//a[@k=\"2\"]/b", u"<none>"},
        {u"a/b", u"outer"},       {u"*//a/b", u"inner"},     {u"//c/*", u"deepshallow"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.path));
        ASSERT_TRUE(store.SelectNode(u"/r"));
        // Reads the first node of the selection through the path ., from where SelectNode left the
        // cursor.
        std::u16string first = store.SelectNode(c.path) ? textAt(store, u".") : u"<none>";
        EXPECT_EQ(first, c.first);
        ASSERT_TRUE(store.SelectNode(u"/r"));
        // GetTextAt with the same path must give that first node's text.
        EXPECT_EQ(textAt(store, c.path), first) << "a read gives the selection's first node";
    }
}

TEST(XmlStoreSelection, ElementChildTestsSelectAsTheGeneralEvaluator)
{
    struct Case {
        const WCHAR *plain, *general;
        size_t count;
    };
    // [*] keeps elements with any element child, prefixed ones included; of the l elements, those
    // holding only text, only a comment or nothing drop out, which leaves 3 for //l[*].
    const Case cases[] = {
        {u"//l[*]", u"//l[child::*]", 3},
        {u"/r/l[*][@n='a']", u"/r/l[child::*][@n='a']", 1},
        {u"/r/l[@n][*]/v", u"/r/l[@n][child::*]/v", 2},
        {u"/r/*[*]", u"/r/*[child::*]", 3},
        {u"l[*]//l[*]", u"l[child::*]//l[child::*]", 1},
    };
    MSXML6StoreSTL store;
    ASSERT_TRUE(
        store.LoadXML(u"<r><l n=\"a\"><v/></l><l n=\"b\">text</l><l><!--c--></l>"
                      u"<l n=\"c\"><v/><l><p:w xmlns:p=\"urn:p\"/></l></l><m><v/></m><l/></r>"));
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.plain));
        ASSERT_TRUE(store.SelectNode(u"/r"));
        std::vector<std::u16string> plain = selected(store, c.plain);
        ASSERT_TRUE(store.SelectNode(u"/r"));
        EXPECT_EQ(plain, selected(store, c.general));
        EXPECT_EQ(plain.size(), c.count);
    }
    // An unclosed predicate, a doubled star and a stray closing bracket are refused.
    for (const WCHAR *odd : {u"/r/l[*", u"/r/l[**]", u"/r/l[*]]"}) {
        SCOPED_TRACE(narrow(odd));
        ASSERT_TRUE(store.SelectNode(u"/r"));
        EXPECT_FALSE(store.SelectNode(odd));
    }
}

TEST(XmlStoreSelection, NodePathsNameEveryLevelWithTheAttributesAsked)
{
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(u"<!--c--><r xmlns:p=\"urn:p\"><p:i ID=\"1\" n=\"&lt;&amp;\">"
                              u"<v p:ID=\"2\" n=\"x\">t</v></p:i><q n='a\"b' ID=\"3\"/></r>"));
    std::u16string path = u"unchanged";
    // With no current node GetNodePath first moves to the root, here the leading comment.
    ASSERT_TRUE(store.GetNodePath(path, {u"ID", u"n"})) << "no current node: the root first";
    EXPECT_EQ(path, u"/#comment");
    EXPECT_EQ(nodeName(store), u"#comment");
    ASSERT_TRUE(store.SelectNode(u"//v"));
    ASSERT_TRUE(store.GetNodePath(path, {u"ID", u"n"}));
    // Each step carries only those of the asked attributes that its element has, and values appear
    // unescaped as <&.
    EXPECT_EQ(path, u"/r/p:i[@ID=\"1\"][@n=\"<&\"]/v[@n=\"x\"]");
    EXPECT_EQ(nodeName(store), u"v") << "the cursor stays";
    // p:ID is matched by its prefixed name; p:i has no p:ID attribute, so its step gets no
    // predicate.
    ASSERT_TRUE(store.GetNodePath(path, {u"p:ID"}));
    EXPECT_EQ(path, u"/r/p:i/v[@p:ID=\"2\"]");
    ASSERT_TRUE(store.MoveToFirstChild());
    ASSERT_TRUE(store.GetNodePath(path, {}));
    EXPECT_EQ(path, u"/r/p:i/v/#text");

    ASSERT_TRUE(store.SelectNode(u"/r/q"));
    path = u"unchanged";
    // q's n value holds a double quote, which the path's quotes cannot enclose, so the call fails
    // and leaves path untouched.
    EXPECT_FALSE(store.GetNodePath(path, {u"ID", u"n"})) << "a quote in a value";
    EXPECT_EQ(path, u"unchanged");
    ASSERT_TRUE(store.GetNodePath(path, {u"ID"}));
    EXPECT_EQ(path, u"/r/q[@ID=\"3\"]");
    ASSERT_TRUE(store.MoveToParent());
    ASSERT_TRUE(store.MoveToParent());
    ASSERT_TRUE(store.GetNodePath(path, {u"ID"}));
    // The document node gives an empty path.
    EXPECT_EQ(path, u"") << "the document node";

    ASSERT_TRUE(store.SelectNode(u"//v"));
    XmlStoreContext *removed = store.SaveContext();
    // The first child of r is p:i, the ancestor of the saved v, so deleting it detaches v's
    // subtree.
    ASSERT_TRUE(store.SelectNode(u"/r/*[1]"));
    ASSERT_TRUE(store.DeleteNode());
    store.RestoreContext(removed);
    store.FreeContext(removed);
    ASSERT_TRUE(store.GetNodePath(path, {u"ID"}));
    EXPECT_EQ(path, u"/p:i[@ID=\"1\"]/v") << "from the top of a removed subtree";
}

TEST(XmlStoreContext, NullContexts)
{
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(u"<a/>"));
    // A store whose cursor was never set has no context to save.
    EXPECT_EQ(store.SaveContext(), nullptr);
    // Restoring or freeing a null context does nothing.
    store.RestoreContext(nullptr);
    store.FreeContext(nullptr);
    EXPECT_EQ(nodeName(store), u"a") << "GetNodeName moved to the root";
}

TEST(XmlStoreContext, DeletedNodesStayUsableThroughContextsAndSelections)
{
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(u"<a><b v=\"1\"><c>x</c></b><b v=\"2\"/></a>"));
    ASSERT_TRUE(store.SelectNode(u"/a/b"));
    // The context saves the cursor on the first b together with the /a/b selection of both b
    // elements.
    XmlStoreContext *context = store.SaveContext();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(store.DeleteNode());
    // Deleting moves the cursor to the parent.
    EXPECT_EQ(nodeName(store), u"a");
    ASSERT_TRUE(store.SelectNode(u"b"));
    ASSERT_TRUE(store.DeleteNode());
    EXPECT_EQ(documentXml(store), u"<a/>");

    store.RestoreContext(context);
    EXPECT_EQ(nodeXml(store), u"<b v=\"1\"><c>x</c></b>");
    // The restored node is detached, so it has no parent.
    EXPECT_FALSE(store.MoveToParent()) << "the node left the tree";
    EXPECT_EQ(textAt(store, u"c"), u"x");
    ASSERT_TRUE(store.MoveToNextSelected()) << "the saved selection still holds its nodes";
    EXPECT_EQ(store.GetAttributeInt(u"v", 0), 2);
    store.RestoreContext(context);
    EXPECT_FALSE(store.MoveToNextSelected()) << "the selection's position is shared";
    // A detached node can still be edited, and its child can be read and deleted.
    ASSERT_TRUE(store.SetTextAt(u"c", u"y"));
    ASSERT_TRUE(store.MoveToFirstChild());
    ASSERT_TRUE(store.DeleteNode());
    EXPECT_EQ(nodeXml(store), u"<b v=\"1\"/>");
    store.FreeContext(context);
}

TEST(XmlStoreContext, ReloadWhileAContextIsSaved)
{
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(u"<a><b>old</b></a>"));
    ASSERT_TRUE(store.SelectNode(u"/a/b/text()"));
    // The context keeps the old document and its text node after the next load replaces the
    // store's document.
    XmlStoreContext *context = store.SaveContext();
    ASSERT_TRUE(store.LoadXML(u"<n>new</n>"));
    store.RestoreContext(context);
    EXPECT_EQ(nodeXml(store), u"old");
    ASSERT_TRUE(store.SelectNode(u".."));
    EXPECT_EQ(textAt(store, u"self::b"), u"old") << "relative to the old document's node";
    EXPECT_FALSE(store.SelectNode(u"/a/b")) << "absolute paths go to the store's document";
    ASSERT_TRUE(store.SelectNode(u"/n"));
    store.RestoreContext(context);
    // Even after Close, the context still restores the old node.
    store.Close();
    store.RestoreContext(context);
    EXPECT_EQ(nodeXml(store), u"old");
    store.FreeContext(context);
}

TEST(XmlStoreClone, AppendAndReplaceBetweenStores)
{
    MSXML6StoreSTL target;
    ASSERT_TRUE(target.LoadXML(u"<W><Frame><Old/></Frame></W>"));
    MSXML6StoreBSTR source;
    ASSERT_TRUE(source.LoadXML(u"<C><Opt a=\"1\"><v>x</v></Opt><t>txt</t></C>"));

    // AppendClone needs a current node in both stores.
    EXPECT_FALSE(target.AppendClone(&source)) << "neither has a current node";
    ASSERT_TRUE(target.SelectNode(u"/W/Frame"));
    EXPECT_FALSE(target.AppendClone(&source)) << "the source has no current node";
    ASSERT_TRUE(source.SelectNode(u"/C/Opt"));
    // The copy goes under Frame after Old, and the cursor moves to the copy.
    ASSERT_TRUE(target.AppendClone(&source));
    EXPECT_EQ(nodeXml(target), u"<Opt a=\"1\"><v>x</v></Opt>");
    ASSERT_TRUE(target.SetAttribute(u"a", u"2"));
    EXPECT_EQ(source.GetAttributeInt(u"a", 0), 1) << "a deep copy";

    ASSERT_TRUE(target.SelectNode(u"/W/Frame/Old"));
    ASSERT_TRUE(source.SelectNode(u"/C/t"));
    // The saved context keeps Old reachable after it is replaced.
    XmlStoreContext *old = target.SaveContext();
    // ReplaceWithClone puts the copy where Old was and moves the cursor to the copy.
    ASSERT_TRUE(target.ReplaceWithClone(&source));
    EXPECT_EQ(nodeXml(target), u"<t>txt</t>");
    EXPECT_EQ(documentXml(target), u"<W><Frame><t>txt</t><Opt a=\"2\"><v>x</v></Opt></Frame></W>");
    target.RestoreContext(old);
    EXPECT_EQ(nodeXml(target), u"<Old/>");
    target.FreeContext(old);

    ASSERT_TRUE(target.SelectNode(u"/W"));
    ASSERT_TRUE(source.SelectNode(u"/C"));
    EXPECT_TRUE(target.ReplaceWithClone(&source)) << "the document element may be replaced";
    EXPECT_EQ(documentXml(target), u"<C><Opt a=\"1\"><v>x</v></Opt><t>txt</t></C>");
    // The cursor moves to the document node, which already has a document element and has no
    // parent.
    ASSERT_TRUE(target.MoveToParent());
    EXPECT_FALSE(target.AppendClone(&source)) << "a second document element";
    EXPECT_FALSE(target.ReplaceWithClone(&source)) << "the document node has no parent";
}

TEST(XmlStoreClone, RefusesForeignStoresAndNodesTheTargetCannotHold)
{
    MSXML6StoreSTL target;
    ASSERT_TRUE(target.LoadXML(u"<a>t</a>"));
    MSXML6StoreSTL source;
    ASSERT_TRUE(source.LoadXML(u"<?xml version=\"1.0\"?><s v=\"1\">u</s>"));

    // An XmlStoreRoot implemented outside the store classes; AppendClone refuses it, and also a
    // null source.
    struct Foreign : XmlStoreRoot {
        bool Initialize() override { return true; }
        void Close() override { }
        void DeleteThis() override { }
        bool MoveToRoot() override { return true; }
        bool MoveToParent() override { return true; }
        bool MoveToFirstChild() override { return true; }
        bool MoveToNextSibling() override { return true; }
        bool MoveToNextSelected() override { return true; }
        int GetNameLength() override { return 0; }
        bool AppendClone(XmlStoreRoot *) override { return true; }
        bool ReplaceWithClone(XmlStoreRoot *) override { return true; }
        bool DeleteNode() override { return true; }
        XmlStoreContext *SaveContext() override { return nullptr; }
        void FreeContext(XmlStoreContext *) override { }
        void RestoreContext(XmlStoreContext *) override { }
        bool SetInt(int) override { return true; }
        int GetTextLength() override { return 0; }
        int GetInt(int) override { return 0; }
        void ShowContext() override { }
    } foreign;
    ASSERT_TRUE(target.SelectNode(u"/a"));
    EXPECT_FALSE(target.AppendClone(&foreign));
    EXPECT_FALSE(target.AppendClone(nullptr));

    // An attribute and the document node cannot be appended as children.
    for (const WCHAR *path : {u"/s/@v", u"/"}) {
        SCOPED_TRACE(narrow(path));
        ASSERT_TRUE(source.SelectNode(path));
        EXPECT_FALSE(target.AppendClone(&source));
    }
    // MoveToRoot lands on the declaration, which cannot be appended either.
    ASSERT_TRUE(source.MoveToRoot());
    EXPECT_FALSE(target.AppendClone(&source)) << "the declaration";

    ASSERT_TRUE(source.SelectNode(u"/s/text()"));
    // Text u appended after a's text t merges into one node tu, on which the cursor then sits.
    ASSERT_TRUE(target.AppendClone(&source));
    EXPECT_EQ(nodeXml(target), u"tu") << "text next to text merges";
    EXPECT_FALSE(target.AppendClone(&source)) << "text holds no children";
}

TEST(XmlStoreClone, AttributesHaveNoParentAndNoSiblings)
{
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(u"<a x=\"1\" y=\"2\"/>"));
    // The cursor can sit on an attribute, named x and written as x="1".
    ASSERT_TRUE(store.SelectNode(u"/a/@x"));
    EXPECT_EQ(nodeName(store), u"x");
    EXPECT_EQ(nodeXml(store), u"x=\"1\"");
    EXPECT_FALSE(store.MoveToNextSibling());
    EXPECT_FALSE(store.MoveToParent());
    EXPECT_FALSE(store.DeleteNode());
    // SetText on an attribute changes its value, which then shows as a #text child.
    EXPECT_TRUE(store.SetText(u"3"));
    ASSERT_TRUE(store.MoveToFirstChild());
    EXPECT_EQ(nodeName(store), u"#text");
    ASSERT_TRUE(store.SelectNode(u"/a"));
    EXPECT_EQ(nodeXml(store), u"<a x=\"3\" y=\"2\"/>");
}

/* The tree below the document node: names, with texts in quotes. */
std::u16string shape(MSXML6StoreSTL &store)
{
    // Walks depth first, writing each node's name, a text node's text in quotes, and any children
    // in parentheses.
    std::u16string out = nodeName(store);
    std::u16string text;
    if (out == u"#text" && store.GetText(text))
        out += u"'" + text + u"'";
    if (store.MoveToFirstChild()) {
        out += u"(";
        do
            out += shape(store) + u" ";
        while (store.MoveToNextSibling());
        // Moving back up after the children returns the cursor to where this call started, so the
        // caller's sibling loop can go on.
        store.MoveToParent();
        out += u")";
    }
    return out;
}

std::u16string documentShape(MSXML6StoreSTL &store)
{
    // Starts the walk from the document node.
    return store.SelectNode(u"/") ? shape(store) : u"<none>";
}

TEST(XmlStoreSettle, SettlingGivesWhatAReloadOfTheTextGives)
{
    MSXML6StoreSTL source;
    ASSERT_TRUE(source.LoadXML(u"<?xml version=\"1.0\"?><!--c--><r>one<b/>two"
                               u"<s xml:space=\"preserve\"/><c/><d><![CDATA[ ]]></d></r>"));
    /* Edits whose result a parse would not give: adjacent and white-space-only text. */
    ASSERT_TRUE(source.SelectNode(u"/r/b"));
    // Removing b leaves the texts one and two side by side.
    ASSERT_TRUE(source.DeleteNode());
    // c and s get white-space-only texts; a parse drops c's, while s's xml:space="preserve" keeps
    // it.
    ASSERT_TRUE(source.SetTextAt(u"c", u"  "));
    ASSERT_TRUE(source.SetTextAt(u"s", u"  "));
    MSXML6StoreSTL reload;
    // The reference store parses the edited store's own serialized text.
    ASSERT_TRUE(reload.LoadXML(documentXml(source).c_str()));
    // The parse merges the two texts, drops c's blank text, and keeps s's blank text and the CDATA
    // holding a space.
    const std::u16string expected
        = u"#document(r(#text'onetwo' s(#text'  ' ) c d(#cdata-section ) ) )";
    ASSERT_EQ(documentShape(reload), expected);

    ASSERT_TRUE(source.SelectNode(u"/r/c"));
    ASSERT_TRUE(source.MoveToFirstChild());
    // The context saves c's blank text node, which settling removes.
    XmlStoreContext *blank = source.SaveContext();
    ASSERT_TRUE(source.SelectNode(u"/r"));
    // Must turn the tree into the reloaded shape while keeping the cursor on r.
    source.SettleAsLoaded();
    EXPECT_EQ(nodeName(source), u"r") << "the cursor is kept";
    EXPECT_EQ(documentShape(source), expected) << "settled in place";
    EXPECT_EQ(documentXml(source), documentXml(reload));
    source.RestoreContext(blank);
    EXPECT_EQ(nodeName(source), u"#text") << "a removed node stays usable";
    source.FreeContext(blank);
}

// Adds a helper that writes files below the world root, which the store reaches through Windows
// paths such as C:\dtd.xml, and one that reads them back as bytes.
class XmlStoreFile : public XmlStoreLog
{
protected:
    std::filesystem::path write(const std::string &name, const std::string &content)
    {
        std::filesystem::path path = platform::world::root() / name;
        // Binary mode keeps the bytes exactly as given.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    static std::string read(const std::filesystem::path &path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
};

TEST_F(XmlStoreFile, LoadFromFileAcceptsADoctypeButExpandsNothing)
{
    // An internal entity and an external entity naming a local file, both referenced in a's text
    // and in b.
    write("dtd.xml",
          "<?xml version=\"1.0\"?>\n"
          "<!DOCTYPE a [<!ENTITY e \"secret\">\n"
          "<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
          "<a>x&e;y&x;<b>&e;</b></a>");
    MSXML6StoreSTL store;
    // LoadXML refuses a DOCTYPE, but LoadFromFile accepts it.
    ASSERT_TRUE(store.LoadFromFile(u"C:\\dtd.xml")) << "a Windows path in the world";
    ASSERT_TRUE(store.MoveToRoot());
    EXPECT_EQ(nodeName(store), u"xml");
    ASSERT_TRUE(store.MoveToNextSibling());
    // The node after the declaration is the document type, named after its root a.
    EXPECT_EQ(nodeName(store), u"a") << "the document type";
    EXPECT_FALSE(store.MoveToFirstChild());
    EXPECT_FALSE(store.DeleteNode()) << "the document type stays";
    // The entity references add nothing to the text, so a reads xy and b reads empty.
    EXPECT_EQ(textAt(store, u"/a"), u"xy");
    EXPECT_EQ(textAt(store, u"/a/b"), u"");
    EXPECT_FALSE(store.SelectNode(u"/a[contains(., 'secret')]"));
    EXPECT_FALSE(store.SelectNode(u"/a[contains(., 'root')]"));
    // No node's XML contains the internal entity's text.
    ASSERT_TRUE(store.SelectNode(u"//node()"));
    do {
        std::u16string xml = nodeXml(store);
        EXPECT_EQ(narrow(xml).find("secret"), std::string::npos);
    } while (store.MoveToNextSelected());
    ASSERT_TRUE(store.SelectNode(u"/a"));
    // The references are kept as written in the element's XML.
    EXPECT_EQ(nodeXml(store), u"<a>x&e;y&x;<b>&e;</b></a>");
    // Accepting the document type writes no log entry.
    EXPECT_TRUE(sink_->entries().empty());
}

TEST_F(XmlStoreFile, LoadFromFileFailures)
{
    write("bad.xml", "<a>\n\n<b></a>");
    MSXML6StoreSTL store;
    EXPECT_FALSE(store.LoadFromFile(u"C:\\bad.xml"));
    EXPECT_FALSE(store.LoadFromFile(u"C:\\missing.xml"));
    EXPECT_FALSE(store.LoadFromFile(nullptr));
    // The null path fails without a log entry, so only two messages are recorded.
    std::vector<std::u16string> texts = sink_->texts(u"MSXML6StoreSTL");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(narrow(texts[0]).rfind("Parse error in line 3: ", 0), 0u) << narrow(texts[0]);
    EXPECT_EQ(texts[1], u"Parse error in line 0: No such file or directory\n");
    EXPECT_TRUE(store.AddElement(u"r")) << "an empty document after a failure";
}

TEST_F(XmlStoreFile, SaveToFileKeepsTheDeclaredEncoding)
{
    // Without a declaration the file is UTF-8 with no declaration; a declared encoding decides the
    // bytes, and the declaration is kept on its own line.
    struct Case {
        const char *name;
        const WCHAR *xml;
        std::string expected;
    } cases[] = {
        {"no declaration", u"<a>\u00e9</a>", "<a>\xC3\xA9</a>\n"},
        {"UTF-8", u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\u00e9</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\xC3\xA9</a>\n"},
        {"Latin-1", u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u00e9</a>",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>\xE9</a>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MSXML6StoreSTL store;
        ASSERT_TRUE(store.LoadXML(c.xml));
        // C:\Log\saved.xml maps to Log/saved.xml below the world root.
        ASSERT_TRUE(store.SaveToFile(u"C:\\Log\\saved.xml"));
        std::filesystem::path path = platform::world::root() / "Log" / "saved.xml";
        EXPECT_EQ(read(path), c.expected);
        MSXML6StoreSTL again;
        ASSERT_TRUE(again.LoadFromFile(u"C:\\Log\\saved.xml"));
        // Reading the file back gives the same element, whatever the encoding.
        EXPECT_EQ(documentXml(again), u"<a>\u00e9</a>");
    }

    MSXML6StoreSTL wide;
    ASSERT_TRUE(wide.LoadXML(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u00e9</a>"));
    ASSERT_TRUE(wide.SaveToFile(u"C:\\Log\\wide.xml"));
    std::string bytes = read(platform::world::root() / "Log" / "wide.xml");
    ASSERT_GE(bytes.size(), 4u);
    // A UTF-16 file starts with the little-endian byte-order mark FF FE, then < followed by a zero
    // byte.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));
    MSXML6StoreSTL again;
    ASSERT_TRUE(again.LoadFromFile(u"C:\\Log\\wide.xml"));
    EXPECT_EQ(documentXml(again), u"<a>\u00e9</a>");

    MSXML6StoreSTL unknown;
    ASSERT_TRUE(unknown.LoadXML(u"<?xml version=\"1.0\" encoding=\"no-such\"?><a/>"));
    // An unknown encoding name cannot be written, and a missing folder fails too.
    EXPECT_FALSE(unknown.SaveToFile(u"C:\\Log\\unknown.xml"));
    EXPECT_FALSE(wide.SaveToFile(u"C:\\no-such-folder\\x.xml"));
}

// A schema for urn:s in which a holds one n of type xs:int.
constexpr const WCHAR *kSchema
    = u"<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:s\""
      u" xmlns=\"urn:s\" elementFormDefault=\"qualified\">"
      u"<xs:element name=\"a\"><xs:complexType><xs:sequence>"
      u"<xs:element name=\"n\" type=\"xs:int\"/></xs:sequence></xs:complexType></xs:element>"
      u"</xs:schema>";

TEST_F(XmlStoreFile, SchemasValidateTheDocument)
{
    MSXML6StoreSTL store;
    // AddSchema needs a document.
    EXPECT_FALSE(store.AddSchema(u"urn:s", kSchema)) << "no document";
    ASSERT_TRUE(store.LoadXML(u"<a xmlns=\"urn:s\">\n<n>12</n></a>"));
    // Validate and RemoveSchemas fail while no schema has been added.
    EXPECT_FALSE(store.Validate()) << "before any schema";
    EXPECT_FALSE(store.RemoveSchemas());
    ASSERT_TRUE(store.AddSchema(u"urn:s", kSchema));
    EXPECT_TRUE(store.Validate());
    EXPECT_TRUE(sink_->entries().empty());

    ASSERT_TRUE(store.SelectNode(u"//*[local-name()='n']"));
    ASSERT_TRUE(store.SetText(u"twelve"));
    EXPECT_FALSE(store.Validate());
    std::vector<std::u16string> texts = sink_->texts(u"MSXML6StoreSTL");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(narrow(texts[0]).rfind("Parse error in line 2: ", 0), 0u) << narrow(texts[0]);

    EXPECT_TRUE(store.RemoveSchemas());
    EXPECT_FALSE(store.Validate());
    ASSERT_TRUE(store.AddSchema(u"urn:s", kSchema));
    ASSERT_TRUE(store.LoadXML(u"<a xmlns=\"urn:s\"><n>1</n></a>"));
    // Each load clears the schemas, so Validate fails until AddSchema is called again.
    EXPECT_FALSE(store.Validate()) << "a load drops the schemas";
    ASSERT_TRUE(store.AddSchema(u"urn:s", kSchema));
    ASSERT_TRUE(store.LoadXML(u"<a xmlns=\"urn:s\"><n>2</n></a>"));
    // This load differs only in n's text, so it is written in place, and it must still clear the
    // schemas.
    ASSERT_EQ(store.ReloadsInPlace(), 1u);
    EXPECT_FALSE(store.Validate()) << "so does a load that writes the new text in place";
}

TEST_F(XmlStoreFile, SchemaFailuresAreLogged)
{
    MSXML6StoreSTL store;
    // Initialize gives a document, which AddSchema needs.
    ASSERT_TRUE(store.Initialize());
    // Each failure logs one message starting with the given head; the schema's target namespace
    // must match the given uri, and a schema may not include another file.
    struct Case {
        const char *name;
        const WCHAR *uri;
        const WCHAR *schema;
        const char *head;
    } cases[] = {
        {"malformed", u"urn:s", u"<xs:schema", "Parse error in line 1: "},
        {"target namespace", u"urn:other", kSchema, "Parse error in The schema's target"},
        {"not a schema", u"urn:s", u"<a/>", "Parse error in "},
        {"names another file", u"",
         u"<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
         u"<xs:include schemaLocation=\"http://127.0.0.1:9/x.xsd\"/></xs:schema>",
         "Parse error in A schema may not refer to other schema files.: Unspecified error\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sink_->clear();
        EXPECT_FALSE(store.AddSchema(c.uri, c.schema));
        std::vector<std::u16string> texts = sink_->texts(u"MSXML6StoreSTL");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(narrow(texts[0]).rfind(c.head, 0), 0u) << narrow(texts[0]);
    }
}

TEST(XmlStoreEmpty, EveryOperationFailsWithoutADocument)
{
    MSXML6StoreSTL store;
    // The marker shows that failing reads leave the output untouched.
    std::u16string text = u"untouched";
    EXPECT_FALSE(store.GetDocumentXML(text));
    EXPECT_FALSE(store.GetNodeXML(text));
    EXPECT_FALSE(store.GetNodeName(text));
    EXPECT_FALSE(store.GetText(text));
    EXPECT_FALSE(store.GetTextAt(u"a", text));
    EXPECT_FALSE(store.GetAttribute(u"a", text));
    EXPECT_EQ(text, u"untouched");
    EXPECT_FALSE(store.SelectNode(u"/a"));
    EXPECT_FALSE(store.SelectNode(u".."));
    EXPECT_FALSE(store.AddElement(u"a"));
    EXPECT_FALSE(store.AddElementNS(u"a", u"urn:a"));
    EXPECT_FALSE(store.SetAttribute(u"a", u"1"));
    EXPECT_FALSE(store.SetAttributeInt(u"a", 1));
    EXPECT_FALSE(store.RemoveAttribute(u"a"));
    EXPECT_FALSE(store.SetText(u"a"));
    EXPECT_FALSE(store.SetTextAt(u"a", u"1"));
    EXPECT_FALSE(store.SetIntAt(u"a", 1));
    EXPECT_FALSE(store.SaveToFile(u"C:\\Log\\x.xml"));
    EXPECT_FALSE(store.AddSchema(u"", kSchema));
    EXPECT_FALSE(store.RemoveSchemas());
    EXPECT_FALSE(store.Validate());
    // Reads that return numbers give 0 or the given default.
    EXPECT_EQ(store.GetAttributeLength(u"a"), 0);
    EXPECT_EQ(store.GetAttributeInt(u"a", 4), 4);
    EXPECT_EQ(store.GetTextLengthAt(u"a"), 0);
    EXPECT_EQ(store.GetIntAt(u"a", 4), 4);
    EXPECT_FALSE(store.MoveToRoot());
    EXPECT_FALSE(store.MoveToParent());
    EXPECT_FALSE(store.MoveToFirstChild());
    EXPECT_FALSE(store.MoveToNextSibling());
    EXPECT_FALSE(store.MoveToNextSelected());
    EXPECT_EQ(store.GetNameLength(), 0);
    EXPECT_FALSE(store.DeleteNode());
    EXPECT_EQ(store.SaveContext(), nullptr);
    EXPECT_FALSE(store.SetInt(1));
    EXPECT_EQ(store.GetTextLength(), 0);
    EXPECT_EQ(store.GetInt(4), 4);
    MSXML6StoreSTL other;
    ASSERT_TRUE(other.LoadXML(u"<a/>"));
    ASSERT_TRUE(other.MoveToRoot());
    // Cloning into a store with no document fails, even though the source has a current node.
    EXPECT_FALSE(store.AppendClone(&other));
    EXPECT_FALSE(store.ReplaceWithClone(&other));
}

TEST(XmlStoreShow, ShowContextGoesToTheDebuggerOutput)
{
    std::vector<std::u16string> shown;
    // The hook collects each text sent to the debugger output.
    platform::setDebugOutputHook([&](std::u16string_view text) { shown.emplace_back(text); });
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.LoadXML(u"<a><b/></a>"));
    // No current node yet, so the context is reported as null.
    store.ShowContext();
    ASSERT_TRUE(store.SelectNode(u"/a"));
    // With the cursor on a, the whole document is shown.
    store.ShowContext();
    // The hook is removed before the check so that it stops writing into shown, a local vector,
    // once the test ends.
    platform::setDebugOutputHook({});
    EXPECT_EQ(
        shown,
        (std::vector<std::u16string> {u"[MessageBox] Document from Context: Context is Null.\n",
                                      u"[MessageBox] Document from Context: <a><b/></a>\n"}));
}

TEST(XmlStoreLifetime, DeleteThisDestroysTheStore)
{
    // Created through the base pointer and destroyed only by DeleteThis; no delete follows.
    XmlStoreRoot *store = new MSXML6StoreSTL;
    ASSERT_TRUE(store->Initialize());
    store->DeleteThis();
}

} // namespace
