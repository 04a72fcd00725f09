/*
 * The child elements of a document as they stand in its text: markup that only looks like a
 * tag, forms the pass refuses, and the equality with a dump of the parsed child that a reader
 * taking the text instead of the dump relies on.
 */
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tools/scanlldctl/ElementTexts.h"
#include "tools/scanlldctl/XmlTree.h"

using namespace scanlldctl;

namespace {

using Texts = std::optional<std::vector<std::string_view>>;

struct Case {
    const char *name;
    std::string_view text;
    Texts children;
};

const Case kCases[] = {
    {"children after a declaration",
     R"(<?xml version="1.0"?><Operation><Result><A>1</A></Result><Result/></Operation>)",
     std::vector<std::string_view> {"<Result><A>1</A></Result>", "<Result/>"}},
    {"tags in values, comments, sections and instructions",
     R"(<Operation><!-- <Result> --><Result a="x>y" b='</Result>'><![CDATA[</Result><x>]]>)"
     R"(<?pi <x>?></Result></Operation>)",
     std::vector<std::string_view> {R"(<Result a="x>y" b='</Result>'><![CDATA[</Result><x>]]>)"
                                    R"(<?pi <x>?></Result>)"}},
    {"nested elements and text between children",
     "<Operation>\n  <Result><Address><Side>Front</Side></Address></Result>\n  <Other />\n"
     "</Operation>\n",
     std::vector<std::string_view> {"<Result><Address><Side>Front</Side></Address></Result>",
                                    "<Other />"}},
    {"an empty document element", "<Operation/>", std::vector<std::string_view> {}},
    {"a document type",
     R"(<!DOCTYPE Operation [<!ENTITY e "x">]><Operation><Result>&e;)"
     R"(</Result></Operation>)",
     std::nullopt},
    {"an element that does not close", "<Operation><Result>", std::nullopt},
    {"a comment that does not close", "<Operation><!-- </Operation>", std::nullopt},
    {"a tag that does not close", R"(<Operation><Result a=">)", std::nullopt},
};

TEST(ElementTexts, ChildElementsAsTheyStandInTheText)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(childElementTexts(c.text), c.children);
    }
}

TEST(ElementTexts, AWrittenTreeGivesEachChildAsItsDump)
{
    /* Escapes in text and values, an empty element, a default namespace on a child. */
    const XmlTree source(R"(<Operation><Result kind="a &amp; &quot;b&quot;">)"
                         "<Description>1 &lt; 2 &amp;&#13;</Description><Empty/></Result>"
                         R"(<Result xmlns="urn:x"><Side>Back</Side></Result></Operation>)");
    ASSERT_TRUE(source.ready());
    const std::string written = source.dump();
    const XmlTree tree(written);
    ASSERT_TRUE(tree.ready());

    const Texts children = childElementTexts(written);
    ASSERT_TRUE(children);
    std::vector<std::string> dumps;
    for (xmlNodePtr child = tree.root()->children; child; child = child->next)
        dumps.push_back(XmlTree::dumpNode(child));
    ASSERT_EQ(children->size(), dumps.size());
    for (size_t i = 0; i < dumps.size(); ++i)
        EXPECT_EQ((*children)[i], dumps[i]);
}

} // namespace
